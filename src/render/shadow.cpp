/*
 * Draws the shadow creatures, live ones and staged portraits. A frame is first derived from the
 * shadow and the clock: unit heading, normal, radius, health and a private phase. Pure functions
 * turn that frame into points, widths and openings, and the drawing functions fill ribbons and
 * shapes from them. The main draw call layers these from back to front, so its order decides what
 * covers what. Sizes are mostly multiples of the radius, and the movement comes from the phase,
 * with no state kept between calls.
 */
#include "render/shadow.hpp"

#include <cmath>

#include "base/number.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/paint.hpp"

namespace render::shadow {

namespace {

using game::Point;
using game::ShadowKind;
using game::Vector;
using light::circle;
using light::kTau;
using light::Tint;
using vellumine::Canvas;
using vellumine::Paint;
using vellumine::Path;
using vellumine::Position;

[[nodiscard]] Position pos(Point p) noexcept { return {p.x, p.y}; }

// Maps the indices 0..n - 1 onto 0..1 with both ends included. n must be at least 2, since n - 1
// is the divisor.
[[nodiscard]] float index_fraction(std::size_t i, std::size_t n) noexcept {
  return static_cast<float>(i) / static_cast<float>(n - 1);
}

[[nodiscard]] Path ellipse(Position c, float rx, float ry) {
  Path path;
  path.ellipse(c.x, c.y, rx, ry);
  return path;
}

void quad(Path& path, Position control, Position end) {
  path.quad_to(control.x, control.y, end.x, end.y);
}

}  // namespace

// --- Frame and outlines -----------------------------------------------------------

Frame Frame::of(const game::Shadow& shadow, float time) {
  Frame f;
  f.center = shadow.position;
  const float len = game::geometry::length(shadow.heading);
  // A heading too short to normalise falls back to +x, so the frame's axes stay unit length and
  // nothing is divided by almost zero.
  f.heading = len > 0.001f ? shadow.heading / len : Vector{1, 0};
  f.normal = {-f.heading.y, f.heading.x};
  f.radius = shadow.radius();
  f.strength = shadow.health_ratio();
  // The id shifts the clock by up to 50 s, so shadows drawn at the same time do not sway and blink
  // in step, while one shadow keeps its rhythm from frame to frame.
  f.phase = time + 50.0f * unit_hash(shadow.id);
  return f;
}

// a runs along the heading and b along the normal, both in canvas units, so callers multiply by
// the radius themselves. With the centre at (100, 100) and heading +x, at(10, 5) is (110, 105).
Position Frame::at(float a, float b) const noexcept {
  return {center.x + heading.x * a + normal.x * b, center.y + heading.y * a + normal.y * b};
}

// The points run from the centre to six radii behind it. The sway is scaled by t, so the wake
// stays fixed at the body and swings most at its end: for radius 20 it is 120 long and sways by at
// most 5.
std::array<Position, kWakePoints> wake_points(const Frame& frame) {
  std::array<Position, kWakePoints> points;
  const float r = frame.radius;
  const float length = 6.0f * r;
  for (std::size_t i = 0; i < kWakePoints; ++i) {
    const float t = index_fraction(i, kWakePoints);
    points[i] = frame.at(-length * t, std::sin(6.0f * t + 9.0f * frame.phase) * 0.25f * r * t);
  }
  return points;
}

// A half-width, 1.3 radii at the body and 0 at the tail, so the ribbon ends in a point.
float wake_width(const Frame& frame, float t) noexcept { return 1.3f * frame.radius * (1.0f - t); }

// The count of tendrils and their reach in radii. The eel has none because it gets a body ribbon
// instead. The final return covers a value outside the enumerators.
TendrilLayout tendril_layout(ShadowKind kind) noexcept {
  switch (kind) {
    case ShadowKind::Remnant:
      return {3, 1.6f};
    case ShadowKind::Lurker:
      return {5, 1.1f};
    case ShadowKind::EelOfDusk:
      return {0, 0};
    case ShadowKind::Maw:
      return {7, 1.1f};
    case ShadowKind::Hungerer:
      return {5, 1.1f};
    case ShadowKind::AbyssEye:
      return {9, 1.4f};
  }
  return {0, 0};
}

namespace {

// A tendril's own angle offset and wave phase.
[[nodiscard]] float tendril_angle(std::uint32_t id, std::uint32_t i) noexcept {
  // The factor 31 exceeds the largest tendril count, 9, so neighbouring ids use separate hash
  // inputs: id 2 starts at 62 and id 3 at 93.
  return unit_hash(31u * id + i) * kTau;
}

}  // namespace

// Gives a unit vector. Only call it for a kind that has tendrils: the count is a divisor in the
// ring, and count - 1 in the fan.
Vector tendril_direction(const Frame& frame, std::uint32_t id, ShadowKind kind, std::uint32_t i) {
  const std::uint32_t count = tendril_layout(kind).count;
  const float a = tendril_angle(id, i);
  if (kind == ShadowKind::AbyssEye) {
    // Nine tendrils stand 40 degrees apart around the full circle, whatever the heading. The
    // random turn stays below 36 degrees, so neighbours never swap places.
    const float w = 0.1f * a + kTau * static_cast<float>(i) / static_cast<float>(count);
    return {std::cos(w), std::sin(w)};
  }
  // s runs from -0.95 to 0.95, which spreads the fan about 43 degrees to either side of straight
  // back. The normal and heading are perpendicular unit vectors, so v is at least 1 long and can
  // be divided by its length.
  const float s = (static_cast<float>(i) / static_cast<float>(count - 1) - 0.5f) * 1.9f;
  const Vector v = frame.normal * s - frame.heading;
  return v / game::geometry::length(v);
}

std::array<Position, kTendrilPoints> tendril_points(const Frame& frame, std::uint32_t id,
                                                    ShadowKind kind, std::uint32_t i) {
  const float r = frame.radius;
  const float a = tendril_angle(id, i);
  const Vector d = tendril_direction(frame, id, kind, i);
  const Vector p{-d.y, d.x};
  // The hash varies the length from 0.8 to 1.3 times the reach: a Lurker of radius 20 has tendrils
  // between 17.6 and 28.6 long.
  const float length = (0.8f + 0.5f * unit_hash(id + 7u * i)) * tendril_layout(kind).reach * r;
  std::array<Position, kTendrilPoints> points;
  for (std::size_t j = 0; j < kTendrilPoints; ++j) {
    const float e = index_fraction(j, kTendrilPoints);
    // Starts 0.55 radii out from the centre. The sideways wave is scaled by e, so the root holds
    // still while the tip swings by up to 0.28 radii.
    const float along = 0.55f * r + e * length;
    const float side = std::sin(5.0f * e + 2.2f * frame.phase + a) * e * 0.28f * r;
    points[j] = pos(frame.center + d * along + p * side);
  }
  return points;
}

float tendril_width(const Frame& frame, float t) noexcept {
  return std::pow(1.0f - t, 1.3f) * 0.16f * frame.radius + 0.4f;
}

// The spine runs from 0.6 radii ahead of the centre to 2 radii behind. Since t is subtracted from
// the phase, the wave travels from head to tail, growing from nothing to 0.32 radii.
std::array<Position, kEelPoints> eel_points(const Frame& frame) {
  const float r = frame.radius;
  const float length = 2.6f * r;
  std::array<Position, kEelPoints> points;
  for (std::size_t i = 0; i < kEelPoints; ++i) {
    const float t = index_fraction(i, kEelPoints);
    points[i] =
        frame.at(0.6f * r - t * length, std::sin(9.0f * frame.phase - 7.0f * t) * 0.32f * r * t);
  }
  return points;
}

// Two falling factors thin the eel quickly: the full half-width at the head, 0.44 of it halfway
// (0.55 * 0.8) and 0.06 at the tail (0.1 * 0.6).
float eel_width(const Frame& frame, float t) noexcept {
  const float w = 0.38f * frame.radius;
  return w * (1.0f - 0.9f * t) * (0.6f + 0.4f * (1.0f - t));
}

// Fins grow from the body points 2, 4, 6, 8 and 10, so the body needs at least 11 points. Points 4
// and 8 take the +normal side and the others the opposite one, with the reach shrinking towards
// the tail. Pass the same points the ribbon was built from, or the fins come away from the body.
std::array<Fin, 5> eel_fins(const Frame& frame, const std::array<Position, kEelPoints>& body) {
  const float w = 0.38f * frame.radius;
  std::array<Fin, 5> fins;
  for (std::size_t f = 0; f < fins.size(); ++f) {
    const std::size_t l = 2 + 2 * f;
    const float side = l % 4 == 0 ? 1.0f : -1.0f;
    const float reach = (1.0f - static_cast<float>(l) / 13.0f) * w * 0.9f * side;
    const Position root = body[l];
    fins[f] = {root, {root.x + frame.normal.x * reach, root.y + frame.normal.y * reach}};
  }
  return fins;
}

void dash_wake(Canvas& canvas, const Frame& frame) {
  const auto points = wake_points(frame);
  const Path ribbon = light::tapered_ribbon(points, [&](float t) { return wake_width(frame, t); });
  light::fill_tint(canvas, ribbon, kDeep, 0.55f);
  light::glow(canvas, frame.at(0.8f * frame.radius, 0), 2.4f * frame.radius, kEmber, 0.35f);
}

void tendrils(Canvas& canvas, const Frame& frame, std::uint32_t id, ShadowKind kind,
              const Tint& tint, float alpha) {
  // A count of 0 skips the loop, so the directions are never asked for a kind without tendrils.
  const std::uint32_t count = tendril_layout(kind).count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto points = tendril_points(frame, id, kind, i);
    const Path ribbon =
        light::tapered_ribbon(points, [&](float t) { return tendril_width(frame, t); });
    light::fill_tint(canvas, ribbon, tint, alpha);
  }
}

