// The interface's drawing kit: the byte colour `Glow` and its mixing, the
// text style `Text`, the three text routines (shadowed, glowing, wrapped),
// five shapes, light amounts with thousands separators and the fade curve.
//
//   theme::text(canvas, fonts, {0, -200}, "Murkmere", {40, 2, Align::Center, 1},
//               theme::kPale.alpha(1));
//   theme::glow_disc(canvas, {0, 0}, 80, theme::kGold, 0.3f);
//
// Every routine builds its own paths and paints and keeps nothing: the same
// arguments record the same commands. Points are scene coordinates (origin at
// the centre, y down); the caller has set the canvas transform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::theme {

using vellumine::Canvas;
using vellumine::Color;
using vellumine::Position;
using vellumine::text::Align;

// A colour of three bytes, no alpha: alpha is given where it is used.
struct Glow {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  // Each channel moved toward `other` by t (clamped to 0..1) in f32, then
  // clamped to 0..255 and truncated toward zero.
  [[nodiscard]] Glow mix(Glow other, float t) const noexcept;
  // The canvas colour with alpha a clamped to 0..1 and quantised down to
  // n / 255.
  [[nodiscard]] Color alpha(float a) const noexcept;

  friend constexpr bool operator==(Glow, Glow) = default;
};

// The interface palette.
inline constexpr Glow kDeep{3, 8, 20};
inline constexpr Glow kBlue{130, 230, 255};
inline constexpr Glow kPale{225, 245, 255};
inline constexpr Glow kGold{255, 214, 120};
inline constexpr Glow kDim{90, 120, 150};
inline constexpr Glow kGreen{150, 255, 190};
inline constexpr Glow kRed{255, 70, 70};

// The colour of each depth band, 0 (Sunlit Shallows) to 5 (The Endless
// Trench); toasts, the depth gauge and the band buttons use it.
inline constexpr Glow kBandGlows[6] = {
    {150, 230, 255}, {140, 170, 255}, {120, 120, 230},
    {160, 110, 210}, {200, 90, 150},  {255, 80, 80},
};
// A band's colour; values past 5 take the last band's.
[[nodiscard]] constexpr Glow band_glow(std::uint8_t band) noexcept {
  return kBandGlows[band < 6 ? band : 5];
}

// A text style.
struct Text {
  float size = 16;            // font size, scene units
  float spacing = 0;          // letter spacing added after each glyph's advance
  Align align = Align::Left;  // how the text stands at its point horizontally
  std::uint8_t font = 0;      // 0 the regular font, 1 the extra-bold one

  // The canvas settings: the selected font alone, the size and spacing, the
  // alignment, and the Middle baseline (texts are centred on their point).
  [[nodiscard]] vellumine::TextSettings settings(const view::Fonts& fonts) const;
};

// A line of text over three soft shadow copies in deep (at colour.a x 0.75),
// offset by d = max(size x 0.07, 1.2) below, below right and below left.
// Shadow errors are dropped; an error of the text itself prints
// "Text draw failed: " and the error's debug form to standard error.
void text(Canvas& canvas, const view::Fonts& fonts, Position position, std::string_view text,
          const Text& style, Color colour);

// Title text: a dark copy below, four halo copies in the glow around, then
// the text in the glow mixed 0.55 toward pale. Errors are dropped.
void glowing_text(Canvas& canvas, const view::Fonts& fonts, Position position,
                  std::string_view text, const Text& style, Glow glow, float alpha);

// The style, made smaller (size and letter spacing alike) when the text
// measures wider than `width` in it, so that the text fits that width; the
// style as it is when the text fits or cannot be measured.
[[nodiscard]] Text fitted(Canvas& canvas, const view::Fonts& fonts, std::string_view text,
                          const Text& style, float width);

// The lines of greedy word wrapping to a width: words split at Unicode
// White_Space; a candidate line joins when its measured width is at most
// `width` (a failed measurement counts bytes x size x 0.5); a word that does
// not fit starts a new line, however wide it is.
[[nodiscard]] std::vector<std::string> wrap_lines(Canvas& canvas, const view::Fonts& fonts,
                                                  float width, std::string_view text,
                                                  const Text& style);

// Draws the wrapped lines with `text`, 1.3 x size apart, from the position
// down; returns the height they take (1.3 x size x lines, 0 for none).
float wrapped_text(Canvas& canvas, const view::Fonts& fonts, Position position, float width,
                   std::string_view text, const Text& style, Color colour);

// Interface strokes: miter limit 10, butt caps, miter joins, stencil
// strokes, no dashes, the given width.
[[nodiscard]] vellumine::StrokeSettings stroke(float width);

// A filled circle.
void disc(Canvas& canvas, Position centre, float radius, Color colour);
// A stroked circle.
void ring(Canvas& canvas, Position centre, float radius, float width, Color colour);
// A stroked segment.
void line(Canvas& canvas, Position from, Position to, float width, Color colour);
// A rectangle twice the scene each way, grown to the target's corners where
// they lie beyond it (a window taller than 8:9 or wider than 32:9): it
// covers the whole target, letterbox and pillarbox margins too.
void veil(Canvas& canvas, Color colour);
// A circle filled with a radial gradient from the glow at alpha in the
// centre to transparent at the radius; nothing for radius <= 0 or alpha <= 0.
void glow_disc(Canvas& canvas, Position centre, float radius, Glow glow, float alpha);

// Decimal digits with "," before every group of three from the right:
// 1234567 gives "1,234,567".
[[nodiscard]] std::string format_light(std::uint32_t value);

// Smoothstep of t clamped to 0..1: t x t x (3 - 2t).
[[nodiscard]] float ease(float t) noexcept;

}  // namespace ui::theme
