#include "wispweave/motion.hpp"

#include <algorithm>
#include <numbers>

namespace wispweave::motion {
namespace {
constexpr float kTau = 2 * std::numbers::pi_v<float>;

// index / max(count, 1) in f32.
float share(std::uint32_t index, std::uint32_t count) noexcept {
  return static_cast<float>(index) / static_cast<float>(std::max(count, 1u));
}
}  // namespace

void swirl(std::uint32_t index, std::uint32_t count, float time, float inner, float turns,
           float speed, std::array<Point, 24>& out) noexcept {
  const float phase = kTau * std::fma(speed, time, share(index, count));
  for (std::size_t k = 0; k < out.size(); ++k) {
    const float u = static_cast<float>(k) / 23.0f;
    const float r = std::fma(1 - inner, u, inner);
    const float b = std::fma(kTau * turns, u, phase);
    out[k] = {r * std::sin(b), -r * std::cos(b)};
  }
}

}  // namespace wispweave::motion
