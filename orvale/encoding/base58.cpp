/*
 * Converts between bytes and base58 text by long-hand arithmetic: for each input byte or
 * character, the number built so far is multiplied by the source base and the new value added as a
 * carry. Both directions keep that number least significant first, so it grows at the back and is
 * reversed on output. Leading zeros add nothing to the number, so they are counted apart and
 * written in front.
 */
#include "orvale/encoding/base58.hpp"

#include <array>
#include <cstdint>

namespace orvale::encoding::base58 {
namespace {

// Digit value of each byte, or -1 outside the alphabet.
constexpr std::array<std::int8_t, 256> make_digits() {
  std::array<std::int8_t, 256> digits{};
  // Zero is the valid digit '1', so unused entries need -1.
  for (auto& d : digits) d = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    digits[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return digits;
}
constexpr std::array<std::int8_t, 256> kDigits = make_digits();

}  // namespace

bool is_base58(std::string_view text) noexcept {
  for (const char c : text)
    if (kDigits[static_cast<unsigned char>(c)] < 0) return false;
  return true;
}

std::string encode(ByteView bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;

  // Base-58 digits of the rest, least significant first. log(256)/log(58) is
  // below 1.37, so 138 digits per 100 bytes always suffice.
  std::vector<std::uint8_t> digits;
  digits.reserve((bytes.size() - zeros) * 138 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    std::uint32_t carry = bytes[i];
    // The carry stays at most 255, since (57 * 256 + 255) / 58 is 255. For {1, 0} the digits go
    // from 1 to 24, 4, written "5R".
    for (auto& d : digits) {
      carry += static_cast<std::uint32_t>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry != 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }

  std::string text(zeros, '1');
  text.reserve(zeros + digits.size());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(kAlphabet[*it]);
  return text;
}

std::optional<Bytes> decode(std::string_view text) {
  if (!is_base58(text)) return std::nullopt;
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;

  // Bytes of the number, least significant first.
  Bytes number;
  number.reserve(text.size() - ones);
  for (std::size_t i = ones; i < text.size(); ++i) {
    // The check above ruled out -1, so this cast cannot wrap.
    std::uint32_t carry = static_cast<std::uint32_t>(kDigits[static_cast<unsigned char>(text[i])]);
    for (auto& b : number) {
      carry += static_cast<std::uint32_t>(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry != 0) {
      number.push_back(static_cast<std::uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }

  Bytes out(ones, 0);
  out.insert(out.end(), number.rbegin(), number.rend());
  return out;
}

}  // namespace orvale::encoding::base58
