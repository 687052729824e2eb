/*
 * Turns emblem figures into points and hands them to the drawing front ends. A figure's unit lines
 * are built around the origin; the templates in the header trace them to the layer's progress,
 * then scale, rotate and place them. The flat front end appends their stroke outlines to a path,
 * while the one for space passes centre lines and half widths on to be laid on a plane.
 */
#include "wispweave/emblem.hpp"

#include <algorithm>

#include "wispweave/draw.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/space.hpp"

namespace wispweave::emblem {

namespace {
using internal::kPi;
using internal::kTau;

// `n` must not be zero; the petal and spoke cases rely on index < line_count() for that.
Point direction(std::uint32_t i, std::uint32_t n) noexcept {
  const float theta = static_cast<float>(i) * kTau / static_cast<float>(n) - kPi / 2;
  return {std::cos(theta), std::sin(theta)};
}
}  // namespace

// With three layers c is 2, so they run over progress 0 to 0.5, 0.25 to 0.75 and 0.5 to 1. The
// test for zero keeps the unsigned count - 1 from wrapping.
float layer_progress(float progress, std::uint64_t index, std::uint64_t count) noexcept {
  const float c = 1 + 0.5f * static_cast<float>(count > 0 ? count - 1 : 0);
  return base::clamp(progress * c - 0.5f * static_cast<float>(index), 0.0f, 1.0f);
}

std::uint32_t Figure::line_count() const noexcept {
  switch (kind) {
    case Kind::Circle:
    case Kind::Polygon:
    case Kind::Star:
      return 1;
    case Kind::Petals:
    case Kind::Spokes:
      return count;
  }
  return 0;
}

void Figure::unit_line(std::uint32_t index, std::vector<Point>& out) const {
  out.clear();
  switch (kind) {
    case Kind::Circle:
      for (std::uint32_t i = 0; i < 64; ++i) out.push_back(direction(i, 64));
      return;
    case Kind::Polygon: {
      const std::uint32_t n = std::max(count, 3u);
      for (std::uint32_t i = 0; i < n; ++i) out.push_back(direction(i, n));
      return;
    }
    case Kind::Star: {
      const std::uint32_t n = 2 * std::max(count, 2u);
      for (std::uint32_t i = 0; i < n; ++i) {
        const Point d = direction(i, n);
        const float r = i % 2 == 0 ? 1.0f : value;
        out.push_back({d.x * r, d.y * r});
      }
      return;
    }
    case Kind::Petals: {
      const Point d = direction(index, count);
      // Half the breadth, at right angles to the petal's axis; the sine scales it from 0 at the
      // centre and tip to full half way.
      const Point q{-d.y * value / 2, d.x * value / 2};
      for (int k = 0; k <= 10; ++k) {
        const float t = static_cast<float>(k) / 10;
        const float s = std::sin(kPi * t);
        out.push_back({d.x * t + q.x * s, d.y * t + q.y * s});
      }
      // The way back skips k = 10 and k = 0, the shared tip and centre, so the closed line has 11
      // + 9 = 20 points with no repeats.
      for (int k = 9; k >= 1; --k) {
        const float t = static_cast<float>(k) / 10;
        const float s = std::sin(kPi * t);
        out.push_back({d.x * t - q.x * s, d.y * t - q.y * s});
      }
      return;
    }
    case Kind::Spokes: {
      const Point d = direction(index, count);
      out.push_back({value * d.x, value * d.y});
      out.push_back(d);
      return;
    }
  }
}

}  // namespace wispweave::emblem

namespace wispweave::draw {

void append_emblem(Path& path, const Spot& spot, const emblem::Emblem& emblem, float progress) {
  emblem.outlines(spot.pos, spot.size, progress,
                  [&](std::span<const Point> outline) { append_polygon(path, outline); });
}

void Batch::emblem(const Spot& spot, const emblem::Emblem& emblem, float progress) {
  append_emblem(layer(Layer::Emblems), spot, emblem, progress);
}

}  // namespace wispweave::draw

namespace wispweave::space {

void emblem(std::vector<Piece>& pieces, const Plane& plane, const emblem::Emblem& emblem,
            float progress) {
  const Look look{0.9f, 0, Kind::Line};
  // Built at unit size around the origin, so position and scale have to come from `plane`.
  emblem.centre_lines({0, 0}, 1, progress,
                      [&](std::span<const Point> points, bool closed, float h) {
                        flat_line(
                            pieces, plane, points, closed, [h](float) { return h; }, look);
                      });
}

}  // namespace wispweave::space