void eel_body(Canvas& canvas, const Frame& frame, const Tint& tint, float life) {
  const auto points = eel_points(frame);
  const Path ribbon = light::tapered_ribbon(points, [&](float t) { return eel_width(frame, t); });
  light::fill_tint(canvas, ribbon, tint, 0.92f * life);
  light::stroke_tint(canvas, ribbon, kEmber, 0.4f * life, 1.2f);

  // All fins go into one path and are drawn by a single stroke.
  Path fins;
  for (const Fin& fin : eel_fins(frame, points)) {
    fins.move_to(fin.root.x, fin.root.y);
    fins.line_to(fin.tip.x, fin.tip.y);
  }
  light::stroke_tint(canvas, fins, kEyeRed, 0.35f * life, 1.0f);
}

// --- Faces ------------------------------------------------------------------------

float blink(float p) noexcept {
  constexpr float kPeriod = 4.3f;
  // std::fmod keeps the sign of p, so the remainder may be negative. Left like that, q = -1 would
  // pass the test at the end and return about 15.3 instead of an openness in 0..1.
  float q = std::fmod(p, kPeriod);
  // Early in a run a low-hashing clock minus an offset is negative; the
  // remainder is taken into 0..4.3 so the eyes keep their rhythm and size.
  if (q < 0.0f) q += kPeriod;
  // A blink takes the first 0.14 s of the period: openness falls from 1 at q = 0 to 0 at q = 0.07
  // and is back to 1 at 0.14. The eyes stay open for the rest.
  return q < 0.14f ? std::fabs(q / 0.07f - 1.0f) : 1.0f;
}

