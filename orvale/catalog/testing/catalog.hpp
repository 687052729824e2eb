// Helpers for the catalog's tests: field bodies from (tag, bytes) lists,
// keys from small seeds and full listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvale/catalog/entry.hpp"
#include "orvale/fields/fields.hpp"
#include "orvale/records/testing.hpp"

namespace orvale::catalog::testing {

using records::testing::secret_key;

// One field of a test body: a number or raw bytes.
struct TestField {
  std::uint64_t tag;
  std::string bytes;  // used when is_number is false
  std::uint64_t number = 0;
  bool is_number = false;
};
inline TestField text_field(std::uint64_t tag, std::string_view text) {
  return {tag, std::string(text), 0, false};
}
inline TestField number_field(std::uint64_t tag, std::uint64_t n) { return {tag, {}, n, true}; }

inline Bytes body_of(const std::vector<TestField>& fields) {
  fields::FieldWriter w;
  for (const TestField& f : fields) {
    if (f.is_number)
      w.number(f.tag, f.number);
    else
      w.text(f.tag, f.bytes);
  }
  return w.finish();
}

// A Base58-valid text of n characters.
inline std::string base58_text(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("4AbZ9"[i % 5]);
  return out;
}

// A 32-byte site key of one repeated byte.
inline std::array<std::uint8_t, 32> site_key(std::uint8_t n) {
  std::array<std::uint8_t, 32> key;
  key.fill(n);
  return key;
}

inline identity::keys::PublicKey key(std::uint8_t n) { return secret_key(n).public_key(); }

// A listing with every value set.
inline entry::Listing full_listing(std::string_view title, const identity::keys::PublicKey& other) {
  using namespace entry;
  std::set<Tag> tags{*Tag::from_str("sea"), *Tag::from_str("art"), *Tag::from_str("cave")};
  return Listing::make(title, *address::MoneroAddress::from_str(base58_text(95)))
      ->with_aspect(Aspect{16, 9})
      .with_cover(*CoverPath::from_str("art/cover.png"))
      .with_lobby_store(*LobbyStore::from_str("fen-larks/lobby"))
      .with_moved_from(*link::WorkRef::make(other, "Old Reef"))
      .with_moved_to(*link::WorkRef::make(other, "New Reef"))
      .with_flags(true, true)
      .with_description("A slow game\nabout light.")
      ->with_tags(tags)
      .value();
}

}  // namespace orvale::catalog::testing
