// The mana field: three layers of thin luminous streaks (7, 12 and 7) that
// travel across the square [-1, 1] x [-1, 1] (x along their travel, y across
// it), wave gently, can be stirred into loops near the centre and gathered
// into a logarithmic spiral. Every streak is rebuilt per call from the seed,
// its layer, its index and the time, in fixed arrays; only the output paths
// or piece list grow. Front ends: `draw::append_mana_layer` (one layer, two
// paths, the square placed by a spot) and `space::mana_field` (all layers as
// pieces on a plane).
#pragma once

#include <array>
#include <cstdint>

#include "wispweave/point.hpp"

namespace wispweave::mana {

inline constexpr std::size_t kPoints = 22;

// How strongly the streaks are stirred, and how far they are gathered into
// the spiral (0 none, 1 fully for the inner streaks).
struct Mana {
  float stir = 0;
  float spiral = 0;

  // {stir 0, spiral clamp(x, 0, 1)}. (A field and a function cannot share
  // the name `spiral`.)
  [[nodiscard]] static Mana spiralled(float x) noexcept;
};

// A range a streak draws a value from: start + (end - start) u.
struct Range {
  float start = 0;
  float end = 0;
  [[nodiscard]] float at(float u) const noexcept { return start + (end - start) * u; }
};

// One layer of the field.
struct Layer {
  std::uint32_t streaks;
  float spiral_phase;
  float alpha;           // 3D only
  float weight;          // share of the spiral pull
  std::uint32_t pulses;  // the first `pulses` streaks carry a pulse
  float whiten;          // 3D only
  Range length, speed, wave, width, loop_radius, spiral_radius;
};

inline constexpr std::array<Layer, 3> LAYERS = {{
    {7,
     0.4f,
     0.22f,
     0.22f,
     0,
     0,
     {0.4f, 0.8f},
     {0.022f, 0.038f},
     {0.006f, 0.014f},
     {0.035f, 0.06f},
     {0.06f, 0.09f},
     {0.4f, 0.6f}},
    {12,
     1.3f,
     0.5f,
     1,
     3,
     0.1f,
     {0.25f, 0.6f},
     {0.035f, 0.06f},
     {0.003f, 0.01f},
     {0.01f, 0.02f},
     {0.06f, 0.09f},
     {0.17f, 0.45f}},
    {7,
     2.2f,
     0.85f,
     1,
     3,
     0.35f,
     {0.35f, 0.65f},
     {0.05f, 0.072f},
     {0.005f, 0.011f},
     {0.005f, 0.01f},
     {0.06f, 0.1f},
     {0.11f, 0.39f}},
}};

// One streak's fixed character.
struct Streak {
  float lane;  // resting across-position, [-0.7, 0.7)
  float phase;
  float length;
  float speed;
  float wave_phase;
  float twist_phase;
  float wavelength;
  float wave;
  float width;
  float loops;
  float loop_radius;
  float spin;
  float spiral_phase;
  float spiral_radius;
  float breath;
  float tilt;
  float sway;
  float sway_rate;
  float weight;

  // Streak `index` of a layer, from twenty draws of its keyed stream.
  [[nodiscard]] static Streak make(std::uint32_t seed, std::uint32_t layer, const Layer& row,
                                   std::uint32_t index) noexcept;
  // The 22 centre points at the time, in field coordinates.
  [[nodiscard]] std::array<Point, kPoints> centre(float time, Mana mana) const noexcept;
  // The half width at fraction t along the streak; 0 at both ends.
  [[nodiscard]] float half_width(float t, float time, Mana mana) const noexcept;
  // The spiral pull (3 - 2q) q^2 weight: inner lanes answer first.
  [[nodiscard]] float shaped_weight(float spiral) const noexcept;
  // The pulse position of streak `index` at the time.
  [[nodiscard]] float pulse_position(std::uint32_t index, float time) const noexcept;
};

}  // namespace wispweave::mana
