// Circular light figures: an arc (a full ring, a partial arc or a dashed
// ring, of a given width and taper), ripples that grow out of (or shrink
// into) a centre in an endless loop, and a one-shot shockwave. Arc points are
// figure units (radius 1 drawn with a spot of size 80 is 80 scene units
// across the radius); angles start straight up and grow clockwise on screen.
//
//   arc::Arc ring{1, 0.08f, 0, 2 * pi, 8, 0.5f, arc::Taper::Swell};
//   batch.ring(spot, ring, 0.9f);
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/number.hpp"
#include "wispweave/point.hpp"
#include "wispweave/shape.hpp"

namespace wispweave::arc {

// How the width varies along each dash.
enum class Taper : std::uint8_t {
  Even = 0,   // 1
  Swell = 1,  // zero at both ends, full in the middle
  Fade = 2,   // full at the start, zero at the end
};

// The width factor of a taper at the fraction t of a dash.
[[nodiscard]] float factor(Taper taper, float t) noexcept;

// The angles of an arc's dashes, in order.
struct DashSpans {
  std::uint32_t index = 0;  // next dash
  std::uint32_t count = 0;  // max(dashes, 1)
  float step = 0;           // sweep / count
  float start = 0;          // the arc's start
  float span = 0;           // clamp(fill, 0, 1) x step

  // The next dash's first and last angle (start + i step, plus span).
  std::optional<std::pair<float, float>> next() noexcept {
    if (index >= count) return std::nullopt;
    const float a0 = std::fma(static_cast<float>(index), step, start);
    ++index;
    return std::pair{a0, a0 + span};
  }
};

// One ring of a ripple or shockwave: factors on the arc's radius and width,
// and the ring's level.
struct Phase {
  float radius = 0;
  float width = 0;
  float alpha = 0;
};

// An arc of one or more dashes. No dashes are drawn when radius, width or
// fill is not > 0, when sweep is 0, or when its dashes together would need
// more than 4,608 segments (64 full turns; each dash takes at least 2), so no
// arc asks for unbounded points.
struct Arc {
  float radius = 0;          // radius of the centre line, figure units
  float width = 0;           // full width of the band, figure units
  float start = 0;           // angle where the first dash begins
  float sweep = 0;           // total angle of dashes and gaps; negative runs counter-clockwise
  std::uint32_t dashes = 0;  // number of dashes; 0 and 1 both mean one
  float fill = 0;            // drawn part of each dash's share, at most 1
  Taper taper = Taper::Even;

  static constexpr float kMaxSegments = 4608;  // 64 turns of 72, over all dashes

  // The segments all dashes take, as each dash's share of the sweep gives
  // them: count x max(2, ceil(|span| / 2 pi x 72)). The dashes' own angles may
  // round to one segment more far from the start.
  [[nodiscard]] static double segments_of(const DashSpans& spans) noexcept {
    const double per_dash =
        std::fmax(2.0, std::ceil(std::fabs(spans.span) / (2 * std::numbers::pi_v<float>)*72));
    return per_dash * spans.count;
  }

  [[nodiscard]] DashSpans dash_spans() const noexcept {
    const std::uint32_t count = dashes > 1 ? dashes : 1;
    const float step = sweep / static_cast<float>(count);
    return {0, count, step, start, base::clamp(fill, 0.0f, 1.0f) * step};
  }

  // One ring without dashes: drawn as a closed band.
  [[nodiscard]] bool is_closed_ring() const noexcept {
    return dashes < 2 && taper == Taper::Even && fill >= 1 &&
           std::fabs(sweep) >= 2 * std::numbers::pi_v<float>;
  }

  // Hands each dash's centre points (figure units) and its closed flag to
  // sink(std::span<const Point>, bool), in order.
  template <class Sink>
  void centre_lines(Sink&& sink) const {
    if (!(radius > 0) || !(width > 0) || !(fill > 0) || sweep == 0) return;
    DashSpans spans = dash_spans();
    if (!(segments_of(spans) <= kMaxSegments)) return;
    const bool closed = is_closed_ring();
    std::vector<Point> centre;
    while (const auto dash = spans.next()) {
      const auto [a0, a1] = *dash;
      const float sweep_of = a1 - a0;
      const float turns = std::fabs(sweep_of) / (2 * std::numbers::pi_v<float>)*72;
      const auto k = base::saturating_cast<std::uint32_t>(std::fmax(2.0f, std::ceil(turns)));
      centre.clear();
      const std::uint32_t last = closed ? k - 1 : k;
      for (std::uint32_t j = 0; j <= last; ++j) {
        const float b = std::fma(sweep_of, static_cast<float>(j) / static_cast<float>(k), a0);
        const float q = b - std::numbers::pi_v<float> / 2;
        centre.push_back({radius * std::cos(q), radius * std::sin(q)});
      }
      sink(std::span<const Point>(centre), closed);
    }
  }

  // Hands each dash's outline polygon (figure units) to
  // sink(std::span<const Point>), in order.
  template <class Sink>
  void outlines(Sink&& sink) const {
    std::vector<Point> outline;
    const float half = width * 0.5f;
    const Taper t = taper;
    centre_lines([&](std::span<const Point> centre, bool closed) {
      shape::stroke(
          centre, closed, [&](float u) { return half * factor(t, u); }, outline);
      sink(std::span<const Point>(outline));
    });
  }
};

// Ring `index` of `count` evenly staggered rings, each growing from the
// centre to the full radius (or shrinking, inward) once per period.
[[nodiscard]] Phase ripple(std::uint32_t index, std::uint32_t count, float time, float period,
                           bool inward) noexcept;
// The shockwave at age / life: racing out, thinning to 0.3 and fading; none
// unless 0 <= age / life < 1.
[[nodiscard]] std::optional<Phase> shockwave(float age, float life) noexcept;

}  // namespace wispweave::arc
