/*
 * Turns live effect items into fills. Each item derives its fade and its shape from its age and
 * life, which are only read here and never advanced. Rings and particles append their outlines to
 * the `Layers` path chosen by tint and alpha, and a flush then paints these paths, normal tints
 * before additive ones. Glows and spirals are filled one by one, while trails collect in a batch
 * that paints when flushed. `render_particles` fixes the order of these stages, and later stages
 * cover or brighten earlier ones.
 */
#include "fx/effects.hpp"

#include <algorithm>
#include <cmath>

#include "base/number.hpp"
#include "fx/fx.hpp"
#include "vellumine/canvas.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/motion.hpp"
#include "wispweave/shape.hpp"

namespace fx::effects {

namespace {

// Rows are indexed by the value of `Tint`, so their order must follow the enum. A missing row
// would be zero-filled without a compile error.
constexpr std::array<TintLook, kTintCount> kTints{{
    {color::bytes(255, 205, 90), true, 0.95f},
    {color::bytes(130, 225, 255), true, 0.95f},
    {color::bytes(255, 170, 110), true, 0.95f},
    {color::bytes(210, 40, 50), false, 0.7f},
    {color::bytes(255, 250, 235), true, 0.95f},
    {color::bytes(150, 165, 180), false, 0.7f},
    {color::bytes(14, 12, 24), false, 0.8f},
    {color::bytes(120, 235, 150), true, 0.95f},
    {color::bytes(40, 20, 70), false, 0.7f},
}};

// The light of spirals and trails.
constexpr color::Rgb kLight = color::bytes(255, 214, 120);

float unit_clamp(float t) noexcept { return base::clamp(t, 0.0f, 1.0f); }

}  // namespace

const TintLook& look_of(Tint tint) noexcept {
  return kTints[std::min<std::size_t>(static_cast<std::size_t>(tint), kTintCount - 1)];
}

std::uint32_t bucket(float alpha) noexcept {
  const float a = unit_clamp(alpha);
  // Written as a negation so that NaN takes this return too and never reaches the cast.
  if (!(a > 0)) return 0;
  return std::min<std::uint32_t>(3, base::saturating_cast<std::uint32_t>(std::floor(4 * a)));
}

float Particle::alpha() const noexcept {
  const float t = unit_clamp(age / life);
  float a = std::pow(1 - t, 1.4f);
  // The factor reaches 1 at t = 1/7 and stays there, so dark tints start invisible instead of
  // popping in.
  if (tint == Tint::Black || tint == Tint::Violet) a *= std::fmin(7 * t, 1.0f);
  return a;
}

void Particle::append(vellumine::Path& path) const {
  const float u = unit_clamp(age / life);
  const float r = size * ((end_scale - 1) * u + 1);
  if (!streak) {
    path.circle(pos.x, pos.y, r);
    return;
  }
  const float speed = std::sqrt(vel.x * vel.x + vel.y * vel.y);
  // The floor of 1 avoids a division by zero at rest. Below that speed d is shorter than a unit
  // vector, so the streak shrinks towards its point.
  const float m = std::fmax(speed, 1.0f);
  const Point d{vel.x / m, vel.y / m};
  const Point n{-d.y, d.x};
  const float len = base::clamp(0.06f * m, 2 * r, 26.0f);
  const Point base_centre{pos.x - len * d.x, pos.y - len * d.y};
  const std::array<Point, 3> tri{{
      pos,
      {base_centre.x + 0.7f * r * n.x, base_centre.y + 0.7f * r * n.y},
      {base_centre.x - 0.7f * r * n.x, base_centre.y - 0.7f * r * n.y},
  }};
  wispweave::draw::append_polygon(path, tri);
}

float Ring::alpha() const noexcept { return std::pow(1 - unit_clamp(age / life), 1.5f); }

void Ring::append(vellumine::Path& path) const {
  const float u = unit_clamp(age / life);
  // The radius eases out: at half-life it has covered 0.75 of the way, so 2 to 20 gives 15.5. The
  // band narrows steadily to 0.3 of its width.
  const float radius = r0 + (r1 - r0) * (1 - (1 - u) * (1 - u));
  const float h = (1 - 0.7f * u) * width / 2;
  const float outer = radius + h;
  const float inner = std::fmax(radius - h, 0.1f);
  const auto point = [&](int i, float rho) {
    const float theta = kTau * static_cast<float>(i) / 36;
    return Point{pos.x + rho * std::cos(theta), pos.y + rho * std::sin(theta) * squash};
  };
  for (int i = 0; i < 36; ++i) {
    const Point p = point(i, outer);
    i == 0 ? path.move_to(p.x, p.y) : path.line_to(p.x, p.y);
  }
  path.close();
  // Walking the inner edge backwards makes the windings cancel under the non-zero rule, which
  // leaves the hole open; the same direction would fill it.
  for (int i = 35; i >= 0; --i) {
    const Point p = point(i, inner);
    i == 35 ? path.move_to(p.x, p.y) : path.line_to(p.x, p.y);
  }
  path.close();
}

Point Trail::at(float t) const noexcept {
  const float u = unit_clamp(t);
  const float a = (1 - u) * (1 - u);
  const float b = 2 * u * (1 - u);
  const float c = u * u;
  return {start.x * a + control.x * b + end.x * c, start.y * a + control.y * b + end.y * c};
}

// The power gives a slow start and a fast finish: halfway through its life the mote has a curve
// parameter of about 0.31.
float Trail::eased() const noexcept { return std::pow(unit_clamp(age / life), 1.7f); }

Point Trail::head() const noexcept { return at(eased()); }

vellumine::Path& Layers::path(Tint tint, float alpha) noexcept {
  const std::size_t t = std::min<std::size_t>(static_cast<std::size_t>(tint), kTintCount - 1);
  return paths_[t * 4 + bucket(alpha)];
}

void Layers::flush(vellumine::Canvas& canvas) const {
  const auto pass = [&](bool additive) {
    for (std::size_t t = 0; t < kTintCount; ++t) {
      const TintLook& look = kTints[t];
      if (look.additive != additive) continue;
      for (std::size_t k = 0; k < 4; ++k) {
        // Items in a bucket share its midpoint alpha, so bucket 2 of Gold paints at 0.625 x 0.95 =
        // 0.594 whatever the exact fades were.
        const float alpha = (static_cast<float>(k) + 0.5f) / 4 * look.alpha;
        color::fill(canvas, paths_[t * 4 + k],
                    vellumine::Paint::color(color::rgba(look.rgb, alpha)));
      }
    }
  };
  pass(false);
  color::additive(canvas, [&] { pass(true); });
}

void render_light(vellumine::Canvas& canvas, const Spiral& spiral) {
  // Without the floor at 0, an age past the spiral's life would give pow a negative base and so
  // NaN.
  const float v = std::pow(std::fmax(std::sin(spiral.age / kSpiralLife * kPi), 0.0f), 0.6f);
  const float g = spiral.size * v;
  if (!(g > 1)) return;
  vellumine::Path path;
  std::array<Point, 24> arm{};
  std::vector<Point> outline;
  for (std::uint32_t a = 0; a < 3; ++a) {
    wispweave::motion::swirl(a, 3, spiral.age, 0.12f, 1.1f, 0.5f, arm);
    for (Point& q : arm) q = {spiral.pos.x + g * q.x, spiral.pos.y + g * q.y};
    wispweave::shape::stroke(
        arm, false, [v](float t) { return std::fmax(std::sin(kPi * t), 0.05f) * 2.6f * v; },
        outline);
    wispweave::draw::append_polygon(path, outline);
  }
  color::additive(canvas, [&] {
    color::fill(canvas, path, vellumine::Paint::color(color::rgba(kLight, 0.85f * v)));
  });
}

}  // namespace fx::effects

