// Deterministic randomness of the effects library: a hash of 64-bit words,
// value noise in one, two and three dimensions (the third a looping time
// axis), and a keyed stream of 32-bit hash values. Every flicker, wobble and
// scatter of a figure comes from these, keyed by its seed; the same inputs
// give the same bits on every run.
//
//   float wobble = noise::noise1(seed, 2.5f * time);          // [-1, 1)
//   noise::Stream s = noise::Stream::keyed(seed, index, 0xC9270542);
//   float u = s.unit();                                       // [0, 1)
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "wispweave/point.hpp"

namespace wispweave::noise {

// The golden-ratio increment of SplitMix64.
inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// The SplitMix64 output finaliser.
[[nodiscard]] constexpr std::uint64_t mix(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// state = G; per value: state = mix((state + G) ^ value). Empty gives G.
[[nodiscard]] constexpr std::uint64_t hash(std::span<const std::uint64_t> values) noexcept {
  std::uint64_t state = kGolden;
  for (const std::uint64_t value : values) state = mix((state + kGolden) ^ value);
  return state;
}
[[nodiscard]] constexpr std::uint64_t hash(std::initializer_list<std::uint64_t> values) noexcept {
  return hash(std::span<const std::uint64_t>(values.begin(), values.size()));
}

// The time argument of `noise3`: a cell on the time axis and the position in it.
struct Tick {
  std::optional<std::int64_t> period;  // loop length in cells; 0 counts as none
  std::int64_t index = 0;              // the current time cell
  float fraction = 0;                  // position inside the cell, [0, 1)
};

// Smooth 1D value noise in [-1, 1): equals the cell's lattice value at every
// integer x. NaN gives NaN.
[[nodiscard]] float noise1(std::uint64_t seed, float x) noexcept;
// Bilinear 2D value noise with smoothstep weights, in [0, 1).
[[nodiscard]] float noise2(std::uint64_t seed, Point p) noexcept;
// Two 2D layers of the time cells around the tick, blended; in [-1, 1).
// With a period the cells wrap into [0, |period|), so the noise loops.
[[nodiscard]] float noise3(std::uint64_t seed, Point p, const Tick& tick) noexcept;

// The published 32-bit integer hash "lowbias32".
[[nodiscard]] constexpr std::uint32_t lowbias32(std::uint32_t x) noexcept {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A keyed stream of 32-bit hash values: one per figure item (n) and figure
// kind (salt). Streams of different salts are unrelated.
class Stream {
 public:
  [[nodiscard]] static constexpr Stream keyed(std::uint32_t seed, std::uint32_t n,
                                              std::uint32_t salt) noexcept {
    return Stream(lowbias32(lowbias32(seed ^ 0x9E3779B9u) ^ (n * 0x85EBCA6Bu) ^ salt));
  }
  // Advances the state and returns it.
  constexpr std::uint32_t next() noexcept {
    state_ = lowbias32(state_ + 0x6D2B79F5u);
    return state_;
  }
  // The top 24 bits of `next`, in [0, 1); never 1.
  float unit() noexcept { return static_cast<float>(next() >> 8) * 0x1p-24f; }
  [[nodiscard]] constexpr std::uint32_t state() const noexcept { return state_; }

 private:
  constexpr explicit Stream(std::uint32_t state) noexcept : state_(state) {}
  std::uint32_t state_;
};

}  // namespace wispweave::noise
