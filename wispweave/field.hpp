// Ribbon fields: long thin ribbons that drift across a band of the canvas in
// lanes, wave, and morph between five layouts (straight, twisted round a
// centre, gathered into spiral arms, pulled toward a centre, stirred into
// loops and a flowing current). For one ribbon at one moment the module gives
// its centre line as samples (x, y, half width), at most 513 of them, ready
// to be outlined with a variable-width stroke; drawing them is the caller's.
//
//   const auto ribbon = field::Ribbon::make(seed, i, count, {200, 400}, {2, 5});
//   const auto turns = field::Turns::at(ribbon, moment, field::Clocks::linear(), 20.0, t);
//   moment.samples(ribbon, turns, samples);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "wispweave/point.hpp"

namespace wispweave::field {

// One sample: x, y and the half width there.
using Sample = std::array<float, 3>;

inline constexpr std::uint32_t kMaxSegments = 512;

// The layouts, one byte.
enum class Mode : std::uint8_t { Straight = 0, Twist = 1, Spiral = 2, Pull = 3, Flow = 4 };

// The fixed random character of one ribbon, from the seed and its index.
struct Ribbon {
  std::array<float, 4> phases;  // [0, 2 pi)
  float lane;                   // across the band, [0, 1)
  float offset;                 // start of the travel, [0, 1)
  float length;
  float width;       // full width scale
  float tilt;        // [-1, 1): share of the moment's fan
  float speed;       // 0.7 .. 1.3
  float loop_size;   // 0.75 .. 1.25
  float spin;        // signed, 0.7 .. 1.3 in size
  float lean;        // -0.6 .. 0.6
  float sway;        // signed, 0.6 .. 2.3 in size
  float sway_rate;   // 1 .. 2.6
  float coil_scale;  // 0.3 .. 1
  float arm_jitter;  // -0.22 .. 0.22
  std::uint32_t index;

  // Ribbon `index` of `count`: lanes spread evenly over [0, 1) with a jitter
  // inside each slot.
  [[nodiscard]] static Ribbon make(std::uint64_t seed, std::uint32_t index, std::uint32_t count,
                                   std::pair<float, float> length_range,
                                   std::pair<float, float> width_range) noexcept;
};

// The time functions of a field (time to progress, both f64), as `cycles`
// takes them. Plain function pointers: captureless lambdas convert.
struct Clocks {
  double (*travel)(double);
  double (*wave)(double);
  double (*flicker)(double);
  double (*swirl)(double);
  double (*drift)(double);

  // Every clock the identity.
  [[nodiscard]] static Clocks linear() noexcept;
};

struct Moment;

// The animated phases of one ribbon at one time, each in [0, 1) but `loop`
// in (-1, 1).
struct Turns {
  float travel, wave, flicker, swirl, loop, breathe, lean, sway, flow_x, flow_y, wobble;

  // With a period every phase returns to its start after it, so a field
  // loops seamlessly.
  [[nodiscard]] static Turns at(const Ribbon& ribbon, const Moment& moment, const Clocks& clocks,
                                std::optional<double> period, double time);
};

// What `Moment::place` knows of the sample it moves.
struct Context {
  const Ribbon& ribbon;
  const Turns& turns;
  Point d;  // the ribbon's direction
  Point n;  // its normal
  float t;  // fraction along the ribbon
  float q;  // closeness of its middle to the centre, 0..1
};

// The field's layout and morph state, shared by all ribbons at one time.
struct Moment {
  std::array<float, 4> bounds{};  // x0, y0, x1, y1: edge fading when `clip` is set
  Point origin;                   // centre of the band
  float half_length = 0;          // along the band's axis
  float spread = 0;               // lanes lie within +- spread
  Point centre;                   // of twist, spiral, pull and closeness
  float fade = 0;                 // edge fade length (and run-out without clip)
  float angle = 0;                // the band's axis, radians
  float fan = 0;                  // largest extra angle (times a ribbon's tilt)
  float wave = 0;                 // travelling wave amplitude
  float wavelength = 1;
  float flicker = 0;  // width flicker depth
  float morph = 0;    // from `from` (0) to `to` (1)
  float stagger = 0;  // morph stagger by closeness and along a ribbon
  float twist = 0;    // radians at the centre
  float twist_radius = 1;
  float coil = 0;    // spiral angle per unit of log radius
  float gather = 0;  // spiral gathering progress
  float spiral_radius = 1;
  float pull = 0;  // negative pushes
  float pull_radius = 1;
  float flow = 0;  // flow amplitude; <= 0 switches it off
  float flow_scale = 1;
  float spacing = 1;  // target distance between samples
  float reach = 1;    // distance at which closeness reaches 1
  Mode from = Mode::Straight;
  Mode to = Mode::Straight;
  std::uint8_t arms = 1;  // 0 counts as 1
  bool clip = false;      // fade at `bounds` instead of the band's ends

  // Clears `out` (keeping its storage) and fills it with the ribbon's
  // samples; allocates nothing once `out` has room for 513.
  void samples(const Ribbon& ribbon, const Turns& turns, std::vector<Sample>& out) const;
  // The point moved by one layout.
  [[nodiscard]] Point place(Mode mode, Point p, const Context& context) const noexcept;
};

// clamp(ceil(length / spacing), 6, 512) + 1 (NaN counts as 6).
[[nodiscard]] std::uint32_t sample_count(float length, float spacing) noexcept;
// The largest distance from the point to the corners of (0, 0)..size, at
// least 1.
[[nodiscard]] float reach(Point size, Point point) noexcept;
// Whether some sample wider than 0.01 overlaps the canvas of `size` and
// every coordinate is finite; false for no samples.
[[nodiscard]] bool visible(std::span<const Sample> samples, Point size) noexcept;

}  // namespace wispweave::field