// Swings between 0.45 and 0.7 about every 2.9 s, so the mouth never shuts.
float maw_opening(float phase) noexcept {
  return 0.45f + 0.25f * (0.5f + 0.5f * std::sin(kTau * 0.35f * phase));
}

// Stays 0 up to five swallowed and reaches 1 at ten. Seven give t = 0.4 and so 0.352.
float glut(std::uint32_t swallowed) noexcept {
  return light::smoothstep(0.5f, 1.0f, static_cast<float>(swallowed) / 10.0f);
}

// Depends on the index alone, so the rays hold still between frames and are the same for each
// Hungerer.
float ray_angle(std::uint32_t j) noexcept { return unit_hash(5u + 13u * j) * kTau; }

// 0.62 radii is the half-width of the abyss eye, so keep it equal to the factor in abyss_eye. A
// fully open eye of radius 20 gives about 8.4.
float lid_height(float eye_open, float radius) noexcept {
  return 0.68f * 0.62f * radius * base::clamp(eye_open, 0.0f, 1.0f);
}

// forward and spread are in radii and size scales the eye itself. Blinking flattens the eye while
// its two glows stay constant.
void eyes(Canvas& canvas, const Frame& frame, float forward, float spread, float size) {
  const float r = frame.radius;
  const float e = 0.16f * r * size;
  const float b = blink(frame.phase);
  const Vector h = frame.heading;
  for (const float s : {-1.0f, 1.0f}) {
    const Position p = frame.at(forward * r, s * spread * r);
    // The outer glow of such a pair has 0.45 times the alpha of the inner one, which has 0.4 times
    // the radius. The other eye glows and the hit flash use the same ratios.
    light::glow(canvas, p, 3.5f * e, kEyeRed, 0.3375f);
    light::glow(canvas, p, 1.4f * e, kEyeRed, 0.75f);
    // The floor of 0.6 leaves a thin line when the eye is shut.
    const Path eye = ellipse(p, e, std::fmax(0.55f * e * b, 0.6f));
    light::additive(canvas, [&](Canvas& c) { light::fill_tint(c, eye, kEyeRed.lift(0.15f), 1); });
    // The pupil sits towards the heading, and both its size and its alpha follow the blink, so it
    // vanishes in a shut eye. It comes after the additive fill, which has put the canvas back to
    // SourceOver.
    const Path pupil =
        circle({p.x + h.x * 0.35f * e, p.y + h.y * 0.35f * e}, 0.45f * 0.55f * e * b);
    light::fill_tint(canvas, pupil, {1.0f, 0.85f, 0.6f}, 0.9f * b);
  }
}

