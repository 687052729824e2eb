// Song parameters: how live params combine with a song's own, and how a
// layer's bindings turn a param into its volume, cutoff and pan. A param is
// looked up in the live params, then the song params, else it is 0.
//
//   effective_params({{"a", 1}, {"b", 2}}, {{"b", 5}})   // {a: 1, b: 5}
#pragma once

#include <map>
#include <string>

#include "sonorel/song/layer.hpp"
#include "sonorel/song/note.hpp"

namespace sonorel::track::player::song_player {

using Params = std::map<std::string, float>;

// The song params with every live param put in (replacing or adding).
[[nodiscard]] Params effective_params(const Params& song, const Params& live);
// max(v * scale, 0).
[[nodiscard]] float eval_volume_binding(const song::note::VolumeBinding& binding, const Params& live,
                                        const Params& song);
// max(at0 + (at1 - at0) * clamp(v, 0, 1), 1): never below 1 Hz.
[[nodiscard]] float eval_cutoff_binding(const song::note::CutoffBinding& binding, const Params& live,
                                        const Params& song);
// at0 + (at1 - at0) * clamp(v, 0, 1), not clamped itself.
[[nodiscard]] float eval_pan_binding(const song::note::PanBinding& binding, const Params& live,
                                     const Params& song);

}  // namespace sonorel::track::player::song_player
