// Asset links: text references to a work or a file inside it,
// "orvale://<publisher>/<work>[/<path>][?catalog=<name>][#<fragment>]", with
// their parser, canonical text and the addresses on a node's web gateway.
//
//   auto link = AssetLink::from_str("orvale://<key>/Deep%20Water/img/a.png");
//   link->to_string();                                   // the canonical text
//   link->node_urls("ws://127.0.0.1:7509", SiteCodes::defaults(), true);
//
// Link texts are UTF-8; bytes that are not well-formed UTF-8 count as
// control characters.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/catalog/entry.hpp"
#include "orvale/catalog/site_address.hpp"
#include "orvale/identity/keys.hpp"

namespace orvale::catalog::asset_reference {

using entry::GameKey;
using identity::keys::KeyError;
using identity::keys::PublicKey;
using site_address::SiteCodes;

inline constexpr std::string_view kScheme = "orvale://";

// RFC 3986 unreserved: A-Z, a-z, 0-9, "-", ".", "_", "~".
[[nodiscard]] bool is_unreserved(std::uint8_t byte) noexcept;
// The unreserved set with "/" and ":".
[[nodiscard]] bool is_embeddable(std::uint8_t byte) noexcept;
// Every byte outside the kept set as "%" and two upper-case hex digits.
[[nodiscard]] std::string encode(std::string_view text, bool (*kept)(std::uint8_t) noexcept);
// "%" and two hex digits (either case) become that byte, other bytes stay;
// none for a "%" without two hex digits or a result that is not UTF-8.
[[nodiscard]] std::optional<std::string> decode(std::string_view text);

// 1 to 255 bytes, not "." or "..", no control character.
[[nodiscard]] bool valid_work(std::string_view name) noexcept;
// Not empty, not "." or "..", no "/", backslash or control character.
[[nodiscard]] bool valid_segment(std::string_view segment) noexcept;

// Why a text or parts are not an asset link.
struct LinkError {
  enum class Kind : std::uint8_t {
    Scheme,
    Whitespace,
    PublisherKey,     // key
    NoWork,
    WorkName,         // text
    PercentEncoding,  // text
    EmptySegment,
    FileName,         // text
    CatalogAnchor,    // text
  };
  Kind kind;
  std::string text;
  KeyError key{KeyError::Kind::InvalidPoint, {}, 0};  // PublisherKey only

  // E.g. "the reference names no work".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const LinkError&, const LinkError&) = default;
};

class AssetLink {
 public:
  // Parses a link; the first failing step decides the error.
  [[nodiscard]] static std::expected<AssetLink, LinkError> from_str(std::string_view text);
  // A link without catalog and fragment; the path's pieces are taken
  // literally (no percent-decoding); "" gives no segments.
  [[nodiscard]] static std::expected<AssetLink, LinkError> make(const PublicKey& publisher,
                                                                std::string_view work,
                                                                std::string_view path);
  // The link with this catalog; CatalogAnchor for an empty name or one with
  // a control character.
  [[nodiscard]] std::expected<AssetLink, LinkError> with_catalog(std::string_view name) const;
  // The link with this fragment (empty removes it); Whitespace when it holds
  // White_Space or a control character.
  [[nodiscard]] std::expected<AssetLink, LinkError> with_fragment(std::string_view fragment) const;

  [[nodiscard]] const PublicKey& publisher() const noexcept { return publisher_; }
  [[nodiscard]] const std::string& work() const noexcept { return work_; }
  [[nodiscard]] const std::vector<std::string>& segments() const noexcept { return segments_; }
  [[nodiscard]] const std::optional<std::string>& catalog() const noexcept { return catalog_; }
  [[nodiscard]] const std::optional<std::string>& fragment() const noexcept { return fragment_; }
  // The segments joined with "/" (empty for none).
  [[nodiscard]] std::string path() const;

  // The work's site addresses under every code.
  [[nodiscard]] std::vector<GameKey> sites(const SiteCodes& codes) const;
  // The canonical text.
  [[nodiscard]] std::string to_string() const;
  // The canonical text percent-encoded again with the embeddable set.
  [[nodiscard]] std::string embedded() const;
  // One gateway address per code; with sandbox, the fragment (if any) and
  // the sandbox marker are added.
  [[nodiscard]] std::vector<std::string> node_urls(std::string_view base, const SiteCodes& codes,
                                                   bool sandbox) const;

  friend bool operator==(const AssetLink&, const AssetLink&) = default;

 private:
  AssetLink(const PublicKey& publisher, std::string work)
      : publisher_(publisher), work_(std::move(work)) {}
  PublicKey publisher_;
  std::string work_;
  std::vector<std::string> segments_;
  std::optional<std::string> catalog_;
  std::optional<std::string> fragment_;
};

// base (ws:// as http://, wss:// as https://, trailing "/" removed),
// "/v1/contract/web/", the site address in Base58, "/", and the path with
// each "/"-separated piece percent-encoded (unreserved set).
[[nodiscard]] std::string node_url(std::string_view base, const GameKey& site,
                                   std::string_view path);
// The address with "__sandbox=1" added to its query, before any fragment.
[[nodiscard]] std::string with_sandbox_marker(std::string_view address);

}  // namespace orvale::catalog::asset_reference
