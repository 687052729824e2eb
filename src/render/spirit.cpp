/*
 * Draws the spirits as layered canvas fills, strokes and glows, back to front, so the order of
 * calls inside each routine decides what covers what, and spirit_test.cpp pins that order. A tank
 * spirit goes from draw through pose_of to draw_pose, which picks the routine for its kind, while
 * portrait builds its own pose and scales the canvas before joining the same path. The routines
 * keep no state between frames: all movement comes from sines of pose.phase, so equal poses give
 * equal drawings. Left-facing figures are made by multiplying x offsets by facing, not by flipping
 * the canvas.
 */
#include "render/spirit.hpp"

#include <cmath>

#include "vellumine/canvas.hpp"
#include "vellumine/paint.hpp"

namespace render::spirit {

namespace {

using game::SpiritKind;
using light::circle;
using light::kTau;
using light::kWhite;
using light::Tint;
using vellumine::Canvas;
using vellumine::Paint;
using vellumine::Path;
using vellumine::Position;

constexpr float kPi = 3.14159265358979323846f;

// Maps indices 0 to n - 1 onto 0 to 1 with both ends exact, so n must be at least 2; point 3 of 16
// gives 0.2.
[[nodiscard]] float index_fraction(std::size_t i, std::size_t n) noexcept {
  return static_cast<float>(i) / static_cast<float>(n - 1);
}

// 1 - clamp(timer / period, 0, 1), a NaN timer counting as 0.
[[nodiscard]] float ripeness(float timer, float period) noexcept {
  // The timer counts down, so 10 of 40 gives 0.75 and anything at or below 0 gives 1. std::fmax
  // returns its other argument when one is NaN, so it has to stay the inner call, applied straight
  // to the quotient.
  return 1.0f - std::fmin(1.0f, std::fmax(0.0f, timer / period));
}

[[nodiscard]] Path ellipse(float cx, float cy, float rx, float ry) {
  Path path;
  path.ellipse(cx, cy, rx, ry);
  return path;
}

// Fills the path additively with the tint at alpha.
void fill_additive(Canvas& canvas, const Path& path, const Tint& tint, float alpha) {
  light::additive(canvas, [&](Canvas& c) { light::fill_tint(c, path, tint, alpha); });
}

// Works from back to front: lower shell, pearl, then the upper shell that partly hides the pearl.
// Facing is not read, so this kind looks the same whichever way it drifts.
void mother_pearl(Canvas& canvas, const SpiritPose& pose) {
  constexpr Tint kGlow{0.92f, 0.86f, 0.98f};
  constexpr Tint kShell{0.55f, 0.42f, 0.62f};
  const float x = pose.x;
  const float y = pose.y;
  const float c = pose.charge;
  const float p = pose.phase;
  light::glow(canvas, {x, y}, 60, kGlow, 0.18f + 0.25f * c);
  const float s = std::sin(1.2f * p);

  Path lower;
  lower.move_to(x - 30, y);
  lower.quad_to(x, y + 26, x + 30, y);
  lower.close();
  canvas.fill_path(lower,
                   Paint::linear_gradient({x, y}, {x, y + 18}, kShell.lift(0.3f).color(0.95f),
                                          kShell.scale(0.6f).color(0.95f)));
  light::stroke_tint(canvas, lower, kGlow, 0.6f, 1.4f);

  // How far the clam is open: about 0.2 to 0.3 at charge 0 and 0.75 to 0.85 at charge 1, the sway
  // adding 0.05 either way. The same value lifts the pearl and turns the upper shell, which keeps
  // the two together.
  const float o = 0.25f + 0.55f * c + 0.05f * s;
  const float r = 4.0f + 6.0f * c;
  const float py = y - 6.0f * o;
  double_glow(canvas, {x, py}, 4.0f * r, kGlow, 0.3f + 0.6f * c);
  canvas.fill_path(circle({x, py}, r),
                   Paint::radial_gradient({x - 0.3f * r, py - 0.3f * r}, 0.5f, 1.2f * r,
                                          kWhite.color(1), kGlow.color(0.9f)));

  // The upper shell, ridges, eyes and cheeks turn about the hinge. With y
  // growing downward a positive angle lifts the free end, so the clam opens
  // as the pearl ripens.
  canvas.save();
  // From here to the restore, coordinates are relative to the hinge at the right end of the rim,
  // and x runs negative toward the free end at -60. At charge 1 without sway o is 0.8, the angle
  // 0.44, and the free end rises 60 sin 0.44, about 25.6.
  canvas.translate(x + 30, y);
  canvas.rotate(0.55f * o);
  Path upper;
  upper.move_to(0, 0);
  upper.bezier_to(-9, -30, -51, -30, -60, 0);
  upper.close();
  canvas.fill_path(upper,
                   Paint::linear_gradient({-30, -24}, {-30, 0}, kShell.lift(0.45f).color(0.97f),
                                          kShell.color(0.97f)));
  Path ridges;
  // Five lines fan from the rim to one shared point; being one path, they take a single stroke.
  for (const float rx : {-10.0f, -20.0f, -30.0f, -40.0f, -50.0f}) {
    ridges.move_to(rx, -1);
    ridges.line_to(-30, -20);
  }
  light::stroke_tint(canvas, ridges, kGlow, 0.35f, 1);
  light::stroke_tint(canvas, upper, kGlow, 0.7f, 1.4f);
  // A blink: for the first 0.15 s of every 5 s of phase the eyes flatten to a fifth of their
  // height. This relies on a phase that is not negative, because std::fmod keeps the sign of its
  // first argument.
  const float e = std::fmod(p, 5.0f) < 0.15f ? 0.48f : 2.4f;
  for (const float ex : {-37.0f, -23.0f}) {
    light::fill_tint(canvas, ellipse(ex, -10, 2.4f, e), {0.15f, 0.08f, 0.2f}, 0.95f);
  }
  Path cheeks;
  cheeks.ellipse(-42, -6, 3, 1.5f);
  cheeks.ellipse(-18, -6, 3, 1.5f);
  light::fill_tint(canvas, cheeks, {1, 0.6f, 0.75f}, 0.55f);
  // Drops the hinge transform; without it whatever is drawn next would be shifted and turned with
  // the shell.
  canvas.restore();
}

// Flippers and head come before the shell so that its edge covers where they join: the head spans
// 19 to 41 from the centre and the shell reaches 32. Charge is not read.
void old_turtle(Canvas& canvas, const SpiritPose& pose) {
  constexpr Tint kLight{0.6f, 1.0f, 0.7f};
  constexpr Tint kFlipper{0.42f, 0.62f, 0.48f};
  constexpr Tint kOldWhite{0.85f, 0.85f, 0.8f};
  constexpr Tint kShell{0.5f, 0.4f, 0.26f};
  const float x = pose.x;
  const float y = pose.y;
  const float f = pose.facing;
  const float p = pose.phase;

  // A slow breath from 0 to 1 and back about every 5.6 s, shared by the glow, the head height and
  // the beard tip.
  const float b = 0.5f + 0.5f * std::sin(kTau * 0.18f * p);
  light::glow(canvas, {x, y - 8}, 75, kLight, 0.12f + 0.06f * b);

  const float a = 0.25f * std::sin(0.9f * p);
  Path flippers;
  // Side 1 is the flipper toward the facing, -1 the one behind. Side also signs the sine in tip_y,
  // so one tip dips while the other rises, each by about 1 at most.
  for (const float side : {1.0f, -1.0f}) {
    const float root_x = x + side * 18.0f * f;
    const float root_y = y + 2;
    const float tip_x = root_x + side * 12.0f * f * std::cos(a);
    const float tip_y = y + 10 + side * 4.0f * std::sin(a);
    flippers.move_to(root_x, root_y);
    flippers.quad_to(tip_x, y, tip_x, tip_y);
    flippers.quad_to(root_x, tip_y, root_x, root_y);
    flippers.close();
  }
  light::fill_tint(canvas, flippers, kFlipper, 0.95f);

  const float hx = x + 30.0f * f;
  const float hy = y - 6 + 1.5f * b;
  const Path head = ellipse(hx, hy, 11, 8);
  light::fill_tint(canvas, head, kFlipper.lift(0.1f), 1);
  light::stroke_tint(canvas, head, kLight, 0.4f, 1);
  sleepy_eye(canvas, {hx + 4.0f * f, hy - 2}, 2.6f, {0.1f, 0.15f, 0.1f});
  Path brow;
  brow.move_to(hx + f, hy - 5.5f);
  brow.line_to(hx + 7.0f * f, hy - 6);
  light::stroke_tint(canvas, brow, kOldWhite, 0.8f, 1.6f);
  Path beard;
  beard.move_to(hx + 6.0f * f, hy + 5);
  beard.quad_to(hx + 7.0f * f, hy + 12, hx + 3.0f * f, hy + 15 + 2.0f * b);
  light::stroke_tint(canvas, beard, kOldWhite, 0.8f, 2);

  // The shell and its lights keep the scene's orientation.
  Path shell;
  shell.move_to(x - 32, y + 4);
  shell.bezier_to(x - 30, y - 34, x + 30, y - 34, x + 32, y + 4);
  shell.quad_to(x, y + 9, x - 32, y + 4);
  shell.close();
  canvas.fill_path(shell, Paint::radial_gradient({x, y - 18}, 4, 38, kShell.lift(0.25f).color(1),
                                                 kShell.scale(0.55f).color(1)));
  // The central plate and the four seams share one path and one stroke. Each seam starts at a
  // corner of the plate, so moving a corner means changing the matching row of seams too.
  Path plates;
  plates.move_to(x - 9, y - 22);
  plates.line_to(x + 9, y - 22);
  plates.line_to(x + 14, y - 9);
  plates.line_to(x, y - 2);
  plates.line_to(x - 14, y - 9);
  plates.close();
  const float seams[4][4] = {
      {-9, -22, -22, -18}, {-14, -9, -28, -4}, {9, -22, 22, -18}, {14, -9, 28, -4}};
  for (const auto& seam : seams) {
    plates.move_to(x + seam[0], y + seam[1]);
    plates.line_to(x + seam[2], y + seam[3]);
  }
  light::stroke_tint(canvas, plates, kShell.lift(0.5f), 0.75f, 1.6f);
  light::stroke_tint(canvas, shell, kLight, 0.4f, 1.2f);
  // Spaces four lights along an arc over the shell, from 0.85 pi at the left to 0.16 pi at the
  // right. The sine is subtracted because y grows downward: light 0 lands near (x - 21.4, y - 10).
  for (int i = 0; i < 4; ++i) {
    const float k = static_cast<float>(i);
    const float theta = kPi * (0.85f - 0.23f * k);
    // The 1.3 s shift per light keeps the four from pulsing together; strength stays between 0.25
    // and 0.5.
    const float s = std::sin(kTau * 0.3f * (p + 1.3f * k));
    double_glow(canvas, {x + 24.0f * std::cos(theta), y - 22.0f * std::sin(theta)}, 9, kLight,
                0.375f + 0.125f * s);
  }
}

}  // namespace

// --- Poses ------------------------------------------------------------------------

float phase_offset(SpiritKind kind) noexcept {
  // Depends on the kind's numeric value alone: spirits of one kind move in step, and renumbering
  // the enum changes the offsets.
  return unit_hash(static_cast<std::uint32_t>(kind) + 7u) * 10.0f;
}

SpiritPose pose_of(const game::Spirit& spirit, float time) {
  SpiritPose pose;
  pose.x = spirit.position.x;
  pose.y = spirit.position.y;
  // The margin of 2 keeps a spirit that barely drifts left from turning round. A NaN velocity
  // fails the comparison and so faces right.
  pose.facing = spirit.velocity.x < -2.0f ? -1.0f : 1.0f;
  pose.phase = time + phase_offset(spirit.kind);
  // Only these two kinds set a charge; the others keep the default 0. The periods must match the
  // full length of each work timer for the charge to start at 0.
  if (spirit.kind == SpiritKind::MotherPearl) pose.charge = ripeness(spirit.timer, 40);
  if (spirit.kind == SpiritKind::NurseEel) pose.charge = ripeness(spirit.timer, 12);
  return pose;
}

// --- Outlines and eyes ------------------------------------------------------------

std::array<Position, kTentaclePoints> tentacle_points(float phase, int k, float x, float spread,
                                                      float y) {
  const float kf = static_cast<float>(k);
  // Even tentacles hang 40 and odd ones 52, which gives the fringe an uneven hem.
  const float drop = std::fmod(kf, 2.0f) * 12.0f + 40.0f;
  std::array<Position, kTentaclePoints> points;
  for (std::size_t i = 0; i < kTentaclePoints; ++i) {
    const float t = index_fraction(i, kTentaclePoints);
    // The sway is multiplied by t, so the root stays fixed under the bell while the tip swings up
    // to 5. The -4 t term makes the tip lag behind the root, and kf puts neighbouring tentacles
    // one radian apart. Spread shrinks to 0.7 of itself: -16 at the root becomes -11.2 at the tip,
    // before sway.
    points[i] = {
        (1.0f - 0.3f * t) * spread + x + 5.0f * t * std::sin(-4.0f * t + 2.2f * phase + kf),
        y + 2.0f + drop * t};
  }
  return points;
}

std::array<Position, kTailPoints> tail_points(float phase, float x, float facing, float y,
                                              float bob) {
  std::array<Position, kTailPoints> points;
  for (std::size_t i = 0; i < kTailPoints; ++i) {
    const float t = index_fraction(i, kTailPoints);
    // At t = 0 both the sway and the droop vanish, so the tail stays attached to the bobbing body.
    // It trails 26 against the facing: from x = 100 facing left it ends at 126.
    points[i] = {x - 26.0f * facing * t,
                 y + bob + 6.0f * t * std::sin(6.0f * phase - 5.0f * t) + 4.0f * t};
  }
  return points;
}

std::array<Position, kEelPoints> eel_points(float phase, float x, float facing, float length,
                                            float y) {
  std::array<Position, kEelPoints> points;
  for (std::size_t i = 0; i < kEelPoints; ++i) {
    const float t = index_fraction(i, kEelPoints);
    // The head leads x by 14 and, at length 62, the tail tip trails by 48. The power is 0 at t =
    // 0, which holds the head still, then grows faster than t itself: at t = 0.2 the swing is
    // already about 2.3 of its full 7.
    points[i] = {x + facing * (14.0f - length * t),
                 y + std::pow(t, 0.7f) * 7.0f * std::sin(5.0f * phase - 6.0f * t)};
  }
  return points;
}

float tentacle_width(float h) noexcept { return 0.3f + 1.8f * (1.0f - h); }

// Falls to exactly 0 for a pointed tip. h must not exceed 1, as std::pow of a negative base with
// this exponent is NaN.
float tail_width(float h) noexcept { return 9.0f * std::pow(1.0f - h, 0.8f); }

// The eighth power fades quickly, so it narrows only the snout: 7 * 0.6 = 4.2 at h = 0, but
// already about 5.42 at h = 0.2, where 0.8^8 is 0.17. Beyond that the linear taper takes over,
// down to a blunt 1.05.
float eel_width(float h) noexcept {
  const float q = 1.0f - h;
  const float q4 = q * q * q * q;
  return 7.0f * (1.0f - 0.85f * h) * (1.0f - 0.4f * (q4 * q4));
}

void double_glow(Canvas& canvas, Position centre, float radius, const Tint& tint, float strength) {
  light::glow(canvas, centre, radius, tint, 0.45f * strength);
  // The bright core goes over the wide faint halo; radius 50 at strength 0.45 gives a halo at
  // about 0.2 and a core of radius 20 at 0.45.
  light::glow(canvas, centre, 0.4f * radius, tint, strength);
}

void eye(Canvas& canvas, Position centre, float size, Position look) {
  const float s = size;
  light::fill_tint(canvas, circle(centre, s), kWhite, 0.95f);
  // Look is used as given, not normalised. With a length of 1 the pupil, radius 0.6 s, reaches 0.9
  // s from the centre and stays inside the white; a much longer look would push it over the edge.
  const Position pupil{centre.x + look.x * s * 0.3f, centre.y + look.y * s * 0.3f};
  light::fill_tint(canvas, circle(pupil, 0.6f * s), {0.05f, 0.08f, 0.15f}, 1);
  // Placed from the pupil, so it follows the gaze, but always up and to the left, as if lit from
  // one fixed side.
  light::fill_tint(canvas, circle({pupil.x - 0.2f * s, pupil.y - 0.25f * s}, 0.22f * s), kWhite, 1);
}

void sleepy_eye(Canvas& canvas, Position centre, float size, const Tint& tint) {
  Path lid;
  lid.move_to(centre.x - size, centre.y);
  // A quadratic curve passes halfway to its control point, so the lid sags 0.45 size: 1.35 for
  // size 3.
  lid.quad_to(centre.x, centre.y + 0.9f * size, centre.x + size, centre.y);
  light::stroke_tint(canvas, lid, tint, 0.95f, 0.35f * size);
}

// --- The kinds --------------------------------------------------------------------

void wisp(Canvas& canvas, const SpiritPose& pose) {
  constexpr Tint kLight{0.55f, 1.0f, 0.95f};
  const float x = pose.x;
  const float f = pose.facing;
  const float p = pose.phase;
  const float b = 2.0f * std::sin(3.1f * p);
  const float cy = pose.y + b;

  double_glow(canvas, {x, cy}, 46, kLight, 0.55f);
  // The tail takes pose.y and the bob separately because tail_points adds them itself; passing cy
  // would count the bob twice. Drawn before the body, its root is covered by the disc.
  const auto tail = tail_points(p, x, f, pose.y, b);
  fill_additive(canvas, light::tapered_ribbon(tail, [](float h) { return tail_width(h); }), kLight,
                0.45f);
  canvas.fill_path(
      circle({x, cy}, 10),
      Paint::radial_gradient({x - 2, cy - 3}, 1, 11, kWhite.color(0.98f), kLight.color(0.85f)));
  // Moves both eyes and the mouth toward the facing as a group, so the eyes stay 7 apart either
  // way.
  const float ex = x + 2.5f * f;
  eye(canvas, {ex - 3.5f, cy - 1}, 2.6f, {f, 0});
  eye(canvas, {ex + 3.5f, cy - 1}, 2.6f, {f, 0});
  Path mouth;
  mouth.move_to(ex - 2, cy + 4);
  mouth.quad_to(ex, cy + 6, ex + 2, cy + 4);
  light::stroke_tint(canvas, mouth, {0.1f, 0.3f, 0.35f}, 0.9f, 1);
  for (int k = 0; k < 3; ++k) {
    // Three sparkles a third of a turn apart circle on a flattened orbit, once every pi seconds.
    const float a = 2.0f * p + static_cast<float>(k) * kTau / 3.0f;
    light::sparkle(canvas, {x + 16.0f * std::cos(a), cy + 9.0f * std::sin(a)}, 3, kLight.lift(0.4f),
                   0.7f);
  }
}

void lantern_jelly(Canvas& canvas, const SpiritPose& pose) {
  constexpr Tint kLantern{1.0f, 0.85f, 0.5f};
  constexpr Tint kPink{1.0f, 0.7f, 0.85f};
  const float x = pose.x;
  const float y = pose.y;
  const float p = pose.phase;
  const float q = std::sin(kTau * 0.55f * p);
  const float w = 0.5f + 0.5f * q;
  // One pulse drives the whole bell: as u goes from 0 to 3 the height h falls from 20 to 17 while
  // the half-width hw grows from 22 to 25, so it flattens as it widens. Facing and charge are not
  // used for this kind.
  const float u = 3.0f * w;
  const float h = 20.0f - u;
  const float hw = 22.0f + u;

  light::glow(canvas, {x, y}, 90, kLantern, 0.12f);
  double_glow(canvas, {x, y - 4}, 50, kPink, 0.45f);
  for (int k = 0; k < 5; ++k) {
    // Roots sit at -16, -8, 0, 8 and 16 from the centre, inside the bell even at its narrowest.
    const auto points = tentacle_points(p, k, x, -16.0f + 8.0f * static_cast<float>(k), y);
    fill_additive(canvas, light::tapered_ribbon(points, [](float h) { return tentacle_width(h); }),
                  kPink, 0.55f);
  }
  Path frills;
  for (int i = 0; i < 7; ++i) {
    const float fx = x - hw + (static_cast<float>(i) / 6.0f) * 2.0f * hw;
    frills.move_to(fx, y + 1);
    frills.quad_to(fx + 3, y + 9 + u, fx + 1, y + 14);
  }
  light::stroke_tint(canvas, frills, kPink.lift(0.3f), 0.5f, 1.5f);
  Path bell;
  bell.move_to(x - hw, y + 2);
  // The control points lie well above the visible top: the curve peaks at y + 0.5 - 1.05 h, about
  // 20.5 above y when h is 20.
  bell.bezier_to(x - hw, y - 1.4f * h, x + hw, y - 1.4f * h, x + hw, y + 2);
  bell.quad_to(x, y - 3, x - hw, y + 2);
  bell.close();
  canvas.fill_path(bell, Paint::radial_gradient({x, y - 0.5f * h}, 2, 1.2f * hw,
                                                kPink.lift(0.5f).color(0.75f), kPink.color(0.35f)));
  light::stroke_tint(canvas, bell, kPink.lift(0.4f), 0.8f, 1.5f);
  const float ly = y - 0.45f * h;
  double_glow(canvas, {x, ly}, 26, kLantern, 0.8f);
  // The flame tip stretches from 7 to 9 above the lantern centre in time with the bell's pulse.
  const float top = ly - 7.0f - 2.0f * w;
  Path flame;
  flame.move_to(x, top);
  flame.quad_to(x + 5, ly + 1, x, ly + 3);
  flame.quad_to(x - 5, ly + 1, x, top);
  flame.close();
  fill_additive(canvas, flame, kLantern.lift(0.5f), 1);
  sleepy_eye(canvas, {x - 8, y - 3}, 3, {0.35f, 0.1f, 0.25f});
  sleepy_eye(canvas, {x + 8, y - 3}, 3, {0.35f, 0.1f, 0.25f});
}

void nurse_eel(Canvas& canvas, const SpiritPose& pose) {
  constexpr Tint kGreen{0.45f, 0.95f, 0.6f};
  constexpr Tint kPellet{1.0f, 0.78f, 0.38f};
  const float x = pose.x;
  const float y = pose.y;
  const float f = pose.facing;
  const float p = pose.phase;
  const float c = pose.charge;
  // This one set of points carries the outline, fin and spots, so they all ride the same wave;
  // face, cap and pellet hang on its first point.
  const auto body = eel_points(p, x, f, kEelLength, y);
  const Position head = body[0];

  light::glow(canvas, {x, y}, 55, kGreen, 0.18f);
  const Path outline = light::tapered_ribbon(body, [](float h) { return eel_width(h); });
  canvas.fill_path(outline,
                   Paint::linear_gradient({x, y - 7}, {x, y + 7}, kGreen.lift(0.35f).color(0.95f),
                                          kGreen.scale(0.5f).color(0.95f)));
  light::stroke_tint(canvas, outline, kGreen.lift(0.5f), 0.6f, 1);
  Path fin;
  // Keeps to points 3 to 13 of the 16, leaving the head and tail tip bare. The ticks alternate
  // between 3.5 long at even points and 2.5 at odd ones.
  for (std::size_t k = 3; k <= 13; ++k) {
    fin.move_to(body[k].x, body[k].y - 5);
    fin.line_to(body[k].x, body[k].y - 8.5f + static_cast<float>(k % 2));
  }
  light::stroke_tint(canvas, fin, kGreen.lift(0.4f), 0.5f, 1.2f);
  for (std::size_t k = 4; k <= 13; k += 3) {
    const float s = std::sin(kTau * 0.8f * (p + 0.2f * static_cast<float>(k)));
    fill_additive(canvas, circle(body[k], 1.4f), kWhite, 0.7f * (0.75f + 0.25f * s));
  }
  eye(canvas, {head.x - f, head.y - 2.5f}, 3, {f, 0.3f});
  // The cap and cross are centred on cx, 2 behind the head point, so their rectangles need no
  // mirroring of their own.
  const float cx = head.x - 2.0f * f;
  Path cap;
  cap.rounded_rect(cx - 5, head.y - 13, 10, 6, 2);
  light::fill_tint(canvas, cap, kWhite, 0.9f);
  Path cross;
  cross.rect(cx - 1, head.y - 12.5f, 2, 5);
  cross.rect(cx - 2.5f, head.y - 11, 5, 2);
  light::fill_tint(canvas, cross, {1.0f, 0.35f, 0.4f}, 0.95f);
  const Position pellet{head.x + 8.0f * f, head.y + 3};
  // The pellet swells from 2 to 3.5 and its glow from 0.3 to 0.9 as the charge ripens.
  const float radius = 2.0f + 1.5f * c;
  double_glow(canvas, pellet, 14, kPellet, 0.3f + 0.6f * c);
  fill_additive(canvas, circle(pellet, radius), kPellet.lift(0.5f), 0.9f);
}

// --- Dispatch, tank and portraits -------------------------------------------------

void draw_pose(Canvas& canvas, SpiritKind kind, const SpiritPose& pose) {
  // There is no default: a value outside these kinds draws nothing. A new kind needs a case here
  // and one in portrait_look.
  switch (kind) {
    case SpiritKind::Wisp:
      wisp(canvas, pose);
      break;
    case SpiritKind::MotherPearl:
      mother_pearl(canvas, pose);
      break;
    case SpiritKind::LanternJelly:
      lantern_jelly(canvas, pose);
      break;
    case SpiritKind::NurseEel:
      nurse_eel(canvas, pose);
      break;
    case SpiritKind::OldTurtle:
      old_turtle(canvas, pose);
      break;
  }
}

void draw(Canvas& canvas, const game::Spirit& spirit, float time) {
  draw_pose(canvas, spirit.kind, pose_of(spirit, time));
}

PortraitLook portrait_look(SpiritKind kind) noexcept {
  switch (kind) {
    case SpiritKind::Wisp:
      return {46, 0};
    case SpiritKind::MotherPearl:
      return {70, 8};
    case SpiritKind::LanternJelly:
      return {110, -18};
    case SpiritKind::NurseEel:
      return {100, 0};
    case SpiritKind::OldTurtle:
      return {90, 8};
  }
  // Reached only by a value outside the cases, which gets the Wisp's frame; the nonzero base size
  // matters because portrait divides by it.
  return {46, 0};
}

// Swings between 0.5 and 1 every 10 s, so a portrait never shows an uncharged figure.
float portrait_charge(float time) noexcept { return 0.75f + 0.25f * std::sin(kTau * 0.1f * time); }

void portrait(Canvas& canvas, SpiritKind kind, Position centre, float size, float time) {
  const PortraitLook look = portrait_look(kind);
  const float k = size / look.base_size;
  canvas.save();
  // Translating before scaling keeps centre in the caller's units while the figure's offset
  // shrinks with it: a Lantern Jelly at size 55 has k = 0.5, so its offset of -18 lifts it by 9.
  canvas.translate(centre.x, centre.y);
  canvas.scale(k, k);
  // Phase is the plain time, without phase_offset, so a portrait is generally out of step with the
  // same kind in the tank.
  draw_pose(canvas, kind, {0, look.offset, 1, time, portrait_charge(time)});
  canvas.restore();
}

}  // namespace render::spirit
