// Monero support addresses, checked by form only: every character from the
// Base58 alphabet and 95 or 106 characters. The address is never decoded.
//
//   auto a = orvale::catalog::address::MoneroAddress::from_str(text);
//   if (a) link = a->uri();   // "monero:4..."
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "orvale/catalog/wire.hpp"

namespace orvale::catalog::address {

class MoneroAddress {
 public:
  static constexpr std::size_t kStandardLength = 95;
  static constexpr std::size_t kIntegratedLength = 106;

  // The text as an address (no trimming): the first character outside
  // Base58 is BadCharacter (a byte that is not UTF-8 shows as U+FFFD); then
  // a length other than 95 or 106 is BadLength.
  [[nodiscard]] static std::expected<MoneroAddress, AddressError> from_str(std::string_view text);

  // The address itself.
  [[nodiscard]] std::string_view text() const noexcept { return text_.text(); }
  // "monero:" and the address.
  [[nodiscard]] std::string uri() const;
  friend bool operator==(const MoneroAddress&, const MoneroAddress&) = default;

 private:
  explicit MoneroAddress(wire::ShortText text) : text_(std::move(text)) {}
  wire::ShortText text_;
};

// A single character in single quotes, escaped as a character literal:
// '\'', '\\', '\t', '\r', '\n', '\0' and \u{...} for unprintable ones.
[[nodiscard]] std::string quoted_character(char32_t c);

}  // namespace orvale::catalog::address
