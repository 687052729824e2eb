/*
 * Turns a polyline into a swelling, shimmering band with a bright pulse looping along it, as 2D
 * path outlines or as 3D pieces facing a given direction. Both front ends take the same route: cut
 * the points down to at most 64, derive phase and offset from the seed, compute a half width per
 * point, then place nine pulse stations on the reduced points. Sharing those helpers keeps the
 * flat and the 3D ribbon in step for the same seed and time. Streaks take their half widths from
 * the samples instead.
 */
#include "wispweave/ribbon.hpp"

#include <algorithm>
#include <cmath>

#include "base/number.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/space.hpp"

namespace wispweave::ribbon {

namespace {
using internal::kPi;

// The chord turned by a quarter: prev (0, 0) and next (2, 0) give (0, 1). Equal points give (0,
// 0), so both band sides fall onto the point itself.
Point normal_of(Point prev, Point next) noexcept {
  const Point d{next.x - prev.x, next.y - prev.y};
  const float len = std::hypot(d.x, d.y);
  if (!(len > 0)) return {0, 0};
  return {-d.y / len, d.x / len};
}
}  // namespace

// With centre 0.5, half 0.25 and 9 samples, index 4 gets 1.6, index 3 gets 0.8 and index 2, at c =
// 1, gets 0. A zero half gives an infinite or NaN c, which the negated test also turns into 0.
float Pulse::bell(std::uint64_t index, std::uint64_t count) const noexcept {
  const float denom = static_cast<float>(count > 1 ? count - 1 : 1);
  const float c = std::fabs((static_cast<float>(index) / denom - centre) / half);
  if (!(c < 1)) return 0;
  const float k = std::cos(c * kPi / 2);
  return 1.6f * k * k;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> Pulse::span(
    std::uint64_t count) const noexcept {
  if (count == 0) return std::nullopt;
  // The samples with weight are one run: index / (count - 1) - centre never
  // decreases with the index, and the window is an interval of it around 0.
  // So each end of the run is found by halving instead of scanning.
  const float denom = static_cast<float>(count > 1 ? count - 1 : 1);
  const auto weighed = [&](std::uint64_t i) { return bell(i, count) > 0; };
  // Zero weight alone would also hold to the right of the window; asking for the left side too
  // makes this true for a prefix, as first_not requires.
  const auto before = [&](std::uint64_t i) {
    return !weighed(i) && static_cast<float>(i) / denom - centre < 0;
  };
  // The first index for which `pred` is false, in [lo, count); `pred` holds
  // for a prefix of the range.
  const auto first_not = [count](std::uint64_t lo, auto&& pred) {
    std::uint64_t hi = count;
    while (lo < hi) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (pred(mid)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  const std::uint64_t f = first_not(0, before);
  // f can be a weightless sample right of the centre when the window falls between two samples,
  // for example 2 samples with centre 0.5 and half 0.25.
  if (f == count || !weighed(f)) return std::nullopt;
  const std::uint64_t a = first_not(f, weighed);
  // In the 9-sample example of bell, weights at 3 to 5 give f = 3 and a = 6, hence [2, 7) with a
  // zero-weight sample at both ends.
  const std::uint64_t start = f > 0 ? f - 1 : 0;
  const std::uint64_t end = std::min(count, a + 1);
  if (!(start + 1 < end)) return std::nullopt;
  return std::pair{start, end};
}

std::size_t resample(std::span<const Point> points, std::span<Point, kMaxPoints> out) noexcept {
  const std::size_t n = points.size();
  if (n <= kMaxPoints) {
    std::copy(points.begin(), points.end(), out.begin());
    return n;
  }
  // Both ends survive: i = 0 gives 0 and i = 63 gives n - 1. For 127 points the picked indices are
  // 0, 2, 4 and so on up to 126.
  for (std::size_t i = 0; i < kMaxPoints; ++i) out[i] = points[resample_index(i, n)];
  return kMaxPoints;
}

std::size_t ring(std::span<const Point> points, std::span<const float> half_widths,
                 std::span<Point> out) noexcept {
  const std::size_t n = std::min({half_widths.size(), points.size(), out.size() / 2});
  if (n < 2) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An end point has one neighbour and stands in for the other itself. out must not overlap
    // points, because point i - 1 is read after out[i - 1] has been written.
    const Point nrm = normal_of(points[i > 0 ? i - 1 : 0], points[std::min(i + 1, n - 1)]);
    const float w = half_widths[i];
    out[i] = {points[i].x + nrm.x * w, points[i].y + nrm.y * w};
    out[2 * n - 1 - i] = {points[i].x - nrm.x * w, points[i].y - nrm.y * w};
  }
  return 2 * n;
}

PulseSamples pulse_samples(float position, float width) noexcept {
  // Rounding can leave the sine just below 0 near position 1, and pow of a negative base with
  // exponent 1.5 is NaN, hence the fmax.
  const float s = std::pow(std::fmax(std::sin(kPi * position), 0.0f), 1.5f);
  PulseSamples out{};
  for (std::size_t k = 0; k < kPulseSamples; ++k) {
    // Position 0.5 covers 0.41 to 0.59. Near an end the clamp can make several stations coincide.
    out.at[k] = base::clamp(position - 0.09f + 0.0225f * static_cast<float>(k), 0.0f, 1.0f);
    out.half_widths[k] = 1.2f * width * s * kPulseProfile[k];
  }
  return out;
}

Point point_along(std::span<const Point> points, float t) noexcept {
  const std::size_t n = points.size();
  if (n == 0) return {0, 0};
  if (n == 1) return points[0];
  const float x = static_cast<float>(n - 1) * base::clamp(t, 0.0f, 1.0f);
  // At t = 1 the floor is n - 1; the cap moves it to n - 2 with f = 1, so points[i + 1] stays in
  // range.
  const std::size_t i = std::min(base::saturating_cast<std::size_t>(std::floor(x)), n - 2);
  const float f = x - static_cast<float>(i);
  const Point a = points[i], b = points[i + 1];
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

std::size_t pulse_ring(std::span<const Point> points, float position, float width,
                       std::span<Point, 2 * kPulseSamples> out) noexcept {
  const PulseSamples samples = pulse_samples(position, width);
  std::array<Point, kPulseSamples> p;
  // The nine points are placed first because a normal needs the following one. The 8 and 17 below
  // are tied to kPulseSamples being 9.
  for (std::size_t k = 0; k < kPulseSamples; ++k) p[k] = point_along(points, samples.at[k]);
  for (std::size_t k = 0; k < kPulseSamples; ++k) {
    const Point nrm = normal_of(p[k > 0 ? k - 1 : 0], p[std::min<std::size_t>(k + 1, 8)]);
    const float w = samples.half_widths[k];
    out[k] = {p[k].x + nrm.x * w, p[k].y + nrm.y * w};
    out[17 - k] = {p[k].x - nrm.x * w, p[k].y - nrm.y * w};
  }
  return 2 * kPulseSamples;
}

bool pulse_chosen(std::uint64_t seed, std::uint32_t index, float chance) noexcept {
  const std::uint64_t h = noise::hash({seed, 0x5055, index});
  // The fraction runs from 0 to 65535 / 65536, so chance 1 picks every item and chance 0 none.
  return chance > static_cast<float>(h >> 48) / 65536.0f;
}

Seeded seeded(std::uint32_t seed) noexcept {
  noise::Stream s = noise::Stream::keyed(seed, 0, 0xf0dee565);
  const float phase = s.unit() * internal::kTau;
  const float offset = s.unit();
  return {phase, offset};
}

// n = 1 would divide by 0, which is why both ribbon front ends return early below two points. The
// shimmer scales the width by 0.65 to 1.35, and its crests move toward the end as time grows.
float half_width(std::size_t i, std::size_t n, float width, float time, float phase) noexcept {
  const float t = static_cast<float>(i) / static_cast<float>(n - 1);
  return 0.5f * width * shape::swell(t) *
         (1 + 0.35f * std::sin(8.796459f * t - 1.9f * time + phase));
}

float pulse_position(float time, float offset) noexcept {
  // Time 2 and offset 0.5 give 1.9, hence position 0.9. A negative sum gives a position in (-1,
  // 0], where pulse_samples returns zero half widths.
  const float x = 0.7f * time + offset;
  return x - std::trunc(x);
}

}  // namespace wispweave::ribbon

namespace wispweave::draw {

void append_ribbon(Path& body, Path& pulse, std::span<const Point> points, float width, float time,
                   std::uint32_t seed) {
  if (points.size() < 2) return;
  std::array<Point, ribbon::kMaxPoints> reduced;
  const std::size_t n = ribbon::resample(points, reduced);
  const ribbon::Seeded s = ribbon::seeded(seed);
  std::array<float, ribbon::kMaxPoints> widths;
  for (std::size_t i = 0; i < n; ++i) widths[i] = ribbon::half_width(i, n, width, time, s.phase);
  std::array<Point, 2 * ribbon::kMaxPoints> outline;
  const std::span<const Point> used(reduced.data(), n);
  const std::size_t m = ribbon::ring(used, std::span<const float>(widths.data(), n), outline);
  append_smooth(body, std::span<const Point>(outline.data(), m));
  std::array<Point, 2 * ribbon::kPulseSamples> ring;
  ribbon::pulse_ring(used, ribbon::pulse_position(time, s.offset), width, ring);
  append_smooth(pulse, ring);
}

void append_samples(Path& path, std::span<const std::array<float, 3>> samples) {
  const std::size_t n = samples.size();
  if (n == 0) return;
  const auto normal = [&](std::size_t i) -> Point {
    const auto& a = samples[i > 0 ? i - 1 : 0];
    const auto& b = samples[std::min(i + 1, n - 1)];
    const double dx = double{b[0]} - double{a[0]}, dy = double{b[1]} - double{a[1]};
    const double len = std::sqrt(dx * dx + dy * dy);
    const auto ux = static_cast<float>(dx / len), uy = static_cast<float>(dy / len);
    // Unlike normal_of, this falls back to a fixed (0, 1), so a lone sample or coincident
    // neighbours keep their width.
    if (!(len > 0) || !std::isfinite(ux) || !std::isfinite(uy)) return {0, 1};
    return {-uy, ux};
  };
  bool first = true;
  ribbon::outline(
      n,
      [&](std::size_t i, float side) {
        const Point nrm = normal(i);
        const float h = side * samples[i][2];
        return Point{samples[i][0] + h * nrm.x, samples[i][1] + h * nrm.y};
      },
      [&](Point p) {
        if (first) {
          path.move_to(p.x, p.y);
          first = false;
        } else {
          path.line_to(p.x, p.y);
        }
      });
  path.close();
}

void Batch::ribbon(std::span<const Point> points, float width, float time, std::uint32_t seed) {
  append_ribbon(layer(Layer::Body), layer(Layer::Pulse), points, width, time, seed);
}

void Batch::streak(std::span<const std::array<float, 3>> samples) {
  append_samples(layer(Layer::Body), samples);
}

}  // namespace wispweave::draw

namespace wispweave::space {

namespace {
// The piece of a 3D segment a -> b of mean half width f facing `facing`.
void band_piece(std::vector<Piece>& pieces, Vec3 a, Vec3 b, double f, Vec3 facing,
                const Look& look) {
  // 2^-150 is half the smallest positive float, so a positive value up to it would round to a half
  // width of 0 in the cast below.
  if (!(f > 0x1p-150)) return;
  const Vec3 d = internal::sub(b, a);
  const auto c = across(d, facing);
  if (!c) return;
  const auto h = static_cast<float>(f);
  pieces.push_back({internal::scale(internal::add(a, b), 0.5f), internal::scale(d, 0.5f),
                    internal::scale(*c, h),
                    internal::scale(internal::unit_or_zero(internal::cross(*c, d)), h), look});
}
}  // namespace

void ribbon(std::vector<Piece>& pieces, std::span<const Vec3> points, float width, Vec3 facing,
            float time, std::uint32_t seed) {
  if (points.size() < 2) return;
  std::array<Vec3, ribbon::kMaxPoints> p;
  std::size_t n = points.size();
  if (n <= ribbon::kMaxPoints) {
    std::copy(points.begin(), points.end(), p.begin());
  } else {
    for (std::size_t i = 0; i < ribbon::kMaxPoints; ++i)
      p[i] = points[ribbon::resample_index(i, n)];
    n = ribbon::kMaxPoints;
  }
  const ribbon::Seeded s = ribbon::seeded(seed);
  std::array<float, ribbon::kMaxPoints> w;
  for (std::size_t i = 0; i < n; ++i) w[i] = ribbon::half_width(i, n, width, time, s.phase);
  const Look body{1.0f, 0, Kind::Body};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The mean is taken in double so that the sum cannot overflow and band_piece can test it
    // before rounding.
    band_piece(pieces, p[i], p[i + 1], (double{w[i]} + double{w[i + 1]}) / 2, facing, body);
  }
  const ribbon::PulseSamples samples =
      ribbon::pulse_samples(ribbon::pulse_position(time, s.offset), width);
  std::array<Vec3, ribbon::kPulseSamples> q;
  for (std::size_t k = 0; k < ribbon::kPulseSamples; ++k) {
    // Same interpolation as point_along, on 3D points. The early return above guarantees n >= 2,
    // so n - 2 cannot wrap around.
    const float x = static_cast<float>(n - 1) * base::clamp(samples.at[k], 0.0f, 1.0f);
    const std::size_t i = std::min(base::saturating_cast<std::size_t>(std::floor(x)), n - 2);
    const float f = x - static_cast<float>(i);
    q[k] = internal::add(p[i], internal::scale(internal::sub(p[i + 1], p[i]), f));
  }
  const Look pulse{0.95f, 0.5f, Kind::Pulse};
  for (std::size_t k = 0; k + 1 < ribbon::kPulseSamples; ++k) {
    band_piece(pieces, q[k], q[k + 1],
               (double{samples.half_widths[k]} + double{samples.half_widths[k + 1]}) / 2, facing,
               pulse);
  }
}

}  // namespace wispweave::space
