// The plane geometry under the hand-drawn pen: arc lengths, resampling to a
// spacing, guarded unit directions, cutting a polyline into pieces at its
// sharp corners, the pen's outline rings, and hatching outlines with
// jittered, slightly tilted parallel lines (separate or joined into zigzags).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "wispweave/hand.hpp"
#include "wispweave/point.hpp"

namespace wispweave::hand::stroke {

// Most points one segment gets from `resample`.
inline constexpr std::uint32_t kMaxSegmentPoints = 16384;
// Most scanlines of one `hatch` call.
inline constexpr std::uint32_t kMaxScanlines = 65536;
// Most work of one `hatch` call, in hatches of a 1280 x 720 screen with
// the same pen.
inline constexpr double kHatchScreens = 4;
// One crossing of a scanline with an outline edge: +1 for an edge going
// toward larger y, -1 for one going toward smaller y.
struct Crossing {
  float x = 0;
  std::int32_t winding = 0;
};

// The length from a to b: the f32 root of the summed squares, or the f64
// length when that sum is not finite.
[[nodiscard]] float distance(Point a, Point b) noexcept;
// The running lengths: 0, then each entry the previous plus the next
// segment's distance.
[[nodiscard]] std::vector<float> arc_lengths(std::span<const Point> points);
// The first point, then every segment (and the closing one when closed) cut
// into ceil(length / spacing) steps, at least 1 and at most 16384, ending on
// its end point; segments whose length / spacing is NaN are skipped. A
// closed line drops its final return to the start.
[[nodiscard]] std::vector<Point> resample(std::span<const Point> points, bool closed,
                                          float spacing);
// The unit vector from `from` to `to` (length taken in f64); none when it is
// not finite or zero, so equal points give none.
[[nodiscard]] std::optional<Point> direction(Point from, Point to) noexcept;
// The line cut into open pieces at its corners (turns with a dot product of
// the unit directions below 0.6), neighbouring pieces sharing their corner;
// a line without corners is one copy of itself.
[[nodiscard]] std::vector<Polyline> pieces(const Polyline& line);
// Rings for a solid fill: every outline resampled closed at the pen's step
// and wandered closed with seed hash(seed, i) for outline i; empty outlines
// give no ring but use up their index.
[[nodiscard]] std::vector<std::vector<Point>> outline_rings(const Pen& pen,
                                                            std::span<const Polyline> outlines,
                                                            std::uint64_t seed, Point shift);
// Sorts one scanline's crossings by x (stable, in the f32 total order) and
// returns its inside spans longer than 0.5, by even-odd or non-zero winding.
[[nodiscard]] std::vector<std::pair<float, float>> spans(std::span<Crossing> crossings,
                                                         bool even_odd);
// Hatch lines over the outlines (all treated as closed) at the pen's hatch
// angle, spacing and overshoot: kind 1 separate lines in one direction,
// kind 2 zigzags joined per span slot, any other kind separate lines in
// alternating directions. Outlines whose lines would come to more points
// (resampled at the pen's step) than `hatch_budget` are hatched at a spacing
// widened in proportion, so the cost stays bounded; outlines of infinite
// extent get no lines.
// The estimated points of hatch lines over a width x height extent (in the
// hatch direction) at spacing `gap`, once resampled at the pen's step: rows
// times a row's points (at most kMaxSegmentPoints, plus its ends), and for
// zigzags (kind 2) the three joins to the next row, about 1.5 gaps long.
[[nodiscard]] double hatch_points(double width, double height, double gap, std::uint8_t kind,
                                  const Pen& pen) noexcept;
// kHatchScreens times the points of a 1280 x 720 hatch with the pen.
[[nodiscard]] double hatch_budget(std::uint8_t kind, const Pen& pen) noexcept;
[[nodiscard]] std::vector<Polyline> hatch(std::span<const Polyline> outlines, bool even_odd,
                                          std::uint8_t kind, const Pen& pen, std::uint64_t seed);

}  // namespace wispweave::hand::stroke
