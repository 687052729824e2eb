/*
 * Turns arcs into drawable shapes in two ways: as outline polygons in a batch's Light layers, and
 * as pieces on a plane. Both take their animation from the same two functions, which turn time
 * into a Phase of radius, width and alpha. The radius and width factors go into a scaled copy of
 * the arc, and alpha becomes the brightness level. The arc itself then yields its dashes through
 * outlines or centre_lines, which also drop arcs with nothing to draw.
 */
#include "wispweave/arc.hpp"

#include <ranges>

#include "wispweave/draw.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/space.hpp"

namespace wispweave::arc {

float factor(Taper taper, float t) noexcept {
  switch (taper) {
    case Taper::Even:
      return 1;
    case Taper::Swell:
      return shape::swell(t);
    case Taper::Fade:
      // The clamp keeps the root's argument from going negative when t runs past 1. At t = 0.75
      // the width factor is sqrt(0.25) = 0.5.
      return std::sqrt(base::clamp(1 - t, 0.0f, 1.0f));
  }
  return 1;
}

Phase ripple(std::uint32_t index, std::uint32_t count, float time, float period,
             bool inward) noexcept {
  // Ring 1 of 4 at time 0.5 with period 2 gives 0.25 + 0.25 = 0.5, half way out.
  const float x =
      static_cast<float>(index) / static_cast<float>(count > 0 ? count : 1) + time / period;
  const float p = internal::frac(x);
  // fmax returns its other argument for NaN, so a zero period gives alpha 0 even though the radius
  // is NaN.
  return {inward ? 1 - p : p, 1, std::fmax(std::sin(internal::kPi * p), 0.0f)};
}

std::optional<Phase> shockwave(float age, float life) noexcept {
  const float t = age / life;
  // Written as a negated range so that NaN, as from 0 / 0, also ends here.
  if (!(t >= 0 && t < 1)) return std::nullopt;
  const float rest = 1 - t;
  // The radius is 1 - rest^3, fast at first and then slowing. At t = 0.5 this gives radius 0.875,
  // width 0.65 and alpha 0.25.
  return Phase{std::fma(rest, -(rest * rest), 1.0f), std::fma(-0.7f, t, 1.0f), rest * rest};
}

namespace {
Arc scaled(const Arc& arc, float radius, float width) {
  Arc copy = arc;
  copy.radius = arc.radius * radius;
  copy.width = arc.width * width;
  return copy;
}
}  // namespace

}  // namespace wispweave::arc

namespace wispweave::draw {

void append_arc(Path& path, const Spot& spot, const arc::Arc& arc) {
  arc.outlines([&](std::span<const Point> outline) {
    // The points are placed lazily while the path reads them, which must happen inside the
    // callback because the outline buffer is reused for the next dash.
    append_polygon(path, outline | std::views::transform([&](Point p) { return place(spot, p); }));
  });
}

void Batch::ring(const Spot& spot, const arc::Arc& arc, float level) {
  if (level > 0) append_arc(layer(Layer::Light, bucket(level)), spot, arc);
}

void Batch::ripples(const Spot& spot, const arc::Arc& arc, std::uint32_t count, float period,
                    bool inward) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const arc::Phase phase = arc::ripple(i, count, spot.time, period, inward);
    if (!(phase.alpha > 0)) continue;
    append_arc(layer(Layer::Light, bucket(phase.alpha)), spot, arc::scaled(arc, phase.radius, 1));
  }
}

void Batch::shockwave(const Spot& spot, const arc::Arc& arc, float age, float life) {
  const auto phase = arc::shockwave(age, life);
  if (!phase || !(phase->alpha > 0)) return;
  append_arc(layer(Layer::Light, bucket(phase->alpha)), spot,
             arc::scaled(arc, phase->radius, phase->width));
}

}  // namespace wispweave::draw

namespace wispweave::space {

void ring(std::vector<Piece>& pieces, const Plane& plane, const arc::Arc& arc, float level) {
  const float half = arc.width * 0.5f;
  const Look look = light(level);
  arc.centre_lines([&](std::span<const Point> centre, bool closed) {
    flat_line(
        pieces, plane, centre, closed, [&](float t) { return half * arc::factor(arc.taper, t); },
        look);
  });
}

void ripples(std::vector<Piece>& pieces, const Plane& plane, const arc::Arc& arc,
             std::uint32_t count, float period, bool inward) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const arc::Phase phase = arc::ripple(i, count, plane.time, period, inward);
    ring(pieces, plane, arc::scaled(arc, phase.radius, 1), phase.alpha);
  }
}

void shockwave(std::vector<Piece>& pieces, const Plane& plane, const arc::Arc& arc, float age,
               float life) {
  if (const auto phase = arc::shockwave(age, life)) {
    ring(pieces, plane, arc::scaled(arc, phase->radius, phase->width), phase->alpha);
  }
}

}  // namespace wispweave::space
