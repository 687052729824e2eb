// Where a publisher's hosted work lives on the node: the site address is
// BLAKE3 of the site program's code hash, the publisher's key and the work's
// name, so every version of the site program gives the work its own address.
//
//   const SiteCodes codes = SiteCodes::defaults();
//   auto here = codes.addresses(publisher, "Deep Water");   // one per code
//   codes.names(publisher, "Deep Water", key);               // key is one of them
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/catalog/entry.hpp"
#include "orvale/encoding/bytes.hpp"
#include "orvale/identity/keys.hpp"

namespace orvale::catalog::site_address {

using entry::GameKey;
using identity::keys::PublicKey;

// The BLAKE3 hash of a site program's code.
struct SiteCode {
  std::array<std::uint8_t, 32> bytes{};

  // The code hash of these code bytes.
  [[nodiscard]] static SiteCode of(ByteView code);
  // BLAKE3 of the code hash, the key's 32 bytes and the work name's bytes.
  [[nodiscard]] GameKey address(const PublicKey& publisher, std::string_view work) const;
  friend bool operator==(const SiteCode&, const SiteCode&) = default;
};

// The move of a work's site from earlier site programs to the current one.
struct SiteMove {
  std::string work;              // the work's name
  std::string note;              // the caller's second text, kept unchanged
  std::vector<GameKey> earlier;  // the addresses under the earlier codes, in list order
  PublicKey publisher;
  GameKey current;  // the address under the first code
};

// Site codes, the current site program first, then earlier ones.
struct SiteCodes {
  std::vector<SiteCode> codes;

  // The two fixed codes of the site programs the node runs.
  [[nodiscard]] static SiteCodes defaults();

  // The work's site address under every code, in list order.
  [[nodiscard]] std::vector<GameKey> addresses(const PublicKey& publisher,
                                               std::string_view work) const;
  // Whether key is the work's site address under one of the codes.
  [[nodiscard]] bool names(const PublicKey& publisher, std::string_view work,
                           const GameKey& key) const;
  // None with fewer than two codes.
  [[nodiscard]] std::optional<SiteMove> site_move(const PublicKey& publisher,
                                                  std::string_view work,
                                                  std::string_view note) const;
};

}  // namespace orvale::catalog::site_address
