/*
 * Builds a sway field from its settings and evaluates it. Field::make splits the travel position
 * into a base tick and a detail tick, then offset samples noise at those ticks and scales it by
 * the amplitude. The sampling step and piece count follow from the same noise scale.
 */
#include "wispweave/sway.hpp"

namespace wispweave::sway {
namespace {
// The tick of a time position: its cell and the position inside it.
noise::Tick tick_at(double x, std::optional<std::int64_t> period) noexcept {
  // Floor rather than truncation keeps the inner position from going negative: -0.25 is cell -1 at
  // 0.75.
  const double cell = std::floor(x);
  return {period, base::saturating_cast<std::int64_t>(cell), static_cast<float>(x - cell)};
}
}  // namespace

std::optional<Field> Field::make(double amplitude, double scale, double detail, std::uint64_t seed,
                                 const Travel& travel) {
  const float amp = static_cast<float>(amplitude);
  if (!(amp > 0) && !std::isnan(amp)) return std::nullopt;
  Field field;
  const double x = travel.position;
  field.base_tick = tick_at(x, travel.cells);
  std::optional<std::int64_t> doubled;
  if (travel.cells) {
    doubled = static_cast<std::int64_t>(static_cast<std::uint64_t>(*travel.cells) * 2);
  }
  // Position and period are both doubled, so the two octaves complete their loop together.
  field.detail_tick = tick_at(2 * x, doubled);
  field.seed = seed;
  field.amplitude = amp;
  field.scale = std::fmax(static_cast<float>(scale), 1.0f);
  field.detail = base::clamp(static_cast<float>(detail), 0.0f, 1.0f);
  return field;
}

Point Field::offset(Point p) const noexcept {
  const Point q{p.x / scale, p.y / scale};
  const Point q2{q.x + q.x, q.y + q.y};
  // Each axis has its own hashed key, so x and y do not move in step.
  const auto component = [&](std::uint64_t k) {
    float o = noise::noise3(k, q, base_tick);
    if (detail > 0)
      o = std::fma(0.5f * detail, noise::noise3(noise::hash({k, 2}), q2, detail_tick), o);
    return o * amplitude;
  };
  return {component(noise::hash({seed, 0})), component(noise::hash({seed, 1}))};
}

// Scale 50 with detail gives 25 / 12, about 2.08; a length of 10 is then cut into 5 pieces.
float Field::step() const noexcept {
  const float s = detail > 0 ? 0.5f * scale : scale;
  return std::fmin(std::fmax(s / 12, 1.5f), 8.0f);
}

std::uint16_t Field::pieces(float length) const noexcept {
  return base::saturating_cast<std::uint16_t>(
      base::clamp(std::ceil(length / step()), 1.0f, 512.0f));
}

}  // namespace wispweave::sway
