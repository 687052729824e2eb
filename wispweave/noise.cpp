#include "wispweave/noise.hpp"

#include <cmath>

#include "base/number.hpp"
#include "wispweave/internal/math.hpp"

namespace wispweave::noise {
namespace {

// The saturating i64 cell of x, as the 64-bit pattern the hash takes.
std::uint64_t cell(float x) noexcept {
  return static_cast<std::uint64_t>(base::saturating_cast<std::int64_t>(std::floor(x)));
}

// The top 16 bits of a hash as a real in [0, 1).
float lattice(std::uint64_t h) noexcept { return static_cast<float>(h >> 48) * 0x1p-16f; }

float smoothstep(float u) noexcept { return (u * u) * std::fma(-u, 2.0f, 3.0f); }

using internal::fused_lerp;

// The Euclidean remainder of k by a period, in [0, |period|); the magnitude
// is taken unsigned so that the most negative period works too.
std::uint64_t wrap(std::uint64_t k, std::int64_t period) noexcept {
  const std::uint64_t m =
      period < 0 ? 0 - static_cast<std::uint64_t>(period) : static_cast<std::uint64_t>(period);
  const auto signed_k = static_cast<std::int64_t>(k);
  if (signed_k >= 0) return k % m;
  const std::uint64_t r = (0 - k) % m;
  return r == 0 ? 0 : m - r;
}

}  // namespace

float noise1(std::uint64_t seed, float x) noexcept {
  const std::uint64_t c = cell(x);
  const float a = std::fma(lattice(hash({seed, c})), 2.0f, -1.0f);
  const float b = std::fma(lattice(hash({seed, c + 1})), 2.0f, -1.0f);
  return fused_lerp(a, b, smoothstep(x - std::floor(x)));
}

float noise2(std::uint64_t seed, Point p) noexcept {
  const std::uint64_t cx = cell(p.x), cy = cell(p.y);
  const auto value = [seed](std::uint64_t i, std::uint64_t j) {
    return lattice(hash({seed, i, j}));
  };
  const float sx = smoothstep(p.x - std::floor(p.x));
  const float sy = smoothstep(p.y - std::floor(p.y));
  const float a = fused_lerp(value(cx, cy), value(cx + 1, cy), sx);
  const float b = fused_lerp(value(cx, cy + 1), value(cx + 1, cy + 1), sx);
  return fused_lerp(a, b, sy);
}

float noise3(std::uint64_t seed, Point p, const Tick& tick) noexcept {
  std::uint64_t k0 = static_cast<std::uint64_t>(tick.index);
  std::uint64_t k1 = k0 + 1;
  if (tick.period && *tick.period != 0) {
    k0 = wrap(k0, *tick.period);
    k1 = wrap(k1, *tick.period);
  }
  const float l0 = std::fma(noise2(hash({seed, k0}), p), 2.0f, -1.0f);
  const float l1 = std::fma(noise2(hash({seed, k1}), p), 2.0f, -1.0f);
  return fused_lerp(l0, l1, smoothstep(tick.fraction));
}

}  // namespace wispweave::noise
