/*
 * Fills and guards the per-layer cells through which the two threads exchange mix values. Each
 * per-layer accessor checks its index, so a bad one reads a neutral default or null and a write to
 * it is dropped. Construction fixes the layer count; afterwards only the cell contents change.
 */
#include "sonorel/track/mixer/shared.hpp"

#include "base/number.hpp"

namespace sonorel::track::mixer::shared {

// The volumes alone set the layer count, so an index is valid in every per-layer array or in none.
SharedMix::SharedMix(std::span<const float> volumes, std::span<const float> pans,
                     std::span<const float> cutoffs, float master_volume)
    : volumes_(volumes.size()),
      pans_(volumes.size()),
      cutoffs_(volumes.size()),
      ducks_(volumes.size()),
      meters_(volumes.size()),
      master_volume_(master_volume),
      master_gain_(master_volume) {
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    volumes_[i].store(volumes[i]);
    pans_[i].store(i < pans.size() ? pans[i] : 0.0f);
    cutoffs_[i].store(i < cutoffs.size() ? cutoffs[i] : 0.0f);
  }
}

std::shared_ptr<SharedMix> SharedMix::make(std::span<const float> volumes,
                                           std::span<const float> pans,
                                           std::span<const float> cutoffs,
                                           float master_volume) {
  return std::make_shared<SharedMix>(volumes, pans, cutoffs, master_volume);
}

float SharedMix::layer_volume(std::size_t i) const {
  return i < volumes_.size() ? volumes_[i].load() : 1.0f;
}

void SharedMix::set_layer_volume(std::size_t i, float volume) {
  if (i < volumes_.size()) volumes_[i].store(volume);
}

float SharedMix::layer_pan(std::size_t i) const {
  return i < pans_.size() ? pans_[i].load() : 0.0f;
}

void SharedMix::set_layer_pan(std::size_t i, float pan) {
  if (i < pans_.size()) pans_[i].store(base::clamp(pan, -1.0f, 1.0f));
}

float SharedMix::layer_cutoff(std::size_t i) const {
  return i < cutoffs_.size() ? cutoffs_[i].load() : 0.0f;
}

void SharedMix::set_layer_cutoff(std::size_t i, float hz) {
  // Written as a negated comparison so that a stored NaN also counts as no filter.
  if (i >= cutoffs_.size() || !(cutoffs_[i].load() > 0.0f)) return;
  // Storing 0 here would make the check above refuse every later request for this layer.
  cutoffs_[i].store(hz > 0.0f ? hz : kMinCutoff);
}

void SharedMix::duck_layer(std::size_t i, float level, float seconds) {
  if (i < ducks_.size()) ducks_[i].request(level, seconds);
}

const glide::Duck* SharedMix::duck(std::size_t i) const {
  // The pointer stays valid as long as this object, since the vector is never resized.
  return i < ducks_.size() ? &ducks_[i] : nullptr;
}

meter::Levels SharedMix::layer_levels(std::size_t i) const {
  return i < meters_.size() ? meters_[i].load() : meter::Levels{};
}

meter::Levels SharedMix::master_levels() const { return master_meter_.load(); }

meter::Meter* SharedMix::layer_meter(std::size_t i) {
  return i < meters_.size() ? &meters_[i] : nullptr;
}

std::chrono::duration<double> SharedMix::position() const {
  // Converting before dividing keeps fractions: 22,050 frames give 0.5, not 0.
  return std::chrono::duration<double>(static_cast<double>(position_frames()) / 44'100.0);
}

}  // namespace sonorel::track::mixer::shared
