// Token readers shared by every track section reader: switch words, numbers,
// whole numbers, several '@' directives on one line, a word stream split at
// Unicode white space, curve words and quoted texts.
//
//   Words words("0.5 ease");
//   auto v = parse_next_float(words, 3, "volume");   // 0.5
//   auto c = sounds::curve_token(words);              // ease
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sonorel/song/curve.hpp"
#include "sonorel/track/format/error.hpp"

namespace sonorel::track::format {

// The words of a text split at Unicode White_Space, empty pieces skipped,
// read front to back. Invalid UTF-8 bytes are ordinary characters.
class Words {
 public:
  explicit Words(std::string_view text);

  // The next word without taking it, or nothing at the end.
  [[nodiscard]] std::optional<std::string_view> peek() const;
  // Takes the next word, or nothing at the end.
  std::optional<std::string_view> next();
  [[nodiscard]] bool empty() const { return index_ >= words_.size(); }

 private:
  std::vector<std::string_view> words_;
  std::size_t index_ = 0;
};


// "1", "on", "yes", "true" give true; "0", "no", "off", "false" and "" false.
[[nodiscard]] std::expected<bool, ParseError> parse_bool(std::string_view text, std::size_t line,
                                                         std::string_view name);
// A whole text as an f32 (see base::parse_float); overflow gives infinity.
[[nodiscard]] std::expected<float, ParseError> parse_float(std::string_view text,
                                                           std::size_t line,
                                                           std::string_view name);
// An optional '+' and decimal digits, fitting u32, at least 1.
[[nodiscard]] std::expected<std::uint32_t, ParseError> parse_positive(std::string_view text,
                                                                      std::size_t line,
                                                                      std::string_view name);
// The texts of the '@' directives of a line: every '@' followed by an ASCII
// letter starts one, even inside a word; texts are trimmed, empty ones and
// the text before the first directive dropped.
[[nodiscard]] std::vector<std::string_view> split_directives(std::string_view text);

// Takes the next word as an f32: "{label} needs a value" at the end.
[[nodiscard]] std::expected<float, ParseError> parse_next_float(Words& words, std::size_t line,
                                                                std::string_view label);
// "linear", "ease-in", "ease-out", "ease"; anything else fails.
[[nodiscard]] std::expected<song::Curve, ParseError> parse_curve(std::string_view word,
                                                                 std::size_t line);

// Reads a quoted text whose first word (without its opening quote) is
// `first`: words are joined by single spaces until the text is non-empty
// and ends with '"', which is dropped. Fails with the unterminated-text
// message when the words run out.
[[nodiscard]] std::expected<std::string, ParseError> read_quoted(std::string_view first,
                                                                 Words& words, std::size_t line);

namespace sounds {

// A curve word if the next word is one (taking it), else nothing.
[[nodiscard]] std::optional<song::Curve> curve_token(Words& words);

}  // namespace sounds

}  // namespace sonorel::track::format
