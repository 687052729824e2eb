/*
 * Each check hands a per-character test to one shared scan, which stops at the first refused
 * character or undecodable byte.
 */
#include "orvale/encoding/text_checks.hpp"

namespace orvale::encoding {
bool holds_control(std::string_view text) noexcept { return holds_any(text, is_control); }

bool holds_white_space(std::string_view text) noexcept {
  return holds_any(text, [](char32_t c) { return base::is_white_space(c); });
}

bool holds_blank_or_control(std::string_view text) noexcept {
  return holds_any(text, [](char32_t c) { return base::is_white_space(c) || is_control(c); });
}

}  // namespace orvale::encoding
