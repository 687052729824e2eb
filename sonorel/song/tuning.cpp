/*
 * Turns slot numbers into frequency ratios and fits slots and degrees onto scales. Both sides
 * split a position into a period and a place within it by rounding down, so positions below the
 * root work like those above. split_grid_and_scale lays a tuning's ratios over the steps made by
 * equal, and GridAndScale::pitch then maps degrees of that scale back to grid slots. The integer
 * paths compute in 64 bits and saturate on return.
 */
#include "sonorel/song/tuning.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number.hpp"

namespace sonorel::song {

namespace {

constexpr std::int64_t kMaxI32 = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), kMaxI32));
}

// Floor division and its non-negative remainder.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Division truncates toward zero, so -1 / 12 gives 0 with remainder -1; lowering q to -1 leaves
  // place 11.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

Tuning Tuning::from_ratios(float period, std::vector<float> ratios) {
  Tuning tuning;
  tuning.period = period;
  if (ratios.empty()) {
    tuning.steps = {1.0f};
    return tuning;
  }
  // Copied before the loop, which overwrites the front element: {2, 3} becomes {1, 1.5}.
  const float first = ratios.front() == 0.0f ? 1.0f : ratios.front();
  for (float& ratio : ratios) ratio /= first;
  tuning.steps = std::move(ratios);
  return tuning;
}

Tuning Tuning::equal(std::uint64_t n) {
  const std::uint64_t m = std::max<std::uint64_t>(n, 1);
  Tuning tuning;
  tuning.period = 2;
  tuning.steps.reserve(m);
  for (std::uint64_t i = 0; i < m; ++i) {
    tuning.steps.push_back(std::exp2(static_cast<float>(i) / static_cast<float>(m)));
  }
  return tuning;
}

std::size_t Tuning::slots_per_period() const { return std::max<std::size_t>(steps.size(), 1); }

float Tuning::ratio(float slot) const {
  const float n = static_cast<float>(slots_per_period());
  // Slot -0.5 of a 12-step tuning has p = -1 and r = 11.5, so it lies halfway between step 11 and
  // the next period's first step, scaled by period^-1.
  const float p = std::floor(slot / n);
  const float r = slot - p * n;
  const float k = std::floor(r);
  const float f = r - k;
  const auto index = base::saturating_cast<std::size_t>(k);
  // A tuning without steps has one slot of ratio 1, which makes the result period^slot.
  const float base_ratio = index < steps.size() ? steps[index] : 1.0f;
  float result = std::pow(period, p) * base_ratio;
  if (f == 0.0f) return result;
  float next = period;
  if (index < steps.size() && index + 1 < steps.size()) {
    next = steps[index + 1];
  } else if (!steps.empty()) {
    // Past the last step the neighbour is the first step one period up.
    next = period * steps[0];
  }
  result *= std::pow(next / base_ratio, f);
  return result;
}

std::optional<Dip> Tuning::first_dip() const {
  for (std::size_t i = 1; i < steps.size(); ++i) {
    // Equal neighbours count as a dip; a NaN step does not, since its comparisons are false.
    if (steps[i - 1] >= steps[i]) return Dip{i, steps[i], steps[i - 1]};
  }
  return std::nullopt;
}

std::optional<GridAndScale> Tuning::split_grid_and_scale(std::uint32_t n) const {
  const std::uint32_t m = std::max<std::uint32_t>(n, 1);
  // The negated test also turns away a NaN period.
  if (steps.size() >= m || !(std::fabs(period - 2.0f) <= 1e-4f)) return std::nullopt;
  GridAndScale out;
  out.grid = equal(m);
  out.grid.period = period;
  std::optional<std::uint32_t> previous;
  for (const float q : steps) {
    if (!(q > 0.0f)) return std::nullopt;
    const float k = std::round(std::log2(q) * static_cast<float>(m));
    if (!(k >= 0.0f && k < static_cast<float>(m))) return std::nullopt;
    const auto slot = static_cast<std::uint32_t>(k);
    // Steps that fall, or round to the same slot as 1 and 1.001 do on 12 slots, would break the
    // strictly rising scale.
    if (previous && slot <= *previous) return std::nullopt;
    out.grid.steps[slot] = q;
    out.scale.push_back(slot);
    previous = slot;
  }
  return out;
}

float pitch_to_frequency_in(const Tuning& tuning, float slot, float root) {
  return root * tuning.ratio(slot);
}

std::int32_t Scale::snap(std::int32_t slot, std::uint32_t grid_size) const {
  if (slots.empty()) return slot;
  const std::int64_t n = std::min<std::int64_t>(std::max<std::uint32_t>(grid_size, 1), kMaxI32);
  const std::int64_t q = floor_div(slot, n);
  const std::int64_t r = slot - q * n;
  std::int64_t best = 0;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (const std::uint64_t entry : slots) {
    const std::int64_t e = static_cast<std::int64_t>(std::min<std::uint64_t>(entry, kMaxI32));
    // The nearest match may lie in a neighbouring period: with only slot 0 selected on a grid of
    // 12, place 11 is nearer to 12 than to 0.
    for (const std::int64_t c : {e, e - n, e + n}) {
      const std::int64_t distance = r > c ? r - c : c - r;
      // Preferring the lower candidate on a tie makes the result independent of the order of the
      // entries.
      if (distance < best_distance || (distance == best_distance && c < best)) {
        best = c;
        best_distance = distance;
      }
    }
  }
  return saturate_i32(q * n + best);
}

bool Scale::contains(std::int32_t slot, std::uint32_t grid_size) const {
  if (slots.empty()) return true;
  const std::int64_t n = std::min<std::int64_t>(std::max<std::uint32_t>(grid_size, 1), kMaxI32);
  const std::int64_t place = slot - floor_div(slot, n) * n;
  // Entries are compared unwrapped, so one at or above the grid size matches no place.
  return std::find(slots.begin(), slots.end(), static_cast<std::uint64_t>(place)) != slots.end();
}

std::int32_t GridAndScale::pitch(std::int32_t degree) const {
  const std::int64_t m =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(scale.size()), 1, kMaxI32);
  // With five scale entries on a 12-slot grid, degree -1 gives q = -1 and r = 4, the last entry
  // one period down: 9 - 12 = -3.
  const std::int64_t q = floor_div(degree, m);
  const std::int64_t r = degree - q * m;
  const std::int64_t slot =
      static_cast<std::size_t>(r) < scale.size() ? std::min<std::int64_t>(scale[r], kMaxI32) : 0;
  const std::int64_t g =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(grid.steps.size()), 1, kMaxI32);
  return saturate_i32(slot + q * g);
}

}  // namespace sonorel::song