void maw(Canvas& canvas, const Frame& frame) {
  const float r = frame.radius;
  const float o = maw_opening(frame.phase);
  const float reach = 0.95f * r;

  // The mouth is a closed loop from this hinge to one lip corner, across the front to the other
  // and back. The corners follow the opening, so the jaws spread while the hinge stays in place.
  const Position hinge = frame.at(-0.15f * r, 0);
  Path mouth;
  mouth.move_to(hinge.x, hinge.y);
  quad(mouth, frame.at(0.6f * reach, -0.9f * r * o), frame.at(0.85f * reach, -0.75f * r * o));
  quad(mouth, frame.at(0.6f * reach, 0), frame.at(0.85f * reach, 0.75f * r * o));
  quad(mouth, frame.at(0.6f * reach, 0.9f * r * o), hinge);
  mouth.close();
  canvas.fill_path(mouth, Paint::radial_gradient(frame.at(0.2f * r, 0), 0, 0.7f * r,
                                                 Tint{0.75f, 0.05f, 0.08f}.color(0.95f),
                                                 Tint{0.1f, 0, 0.02f}.color(0.98f)));
  light::glow(canvas, frame.at(0.25f * r, 0), 0.8f * r, kEyeRed, 0.35f);

  const float jaw = 0.8f * r * o;
  Path teeth;
  for (const float row : {-1.0f, 1.0f}) {
    for (int k = 0; k < 7; ++k) {
      // Tooth centres lie at 1/14, 3/14 and so on to 13/14 of the jaw. Both rows share them,
      // mirrored by the sign of row.
      const float t = (static_cast<float>(k) + 0.5f) / 7.0f;
      const float a = 0.9f * reach * t - 0.1f * r;
      const float w = (0.35f + 0.65f * t) * jaw;
      // The length peaks at t = 0.6 with 0.24 radii and falls off to both ends. Subtracting it
      // from w points the tip towards the centre line.
      const float length = ((1.0f - std::fabs(t - 0.6f)) * 0.14f + 0.1f) * r;
      const Position base0 = frame.at(a - 0.045f * r, row * w);
      const Position tip = frame.at(a + 0.03f * r, row * (w - length));
      const Position base1 = frame.at(a + 0.045f * r, row * w);
      teeth.move_to(base0.x, base0.y);
      teeth.line_to(tip.x, tip.y);
      teeth.line_to(base1.x, base1.y);
      teeth.close();
    }
  }
  light::fill_tint(canvas, teeth, {0.95f, 0.85f, 0.8f}, 0.92f);

  // The eyes move apart as the mouth opens, from about 0.5 radii off the axis to 0.635.
  const float d = (0.55f * o + 0.25f) * r;
  for (const float s : {-1.0f, 1.0f}) {
    const Position p = frame.at(-0.35f * r, s * d);
    // The shift of one second each way makes the two eyes blink two seconds apart. It can make the
    // clock negative, which blink handles.
    const float b = blink(frame.phase + s);
    light::glow(canvas, p, 0.28f * r, kEyeRed, 0.36f);
    light::glow(canvas, p, 0.112f * r, kEyeRed, 0.8f);
    const Path dot = circle(p, 0.07f * r * b);
    light::additive(canvas, [&](Canvas& c) { light::fill_tint(c, dot, kEyeRed.lift(0.2f), 1); });
  }
}

