/*
 * Draws the interface's shared texts and shapes on a canvas the caller passes in, and derives
 * their colours; nothing is remembered between calls. A text style becomes canvas settings first,
 * then the text is filled several times with small offsets, shadows or halo below and the readable
 * copy last. Wrapping and fitting measure with those same settings, so what is measured matches
 * what is drawn. Shapes build a path and fill it, or stroke it with one common set of stroke
 * settings. Positions are in the canvas's current local coordinates.
 */
#include "ui/theme.hpp"

#include <cmath>
#include <iostream>

#include "base/number.hpp"
#include "base/text.hpp"

namespace ui::theme {

using vellumine::Paint;
using vellumine::Path;

namespace {

// The fraction is cut, not rounded: 130 toward 225 at 0.15 is 144.25 and gives 144.
std::uint8_t mix_channel(std::uint8_t from, std::uint8_t to, float t) {
  const float a = from;
  const float b = to;
  return base::saturating_cast<std::uint8_t>(base::clamp(a + (b - a) * t, 0.0f, 255.0f));
}

// fill_text at a point; the result is passed on for the caller to judge.
std::expected<vellumine::text::TextMetrics, vellumine::Error> draw_copy(
    Canvas& canvas, float x, float y, std::string_view text, Color colour,
    const vellumine::TextSettings& settings) {
  return canvas.fill_text(x, y, text, Paint::color(colour), settings);
}

}  // namespace

// A t outside 0 to 1 gives one of the two end colours, never one beyond them.
Glow Glow::mix(Glow other, float t) const noexcept {
  const float k = base::clamp(t, 0.0f, 1.0f);
  return {mix_channel(r, other.r, k), mix_channel(g, other.g, k), mix_channel(b, other.b, k)};
}

// Takes opacity as 0 to 1, clamped, and stores it as a byte with the fraction cut: 0.55 gives 140.
Color Glow::alpha(float a) const noexcept {
  const float scaled = base::clamp(base::clamp(a, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f);
  return Color::rgba(r, g, b, base::saturating_cast<std::uint8_t>(scaled));
}

// Font 0 is the regular one and any other number the extra bold. The Middle baseline makes a
// position's y the middle of the line, which callers rely on to centre texts.
vellumine::TextSettings Text::settings(const view::Fonts& fonts) const {
  const vellumine::FontId font_id = font == 0 ? fonts.regular : fonts.extra_bold;
  auto settings = vellumine::TextSettings::make({&font_id, 1}, size);
  settings.letter_spacing = spacing;
  settings.baseline = vellumine::text::Baseline::Middle;
  settings.align = align;
  return settings;
}

void text(Canvas& canvas, const view::Fonts& fonts, Position position, std::string_view text,
          const Text& style, Color colour) {
  const auto settings = style.settings(fonts);
  // The shadow takes its opacity from the text's, 0.8 giving 0.6, so both fade out together.
  const Color shadow = kDeep.alpha(colour.a * 0.75f);
  // The offset grows with the size, 1.4 at size 20, but stays at least 1.2, so that small texts
  // keep a visible shadow.
  const float d = std::fmax(style.size * 0.07f, 1.2f);
  const float x = position.x;
  const float y = position.y;
  (void)draw_copy(canvas, x, y + d, text, shadow, settings);
  (void)draw_copy(canvas, x + 0.7f * d, y + 0.7f * d, text, shadow, settings);
  (void)draw_copy(canvas, x - 0.7f * d, y + 0.7f * d, text, shadow, settings);
  // Only the readable copy reports a failure, so a text that can't be drawn logs one line and not
  // four.
  if (auto drawn = draw_copy(canvas, x, y, text, colour, settings); !drawn) {
    std::cerr << "Text draw failed: " << drawn.error().debug() << '\n';
  }
}

void glowing_text(Canvas& canvas, const view::Fonts& fonts, Position position,
                  std::string_view text, const Text& style, Glow glow, float alpha) {
  const auto settings = style.settings(fonts);
  // The halo's reach is 2.76 at size 46 and at least 1.
  const float e = std::fmax(style.size * 0.06f, 1.0f);
  const float x = position.x;
  const float y = position.y;
  (void)draw_copy(canvas, x, y + 1.6f * e, text, kDeep.alpha(0.55f * alpha), settings);
  // Four faint copies, one to each side, overlap into the glow. They must come before the last
  // copy, which is mixed just over half toward pale and has to lie on top.
  const Color halo = glow.alpha(0.18f * alpha);
  (void)draw_copy(canvas, x - e, y, text, halo, settings);
  (void)draw_copy(canvas, x + e, y, text, halo, settings);
  (void)draw_copy(canvas, x, y - e, text, halo, settings);
  (void)draw_copy(canvas, x, y + e, text, halo, settings);
  (void)draw_copy(canvas, x, y, text, glow.mix(kPale, 0.55f).alpha(alpha), settings);
}

// Shrinks a style until the text fits the width and never enlarges it. A text 300 wide for a width
// of 200 gives k = 2/3: size 30 becomes 20 and spacing 3 becomes 2.
Text fitted(Canvas& canvas, const view::Fonts& fonts, std::string_view text, const Text& style,
            float width) {
  Text out = style;
  // Glyph advances grow with the size but not exactly in proportion (they
  // are rounded), so a second measurement checks the first scaling.
  for (int pass = 0; pass < 2; ++pass) {
    const auto metrics = canvas.measure_text(0, 0, text, out.settings(fonts));
    // Ends on a failed measurement, a text that already fits or a width that is not positive,
    // keeping the style reached so far. Written as negated comparisons, the tests also stop on
    // NaN.
    if (!metrics || !(metrics->width > width) || !(width > 0)) break;
    const float k = width / metrics->width;
    out.size *= k;
    out.spacing *= k;
  }
  return out;
}

std::vector<std::string> wrap_lines(Canvas& canvas, const view::Fonts& fonts, float width,
                                    std::string_view text, const Text& style) {
  const auto settings = style.settings(fonts);
  std::vector<std::string> lines;
  for (std::string_view word : base::split_words(text)) {
    // The first word opens a line unmeasured. A word wider than the limit likewise gets a line of
    // its own and is not split.
    if (lines.empty()) {
      lines.emplace_back(word);
      continue;
    }
    std::string candidate = lines.back();
    candidate += ' ';
    candidate += word;
    const auto metrics = canvas.measure_text(0, 0, candidate, settings);
    // When measuring fails, half the size per byte stands in: 20 bytes at size 18 count as 180
    // wide.
    const float measured =
        metrics ? metrics->width : static_cast<float>(candidate.size()) * style.size * 0.5f;
    if (measured <= width) {
      lines.back() = std::move(candidate);
    } else {
      lines.emplace_back(word);
    }
  }
  return lines;
}

float wrapped_text(Canvas& canvas, const view::Fonts& fonts, Position position, float width,
                   std::string_view text, const Text& style, Color colour) {
  const std::vector<std::string> lines = wrap_lines(canvas, fonts, width, text, style);
  // Lines are 1.3 sizes apart, 23.4 at size 18. The returned height is that times the number of
  // lines, 0 for none, so a caller can place what follows below.
  const float h = 1.3f * style.size;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    theme::text(canvas, fonts, {position.x, position.y + static_cast<float>(i) * h}, lines[i],
                style, colour);
  }
  return h * static_cast<float>(lines.size());
}

// Butt caps end a line exactly at its end points, with nothing added to its length.
vellumine::StrokeSettings stroke(float width) {
  vellumine::StrokeSettings settings;
  settings.miter_limit = 10;
  settings.line_width = width;
  settings.stencil_strokes = true;
  settings.line_cap_start = vellumine::LineCap::Butt;
  settings.line_cap_end = vellumine::LineCap::Butt;
  settings.line_join = vellumine::LineJoin::Miter;
  return settings;
}

void disc(Canvas& canvas, Position centre, float radius, Color colour) {
  Path path;
  path.ellipse(centre.x, centre.y, radius, radius);
  canvas.fill_path(path, Paint::color(colour));
}

void ring(Canvas& canvas, Position centre, float radius, float width, Color colour) {
  Path path;
  path.ellipse(centre.x, centre.y, radius, radius);
  canvas.stroke_path(path, Paint::color(colour), stroke(width));
}

void line(Canvas& canvas, Position from, Position to, float width, Color colour) {
  Path path;
  path.move_to(from.x, from.y);
  path.line_to(to.x, to.y);
  canvas.stroke_path(path, Paint::color(colour), stroke(width));
}

void veil(Canvas& canvas, Color colour) {
  // Twice the scene each way covers the margins of every window between
  // 8:9 and 32:9. A taller or wider one shows more of the plane than that:
  // the rectangle then grows to the target's corners in local coordinates,
  // so that the margins never show the veil's edge as a second tone.
  float left = -1280, top = -720, right = 1280, bottom = 720;
  // The inverse takes the target's corners into local coordinates. With a 1280 x 720 target and
  // the origin moved to its centre they land at ±640 and ±360, inside the starting rectangle,
  // which then stays as it is.
  const vellumine::Transform2D local = canvas.state().transform.inverse();
  const auto w = static_cast<float>(canvas.width());
  const auto h = static_cast<float>(canvas.height());
  // All four corners are needed: under a rotation any of them may be the outermost.
  for (const Position corner : {Position{0, 0}, Position{w, 0}, Position{0, h}, Position{w, h}}) {
    const Position p = local.transform_point(corner);
    left = std::fmin(left, p.x);
    right = std::fmax(right, p.x);
    top = std::fmin(top, p.y);
    bottom = std::fmax(bottom, p.y);
  }
  Path path;
  path.move_to(left, top);
  path.line_to(left, bottom);
  path.line_to(right, bottom);
  path.line_to(right, top);
  path.close();
  canvas.fill_path(path, Paint::color(colour));
}

// The gradient keeps one colour and loses only its opacity toward the rim, so the disc shows no
// edge. Zero or negative radius or alpha draws nothing.
void glow_disc(Canvas& canvas, Position centre, float radius, Glow glow, float alpha) {
  if (radius <= 0 || alpha <= 0) return;
  Path path;
  path.ellipse(centre.x, centre.y, radius, radius);
  canvas.fill_path(path,
                   Paint::radial_gradient(centre, 0, radius, glow.alpha(alpha), glow.alpha(0)));
}

std::string format_light(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one before
    // index 1 (six left) and index 4 (three left), giving 1,234,567. The check on i keeps 123456
    // from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Smooth step from 0 to 1, flat at both ends: 0.25 gives 0.0625 * 2.5 = 0.15625. Input outside the
// range is held at the ends.
float ease(float t) noexcept {
  const float k = base::clamp(t, 0.0f, 1.0f);
  return k * k * (3 - 2 * k);
}

}  // namespace ui::theme
