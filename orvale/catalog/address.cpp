#include "orvale/catalog/address.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "orvale/encoding/base58.hpp"
#include "orvale/encoding/quote.hpp"

namespace orvale::catalog::address {

std::string quoted_character(char32_t c) {
  if (c == U'\'') return "'\\''";
  if (c == U'"') return "'\"'";
  std::string one;
  base::append_utf8(one, c);
  // The quoted text form escapes exactly as a character literal does, once
  // its double quotes are taken off.
  // Appended piece by piece: g++ 12 at -O2 takes "'" + std::string&& for
  // an overlapping copy (-Wrestrict).
  const std::string quoted = encoding::quoted_text(one);
  std::string out;
  out.reserve(quoted.size());
  out += '\'';
  out.append(quoted, 1, quoted.size() - 2);
  out += '\'';
  return out;
}

std::string AddressError::message() const {
  switch (kind) {
    case Kind::BadLength:
      return fmt::format("a Monero address has {} or {} characters, this one has {}",
                         MoneroAddress::kStandardLength, MoneroAddress::kIntegratedLength, count);
    case Kind::BadCharacter:
      return quoted_character(character) + " is not a Base58 character";
  }
  return {};
}

std::expected<MoneroAddress, AddressError> MoneroAddress::from_str(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    // A byte that is not well-formed UTF-8 is shown as U+FFFD.
    const char32_t c = decoded ? decoded->code_point : U'\uFFFD';
    if (c >= 0x80 || encoding::base58::kAlphabet.find(static_cast<char>(c)) == std::string_view::npos)
      return std::unexpected(AddressError{AddressError::Kind::BadCharacter, 0, c});
    pos += decoded->length;
  }
  if (text.size() != kStandardLength && text.size() != kIntegratedLength)
    return std::unexpected(AddressError{AddressError::Kind::BadLength, text.size(), 0});
  return MoneroAddress(*wire::ShortText::make(text));
}

std::string MoneroAddress::uri() const { return "monero:" + std::string(text()); }

}  // namespace orvale::catalog::address
