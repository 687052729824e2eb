// Number helpers shared by every component: float-to-integer conversion that
// saturates, NaN-aware min/max/clamp, the total order of floats, and number
// texts (shortest round-trip output without exponent, strict readers).
//
//   base::saturating_cast<std::uint8_t>(300.0f)   // 255
//   base::format_shortest(1e20f)                  // "100000000000000000000"
//   base::parse_float("+inf")                     // +infinity
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Converts a float to an integer type the saturating way: NaN gives 0, values
// below or above the type's range give its minimum or maximum, and the
// fraction is cut toward zero. Never undefined behaviour.
template <std::integral Int, std::floating_point Float>
[[nodiscard]] constexpr Int saturating_cast(Float value) noexcept {
  if (value != value) return 0;
  // The bounds as floats; max() may round up to 2^N, so compare with >=.
  constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
  constexpr Float hi = static_cast<Float>(std::numeric_limits<Int>::max());
  if (value <= lo) return std::numeric_limits<Int>::min();
  if (value >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// Clamps value into [lo, hi]; a NaN value stays NaN. Requires lo <= hi.
[[nodiscard]] constexpr float clamp(float value, float lo, float hi) noexcept {
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}
[[nodiscard]] constexpr double clamp(double value, double lo, double hi) noexcept {
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

// max/min that ignore NaN (the other operand wins) are std::fmax/std::fmin.
// fast_fmin/fast_fmax give std::fmin/std::fmax's results bit for bit, for
// inner loops: two different numbers are compared inline; equal values
// (which zero of -0 and +0) and NaN operands go to the library.
[[nodiscard]] inline float fast_fmin(float a, float b) noexcept {
  if (a < b) return a;
  if (b < a) return b;
  return std::fmin(a, b);
}
[[nodiscard]] inline float fast_fmax(float a, float b) noexcept {
  if (a > b) return a;
  if (b > a) return b;
  return std::fmax(a, b);
}

// Key whose signed order is the IEEE total order of floats: negative NaN,
// -inf .. -0, +0 .. +inf, positive NaN.
[[nodiscard]] std::int32_t total_order_key(float value) noexcept;
[[nodiscard]] std::int64_t total_order_key(double value) noexcept;

// a before b in the total order of floats (a strict weak order, NaN included).
[[nodiscard]] inline bool total_less(float a, float b) noexcept {
  return total_order_key(a) < total_order_key(b);
}
[[nodiscard]] inline bool total_less(double a, double b) noexcept {
  return total_order_key(a) < total_order_key(b);
}

// The shortest text that reads back to the same value, never with an
// exponent: 1e20f gives "100000000000000000000", 1e-7f gives "0.0000001",
// 1.0f gives "1", -0.0f gives "-0"; infinities give "inf" and "-inf", NaN
// gives "NaN".
[[nodiscard]] std::string format_shortest(float value);
[[nodiscard]] std::string format_shortest(double value);

// Reads a whole text as a float: an optional '+' or '-', then either digits
// with an optional '.' and fraction (at least one digit on either side of the
// point) and an optional exponent ('e' or 'E', optional sign, digits), or one
// of the words "inf", "infinity", "nan" in any case. Rounds to nearest;
// overflow gives +-infinity, underflow +-0 or a subnormal. No blanks, no hex,
// no "nan(...)". Returns nothing for any other text.
[[nodiscard]] std::optional<float> parse_float(std::string_view text) noexcept;
[[nodiscard]] std::optional<double> parse_double(std::string_view text) noexcept;

// Reads a whole text as an unsigned whole number: an optional single '+',
// then one or more decimal digits and nothing else. Returns nothing for any
// other text (blanks, '-', empty) and on overflow.
template <std::unsigned_integral Int>
[[nodiscard]] std::optional<Int> parse_whole(std::string_view text) noexcept;

// The same for signed types: an optional single '+' or '-', then digits.
template <std::signed_integral Int>
[[nodiscard]] std::optional<Int> parse_whole(std::string_view text) noexcept;

}  // namespace base
