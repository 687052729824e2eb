// Fuzz entry of the stylesheet checker: any bytes are checked; a refusal is
// fine, a crash or sanitizer report is not, and an accepted stylesheet must
// never hold "</" (which could close the <style> element it is shown in) and
// must tokenize again without opening a comment.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orvale/theme/css.hpp"

namespace {

// True when "/*" stands in the text outside a double-quoted string (the
// checker writes every string double-quoted).
bool opens_comment(std::string_view css) {
  bool in_string = false;
  for (std::size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto checked = orvale::theme::css::validate(text);
  if (checked) {
    if (checked->css.find("</") != std::string::npos) std::abort();
    if (opens_comment(checked->css)) std::abort();
    // The output is written from checked tokens only, so it reads back.
    if (!orvale::theme::css::token::tokenize(checked->css)) std::abort();
  }
  if (!checked && checked.error().line == 0) std::abort();  // lines are 1-based
  return 0;
}
