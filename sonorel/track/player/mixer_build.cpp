/*
 * Turns rendered buffers into mixer layers and holds the beat, subtitle and path helpers around
 * that. For a song that loops, fold_song_loop must run on the buffers first, because
 * build_mixer_from takes them over and moves their samples and tails into the mixer layers. Both
 * pass over the same empty buffers and give a layer's own loop precedence over the song's.
 */
#include "sonorel/track/player/mixer_build.hpp"

#include <cmath>

#include "base/number.hpp"

namespace sonorel::track::player::mixer_build {

MixerBuild build_mixer_from(std::span<const song::note::Layer* const> layers,
                            const song_player::Params& song_params,
                            std::vector<std::optional<render::LayerAudio>> buffers,
                            const song::Tempo& tempo, std::uint64_t start_frame,
                            const song_player::Params& live_params,
                            std::optional<mixer::master_mix::SongLoop> song_loop) {
  MixerBuild build;
  const std::size_t count = std::min(layers.size(), buffers.size());
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<render::LayerAudio>& buffer = buffers[i];
    // A skipped layer still takes a map entry, so the map stays indexed by song layer: buffers of
    // audio, none, audio give 0, nothing, 1.
    if (!buffer || buffer->samples.empty()) {
      build.layer_map.push_back(std::nullopt);
      continue;
    }
    const song::note::Layer& layer = *layers[i];
    // Read before the layer is appended, the size is the index it is about to get.
    build.layer_map.push_back(build.layers.size());
    std::optional<std::uint64_t> loop_start;
    // Negative skips count as 0. A layer with neither kind of loop keeps an empty loop start.
    if (layer.loop_length) {
      loop_start = song_end_frame(tempo, std::fmax(layer.loop_skip, 0.0f));
    } else if (song_loop) {
      loop_start = song_loop->start;
    }
    build.layers.emplace_back(std::move(buffer->samples), loop_start, start_frame,
                              std::move(buffer->tail));
    // Volume, pan and cutoff are each pushed once per mixer layer, which keeps the three lists in
    // step with `layers`.
    build.volumes.push_back(layer.volume_binding
                                ? song_player::eval_volume_binding(*layer.volume_binding,
                                                                   live_params, song_params)
                                : layer.volume);
    build.pans.push_back(layer.pan_binding ? song_player::eval_pan_binding(*layer.pan_binding,
                                                                           live_params, song_params)
                                           : layer.pan);
    build.cutoffs.push_back(layer.cutoff_binding
                                ? song_player::eval_cutoff_binding(*layer.cutoff_binding,
                                                                   live_params, song_params)
                                : 0.0f);
  }
  return build;
}

void fold_song_loop(std::span<const song::note::Layer* const> layers,
                    std::vector<std::optional<render::LayerAudio>>& buffers,
                    std::optional<mixer::master_mix::SongLoop> song_loop) {
  if (!song_loop) return;
  const std::size_t count = std::min(layers.size(), buffers.size());
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<render::LayerAudio>& buffer = buffers[i];
    // Layers with their own loop are left whole, as build_mixer_from starts their loop at their
    // own skip and not at the song's.
    if (!buffer || buffer->samples.empty() || layers[i]->loop_length) continue;
    buffer->tail =
        mixer::mixer_layer::fold_loop_tail(buffer->samples, song_loop->start, song_loop->end);
  }
}

std::uint64_t song_end_frame(const song::Tempo& tempo, float beat) {
  // 2.5 s gives frame 110,250. The fmax turns a negative time, or a NaN, into frame 0 before the
  // cast.
  return base::saturating_cast<std::uint64_t>(std::fmax(tempo.seconds_at(beat), 0.0f) * 44'100.0f);
}

std::optional<std::string> active_subtitle(std::span<const song::Subtitle> subtitles, float beat) {
  // Walking backwards, the first match is the last one in the list, which is the latest only if
  // the subtitles are in beat order. An empty text ends the search, so it clears the subtitle
  // before it: with "a" at 0 and an empty one at 4, beat 5 shows nothing.
  for (auto it = subtitles.rbegin(); it != subtitles.rend(); ++it) {
    if (it->beat <= beat) {
      if (it->text.empty()) return std::nullopt;
      return it->text;
    }
  }
  return std::nullopt;
}

std::filesystem::path resolve_path(const std::optional<std::filesystem::path>& base,
                                   std::string_view path) {
  std::filesystem::path given(path);
  // Both the test and the join work on the path's text alone; the disk is not asked whether the
  // file exists.
  if (!base || given.is_absolute()) return given;
  return *base / given;
}

}  // namespace sonorel::track::player::mixer_build
