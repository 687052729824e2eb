/*
 * Draws one frame of an underwater game scene as a function of the canvas's size, the fonts and a
 * time value, keeping no state between frames. Fonts are loaded once through GameSceneFonts::load
 * and passed to each draw. A frame is painted back to front: clear, backdrop, creatures, then two
 * lines of text. Each creature is placed by computed coordinates rather than by a transform, and
 * switches blending to additive for its glowing parts and back again. Errors from fonts and text
 * go to the caller.
 */
#include "vellumine/testing/game_scene.hpp"

#include <cmath>
#include <numbers>

#include "vellumine/text/embedded_fonts.hpp"

namespace vellumine::testing {

namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;

StrokeSettings round_stroke(float width) {
  StrokeSettings settings;
  settings.line_width = width;
  settings.line_join = LineJoin::Round;
  settings.line_cap_start = settings.line_cap_end = LineCap::Round;
  return settings;
}

// A concave fin: two curved edges meeting at a notch between two tips.
Path fin(float root_x, float root_y, float dx, float dy, float spread) {
  Path path;
  // The tips lie at the end of (dx, dy), moved sideways by `spread` times its length; the notch is
  // 0.55 of the way along, nearer the root, which makes the shape concave. From root (0, 0) with
  // (10, 0) and spread 0.5, the tips are (10, 5) and (10, -5) and the notch is (5.5, 0).
  path.move_to(root_x, root_y);
  path.quad_to(root_x + dx * 0.6f - dy * spread, root_y + dy * 0.6f + dx * spread,
               root_x + dx - dy * spread, root_y + dy + dx * spread);
  path.line_to(root_x + dx * 0.55f, root_y + dy * 0.55f);
  path.line_to(root_x + dx + dy * spread, root_y + dy - dx * spread);
  path.quad_to(root_x + dx * 0.6f + dy * spread, root_y + dy * 0.6f - dx * spread, root_x,
               root_y);
  path.close();
  return path;
}

// One creature of 20 paths at (x, y), facing `f` (+1 right, -1 left).
void draw_creature(Canvas& canvas, std::size_t index, float x, float y, float f, float t) {
  const auto k = static_cast<float>(index);
  // A fraction from 0 up to 1 that differs between neighbouring creatures. The colour formulas
  // below keep every channel within 0 to 1 over that range.
  const float hue = std::fmod(k * 0.137f, 1.0f);
  const Color body = Color::rgbaf(0.3f + 0.7f * hue, 0.9f - 0.5f * hue, 0.6f + 0.3f * hue, 1);
  const Color light = Color::rgbaf(0.95f, 0.9f, 0.6f + 0.4f * hue, 1);
  const float size = 18 + std::fmod(k * 7.3f, 14.0f);
  // Swings between -1 and 1, with a phase offset per creature so that they do not move in step. It
  // drives both the tail and the whisker.
  const float sway = std::sin(kTau * (0.7f * t + 0.11f * k));

  // 1: the halo, additive.
  canvas.set_composite_operation(CompositeOperation::Lighter);
  {
    // The gradient ends in transparent black, which adds nothing under additive blending, so the
    // halo fades out without an edge.
    Path halo;
    halo.circle(x, y, size * 2.4f);
    canvas.fill_path(halo, Paint::radial_gradient({x, y}, size * 0.5f, size * 2.4f,
                                                  Color::rgbaf(body.r, body.g, body.b, 0.25f),
                                                  Color::rgbaf(0, 0, 0, 0)));
  }
  // Without this, the fins and body would be added to the halo instead of covering it.
  canvas.set_composite_operation(CompositeOperation::SourceOver);

  // 2-4: the tail and two side fins, concave.
  const float tail_x = x - f * size;
  // The fin's direction points away from the facing side, and its vertical part follows the sway,
  // so the tail beats up and down.
  canvas.fill_path(fin(tail_x, y, -f * size * 0.9f, sway * size * 0.3f, 0.6f),
                   Paint::color(Color::rgbaf(body.r * 0.8f, body.g * 0.8f, body.b, 0.85f)));
  canvas.fill_path(fin(x, y - size * 0.4f, -f * size * 0.3f, -size * 0.7f, 0.5f),
                   Paint::color(Color::rgbaf(body.r, body.g * 0.7f, body.b * 0.9f, 0.8f)));
  canvas.fill_path(fin(x, y + size * 0.4f, -f * size * 0.4f, size * 0.6f, 0.5f),
                   Paint::color(Color::rgbaf(body.r, body.g * 0.7f, body.b * 0.9f, 0.8f)));

  // 5: the body, a radial gradient lit from above.
  Path outline;
  outline.ellipse(x, y, size, size * 0.6f);
  // The light centre is moved towards the head and upwards, by 0.3 and 0.25 of the size.
  canvas.fill_path(outline, Paint::radial_gradient({x + f * size * 0.3f, y - size * 0.25f}, 1,
                                                   size, light, body));
  // 6: its round-joined outline.
  canvas.stroke_path(outline, Paint::color(Color::rgbaf(light.r, light.g, light.b, 0.6f)),
                     round_stroke(1.2f));

  // 7-12: six scale arcs as round-joined zigzags.
  for (int i = 0; i < 6; ++i) {
    // Runs from 0.6 of the size behind the centre to 0.4 ahead of it, in steps of 0.2. Each zigzag
    // reaches only 0.12 forward, so its corner stops short of the next one.
    const float sx = x - f * size * (0.6f - 0.2f * static_cast<float>(i));
    Path scale;
    scale.move_to(sx, y - size * 0.3f);
    scale.line_to(sx + f * size * 0.12f, y);
    scale.line_to(sx, y + size * 0.3f);
    canvas.stroke_path(scale, Paint::color(Color::rgbaf(0, 0, 0, 0.3f)), round_stroke(1.5f));
  }

  // 13-14: the eye and its pupil.
  const float eye_x = x + f * size * 0.55f, eye_y = y - size * 0.15f;
  Path eye, pupil;
  eye.circle(eye_x, eye_y, size * 0.16f);
  // The pupil reaches 0.04 + 0.08 = 0.12 of the size from the eye's centre, within the eye's
  // radius of 0.16. It has to be filled after the eye to stay visible.
  pupil.circle(eye_x + f * size * 0.04f, eye_y, size * 0.08f);
  canvas.fill_path(eye, Paint::color(Color::white()));
  canvas.fill_path(pupil, Paint::color(Color::rgbaf(0.05f, 0.05f, 0.1f, 1)));

  // 15: the mouth.
  Path mouth;
  mouth.move_to(x + f * size * 0.75f, y + size * 0.1f);
  mouth.quad_to(x + f * size * 0.85f, y + size * 0.22f, x + f * size * 0.65f, y + size * 0.25f);
  canvas.stroke_path(mouth, Paint::color(Color::rgbaf(0.1f, 0.05f, 0.1f, 0.8f)),
                     round_stroke(1.4f));

  // 16-19: four glowing spots, additive.
  canvas.set_composite_operation(CompositeOperation::Lighter);
  for (int i = 0; i < 4; ++i) {
    // The spots are a quarter turn apart and circle the body once for every 10 units of t, on an
    // ellipse flattened like the body.
    const float a = kTau * (static_cast<float>(i) / 4 + 0.1f * t);
    const float px = x + std::cos(a) * size * 0.5f, py = y + std::sin(a) * size * 0.3f;
    Path spot;
    spot.circle(px, py, size * 0.25f);
    canvas.fill_path(spot, Paint::radial_gradient({px, py}, 0, size * 0.25f,
                                                  Color::rgbaf(light.r, light.g, light.b, 0.7f),
                                                  Color::rgbaf(0, 0, 0, 0)));
  }
  // Also matters after the last creature, as the text that follows is drawn with whatever blending
  // is set.
  canvas.set_composite_operation(CompositeOperation::SourceOver);

  // 20: a whisker, a round-joined polyline.
  Path whisker;
  whisker.move_to(x + f * size * 0.8f, y - size * 0.05f);
  for (int i = 1; i <= 4; ++i) {
    const auto s = static_cast<float>(i);
    // Points alternate above and below the line by up to 3 pixels and reach twice the size ahead
    // of the centre. When the sway passes zero the whisker is straight.
    whisker.line_to(x + f * size * (0.8f + 0.3f * s), y - size * 0.05f + sway * 3 * ((i % 2) ? 1 : -1));
  }
  canvas.stroke_path(whisker, Paint::color(Color::rgbaf(light.r, light.g, light.b, 0.7f)),
                     round_stroke(1.0f));
}

}  // namespace

