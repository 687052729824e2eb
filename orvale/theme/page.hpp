// The stylesheet of one themed profile page, made from the person's theme
// text and optional stylesheet: custom properties and page rules under the
// scope class, then the checked and scoped stylesheet; with the font files
// the page must load and the theme text's warnings.
//
// Containment: a page puts its scope element inside a frame element of class
// scope class + "-frame" and writes `frame_css` before `css`. The frame
// contains paint and clips, and is the containing block of fixed boxes, so
// nothing the person's styling draws reaches outside it; it contains style,
// so the person's counters and quotes do not carry on into the host's; no
// checked selector reaches the frame, since every one starts at the scope
// element or below. The host gives the frame a bounded height (a height or
// max-height): the frame clips, but its content can still size it, and a
// tall page would push the host's content after it down.
//
//   auto style = page::page_style("accent = #ff8800\n", std::nullopt, css::default_scope());
//   style->frame_css   // ".person-themed-frame { contain: paint style; ... }\n"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/theme/fonts.hpp"
#include "orvale/theme/theme.hpp"

namespace orvale::theme::page {

// The page's own colours: background #f6efe0, card #fffdf6, text #201b2e.
[[nodiscard]] BaseColors page_colors();

struct PageStyle {
  std::string css;                          // the page stylesheet
  std::string frame_css;                    // the frame's rule, written before css
  std::vector<fonts::FontFile> font_files;  // brush, then hand regular and bold, as needed
  std::vector<ThemeWarning> warnings;       // in line order, none for custom-css
  bool ink_wobble = false;                  // the stylesheet uses the ink-wobble filter

  // The @font-face rules of font_files, each followed by a line feed.
  [[nodiscard]] std::string font_faces(std::string_view base_address) const;
};

struct PageError {
  enum class Kind : std::uint8_t { Text, Css };
  Kind kind;
  ThemeTextError text;  // Text
  css::CssError css;    // Css

  // "theme.txt {}" or "theme.css {}".
  [[nodiscard]] std::string message() const;
};

// The page stylesheet for the scope and base colours. A bad theme text is
// reported before a bad stylesheet; a blank stylesheet counts as none.
[[nodiscard]] std::expected<PageStyle, PageError> page_style_on(
    std::string_view theme_text, std::optional<std::string_view> custom_css,
    const css::Scope& scope, const BaseColors& base);
// page_style_on with page_colors().
[[nodiscard]] std::expected<PageStyle, PageError> page_style(
    std::string_view theme_text, std::optional<std::string_view> custom_css,
    const css::Scope& scope);

}  // namespace orvale::theme::page
