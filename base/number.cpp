#include "base/number.hpp"

#include <locale.h>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>
#include <system_error>

namespace base {

std::int32_t total_order_key(float value) noexcept {
  // Negative floats order backwards by their bits: flip the magnitude bits so
  // that the two's-complement order of the key is the IEEE total order.
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

std::int64_t total_order_key(double value) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

namespace {

// Lays out the shortest round-trip digits of to_chars(scientific) without an
// exponent: "d.ddde+XX" becomes the digits with the point moved by XX places,
// zero-padded on either side.
template <std::floating_point Float>
std::string format_shortest_impl(Float value) {
  if (value != value) return "NaN";
  if (value == std::numeric_limits<Float>::infinity()) return "inf";
  if (value == -std::numeric_limits<Float>::infinity()) return "-inf";

  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

  std::string out;
  std::size_t pos = 0;
  if (text[pos] == '-') {
    out += '-';
    ++pos;
  }
  std::string digits;
  for (; pos < text.size() && text[pos] != 'e'; ++pos)
    if (text[pos] != '.') digits += text[pos];
  int exponent = 0;
  if (pos < text.size()) {  // 'e', then a sign and digits
    ++pos;
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
    for (; pos < text.size(); ++pos) exponent = exponent * 10 + (text[pos] - '0');
    if (negative) exponent = -exponent;
  }

  const auto count = static_cast<int>(digits.size());
  if (exponent >= count - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else if (exponent >= 0) {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) noexcept {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// True when text (after its sign) is digits with an optional point and
// fraction, at least one digit on either side, then an optional exponent.
bool is_decimal_number(std::string_view text) noexcept {
  std::size_t pos = 0;
  std::size_t mantissa_digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++mantissa_digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    std::size_t exponent_digits = 0;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return pos == text.size();
}

locale_t c_locale() noexcept {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Reads the validated decimal text (sign included) with strtod's semantics in
// the C locale: correctly rounded straight to Float, overflow gives +-inf,
// underflow +-0 or a subnormal. (std::from_chars reports both as errors
// without a value, and libc++ 16 has no floating-point from_chars at all.)
template <std::floating_point Float>
Float read_decimal(std::string_view text) noexcept {
  char small[128];
  std::string large;
  const char* c_text = small;
  if (text.size() < sizeof small) {
    text.copy(small, text.size());
    small[text.size()] = '\0';
  } else {
    large.assign(text);
    c_text = large.c_str();
  }
  const int saved_errno = errno;
  Float value;
  if constexpr (std::same_as<Float, float>)
    value = strtof_l(c_text, nullptr, c_locale());
  else
    value = strtod_l(c_text, nullptr, c_locale());
  errno = saved_errno;
  return value;
}

template <std::floating_point Float>
std::optional<Float> parse_float_impl(std::string_view text) noexcept {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity"))
    return negative ? -std::numeric_limits<Float>::infinity()
                    : std::numeric_limits<Float>::infinity();
  if (equals_ignoring_case(rest, "nan"))
    return negative ? -std::numeric_limits<Float>::quiet_NaN()
                    : std::numeric_limits<Float>::quiet_NaN();
  if (!is_decimal_number(rest)) return std::nullopt;
  return read_decimal<Float>(text);
}

}  // namespace

std::string format_shortest(float value) { return format_shortest_impl(value); }
std::string format_shortest(double value) { return format_shortest_impl(value); }

std::optional<float> parse_float(std::string_view text) noexcept {
  return parse_float_impl<float>(text);
}
std::optional<double> parse_double(std::string_view text) noexcept {
  return parse_float_impl<double>(text);
}

namespace {

// Reads one or more decimal digits as a magnitude no larger than limit.
template <std::unsigned_integral Magnitude>
std::optional<Magnitude> read_magnitude(std::string_view digits, Magnitude limit) noexcept {
  if (digits.empty()) return std::nullopt;
  Magnitude value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<Magnitude>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = static_cast<Magnitude>(value * 10 + digit);
  }
  return value;
}

}  // namespace

template <std::unsigned_integral Int>
std::optional<Int> parse_whole(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return read_magnitude<Int>(text, std::numeric_limits<Int>::max());
}

template <std::signed_integral Int>
std::optional<Int> parse_whole(std::string_view text) noexcept {
  using Magnitude = std::make_unsigned_t<Int>;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto max = static_cast<Magnitude>(std::numeric_limits<Int>::max());
  const auto magnitude = read_magnitude<Magnitude>(text, negative ? max + 1u : max);
  if (!magnitude) return std::nullopt;
  // Negate in the unsigned type; the conversion back is exact (C++20 defines
  // it as modular), including for the minimum.
  return static_cast<Int>(negative ? static_cast<Magnitude>(0u - *magnitude) : *magnitude);
}

#define BASE_PARSE_WHOLE(Int) \
  template std::optional<Int> parse_whole<Int>(std::string_view) noexcept;
BASE_PARSE_WHOLE(std::uint8_t)
BASE_PARSE_WHOLE(std::uint16_t)
BASE_PARSE_WHOLE(std::uint32_t)
BASE_PARSE_WHOLE(std::uint64_t)
BASE_PARSE_WHOLE(unsigned long long)
BASE_PARSE_WHOLE(std::int8_t)
BASE_PARSE_WHOLE(std::int16_t)
BASE_PARSE_WHOLE(std::int32_t)
BASE_PARSE_WHOLE(std::int64_t)
BASE_PARSE_WHOLE(long long)
#undef BASE_PARSE_WHOLE

}  // namespace base
