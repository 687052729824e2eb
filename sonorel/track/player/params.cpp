/*
 * Looks a param up by name across two maps and scales what it finds into a layer's volume, cutoff
 * or pan; no state is kept between calls.
 */
#include "sonorel/track/player/params.hpp"

#include <cmath>

#include "base/number.hpp"

namespace sonorel::track::player::song_player {

namespace {

float param_value(const std::string& name, const Params& live, const Params& song) {
  if (const auto found = live.find(name); found != live.end()) return found->second;
  if (const auto found = song.find(name); found != song.end()) return found->second;
  return 0.0f;
}

}  // namespace

Params effective_params(const Params& song, const Params& live) {
  Params out = song;
  for (const auto& [name, value] : live) out.insert_or_assign(name, value);
  return out;
}

float eval_volume_binding(const song::note::VolumeBinding& binding, const Params& live,
                          const Params& song) {
  // std::fmax returns its other argument when one is NaN, so a NaN param gives volume 0 instead of
  // spreading into the mix.
  return std::fmax(param_value(binding.param, live, song) * binding.scale, 0.0f);
}

float eval_cutoff_binding(const song::note::CutoffBinding& binding, const Params& live,
                          const Params& song) {
  const float v = base::clamp(param_value(binding.param, live, song), 0.0f, 1.0f);
  return std::fmax(binding.at0 + (binding.at1 - binding.at0) * v, 1.0f);
}

float eval_pan_binding(const song::note::PanBinding& binding, const Params& live,
                       const Params& song) {
  const float v = base::clamp(param_value(binding.param, live, song), 0.0f, 1.0f);
  // With no fmax around it, a NaN param comes out as NaN here, and bounds outside -1 to 1 are
  // passed on as they are.
  return binding.at0 + (binding.at1 - binding.at0) * v;
}

}  // namespace sonorel::track::player::song_player
