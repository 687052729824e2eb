// The profile theme: four colours, a font, a banner and a background picture
// with its tiling, the order of the page sections, a custom stylesheet and
// one work reference; its text form (theme.txt) with reader and writer; the
// readability rules for its colours; and the CSS custom properties a page
// writes for it.
//
//   auto read = Theme::read_text(Theme{}, "accent = #ff8800\n");
//   read->theme.accent()->to_string()   // "#ff8800"
//   Theme{}.to_text()                   // "# orvale profile theme\n"
//
// Pure values: no files, no globals. A stylesheet reaches the reader only
// through the caller's loader.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvale/theme/css.hpp"

namespace orvale::theme {

// Why a theme value was refused. The rejected text (all kinds but Sections)
// is shown in quoted form.
struct ThemeError {
  enum class Kind : std::uint8_t { Color, Font, Tiling, Picture, Sections, WorkReference };
  Kind kind;
  std::string text;

  // e.g. "\"#12345\" is not a color: use # followed by six hex digits, such as #ff8800".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const ThemeError&, const ThemeError&) = default;
};

// An sRGB colour; text form "#rrggbb" in lower case.
struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  // Exactly "#" and six hex digits of either case; nothing trimmed.
  [[nodiscard]] static std::expected<Color, ThemeError> from_str(std::string_view text);
  [[nodiscard]] std::string to_string() const;
  // Relative luminance (WCAG 2), 0 to 1, in doubles.
  [[nodiscard]] double luminance() const;
  // The contrast ratio of two colours, 1 to 21.
  [[nodiscard]] static double contrast(Color a, Color b);
  // Luminance strictly above 0.179.
  [[nodiscard]] bool is_light() const;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class Font : std::uint8_t { Sans, Serif, Mono, Rounded, Brush, Hand, BrushHand };
// "sans", "serif", "mono", "rounded", "brush", "hand", "brush-hand".
[[nodiscard]] std::string_view font_name(Font font);
[[nodiscard]] std::expected<Font, ThemeError> font_from_str(std::string_view text);

enum class Tiling : std::uint8_t { Cover, Tiled };
// "cover", "tiled".
[[nodiscard]] std::string_view tiling_name(Tiling tiling);
[[nodiscard]] std::expected<Tiling, ThemeError> tiling_from_str(std::string_view text);

enum class Section : std::uint8_t { Works, Trophies, About, Activity };
// "works", "trophies", "about", "activity".
[[nodiscard]] std::string_view section_name(Section section);
using Sections = std::vector<Section>;
// The names joined with ", ".
[[nodiscard]] std::string sections_text(const Sections& sections);
// Pieces split at ",", each trimmed and matched exactly; all four sections,
// each once, else Sections.
[[nodiscard]] std::expected<Sections, ThemeError> parse_sections(std::string_view text);

// `color` when its contrast with `background` is at least 4.5, else `fallback`.
[[nodiscard]] Color readable(Color color, Color background, Color fallback);

// A picture file name: 1 to 255 bytes, no "/" or "\", no control
// character, and an extension (after the last ".", ASCII case ignored) of
// png, jpg, jpeg, gif, webp or avif.
[[nodiscard]] bool valid_picture_name(std::string_view name);

// The page's own colours, standing in for colours a theme lacks or loses.
struct BaseColors {
  Color background;
  Color card;
  Color text;
};

// The theme's colours that pass the readability rules.
struct ResolvedColors {
  std::optional<Color> accent;
  std::optional<Color> background;
  std::optional<Color> card;
  std::optional<Color> text;

  friend bool operator==(const ResolvedColors&, const ResolvedColors&) = default;
};

// A line of theme text that the reader skipped.
struct ThemeWarning {
  std::string key;          // the trimmed key
  std::uint64_t line = 0;   // 1-based
  bool names_file = false;  // a custom-css line read without a loader

  [[nodiscard]] std::string message() const;
  friend bool operator==(const ThemeWarning&, const ThemeWarning&) = default;
};

// Why a theme text was refused as a whole.
struct ThemeTextError {
  enum class Kind : std::uint8_t { MissingEquals, BadValue, Stylesheet };
  Kind kind;
  std::uint64_t line = 0;  // 1-based
  std::string message;     // BadValue: the refusal's text
  css::CssError css;       // Stylesheet: the checker's refusal

  // "line {}: expected `key = value`", "line {}: {message}" or
  // "line {}: the stylesheet is rejected: {css}".
  [[nodiscard]] std::string display() const;
  friend bool operator==(const ThemeTextError&, const ThemeTextError&) = default;
};

class Theme;

// What the theme text reader gives: the theme and its skipped lines.
struct ThemeRead;

// Gives the text of the stylesheet file a custom-css line names, or an
// error message.
using CssLoader = std::function<std::expected<std::string, std::string>(std::string_view name)>;

// Stored stylesheets above this size are dropped when read back.
inline constexpr std::size_t kMaxStoredCss = 32768;

class Theme {
 public:
  // The default theme: nothing set, tiling Cover.
  Theme() = default;

