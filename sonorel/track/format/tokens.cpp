/*
 * Small readers that turn pieces of a line into typed values, or into an error carrying the
 * caller's line number and a label. Words is the shared cursor: a reader that takes a word moves
 * it on for the next one. parse_float and parse_curve judge a single word, while parse_next_float,
 * read_quoted and curve_token draw on the cursor.
 */
#include "sonorel/track/format/tokens.hpp"

#include <fmt/format.h>

#include "base/number.hpp"
#include "base/text.hpp"

namespace sonorel::track::format {

// The words are views into the given text, which must outlive this object.
Words::Words(std::string_view text) : words_(base::split_words(text)) {}

std::optional<std::string_view> Words::peek() const {
  if (index_ >= words_.size()) return std::nullopt;
  return words_[index_];
}

std::optional<std::string_view> Words::next() {
  if (index_ >= words_.size()) return std::nullopt;
  return words_[index_++];
}

std::expected<bool, ParseError> parse_bool(std::string_view text, std::size_t line,
                                           std::string_view name) {
  if (text == "1" || text == "on" || text == "yes" || text == "true") return true;
  if (text == "0" || text == "no" || text == "off" || text == "false" || text.empty()) return false;
  return std::unexpected(err(line, fmt::format("invalid bool for {}: '{}'", name, text)));
}

std::expected<float, ParseError> parse_float(std::string_view text, std::size_t line,
                                             std::string_view name) {
  const std::optional<float> value = base::parse_float(text);
  if (!value) return std::unexpected(err(line, fmt::format("invalid number for {}: '{}'", name, text)));
  return *value;
}

std::expected<std::uint32_t, ParseError> parse_positive(std::string_view text, std::size_t line,
                                                        std::string_view name) {
  const std::optional<std::uint32_t> value = base::parse_whole<std::uint32_t>(text);
  // Zero and unreadable text share one message.
  if (!value || *value < 1) {
    return std::unexpected(
        err(line, fmt::format("invalid positive integer for {}: '{}'", name, text)));
  }
  return *value;
}

std::vector<std::string_view> split_directives(std::string_view text) {
  // The bounds test keeps a final '@' from reading past the end. Since a letter must follow, the
  // '@' in "kick @36..48" or "kick @ 36..48" stays inside its directive.
  const auto starts_directive = [&](std::size_t i) {
    if (text[i] != '@' || i + 1 >= text.size()) return false;
    const char c = text[i + 1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  std::vector<std::string_view> out;
  // npos means that no directive has begun, which is how leading text gets dropped. For "x @a 1
  // @b", start becomes 3, the '@' at 7 closes "a 1", start becomes 8, and the code after the loop
  // adds "b".
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_directive(i)) continue;
    if (start != std::string_view::npos) {
      const std::string_view piece = base::trim(text.substr(start, i - start));
      if (!piece.empty()) out.push_back(piece);
    }
    start = i + 1;
  }
  if (start != std::string_view::npos) {
    const std::string_view piece = base::trim(text.substr(start));
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

std::expected<float, ParseError> parse_next_float(Words& words, std::size_t line,
                                                  std::string_view label) {
  const auto word = words.next();
  // A word that is present but unreadable has already been taken when parse_float fails.
  if (!word) return std::unexpected(err(line, fmt::format("{} needs a value", label)));
  return parse_float(*word, line, label);
}

std::expected<song::Curve, ParseError> parse_curve(std::string_view word, std::size_t line) {
  if (word == "linear") return song::Curve{false, false};
  if (word == "ease-in") return song::Curve{true, false};
  if (word == "ease-out") return song::Curve{false, true};
  if (word == "ease") return song::Curve{true, true};
  return std::unexpected(err(
      line, fmt::format("unknown curve '{}' (expected linear, ease-in, ease-out or ease)", word)));
}

std::expected<std::string, ParseError> read_quoted(std::string_view first, Words& words,
                                                   std::size_t line) {
  std::string text(first);
  // The empty test guards back() and handles an opening quote standing alone: with first empty and
  // then the word a", the result is " a" with a leading space. If first is just the closing quote,
  // the result is empty. Words after the closing quote stay in the stream.
  while (text.empty() || text.back() != '"') {
    const auto word = words.next();
    if (!word) return std::unexpected(err(line, "unterminated note text (missing '\"')"));
    text += ' ';
    text += *word;
  }
  text.pop_back();
  return text;
}

namespace sounds {

std::optional<song::Curve> curve_token(Words& words) {
  const auto word = words.peek();
  if (!word) return std::nullopt;
  auto curve = parse_curve(*word, 0);
  if (!curve) return std::nullopt;
  words.next();
  return *curve;
}

}  // namespace sounds

}  // namespace sonorel::track::format
