// Fuzz entry for the number and text helpers: arbitrary bytes go to the float,
// double and whole-number readers and to the text helpers. Every accepted
// finite number must read back bit for bit from its shortest text; trimming
// and line splitting must return views into the input that obey their rules.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/number.hpp"
#include "base/text.hpp"

namespace {

// Uses abort rather than assert, so that a broken rule also stops the run in builds that define
// NDEBUG.
void require(bool condition) {
  if (!condition) std::abort();
}

// Takes the reader as a pointer because parse_float and parse_double differ by name, not by
// template argument; the captureless lambdas below convert to it.
template <typename Float>
void check_float(std::optional<Float> value, std::optional<Float> (*parse)(std::string_view)) {
  if (!value) return;
  const std::string text = base::format_shortest(*value);
  const std::optional<Float> back = parse(text);
  require(back.has_value());
  // Every NaN is written as "NaN", so its sign and payload are lost on the way.
  if (std::isnan(*value)) {
    require(std::isnan(*back));
  } else {
    // Equal keys mean equal bits, so a -0 that came back as +0 fails here, though == would accept
    // it.
    require(base::total_order_key(*back) == base::total_order_key(*value));
  }
  require(text.find_first_of("eE") == std::string::npos);
}

template <typename Int>
void check_whole(std::string_view input) {
  const std::optional<Int> value = base::parse_whole<Int>(input);
  if (!value) return;
  // The 8-bit types promote to int here, so to_string writes digits and not a character. For
  // example "+007" gives 7, whose text "7" must read as 7.
  require(base::parse_whole<Int>(std::to_string(*value)) == value);
}

// An empty part must still point into whole or at its end.
bool is_inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  check_float<float>(base::parse_float(input),
                     [](std::string_view t) { return base::parse_float(t); });
  check_float<double>(base::parse_double(input),
                      [](std::string_view t) { return base::parse_double(t); });
  // The shortest text of the bytes read as a float reads back too.
  if (size >= 4) {
    std::uint32_t raw;
    // Copies the bytes because data need not be aligned for the wider type.
    __builtin_memcpy(&raw, data, 4);
    check_float<float>(std::bit_cast<float>(raw),
                       [](std::string_view t) { return base::parse_float(t); });
  }
  if (size >= 8) {
    std::uint64_t raw;
    __builtin_memcpy(&raw, data, 8);
    check_float<double>(std::bit_cast<double>(raw),
                        [](std::string_view t) { return base::parse_double(t); });
  }

  check_whole<std::uint8_t>(input);
  check_whole<std::uint32_t>(input);
  check_whole<std::uint64_t>(input);
  check_whole<std::int8_t>(input);
  check_whole<std::int32_t>(input);
  check_whole<std::int64_t>(input);

  const std::string_view trimmed = base::trim(input);
  require(is_inside(trimmed, input));
  require(base::trim(trimmed) == trimmed);
  require(base::is_blank(input) == trimmed.empty());
  if (!trimmed.empty()) {
    const std::optional<base::Decoded> first = base::decode_utf8(trimmed, 0);
    // Text that does not start with valid UTF-8 has no first character to check.
    require(!first || !base::is_white_space(first->code_point));
  }

  bool valid = true;
  for (std::size_t pos = 0; pos < input.size();) {
    const std::optional<base::Decoded> decoded = base::decode_utf8(input, pos);
    if (!decoded) {
      valid = false;
      break;
    }
    std::string again;
    base::append_utf8(again, decoded->code_point);
    // Encoding must restore the exact bytes: an overlong C0 80 taken as U+0000 would come back as
    // one byte and fail.
    require(again == input.substr(pos, decoded->length));
    pos += decoded->length;
  }
  require(valid == base::is_valid_utf8(input));

  std::size_t total = 0;
  const auto lines = base::split_lines(input);
  for (const std::string_view line : lines) {
    require(is_inside(line, input));
    require(line.find('\n') == std::string_view::npos);
    total += line.size();
  }
  // The sum may fall short, since line ends are left out, but may not exceed the input.
  require(total <= input.size());
  require(lines.empty() == input.empty());
  return 0;
}