std::expected<GameSceneFonts, Error> GameSceneFonts::load(Canvas& canvas) {
  auto regular = canvas.add_font_mem(text::embedded::rubik_regular());
  // The first failure ends the load, so the caller gets either both font ids or an error.
  if (!regular) return std::unexpected(regular.error());
  auto bold = canvas.add_font_mem(text::embedded::rubik_extra_bold());
  if (!bold) return std::unexpected(bold.error());
  return GameSceneFonts{*regular, *bold};
}

std::expected<void, Error> draw_game_scene(Canvas& canvas, const GameSceneFonts& fonts, float t) {
  const auto w = static_cast<float>(canvas.width());
  const auto h = static_cast<float>(canvas.height());
  // A transform left by the caller would otherwise move the whole scene.
  canvas.reset_transform();
  canvas.clear_rect(0, 0, w, h, Color::rgbaf(0, 0, 0, 1));

  // The backdrop: deep water, lighter towards the surface.
  Path backdrop;
  backdrop.rect(0, 0, w, h);
  canvas.fill_path(backdrop, Paint::linear_gradient({0, 0}, {0, h},
                                                    Color::rgbaf(0.05f, 0.25f, 0.4f, 1),
                                                    Color::rgbaf(0.01f, 0.03f, 0.08f, 1)));

  for (std::size_t i = 0; i < kGameSceneCreatures; ++i) {
    const auto k = static_cast<float>(i);
    const float speed = 20 + std::fmod(k * 13.0f, 40.0f);
    const float f = i % 2 == 0 ? 1.0f : -1.0f;
    // Wraps over w + 120 and then shifts by 60, so creatures leave and enter beyond the edges.
    // fmod keeps the sign of its first argument; adding 10 * w keeps it positive for those
    // swimming left, as long as speed * t stays below 10 * w + 131 * k. With w = 1280 and t = 0,
    // creature 1 is at 12931 mod 1400 - 60 = 271.
    const float x = std::fmod(k * 131.0f + f * speed * t + 10 * w, w + 120) - 60;
    // Keeps the centre between 52 and h - 52, bobbing by 8 pixels; the canvas must be taller than
    // 120.
    const float y = 60 + std::fmod(k * 71.0f, h - 120) + 8 * std::sin(t + k);
    draw_creature(canvas, i, x, y, f, t);
  }

  TextSettings title;
  title.fonts[0] = fonts.bold;
  title.font_size = 36;
  auto drawn = canvas.fill_text(40, 60, "Murkmere \u00b7 Twilight Reef",
                                Paint::color(Color::white()), title);
  // Returns at once, leaving out the status line; the shapes drawn before it are not undone.
  if (!drawn) return std::unexpected(drawn.error());
  TextSettings status;
  status.fonts[0] = fonts.regular;
  status.font_size = 20;
  drawn = canvas.fill_text(40, h - 30, "Light 1200   Pearls 7   Fish 50   Depth 3",
                           Paint::color(Color::rgbaf(0.8f, 0.95f, 1, 0.9f)), status);
  if (!drawn) return std::unexpected(drawn.error());
  return {};
}

}  // namespace vellumine::testing
