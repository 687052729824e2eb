// Fuzz entry of the theme text reader: any bytes are read, with and without
// a loader; a refusal is fine. A theme that reads writes a text that reads
// back to the same theme (less a tiling without a background picture, which
// the text does not hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvale/theme/theme.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvale::theme::Theme;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = Theme::read_text(Theme{}, text);
  if (read) {
    Theme expected = read->theme;
    if (!expected.background_picture()) expected = expected.with_tiling(orvale::theme::Tiling::Cover);
    const auto again = Theme::read_text(Theme{}, read->theme.to_text());
    if (!again || !(again->theme == expected) || !again->warnings.empty()) std::abort();
  }
  // The loader hands back the value itself as the stylesheet.
  const orvale::theme::CssLoader loader =
      [](std::string_view name) -> std::expected<std::string, std::string> {
    return std::string(name);
  };
  (void)Theme::read_text_with_css(Theme{}, text, loader);
  return 0;
}