void hungerer_face(Canvas& canvas, const Frame& frame, std::uint32_t swallowed) {
  const float r = frame.radius;
  const Point c = frame.center;
  const float g = glut(swallowed);
  // With five or fewer swallowed there are no rays and no golden glow.
  if (g > 0.0f) {
    Path rays;
    for (std::uint32_t j = 0; j < 5; ++j) {
      const float q = ray_angle(j);
      const Vector u{std::cos(q), std::sin(q)};
      const Point from = c + u * (0.2f * r);
      // The rays reach from 0.2 radii out to between 0.4 and 0.9, growing with the glut. The
      // second vector is perpendicular to u and slants them slightly.
      const Point to =
          c + u * ((0.5f * g + 0.4f) * r) + Vector{std::sin(q), -std::cos(q)} * (0.08f * r);
      rays.move_to(from.x, from.y);
      rays.line_to(to.x, to.y);
    }
    light::additive(
        canvas, [&](Canvas& k) { light::stroke_tint(k, rays, kGold.lift(0.4f), 0.8f * g, 1.6f); });
    light::glow(canvas, pos(c), 0.9f * r, kGold, 0.4f * g);
  }

  const Vector h = frame.heading;
  for (const float s : {-1.0f, 1.0f}) {
    const Position socket_at = frame.at(0.25f * r, s * 0.25f * r);
    light::fill_tint(canvas, circle(socket_at, 0.13f * r), {0.12f, 0.1f, 0.16f}, 0.9f);
    const Path glint =
        circle({socket_at.x + h.x * 0.03f * r, socket_at.y + h.y * 0.03f * r}, 0.055f * r);
    light::additive(canvas,
                    [&](Canvas& k) { light::fill_tint(k, glint, kEyeRed.lift(0.25f), 0.9f); });
  }

  // m moves between 0.5 and 1, which puts the front control point at 0.68 to 0.74 radii. The rear
  // curve is fixed, so the mouth chews without ever closing.
  const float m = 0.5f + 0.5f * (0.5f + 0.5f * std::sin(kTau * 1.4f * frame.phase));
  const Position m0 = frame.at(0.48f * r, -0.22f * r);
  Path mouth;
  mouth.move_to(m0.x, m0.y);
  quad(mouth, frame.at((0.62f + 0.12f * m) * r, 0), frame.at(0.48f * r, 0.22f * r));
  quad(mouth, frame.at(0.5f * r, 0), m0);
  mouth.close();
  light::fill_tint(canvas, mouth, {0.1f, 0.02f, 0.06f}, 0.95f);
  light::stroke_tint(canvas, mouth, kPale, 0.4f, 1.0f);
}

