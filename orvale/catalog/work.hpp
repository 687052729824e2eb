// What a work is: hosted on the node as a bundle of files under a 32-byte
// site key, a page elsewhere on the web, or moved away. Also the web address
// type with the node-site parts it can name, and split_addresses, which cuts
// a free text into plain runs and web addresses.
//
//   auto work = Work::bundle(key, Media::Image, "art/fish.png");
//   work->write(writer);                       // fields 1, 2 and 3
//   auto pieces = split_addresses("see https://a/x.");
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvale/catalog/wire.hpp"
#include "orvale/fields/fields.hpp"

namespace orvale::catalog::work {

using wire::DecodeError;
using wire::ShortText;

// The kind of file a hosted work shows; the value is its wire number.
enum class Media : std::uint8_t { Page = 0, Image = 1, Audio = 2, Video = 3 };

// "page", "image", "audio", "video".
[[nodiscard]] std::string_view to_string(Media media) noexcept;
// The media a name's extension suggests (ASCII case ignored); never Page.
[[nodiscard]] std::optional<Media> media_of_file(std::string_view name);

// A relative path without empty, "." or ".." parts, backslash or control
// characters.
[[nodiscard]] bool valid_file(std::string_view name) noexcept;

// An http or https address of at most 255 bytes without White_Space or
// control characters.
class WebAddress {
 public:
  // NotWebAddress with the text when a check fails.
  [[nodiscard]] static std::expected<WebAddress, WorkError> from_str(std::string_view text);

  [[nodiscard]] std::string_view text() const noexcept { return text_.text(); }
  // The host, port included: after "://", up to "/", "?" or "#", after the
  // last "@".
  [[nodiscard]] std::string_view host() const noexcept;
  // For scheme://host/v1/contract/web/ID/file: the ID; none otherwise.
  [[nodiscard]] std::optional<std::string_view> site_id() const noexcept;
  // From the first "/" after "://" to the end; none without a site id.
  [[nodiscard]] std::optional<std::string_view> node_path() const noexcept;
  // The file after the site id, without query and fragment; empty when no
  // "/" follows the id; none without a node path.
  [[nodiscard]] std::optional<std::string_view> node_file() const noexcept;
  friend bool operator==(const WebAddress&, const WebAddress&) = default;

 private:
  explicit WebAddress(ShortText text) : text_(std::move(text)) {}
  ShortText text_;
};

// A work hosted on the node.
struct Hosted {
  Media media = Media::Page;
  ShortText file;                    // "index.html" for a page
  std::array<std::uint8_t, 32> key{};  // the site's key on the node
  friend bool operator==(const Hosted&, const Hosted&) = default;
};
struct Web {
  WebAddress address;
  friend bool operator==(const Web&, const Web&) = default;
};
// No longer offered here; the listing may name a successor.
struct Moved {
  friend bool operator==(const Moved&, const Moved&) = default;
};

class Work {
 public:
  using Value = std::variant<Hosted, Web, Moved>;

  // A hosted page, shown at "index.html".
  [[nodiscard]] static Work page(const std::array<std::uint8_t, 32>& key);
  // A hosted work: a page must be "index.html" (PageNotIndex), other media
  // need a valid file name of at most 255 bytes (NotFile).
  [[nodiscard]] static std::expected<Work, WorkError> bundle(const std::array<std::uint8_t, 32>& key,
                                                             Media media, std::string_view file);
  [[nodiscard]] static Work web(WebAddress address) { return Work(Web{std::move(address)}); }
  [[nodiscard]] static Work moved() { return Work(Moved{}); }

  [[nodiscard]] const Value& value() const noexcept { return value_; }
  [[nodiscard]] const Hosted* hosted() const noexcept { return std::get_if<Hosted>(&value_); }
  [[nodiscard]] bool is_moved() const noexcept { return std::holds_alternative<Moved>(value_); }

  // Field 1 (media 0 to 3, 4 web, 5 moved), then 2 and 3, or 4; nothing for
  // a moved work.
  void write(fields::FieldWriter& writer) const;
  // Field 1 holding 5.
  static void write_moved(fields::FieldWriter& writer);
  // Reads fields 1 to 4; the first problem decides the error.
  [[nodiscard]] static std::expected<Work, DecodeError> read(const fields::Fields& fields);

  friend bool operator==(const Work&, const Work&) = default;

 private:
  // Each alternative is built in place.
  explicit Work(Hosted hosted) : value_(std::in_place_type<Hosted>, std::move(hosted)) {}
  explicit Work(Web web) : value_(std::in_place_type<Web>, std::move(web)) {}
  explicit Work(Moved) : value_(std::in_place_type<Moved>) {}
  Value value_;
};

// One piece of a cut text: a run of it (a view into it) or an address.
using TextPiece = std::variant<std::string_view, WebAddress>;

// Cuts text into plain runs and the web addresses in it; trailing
// punctuation stays in the plain text. The pieces joined give the text.
[[nodiscard]] std::vector<TextPiece> split_addresses(std::string_view text);

}  // namespace orvale::catalog::work