namespace fx {

// Input: the effect state. Output: fills on the canvas, in this order:
//   1. each glow disc additively;
//   2. the rings, gathered into tint and alpha layers;
//   3. the particles, likewise;
//   4. the spirals, then the trails with their halos through one batch.
void Fx::render_particles(vellumine::Canvas& canvas) const {
  using namespace effects;
  for (const Glow& glow : glows) {
    // A glow grows from 0.6 of its radius to the full radius while its alpha falls from 0.8 to 0;
    // at half-life they are 0.8 of the radius and 0.2.
    const float t = glow.age / glow.life;
    color::additive(canvas, [&] {
      color::glow_disc(canvas, glow.pos, glow.radius * (0.6f + 0.4f * t), look_of(glow.tint).rgb,
                       (1 - t) * (1 - t) * 0.8f);
    });
  }
  {
    Layers layers = Layers::make();
    for (const Ring& ring : rings) ring.append(layers.path(ring.tint, ring.alpha()));
    layers.flush(canvas);
  }
  {
    // A second set of layers keeps every particle above every ring, whatever their tints.
    Layers layers = Layers::make();
    for (const Particle& p : particles) p.append(layers.path(p.tint, p.alpha()));
    layers.flush(canvas);
  }
  if (trails.empty() && spirals.empty()) return;
  wispweave::draw::Batch batch = wispweave::draw::Batch::make();
  std::array<Point, 14> points{};
  for (std::size_t i = 0; i < trails.size(); ++i) {
    const Trail& trail = trails[i];
    const float e = trail.eased();
    const float f = e + 0.3f;
    for (int j = 0; j < 14; ++j) {
      // Points run from tail to head. At e = 0.5 the tail lies 0.35 x 0.8 = 0.28 behind, at 0.22;
      // early in the flight it is held at the start.
      points[static_cast<std::size_t>(j)] =
          trail.at(std::fmax(0.0f, e - 0.35f * f * static_cast<float>(13 - j) / 13));
    }
    batch.trail(points, 9);
    batch.halo({trail.head(), 18, time, static_cast<std::uint32_t>(i)}, 0.9f);
  }
  // Spirals go under the trails although the trails were gathered first, because the batch paints
  // only at its flush.
  for (const Spiral& spiral : spirals) render_light(canvas, spiral);
  batch.flush(canvas, color::rgba(kLight, 1));
}

}  // namespace fx