// The eye lies along the canvas axes and does not turn with the heading; only the iris shifts
// towards it. The socket, lids and lashes are drawn even when the eye is shut.
void abyss_eye(Canvas& canvas, const Frame& frame, float eye_open) {
  const float e = 0.62f * frame.radius;
  const float o = base::clamp(eye_open, 0.0f, 1.0f);
  const float k = lid_height(eye_open, frame.radius);
  const float cx = frame.center.x;
  const float cy = frame.center.y;
  const Position c{cx, cy};

  light::fill_tint(canvas, ellipse(c, 1.08f * e, 0.75f * e), {0.06f, 0, 0.03f}, 0.95f);
  // Below this lid height the opening is too thin to fill, so the lens, iris, pupil and glows are
  // left out.
  if (k > 0.5f) {
    Path lens;
    lens.move_to(cx - e, cy);
    // A quadratic curve rises to half its control offset, so the lens is 0.95k high on each side
    // of the centre line.
    lens.quad_to(cx, cy - 1.9f * k, cx + e, cy);
    lens.quad_to(cx, cy + 1.9f * k, cx - e, cy);
    lens.close();
    canvas.fill_path(lens,
                     Paint::radial_gradient(c, 0.2f * e, e, Tint{0.95f, 0.35f, 0.25f}.color(0.95f),
                                            Tint{0.35f, 0.02f, 0.05f}.color(0.95f)));
    // The iris moves less vertically than sideways, because the eye is wider than it is tall.
    const Position iris_at{cx + 0.22f * e * frame.heading.x, cy + 0.12f * e * frame.heading.y};
    const float i = 0.42f * e;
    // The iris is round while the lids are wide open and flattens once 1.1k falls below its
    // radius. The pupil below is a narrow upright slit with its own limit, k.
    canvas.fill_path(ellipse(iris_at, i, std::fmin(i, 1.1f * k)),
                     Paint::radial_gradient(iris_at, 0.2f * i, i, Tint{1.0f, 0.8f, 0.3f}.color(1),
                                            Tint{0.8f, 0.1f, 0.05f}.color(1)));
    light::fill_tint(canvas, ellipse(iris_at, 0.18f * i, std::fmin(0.85f * i, k)),
                     {0.02f, 0.01f, 0.04f}, 1);
    light::glow(canvas, iris_at, 1.6f * e, kEyeRed, 0.2475f * o);
    light::glow(canvas, iris_at, 0.64f * e, kEyeRed, 0.55f * o);
    light::stroke_tint(canvas, lens, kEyeRed, 0.6f, 2);
  }

  // Half of this is the lid's height, 0.975k + 1, so the lids lie just outside the lens and still
  // bulge by 1 when shut.
  const float g = 1.95f * k + 2.0f;
  for (const float s : {-1.0f, 1.0f}) {
    Path lid;
    lid.move_to(cx - 1.05f * e, cy);
    lid.quad_to(cx, cy + s * g, cx + 1.05f * e, cy);
    light::stroke_tint(canvas, lid, kEmber.lift(0.1f), 0.9f, 3);
  }
  Path lashes;
  for (int i = 0; i < 7; ++i) {
    const float u = 2.0f * static_cast<float>(i) / 6.0f - 1.0f;
    // The upper lid's curve has exactly this height at the parameter u, so the lashes rise and
    // sink with it. u runs from -1 to 1 and the middle lash stands upright.
    const float y = cy - (1.0f - u * u) * g / 2.0f;
    lashes.move_to(cx + 0.85f * e * u, y);
    lashes.line_to(cx + 1.1f * e * u, y - 0.22f * e);
  }
  light::stroke_tint(canvas, lashes, kEmber, 0.85f, 2);
}

