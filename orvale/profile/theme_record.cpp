/*
 * Turns a theme into a field body and back, using the same tag numbers in both directions.
 * Encoding writes just the parts that are set, so an absent field means an unset part. Decoding
 * gives up only when the body itself does not read; after that each part is read by itself, and
 * one that fails to parse or validate leaves the others intact.
 */
#include "orvale/profile/theme_record.hpp"

#include "orvale/fields/fields.hpp"

namespace orvale::profile::theme_record {
namespace {

using theme::Color;
using theme::Theme;

// Folds a failed read into nullopt, so callers treat it like a part that was not set.
std::optional<std::string_view> text_of(const fields::Fields& fields, std::uint64_t tag) {
  auto text = fields.text(tag);
  if (!text) return std::nullopt;
  return *text;
}

std::optional<Color> color_of(const fields::Fields& fields, std::uint64_t tag) {
  const auto text = text_of(fields, tag);
  if (!text) return std::nullopt;
  auto color = Color::from_str(*text);
  return color ? std::optional<Color>(*color) : std::nullopt;
}

}  // namespace

Bytes encode(const Theme& theme) {
  fields::FieldWriter out;
  if (theme.accent()) out.text(1, theme.accent()->to_string());
  if (theme.background()) out.text(2, theme.background()->to_string());
  if (theme.card()) out.text(3, theme.card()->to_string());
  if (theme.text()) out.text(4, theme.text()->to_string());
  if (theme.font()) out.text(5, theme::font_name(*theme.font()));
  if (theme.banner()) out.text(6, *theme.banner());
  // Tiling is nested here because it is stored only along with a picture; without one, a Tiled
  // setting is dropped and reads back as Cover.
  if (theme.background_picture()) {
    out.text(7, *theme.background_picture());
    if (theme.background_tiling() == theme::Tiling::Tiled) out.number(8, 1);
  }
  if (theme.sections()) out.text(9, theme::sections_text(*theme.sections()));
  if (theme.custom_css()) out.text(10, *theme.custom_css());
  return out.finish();
}

std::optional<Theme> decode(ByteView body) {
  auto fields = fields::Fields::read(body);
  if (!fields) return std::nullopt;
  std::optional<theme::Font> font;
  if (const auto name = text_of(*fields, 5)) {
    if (auto f = theme::font_from_str(*name)) font = *f;
  }
  std::optional<theme::Sections> sections;
  if (const auto text = text_of(*fields, 9)) {
    if (auto s = theme::parse_sections(*text)) sections = std::move(*s);
  }
  const auto tiling_number = fields->number(8);
  // Just the number 1 means tiled; a missing field, a failed read or another value such as 2 gives
  // Cover.
  const bool tiled = tiling_number && *tiling_number == std::optional<std::uint64_t>(1);

  Theme theme = Theme{}
                    .with_font(font)
                    .with_tiling(tiled ? theme::Tiling::Tiled : theme::Tiling::Cover)
                    .with_accent(color_of(*fields, 1))
                    .with_background(color_of(*fields, 2))
                    .with_card(color_of(*fields, 3))
                    .with_text(color_of(*fields, 4));
  theme = theme.with_stored_css(text_of(*fields, 10));
  // The name must pass the check before the setter runs, and if the setter refuses it, the theme
  // built so far is kept.
  if (const auto banner = text_of(*fields, 6); banner && theme::valid_picture_name(*banner)) {
    if (auto next = theme.with_banner(*banner)) theme = std::move(*next);
  }
  if (const auto picture = text_of(*fields, 7); picture && theme::valid_picture_name(*picture)) {
    if (auto next = theme.with_background_picture(*picture)) theme = std::move(*next);
  }
  if (sections) {
    if (auto next = theme.with_sections(std::move(sections))) theme = std::move(*next);
  }
  return theme;
}

}  // namespace orvale::profile::theme_record
