// The hand-drawn pen: a seeded record of parameters that turns clean
// polylines into lines that look drawn by hand. Lines are resampled to a
// spacing that follows the pen's wavelength and pushed sideways by smooth
// value noise (along the line, or as a field over the plane); the noise can
// boil from frame to frame, stepped or blended, and repeated passes are offset
// by small hashed vectors. On top of that the pen outlines tapered strokes
// (`ribbon`), repeats them per pass and fills outlines with wobbled rings or
// stroked hatching. The plane geometry beneath (resampling, corner pieces,
// hatching) is in hand_stroke.hpp, the paper and grain textures in
// hand_sheet.hpp.
//
// Every hashed choice uses `noise::hash` of 64-bit words and the lattice
// value of a hash, its top 16 bits over 65536. Everything is a pure function
// of its inputs.
//
//   hand::Pen pen = hand::Pen::make();
//   pen.wobble = 2;
//   for (const hand::Pass& pass : pen.boiled(time, 8).strokes(lines, 3, 1))
//     draw::append_hand_pass(path, pass);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellumine/path.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/point.hpp"

namespace wispweave::hand {

// A line or an outline; a closed one also has the edge from its last point
// back to its first.
struct Polyline {
  std::vector<Point> points;
  bool closed = false;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};

// One pass of the pen over a set of shapes: implicitly closed polygons and
// the fill rule they are meant for (even-odd when true).
struct Pass {
  std::vector<std::vector<Point>> polygons;
  bool even_odd = false;
  friend bool operator==(const Pass&, const Pass&) = default;
};

// The top 16 bits of a hash as a value in [0, 1), and its signed form in
// [-1, 1).
[[nodiscard]] constexpr float lattice(std::uint64_t h) noexcept {
  return static_cast<float>(h >> 48) * 0x1p-16f;
}
[[nodiscard]] constexpr float signed_lattice(std::uint64_t h) noexcept {
  return 2 * lattice(h) - 1;
}

// hash(seed, pass).
[[nodiscard]] std::uint64_t pass_seed(std::uint64_t seed, std::uint8_t pass) noexcept;

struct Pen {
  // The time at which the noise is read; absent until `boiled` sets it. A
  // period is honoured only in planar mode.
  std::optional<noise::Tick> boil;
  std::uint64_t seed = 0;
  float wobble = 0;        // displacement amplitude, scene units
  float wavelength = 60;   // noise wavelength; also sets the resample spacing
  float overshoot = 0;     // how far strokes run past their ends
  float hatch_width = 6;   // stroke width of hatch lines and base of their spacing
  float hatch_angle = 30;  // degrees
  float pressure = 0;      // amount of width noise along a stroke
  float taper = 1;         // width factor at the stroke ends; 1 = no taper
  float hatch_gap = 1;     // hatch spacing in hatch widths
  bool planar = false;     // noise over the plane instead of along the line
  bool smooth_boil = false;
  std::uint8_t hatch = 0;   // fills: 0 rings, 1 separate lines, 2 zigzags, other alternating
  std::uint8_t passes = 1;  // passes of `strokes` and `fills`

  // The pen of the defaults above.
  [[nodiscard]] static Pen make() noexcept { return {}; }

  // The resample spacing min(max(wavelength / 8, 1.5), 6).
  [[nodiscard]] float step() const noexcept;
  // Moves every point by the pen's noise and then by `shift` (no
  // resampling). Line mode reads the noise by distance along the line from
  // the `seed` argument, and a closed line meets its start seamlessly; planar
  // mode reads a field over the plane from the pen's own seed.
  void wander(std::span<Point> points, bool closed, std::uint64_t seed, Point shift) const;
  // The line resampled at `step()` (honouring its closed flag) and wandered.
  [[nodiscard]] Polyline wobbled(const Polyline& line, std::uint64_t seed, Point shift) const;
  // (0, 0) for the first pass; later passes get the signed lattice values of
  // hash(seed, 0x51) and hash(seed, 0x52) times 0.9 wobble + 0.4 width.
  [[nodiscard]] Point pass_shift(std::uint64_t seed, bool later, float width) const noexcept;
  // A copy whose noise is read at animation frame time x rate (time <= 0 or
  // NaN gives frame 0): blended between frames with `smooth_boil`, stepped
  // otherwise (in line mode by reseeding per frame).
  [[nodiscard]] Pen boiled(double time, double rate) const noexcept;
  // A copy with the seed replaced by hash(seed, salt).
  [[nodiscard]] Pen salted(std::uint64_t salt) const noexcept;

  // The outline of one stroke along the line: overshoot at its ends, the
  // wandered centre line, a width tapering toward the ends and varying with
  // the pressure noise, a pointed cap at each end. None when the centre line
  // has fewer than 2 points or no side point is usable.
  [[nodiscard]] std::optional<std::vector<Point>> ribbon(const Polyline& line, std::uint64_t seed,
                                                         float width, Point shift) const;
  // Every line stroked once per pass (later passes 0.8 times as wide and
  // shifted); passes that give no outline are dropped.
  [[nodiscard]] std::vector<Pass> stroke_passes(std::span<const Polyline> lines, std::uint64_t seed,
                                                float width) const;
  // The lines cut at their sharp corners, then stroked in passes.
  [[nodiscard]] std::vector<Pass> strokes(std::span<const Polyline> lines, float width,
                                          std::uint64_t seed) const;
  // The outlines filled: with `hatch` 0 by wobbled rings per pass (with the
  // given fill rule), otherwise by hatch lines stroked at `hatch_width`.
  [[nodiscard]] std::vector<Pass> fills(std::span<const Polyline> outlines, bool even_odd,
                                        std::uint64_t seed) const;
};

}  // namespace wispweave::hand

namespace wispweave::draw {
// The line as a move, lines to each further point and a close when closed;
// nothing without points.
void append_hand_line(vellumine::Path& path, const hand::Polyline& line);
// Each polygon of the pass as a closed sub-path; empty polygons add nothing.
void append_hand_pass(vellumine::Path& path, const hand::Pass& pass);
}  // namespace wispweave::draw