  [[nodiscard]] const std::optional<std::string>& banner() const { return banner_; }
  [[nodiscard]] const std::optional<std::string>& background_picture() const {
    return background_picture_;
  }
  [[nodiscard]] const std::optional<Sections>& sections() const { return sections_; }
  // The stylesheet as written, never its scoped form.
  [[nodiscard]] const std::optional<std::string>& custom_css() const { return custom_css_; }
  [[nodiscard]] const std::optional<std::string>& uses() const { return uses_; }
  [[nodiscard]] std::optional<Color> accent() const { return accent_; }
  [[nodiscard]] std::optional<Color> background() const { return background_; }
  [[nodiscard]] std::optional<Color> card() const { return card_; }
  [[nodiscard]] std::optional<Color> text() const { return text_; }
  [[nodiscard]] Tiling background_tiling() const { return tiling_; }
  [[nodiscard]] std::optional<Font> font() const { return font_; }

  // Setters give a changed copy or the refusal; none clears the field.
  [[nodiscard]] std::expected<Theme, ThemeError> with_banner(
      std::optional<std::string_view> name) const;
  [[nodiscard]] std::expected<Theme, ThemeError> with_background_picture(
      std::optional<std::string_view> name) const;
  [[nodiscard]] std::expected<Theme, ThemeError> with_sections(
      std::optional<Sections> sections) const;
  // "orvale://<publisher>/<work>", no white space, both parts non-empty.
  [[nodiscard]] std::expected<Theme, ThemeError> with_uses(
      std::optional<std::string_view> reference) const;
  [[nodiscard]] Theme with_accent(std::optional<Color> color) const;
  [[nodiscard]] Theme with_background(std::optional<Color> color) const;
  [[nodiscard]] Theme with_card(std::optional<Color> color) const;
  [[nodiscard]] Theme with_text(std::optional<Color> color) const;
  [[nodiscard]] Theme with_font(std::optional<Font> font) const;
  [[nodiscard]] Theme with_tiling(Tiling tiling) const;

  // Checks the stylesheet in the scope and keeps it as written (a blank text
  // keeps none).
  [[nodiscard]] std::expected<Theme, css::CssError> with_css_in(
      std::optional<std::string_view> text, const css::Scope& scope) const;
  [[nodiscard]] std::expected<Theme, css::CssError> with_css(
      std::optional<std::string_view> text) const;
  // A stylesheet read back from storage, unchecked: none, a blank text or one
  // over kMaxStoredCss bytes keeps none.
  [[nodiscard]] Theme with_stored_css(std::optional<std::string_view> text) const;
  [[nodiscard]] Theme without_css() const;

  // None without a stylesheet, else the check of it in the scope (anew on
  // every call).
  [[nodiscard]] std::optional<std::expected<css::Checked, css::CssError>> stylesheet_in(
      const css::Scope& scope) const;
  [[nodiscard]] std::optional<std::expected<css::Checked, css::CssError>> stylesheet() const;
  // As stylesheet_in, only the checked, scoped text.
  [[nodiscard]] std::optional<std::expected<std::string, css::CssError>> drawn_css_in(
      const css::Scope& scope) const;
  [[nodiscard]] std::optional<std::expected<std::string, css::CssError>> drawn_css() const;

  // True exactly for the default theme.
  [[nodiscard]] bool is_empty() const;

  // The colours that pass the readability rules against `base`.
  [[nodiscard]] ResolvedColors resolve(const BaseColors& base) const;
  // CSS custom properties (names without "--") for the page, in their fixed
  // order; `default_accent` stands in for a missing accent in "accent-soft".
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> variables(
      const BaseColors& base, std::string_view default_accent) const;

  // Reads theme text onto a copy of `base`. Without a loader a custom-css
  // line is skipped with a warning; with one, the file it names is loaded
  // and checked in `scope`.
  [[nodiscard]] static std::expected<ThemeRead, ThemeTextError> read_text_loading(
      const Theme& base, std::string_view text, const CssLoader* loader,
      const css::Scope& scope);
  [[nodiscard]] static std::expected<ThemeRead, ThemeTextError> read_text(const Theme& base,
                                                                          std::string_view text);
  [[nodiscard]] static std::expected<ThemeRead, ThemeTextError> read_text_with_css(
      const Theme& base, std::string_view text, const CssLoader& loader);
  [[nodiscard]] static std::expected<ThemeRead, ThemeTextError> read_text_with_css_in(
      const Theme& base, std::string_view text, const CssLoader& loader,
      const css::Scope& scope);

  // The theme text: a header line, then the set parts, one "key = value"
  // line each; banner and background picture names are not written.
  [[nodiscard]] std::string to_text() const;

  friend bool operator==(const Theme&, const Theme&) = default;

 private:
  std::optional<std::string> banner_;
  std::optional<std::string> background_picture_;
  std::optional<Sections> sections_;
  std::optional<std::string> custom_css_;
  std::optional<std::string> uses_;
  std::optional<Color> accent_;
  std::optional<Color> background_;
  std::optional<Color> card_;
  std::optional<Color> text_;
  Tiling tiling_ = Tiling::Cover;
  std::optional<Font> font_;
};

struct ThemeRead {
  Theme theme;
  std::vector<ThemeWarning> warnings;  // in line order
};

// The names ("accent", "background", "card", "text", in that order) of the
// colours the theme sets that `resolved` lacks.
[[nodiscard]] std::vector<std::string> dropped_from(const ResolvedColors& resolved,
                                                    const Theme& theme);

}  // namespace orvale::theme
