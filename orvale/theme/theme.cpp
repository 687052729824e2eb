/*
 * Reads a profile theme from lines of `key = value`, holds it as a value, and derives colours and
 * CSS variables from it. read_text_loading starts from a base theme and applies each line through
 * the with_ methods, which return changed copies; a failure is wrapped with its line number.
 * Colours are stored as given and judged for contrast only when resolve is called with base
 * colours, and variables builds on that result. The stylesheet is likewise kept as its source text
 * and checked again for the scope it is drawn in. to_text writes the theme back in the syntax the
 * reader takes.
 */
#include "orvale/theme/theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "orvale/encoding/quote.hpp"
#include "orvale/encoding/text_checks.hpp"

namespace orvale::theme {
namespace {

// The order must match the enumerators of Font, because font_name and font_from_str cast between
// an index here and a Font.
constexpr std::array<std::string_view, 7> kFontNames = {"sans", "serif", "mono",      "rounded",
                                                        "brush", "hand", "brush-hand"};
// The order must match the enumerators of Section. The length is also the number of entries
// each_section_once asks for.
constexpr std::array<std::string_view, 4> kSectionNames = {"works", "trophies", "about",
                                                           "activity"};
// The fixed dark colour accents are judged against.
constexpr Color kAccentGround{0x20, 0x1b, 0x2e};
// The lowest contrast ratio accepted by readable and resolve. Both compare with >=, so a ratio of
// exactly 4.5 passes.
constexpr double kReadable = 4.5;

// Returns -1 for a character that is no hex digit, which callers must test before using the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the sRGB transfer curve, giving linear light from 0 to 1. Channels 0 to 10 take the
// straight part, since 10 / 255 is about 0.039, and 11 and above take the power curve.
double linear(std::uint8_t channel) {
  const double s = channel / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Copies the text, so the error may outlive the input that the view points into.
ThemeError error(ThemeError::Kind kind, std::string_view text) {
  return ThemeError{kind, std::string(text)};
}

}  // namespace

std::string ThemeError::message() const {
  const std::string quoted = encoding::quoted_text(text);
  switch (kind) {
    case Kind::Color:
      return quoted + " is not a color: use # followed by six hex digits, such as #ff8800";
    case Kind::Font:
      return quoted + " is not a font: use sans, serif, mono, rounded, brush, hand or brush-hand";
    case Kind::Tiling:
      return quoted + " is not a background tiling: use cover or tiled";
    case Kind::Picture:
      return quoted + " is not the file name of a PNG, JPEG, WebP, GIF or AVIF picture";
    case Kind::Sections:
      return "the sections must be works, trophies, about and activity, each once";
    case Kind::WorkReference:
      return quoted + " is not a reference to a work: use orvale://<publisher>/<work>";
  }
  // Reached only by a kind that has no case above, and gives an empty message.
  return {};
}

// Takes exactly seven bytes, so the short form "#f80" is refused. Hex digits may be in either
// case.
std::expected<Color, ThemeError> Color::from_str(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::unexpected(error(ThemeError::Kind::Color, text));
  std::uint8_t channels[3];
  // Channel i has its digits at 1 + 2i and 2 + 2i. For "#ff8800" the green channel reads positions
  // 3 and 4, and 8 * 16 + 8 gives 136.
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[1 + 2 * i]);
    const int lo = hex_digit(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::unexpected(error(ThemeError::Kind::Color, text));
    channels[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Color{channels[0], channels[1], channels[2]};
}

// Writes two lower-case digits per channel, so from_str reads the result back to the same colour,
// and "#FF8800" comes out as "#ff8800".
std::string Color::to_string() const { return fmt::format("#{:02x}{:02x}{:02x}", red, green, blue); }

double Color::luminance() const {
  // Blue's product first, then green's and red's as fused multiply-adds.
  const double b = linear(blue) * 0.0722;
  // Each fused step rounds once, so regrouping this sum can change the last bit and tip a colour
  // that lies right at a limit in readable, resolve or is_light.
  return std::fma(linear(red), 0.2126, std::fma(linear(green), 0.7152, b));
}

// The order of the arguments does not matter. The ratio runs from 1 for equal luminance to 21 for
// black and white, 1.05 / 0.05. #777777 on white gives about 4.48, just under kReadable.
double Color::contrast(Color a, Color b) {
  const double la = a.luminance();
  const double lb = b.luminance();
  return (std::fmax(la, lb) + 0.05) / (std::fmin(la, lb) + 0.05);
}

// Near this luminance black and white contrast equally well with the colour: 1.05 / 0.229 and
// 0.229 / 0.05 are both about 4.58. variables picks the light or dark scheme by it.
bool Color::is_light() const { return luminance() > 0.179; }

// The index is not checked, so the value must be a real enumerator.
std::string_view font_name(Font font) { return kFontNames[static_cast<std::size_t>(font)]; }

// Matches the whole text in exact case; the caller trims it first.
std::expected<Font, ThemeError> font_from_str(std::string_view text) {
  for (std::size_t i = 0; i < kFontNames.size(); ++i)
    if (text == kFontNames[i]) return static_cast<Font>(i);
  return std::unexpected(error(ThemeError::Kind::Font, text));
}

std::string_view tiling_name(Tiling tiling) { return tiling == Tiling::Tiled ? "tiled" : "cover"; }

std::expected<Tiling, ThemeError> tiling_from_str(std::string_view text) {
  if (text == "cover") return Tiling::Cover;
  if (text == "tiled") return Tiling::Tiled;
  return std::unexpected(error(ThemeError::Kind::Tiling, text));
}

std::string_view section_name(Section section) {
  return kSectionNames[static_cast<std::size_t>(section)];
}

// The ", " between names reads back through parse_sections, which splits at commas and trims each
// piece.
std::string sections_text(const Sections& sections) {
  std::string out;
  for (const Section s : sections) {
    if (!out.empty()) out += ", ";
    out += section_name(s);
  }
  return out;
}

namespace {

// With the right count and no repeat, no section can be missing, so the two tests together prove
// that each stands there once. The order is free.
bool each_section_once(const Sections& sections) {
  if (sections.size() != kSectionNames.size()) return false;
  std::array<bool, 4> seen{};
  for (const Section s : sections) {
    auto& mark = seen[static_cast<std::size_t>(s)];
    if (mark) return false;
    mark = true;
  }
  return true;
}

}  // namespace

// Splits at commas and looks up each trimmed piece. An empty text or a trailing comma yields an
// empty piece, which matches no name and is refused.
std::expected<Sections, ThemeError> parse_sections(std::string_view text) {
  Sections sections;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        base::trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    const auto found = std::find(kSectionNames.begin(), kSectionNames.end(), piece);
    if (found == kSectionNames.end()) return std::unexpected(error(ThemeError::Kind::Sections, ""));
    // The position in kSectionNames is the enumerator's value.
    sections.push_back(static_cast<Section>(found - kSectionNames.begin()));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Catches lists of valid names that are short or repeat one, such as "works, about".
  if (!each_section_once(sections)) return std::unexpected(error(ThemeError::Kind::Sections, ""));
  return sections;
}

// The fallback is returned without a check of its own contrast.
Color readable(Color color, Color background, Color fallback) {
  return Color::contrast(color, background) >= kReadable ? color : fallback;
}

bool valid_picture_name(std::string_view name) {
  // The limit counts bytes, not characters.
  if (name.empty() || name.size() > 255) return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  if (encoding::holds_control(name)) return false;
  // The last dot decides, so "me.old.PNG" has the extension png, while a name without a dot or one
  // ending in a dot is refused.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // Lower-cases a copy, ASCII letters only, so the name itself keeps its spelling.
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string_view ok : {"png", "jpg", "jpeg", "gif", "webp", "avif"})
    if (extension == ok) return true;
  return false;
}

std::string ThemeWarning::message() const {
  // custom-css is a known key, so without a loader it gets this message instead of the unknown-key
  // one.
  if (names_file) {
    return fmt::format(
        "line {}: custom-css names a file and the stylesheet is not part of this text, skipped",
        line);
  }
  return fmt::format("line {}: unknown key {}, skipped", line, encoding::quoted_text(key));
}

// The kind says which member is filled: message for BadValue, css for Stylesheet and neither for
// MissingEquals. The line is used by all three.
std::string ThemeTextError::display() const {
  switch (kind) {
    case Kind::MissingEquals:
      return fmt::format("line {}: expected `key = value`", line);
    case Kind::BadValue:
      return fmt::format("line {}: {}", line, message);
    case Kind::Stylesheet:
      return fmt::format("line {}: the stylesheet is rejected: {}", line, css.display());
  }
  return {};
}

// No name clears the banner. A refused name returns an error and, as the change is made on a copy,
// leaves this theme as it was.
std::expected<Theme, ThemeError> Theme::with_banner(std::optional<std::string_view> name) const {
  if (name && !valid_picture_name(*name)) return std::unexpected(error(ThemeError::Kind::Picture, *name));
  Theme next = *this;
  next.banner_ = name ? std::optional<std::string>(*name) : std::nullopt;
  return next;
}

std::expected<Theme, ThemeError> Theme::with_background_picture(
    std::optional<std::string_view> name) const {
  if (name && !valid_picture_name(*name)) return std::unexpected(error(ThemeError::Kind::Picture, *name));
  Theme next = *this;
  next.background_picture_ = name ? std::optional<std::string>(*name) : std::nullopt;
  return next;
}

std::expected<Theme, ThemeError> Theme::with_sections(std::optional<Sections> sections) const {
  // Checked here too, because a caller can build a Sections list without going through
  // parse_sections.
  if (sections && !each_section_once(*sections))
    return std::unexpected(error(ThemeError::Kind::Sections, ""));
  Theme next = *this;
  next.sections_ = std::move(sections);
  return next;
}

std::expected<Theme, ThemeError> Theme::with_uses(std::optional<std::string_view> reference) const {
  Theme next = *this;
  if (!reference) {
    next.uses_.reset();
    return next;
  }
  constexpr std::string_view kScheme = "orvale://";
  const std::string_view text = *reference;
  const auto refuse = [&] { return std::unexpected(error(ThemeError::Kind::WorkReference, text)); };
  if (!text.starts_with(kScheme) || encoding::holds_white_space(text)) return refuse();
  const std::string_view rest = text.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return refuse();
  next.uses_ = std::string(text);
  return next;
}

// Takes any colour, readable or not. resolve decides later, since the answer depends on the other
// colours and on the base.
Theme Theme::with_accent(std::optional<Color> color) const {
  Theme next = *this;
  next.accent_ = color;
  return next;
}

Theme Theme::with_background(std::optional<Color> color) const {
  Theme next = *this;
  next.background_ = color;
  return next;
}

Theme Theme::with_card(std::optional<Color> color) const {
  Theme next = *this;
  next.card_ = color;
  return next;
}

Theme Theme::with_text(std::optional<Color> color) const {
  Theme next = *this;
  next.text_ = color;
  return next;
}

Theme Theme::with_font(std::optional<Font> font) const {
  Theme next = *this;
  next.font_ = font;
  return next;
}

Theme Theme::with_tiling(Tiling tiling) const {
  Theme next = *this;
  next.tiling_ = tiling;
  return next;
}

std::expected<Theme, css::CssError> Theme::with_css_in(std::optional<std::string_view> text,
                                                       const css::Scope& scope) const {
  Theme next = *this;
  if (!text) {
    next.custom_css_.reset();
    return next;
  }
  // The check runs before the blank test, and its output is discarded: only the source text is
  // stored, because the checked form is tied to this scope while stylesheet_in may be asked for
  // another.
  auto checked = css::validate_in(*text, scope);
  if (!checked) return std::unexpected(checked.error());
  next.custom_css_ = base::is_blank(*text) ? std::nullopt : std::optional<std::string>(*text);
  return next;
}

std::expected<Theme, css::CssError> Theme::with_css(std::optional<std::string_view> text) const {
  return with_css_in(text, css::default_scope());
}

// Stores the text without checking it, and clears it when it is absent, blank or over
// kMaxStoredCss. A stylesheet that no longer passes is therefore reported by stylesheet_in and not
// here.
Theme Theme::with_stored_css(std::optional<std::string_view> text) const {
  Theme next = *this;
  if (!text || text->size() > kMaxStoredCss || base::is_blank(*text)) next.custom_css_.reset();
  else next.custom_css_ = std::string(*text);
  return next;
}

Theme Theme::without_css() const {
  Theme next = *this;
  next.custom_css_.reset();
  return next;
}

// The outer optional is empty when the theme has no stylesheet; the inner expected holds an error
// when it has one that is refused. Callers must test both. The source is checked anew on each
// call.
std::optional<std::expected<css::Checked, css::CssError>> Theme::stylesheet_in(
    const css::Scope& scope) const {
  if (!custom_css_) return std::nullopt;
  return css::validate_in(*custom_css_, scope);
}

std::optional<std::expected<css::Checked, css::CssError>> Theme::stylesheet() const {
  return stylesheet_in(css::default_scope());
}

std::optional<std::expected<std::string, css::CssError>> Theme::drawn_css_in(
    const css::Scope& scope) const {
  auto checked = stylesheet_in(scope);
  if (!checked) return std::nullopt;
  if (!*checked) return std::unexpected(checked->error());
  // Moves the text out of the local result; the record of fonts and filters used is dropped, so a
  // caller that needs it must use stylesheet_in.
  return std::move((*checked)->css);
}

std::optional<std::expected<std::string, css::CssError>> Theme::drawn_css() const {
  return drawn_css_in(css::default_scope());
}

bool Theme::is_empty() const { return *this == Theme{}; }

// Drops the chosen colours that would be hard to read, in an order that matters: the text is
// judged first, and the background and card are then judged against the ink that is left.
ResolvedColors Theme::resolve(const BaseColors& base) const {
  ResolvedColors out;
  const Color background = background_.value_or(base.background);
  const Color card = card_.value_or(base.card);
  // The text must be readable on both surfaces. White text on a black background with no card set
  // fails against the light base card #fffdf6 of the profile page; the ink falls back to #201b2e,
  // on which black fails too, so both are dropped. A dark card as well keeps all three.
  if (text_ && Color::contrast(*text_, background) >= kReadable &&
      Color::contrast(*text_, card) >= kReadable) {
    out.text = text_;
  }
  const Color ink = out.text.value_or(base.text);
  // Judged against a fixed dark colour and not the theme's background, so the accent is kept or
  // dropped independently of the other colours.
  if (accent_ && Color::contrast(*accent_, kAccentGround) >= kReadable) out.accent = accent_;
  if (background_ && Color::contrast(*background_, ink) >= kReadable) out.background = background_;
  if (card_ && Color::contrast(*card_, ink) >= kReadable) out.card = card_;
  return out;
}

// The resolved colours must come from this same theme, as a name is listed when the theme has the
// colour and the result lacks it.
std::vector<std::string> dropped_from(const ResolvedColors& resolved, const Theme& theme) {
  std::vector<std::string> names;
  if (theme.accent() && !resolved.accent) names.emplace_back("accent");
  if (theme.background() && !resolved.background) names.emplace_back("background");
  if (theme.card() && !resolved.card) names.emplace_back("card");
  if (theme.text() && !resolved.text) names.emplace_back("text");
  return names;
}

// Names come without the leading "--", and their order is the order in which page_style_on writes
// the declarations.
std::vector<std::pair<std::string, std::string>> Theme::variables(
    const BaseColors& base, std::string_view default_accent) const {
  const ResolvedColors resolved = resolve(base);
  std::vector<std::pair<std::string, std::string>> out;
  const auto add = [&](std::string name, std::string value) {
    out.emplace_back(std::move(name), std::move(value));
  };
  if (resolved.accent) add("accent", resolved.accent->to_string());
  if (resolved.background) add("bg", resolved.background->to_string());
  if (resolved.card) add("card", resolved.card->to_string());
  if (resolved.text) add("ink", resolved.text->to_string());
  // The mixed shades depend on ink, card and background together, so one kept colour brings all
  // five, with base colours standing in for the rest. If none is kept they are left out, and the
  // page's own values stay in force.
  if (resolved.background || resolved.card || resolved.text) {
    const std::string ink = resolved.text.value_or(base.text).to_string();
    const std::string card = resolved.card.value_or(base.card).to_string();
    const Color bg = resolved.background.value_or(base.background);
    add("scheme", bg.is_light() ? "light" : "dark");
    add("muted", fmt::format("color-mix(in srgb, {} 66%, {})", ink, bg.to_string()));
    add("field", fmt::format("color-mix(in srgb, {} 92%, {})", card, ink));
    add("chip", fmt::format("color-mix(in srgb, {} 86%, {})", card, ink));
    add("hover", fmt::format("color-mix(in srgb, {} 90%, {})", card, ink));
  }
  // The soft accent depends on accent and card, so either one triggers it. With a card alone, the
  // caller's default_accent is put into the text as it is and may be any CSS colour expression.
  if (resolved.accent || resolved.card) {
    const std::string accent =
        resolved.accent ? resolved.accent->to_string() : std::string(default_accent);
    add("accent-soft", fmt::format("color-mix(in srgb, {} 22%, {})", accent,
                                   resolved.card.value_or(base.card).to_string()));
  }
  constexpr std::string_view kHand =
      R"("orvale-hand", "Segoe Print", "Bradley Hand", system-ui, sans-serif)";
  constexpr std::string_view kBrush = R"("orvale-brush", "Brush Script MT", system-ui, sans-serif)";
  if (font_) {
    switch (*font_) {
      case Font::Sans: add("font", "system-ui, sans-serif"); break;
      case Font::Serif: add("font", "Georgia, 'Times New Roman', serif"); break;
      case Font::Mono: add("font", "ui-monospace, SFMono-Regular, 'Courier New', monospace"); break;
      case Font::Rounded:
        add("font", "ui-rounded, 'Varela Round', Nunito, system-ui, sans-serif");
        break;
      // The brush face is for display only, so the body font is left unset.
      case Font::Brush: add("display", std::string(kBrush)); break;
      case Font::Hand: add("font", std::string(kHand)); break;
      case Font::BrushHand:
        add("font", std::string(kHand));
        add("display", std::string(kBrush));
        break;
    }
  }
  return out;
}

// Applies the lines in order, so a repeated key takes its last value. The first bad line ends the
// reading and no partial theme is returned, while unknown keys only add a warning.
std::expected<ThemeRead, ThemeTextError> Theme::read_text_loading(const Theme& base,
                                                                  std::string_view text,
                                                                  const CssLoader* loader,
                                                                  const css::Scope& scope) {
  ThemeRead read{base, {}};
  std::uint64_t number = 0;
  for (const std::string_view raw : base::split_lines(text)) {
    // Counted before blank and comment lines are skipped, so the numbers match the text as the
    // person sees it.
    ++number;
    const std::string_view line = base::trim(raw);
    // A "#" starts a comment only at the front of a line; in "accent = #ff8800" it belongs to the
    // value.
    if (line.empty() || line.front() == '#') continue;
    // Splits at the first equals sign, so a value may hold others.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return std::unexpected(ThemeTextError{ThemeTextError::Kind::MissingEquals, number, {}, {}});
    const std::string_view key = base::trim(line.substr(0, equals));
    const std::string_view value = base::trim(line.substr(equals + 1));
    const auto bad = [&](const ThemeError& e) {
      return std::unexpected(ThemeTextError{ThemeTextError::Kind::BadValue, number, e.message(), {}});
    };
    Theme& theme = read.theme;
    if (key == "accent" || key == "background" || key == "card" || key == "text") {
      auto color = Color::from_str(value);
      if (!color) return bad(color.error());
      if (key == "accent") theme = theme.with_accent(*color);
      else if (key == "background") theme = theme.with_background(*color);
      else if (key == "card") theme = theme.with_card(*color);
      else theme = theme.with_text(*color);
    } else if (key == "font") {
      auto font = font_from_str(value);
      if (!font) return bad(font.error());
      theme = theme.with_font(*font);
    } else if (key == "background-tiling") {
      auto tiling = tiling_from_str(value);
      if (!tiling) return bad(tiling.error());
      theme = theme.with_tiling(*tiling);
    } else if (key == "sections") {
      auto sections = parse_sections(value);
      if (!sections) return bad(sections.error());
      auto next = theme.with_sections(std::move(*sections));
      if (!next) return bad(next.error());
      theme = std::move(*next);
    } else if (key == "use") {
      auto next = theme.with_uses(value);
      if (!next) return bad(next.error());
      theme = std::move(*next);
    } else if (key == "custom-css") {
      // A null pointer and an empty function both count as no loader. The line is then skipped
      // with a warning and any stylesheet from the base theme stays.
      if (loader == nullptr || !*loader) {
        read.warnings.push_back(ThemeWarning{std::string(key), number, true});
        continue;
      }
      // The value is handed to the loader, which returns the stylesheet's text. A loader failure
      // is reported as BadValue and a refused stylesheet as Stylesheet.
      auto loaded = (*loader)(value);
      if (!loaded) {
        return std::unexpected(
            ThemeTextError{ThemeTextError::Kind::BadValue, number, loaded.error(), {}});
      }
      auto next = theme.with_css_in(*loaded, scope);
      if (!next) {
        return std::unexpected(
            ThemeTextError{ThemeTextError::Kind::Stylesheet, number, {}, next.error()});
      }
      theme = std::move(*next);
    } else {
      read.warnings.push_back(ThemeWarning{std::string(key), number, false});
    }
  }
  return read;
}

std::expected<ThemeRead, ThemeTextError> Theme::read_text(const Theme& base,
                                                          std::string_view text) {
  return read_text_loading(base, text, nullptr, css::default_scope());
}

std::expected<ThemeRead, ThemeTextError> Theme::read_text_with_css(const Theme& base,
                                                                   std::string_view text,
                                                                   const CssLoader& loader) {
  return read_text_loading(base, text, &loader, css::default_scope());
}

std::expected<ThemeRead, ThemeTextError> Theme::read_text_with_css_in(
    const Theme& base, std::string_view text, const CssLoader& loader, const css::Scope& scope) {
  return read_text_loading(base, text, &loader, scope);
}

// Writes only the fields that are set, in a fixed order. The first line starts with "#", so the
// reader skips it as a comment.
std::string Theme::to_text() const {
  std::string out = "# orvale profile theme\n";
  const auto line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    out += value;
    out += '\n';
  };
  if (accent_) line("accent", accent_->to_string());
  if (background_) line("background", background_->to_string());
  if (card_) line("card", card_->to_string());
  if (text_) line("text", text_->to_string());
  if (font_) line("font", font_name(*font_));
  // Tiling has a value even when nobody chose one, so it is written only where there is a picture
  // to tile. The picture's name itself is not written.
  if (background_picture_) line("background-tiling", tiling_name(tiling_));
  if (sections_) line("sections", sections_text(*sections_));
  // Writes a file name and not the stylesheet. Reading this back needs a loader that returns the
  // text for "theme.css"; read_text, which has none, only warns.
  if (custom_css_) line("custom-css", "theme.css");
  if (uses_) line("use", *uses_);
  return out;
}

}  // namespace orvale::theme
