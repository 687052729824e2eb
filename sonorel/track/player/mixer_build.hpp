// Mixer build: a song's rendered layer buffers turned into the live mixer's
// layers with their loop regions, start cursors and starting volume, pan and
// cutoff; and three small helpers of the song player and the sample cache
// (a song's end frame, the subtitle active at a beat, sample path joining).
//
//   auto build = build_mixer_from(layers, song.params, std::move(buffers), tempo, 0, live);
//   build.layer_map[2]   // the mixer layer of song layer 2, if it was rendered
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sonorel/song/layer.hpp"
#include "sonorel/song/tempo.hpp"
#include "sonorel/track/mixer/master_mix.hpp"
#include "sonorel/track/mixer/mixer_layer.hpp"
#include "sonorel/track/multisong/song.hpp"
#include "sonorel/track/player/params.hpp"
#include "sonorel/track/player/render.hpp"

namespace sonorel::track::player::mixer_build {

struct MixerBuild {
  std::vector<mixer::mixer_layer::MixerLayer> layers;  // one per non-empty buffer, in song order
  std::vector<float> volumes;                          // per mixer layer
  std::vector<float> pans;                             // per mixer layer, -1 .. 1 usually
  std::vector<float> cutoffs;                          // per mixer layer, Hz; 0 is none
  std::vector<std::optional<std::size_t>> layer_map;   // per song layer: its mixer layer
};

// In a song that loops, each rendered layer without a loop of its own gets
// what it rings past the loop's end folded back in from the loop's start
// (fold_loop_tail), its buffer then ending at the loop's end. Done where the
// song renders (a worker), since growing a short layer to the loop's end
// copies megabytes. Walks layers and buffers together (to the shorter).
void fold_song_loop(std::span<const song::note::Layer* const> layers,
                    std::vector<std::optional<render::LayerAudio>>& buffers,
                    std::optional<mixer::master_mix::SongLoop> song_loop);
// Walks layers and buffers together (to the shorter); skipped and empty
// buffers get no mixer layer. In a song that loops, a layer without a loop
// of its own loops over the song's region: its buffers must have been
// folded by fold_song_loop. Cannot fail.
[[nodiscard]] MixerBuild build_mixer_from(
    std::span<const song::note::Layer* const> layers, const song_player::Params& song_params,
    std::vector<std::optional<render::LayerAudio>> buffers, const song::Tempo& tempo,
    std::uint64_t start_frame, const song_player::Params& live_params,
    std::optional<mixer::master_mix::SongLoop> song_loop = std::nullopt);
// The frame of a beat: trunc(max(seconds_at(beat), 0) x 44,100), saturating.
[[nodiscard]] std::uint64_t song_end_frame(const song::Tempo& tempo, float beat);
// The text of the last subtitle at or before the beat; nothing when that
// text is empty or no subtitle qualifies.
[[nodiscard]] std::optional<std::string> active_subtitle(std::span<const song::Subtitle> subtitles,
                                                         float beat);
// The path unchanged when absolute or without a base directory, else
// joined to the base directory.
[[nodiscard]] std::filesystem::path resolve_path(const std::optional<std::filesystem::path>& base,
                                                 std::string_view path);

}  // namespace sonorel::track::player::mixer_build