// --- Drawing ----------------------------------------------------------------------

void draw(Canvas& canvas, const game::Shadow& shadow, float time) {
  // Input: the shadow's blobs, heading, health, flags and the clock. Output:
  // aura, halo, wake, appendages, body, face and flash, in that order.
  const Frame frame = Frame::of(shadow, time);
  const float r = frame.radius;
  const Position c = pos(frame.center);
  const ShadowKind kind = shadow.kind;
  const bool hungerer = kind == ShadowKind::Hungerer;
  // Health dims the shadow only as far as 0.55, so a nearly dead one can still be seen.
  const float life = 0.45f * frame.strength + 0.55f;
  const Tint body = kind == ShadowKind::Remnant ? kRemnantBase.scale(0.8f)
                    : hungerer                  ? kHungererBase.scale(0.55f)
                                                : kDeep;
  const Tint lit = kind == ShadowKind::Remnant ? kEmber.lift(0.1f) : hungerer ? kPale : kEmber;
  const float pulse = 0.45f + 0.3f * (0.5f + 0.5f * std::sin(kTau * 0.7f * frame.phase));

  light::glow(canvas, c, 1.9f * r, kEmber, 0.22f * life);
  // The dark halo goes over the ember glow: solid up to 0.51 radii, then fading out at 1.7. Both
  // stay behind the body.
  canvas.fill_path(
      circle(c, 1.7f * r),
      Paint::radial_gradient(c, 0.51f * r, 1.7f * r, kDeep.color(0.45f * life), kDeep.color(0)));
  // The wake and the appendages come before the body, which covers their roots.
  if (shadow.dashing()) dash_wake(canvas, frame);
  if (kind == ShadowKind::EelOfDusk) {
    eel_body(canvas, frame, body, life);
  } else {
    tendrils(canvas, frame, shadow.id, kind, body, 0.75f * life);
  }

  // Three paths of one circle per blob: the soft outer body, the rim light
  // and the core. Each is filled once, so overlaps do not darken.
  const float k = 0.8f + 0.2f * frame.strength;
  Path outer;
  Path rim;
  Path core;
  for (const game::shadow::Blob& blob : shadow.blobs) {
    const Position p = pos(blob.position);
    outer.ellipse(p.x, p.y, 1.9f * k * blob.radius, 1.9f * k * blob.radius);
    rim.ellipse(p.x, p.y, 1.58f * k * blob.radius, 1.58f * k * blob.radius);
    core.ellipse(p.x, p.y, 1.45f * k * blob.radius, 1.45f * k * blob.radius);
  }
  // A shadow without blobs skips the body fills and the flash on the core, but still gets its
  // glows, appendages and face.
  const bool has_body = !shadow.blobs.empty();
  if (has_body) {
    light::fill_tint(canvas, outer, body, 0.35f * life);
    if (hungerer) {
      light::additive(canvas, [&](Canvas& a) { light::fill_tint(a, outer, lit, 0.25f * pulse); });
    }
    // The rim must come before the core, which covers all but a band between 1.45 and 1.58 blob
    // radii. The Hungerer's rim follows its pulse, 0.45 to 0.75, instead of its health.
    light::fill_tint(canvas, rim, lit, hungerer ? pulse : 0.5f * life);
    const Tint centre_tint = body.mix(kEmber, hungerer ? 0.0f : 0.35f);
    canvas.fill_path(
        core, Paint::radial_gradient(frame.at(-0.15f * r, 0), 0.1f * r, 1.1f * r,
                                     centre_tint.color(0.97f * life), body.color(0.95f * life)));
  }

  switch (kind) {
    case ShadowKind::Remnant:
    case ShadowKind::Lurker:
      eyes(canvas, frame, 0.3f, 0.32f, 1.0f);
      break;
    case ShadowKind::EelOfDusk:
      eyes(canvas, frame, 0.55f, 0.2f, 0.8f);
      break;
    case ShadowKind::Maw:
      maw(canvas, frame);
      break;
    case ShadowKind::Hungerer:
      hungerer_face(canvas, frame, shadow.swallowed);
      break;
    case ShadowKind::AbyssEye:
      abyss_eye(canvas, frame, shadow.eye);
      break;
  }

  const float f = shadow.flash;
  // The flash comes last, so it brightens the face as well. It reuses the core path and adds light
  // on top.
  if (f > 0.01f) {
    const Tint flash = hungerer ? kPale : kWarmWhite;
    if (has_body) {
      light::additive(canvas, [&](Canvas& a) { light::fill_tint(a, core, flash, 0.45f * f); });
    }
    light::glow(canvas, c, 1.6f * r, flash, 0.315f * f);
    light::glow(canvas, c, 0.64f * r, flash, 0.7f * f);
  }
}

