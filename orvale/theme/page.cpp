/*
 * Builds the CSS of one profile page from a theme text and an optional stylesheet. page_style
 * supplies the page's own base colours and page_style_on does the work: it reads the text, checks
 * the stylesheet, writes the theme's variables as one rule under the scope class and puts the
 * checked stylesheet after it. The theme and the stylesheet together decide the font files, which
 * font_faces later turns into rules for a given base address.
 */
#include "orvale/theme/page.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"

namespace orvale::theme::page {

BaseColors page_colors() {
  return BaseColors{Color{0xf6, 0xef, 0xe0}, Color{0xff, 0xfd, 0xf6}, Color{0x20, 0x1b, 0x2e}};
}

std::string PageStyle::font_faces(std::string_view base_address) const {
  std::string out;
  for (const fonts::FontFile& file : font_files) {
    out += file.font_face(base_address);
    out += '\n';
  }
  return out;
}

std::string PageError::message() const {
  return kind == Kind::Text ? "theme.txt " + text.display() : "theme.css " + css.display();
}

std::expected<PageStyle, PageError> page_style_on(std::string_view theme_text,
                                                  std::optional<std::string_view> custom_css,
                                                  const css::Scope& scope,
                                                  const BaseColors& base) {
  // With a null loader a custom-css line in the text only raises a warning, so the stylesheet can
  // come from the custom_css argument alone.
  auto read = Theme::read_text_loading(Theme{}, theme_text, nullptr, css::default_scope());
  if (!read) return std::unexpected(PageError{PageError::Kind::Text, read.error(), {}});
  std::optional<css::Checked> checked;
  if (custom_css && !base::is_blank(*custom_css)) {
    auto result = css::validate_in(*custom_css, scope);
    if (!result) {
      // Set member by member: g++ 12 at -O2 takes the braced error's empty
      // text error for one left uninitialised (-Wmaybe-uninitialized).
      PageError error{};
      error.kind = PageError::Kind::Css;
      error.css = std::move(result.error());
      return std::unexpected(std::move(error));
    }
    checked = std::move(*result);
  }
  const css::Uses uses = checked ? checked->uses : css::Uses{};

  // When the theme sets a card but no accent, the soft accent is mixed from var(--accent), which
  // the browser resolves to whatever accent the page already has.
  const auto pairs = read->theme.variables(base, "var(--accent)");
  const auto value_of = [&](std::string_view name) -> const std::string* {
    for (const auto& [key, value] : pairs)
      if (key == name) return &value;
    return nullptr;
  };
  std::string declarations;
  // "scheme" becomes the real color-scheme property and gets no custom property, while "font" is
  // written both as --font and as font-family.
  for (const auto& [name, value] : pairs) {
    if (name == "font") declarations += fmt::format("--font: {}; font-family: {}; ", value, value);
    else if (name == "scheme") declarations += fmt::format("color-scheme: {}; ", value);
    else declarations += fmt::format("--{}: {}; ", name, value);
  }
  if (!pairs.empty()) {
    if (const std::string* ink = value_of("ink"))
      declarations += fmt::format("--border: {}; color: {}; ", *ink, *ink);
    if (value_of("bg") != nullptr) declarations += "background-color: var(--bg); ";
    // A font without a display face serves for both: "font = sans" repeats its stack in --display.
    // "font = brush" sets display itself and has no font to copy.
    const std::string* font = value_of("font");
    if (value_of("display") == nullptr && font != nullptr)
      declarations += fmt::format("--display: {}; ", *font);
  }

  PageStyle style;
  // With no declarations the rule is left out, so an empty theme without a stylesheet gives an
  // empty css.
  if (!declarations.empty()) style.css = fmt::format(".{} {{ {}}}\n", scope.scope_class, declarations);
  if (checked) {
    style.css += checked->css;
    style.css += '\n';
  }
  style.frame_css = fmt::format(
      ".{}-frame {{ contain: paint style; overflow: clip; isolation: isolate; }}\n", scope.scope_class);
  const std::optional<Font> font = read->theme.font();
  // The theme's font and the stylesheet's uses share one condition per face, so a face wanted by
  // both is still listed once.
  if (font == Font::Brush || font == Font::BrushHand || uses.brush)
    style.font_files.push_back(fonts::kBrush);
  if (font == Font::Hand || font == Font::BrushHand || uses.hand) {
    style.font_files.push_back(fonts::kHandRegular);
    style.font_files.push_back(fonts::kHandBold);
  }
  // The null loader passed above causes the custom-css warnings, so they say nothing useful to the
  // person and are left out.
  for (ThemeWarning& warning : read->warnings)
    if (warning.key != "custom-css") style.warnings.push_back(std::move(warning));
  style.ink_wobble = uses.ink_wobble;
  return style;
}

std::expected<PageStyle, PageError> page_style(std::string_view theme_text,
                                               std::optional<std::string_view> custom_css,
                                               const css::Scope& scope) {
  return page_style_on(theme_text, custom_css, scope, page_colors());
}

}  // namespace orvale::theme::page