// --- Portraits --------------------------------------------------------------------

game::Shadow staged(ShadowKind kind, float time) {
  // The dive's generator seeding, from the fixed seed 0x5EED + kind.
  const std::uint64_t seed = 0x5EEDu + static_cast<std::uint64_t>(kind);
  // The fixed seed gives the same blobs on each call, so a portrait changes only through time.
  game::Rng rng{(seed & ~std::uint64_t{1}) ^ 0x9E3779B97F4A7C15ULL};
  game::Shadow s = game::Shadow::create(0, kind, {0, 0}, rng);
  // The eye opens and narrows between 0.5 and 1 about every 8.3 s, so it is never shut in a
  // portrait.
  s.eye = 0.5f + 0.5f * light::smoothstep(0.2f, 0.8f, 0.5f + 0.5f * std::sin(kTau * 0.12f * time));
  for (std::size_t j = 0; j < s.blobs.size(); ++j) {
    game::shadow::Blob& blob = s.blobs[j];
    const float w = 1.3f * static_cast<float>(j) + 1.7f * time;
    // Each blob circles at 0.18 of its own radius, 1.3 radians ahead of the one before. The shadow
    // is newly created on each call, so the offsets do not add up over time.
    blob.position += Vector{std::sin(w), std::cos(w)} * (0.18f * blob.radius);
  }
  return s;
}

// The extent of the kind in radii, used as a divisor: a larger factor draws it smaller. A kind
// with factor 3.9 and radius 20 keeps its own scale at size 78.
float fitting_factor(ShadowKind kind) noexcept {
  switch (kind) {
    case ShadowKind::EelOfDusk:
      return 5.4f;
    case ShadowKind::AbyssEye:
      return 3.6f;
    default:
      return 3.9f;
  }
}

void portrait(Canvas& canvas, ShadowKind kind, Position centre, float size, float time) {
  const game::Shadow s = staged(kind, time);
  const float scale = size / (fitting_factor(kind) * s.radius());
  canvas.save();
  // The staged shadow stands at the origin, so moving first and scaling second puts it exactly on
  // the centre. In the other order the offset would be scaled too. The saved transform comes back
  // at the end.
  canvas.translate(centre.x, centre.y);
  canvas.scale(scale, scale);
  draw(canvas, s, time);
  canvas.restore();
}

}  // namespace render::shadow
