/*
 * Turns a named song of a track document into samples, either as one clipped mix or as separate
 * stems. Both routes start in render_all, which resolves the song and renders its layers, and both
 * then pass each rendered buffer through finish_layer, which changes it in place. They part only
 * afterwards: the mix sums the buffers and clips the sum, while the stems move the buffers out
 * unclipped. A failure in resolving or rendering is handed to the caller as it came, with no
 * partial result.
 */
#include "sonorel/track/export.hpp"

#include <algorithm>
#include <cmath>

#include "sonorel/track/mixer/master_mix.hpp"
#include "sonorel/track/player/effects.hpp"
#include "sonorel/track/player/params.hpp"
#include "sonorel/track/player/song_layers.hpp"

namespace sonorel::track::exporting {

namespace {

using Buffers = std::vector<std::optional<std::vector<float>>>;

// The two lists run in parallel: buffers[i] holds the samples of song.layers[i], or nothing when
// that layer was skipped.
struct Rendered {
  player::song_layers::SongLayers song;
  Buffers buffers;
};

std::expected<Rendered, PlayerError> render_all(const multisong::TrackDocument& document,
                                                std::string_view name,
                                                const std::optional<std::filesystem::path>& base,
                                                MuteSolo mute_solo, Threads threads) {
  // Resolving comes first because the renderer needs the song's layers, tempo and params.
  auto song = player::song_layers::resolve_song_layers(document, name);
  if (!song) return std::unexpected(std::move(song.error()));
  const player::DocumentBank bank(document);
  auto buffers = player::render::render_layers_threaded(song->layers, bank, base, song->tempo,
                                                        song->params, mute_solo,
                                                        player::render::Pan::Baked, threads);
  if (!buffers) return std::unexpected(std::move(buffers.error()));
  return Rendered{std::move(*song), std::move(*buffers)};
}

// The cutoff binding's filter and the layer's volume, in place.
void finish_layer(const song::note::Layer& layer, const player::song_player::Params& params,
                  std::vector<float>& buffer) {
  // The binding is worked out once per layer, so one cutoff holds for the whole buffer.
  if (layer.cutoff_binding) {
    // With no live params the binding reads the song's defaults (0 when absent).
    const float cutoff = player::song_player::eval_cutoff_binding(*layer.cutoff_binding, {}, params);
    player::effects::apply_lowpass(buffer, cutoff, 44'100);
  }
  // A volume binding replaces the layer's fixed volume; the two are not multiplied.
  const float volume = layer.volume_binding
                           ? player::song_player::eval_volume_binding(*layer.volume_binding, {}, params)
                           : layer.volume;
  for (float& sample : buffer) sample *= volume;
}

}  // namespace

float soft_clip(float x) { return player::soft_clip(x); }

std::expected<std::vector<float>, PlayerError> render_song_stereo_with(
    const multisong::TrackDocument& document, std::string_view song,
    const std::optional<std::filesystem::path>& base, MuteSolo mute_solo, Threads threads) {
  auto rendered = render_all(document, song, base, mute_solo, threads);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  std::vector<float> out;
  for (std::size_t i = 0; i < rendered->buffers.size(); ++i) {
    std::optional<std::vector<float>>& buffer = rendered->buffers[i];
    // A skipped layer adds nothing, so a song whose layers are all skipped gives an empty mix, not
    // an error.
    if (!buffer) continue;
    finish_layer(*rendered->song.layers[i], rendered->song.params, *buffer);
    // The mix grows to the longest buffer met so far, and the new tail is zero. Buffers of 4 and
    // then 6 samples give 6, the last two from the second alone.
    if (out.size() < buffer->size()) out.resize(buffer->size(), 0.0f);
    for (std::size_t k = 0; k < buffer->size(); ++k) out[k] += (*buffer)[k];
  }
  // Clipping waits for the full sum: two layers at 0.6 each lie below the bend, but their sum of
  // 1.2 does not.
  for (float& sample : out) sample = soft_clip(sample);
  return out;
}

std::expected<std::vector<float>, PlayerError> render_song_stereo(
    const multisong::TrackDocument& document, std::string_view song,
    const std::optional<std::filesystem::path>& base) {
  return render_song_stereo_with(document, song, base, MuteSolo::Honour);
}

std::expected<std::vector<std::vector<float>>, PlayerError> render_song_stems_with(
    const multisong::TrackDocument& document, std::string_view song,
    const std::optional<std::filesystem::path>& base, MuteSolo mute_solo, Threads threads) {
  auto rendered = render_all(document, song, base, mute_solo, threads);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  std::vector<std::vector<float>> stems;
  stems.reserve(rendered->buffers.size());
  std::size_t longest = 0;
  for (std::size_t i = 0; i < rendered->buffers.size(); ++i) {
    std::optional<std::vector<float>>& buffer = rendered->buffers[i];
    if (!buffer) {
      // The empty entry keeps stem i matched to layer i.
      stems.emplace_back();
      continue;
    }
    finish_layer(*rendered->song.layers[i], rendered->song.params, *buffer);
    // The size has to be read before the buffer is moved into the stems below.
    longest = std::max(longest, buffer->size());
    stems.push_back(std::move(*buffer));
  }
  // Padding needs its own pass, since the longest length is known only once each layer has been
  // seen.
  for (std::vector<float>& stem : stems) {
    if (!stem.empty()) stem.resize(longest, 0.0f);
  }
  return stems;
}

std::expected<std::vector<std::vector<float>>, PlayerError> render_song_stems(
    const multisong::TrackDocument& document, std::string_view song,
    const std::optional<std::filesystem::path>& base) {
  return render_song_stems_with(document, song, base, MuteSolo::Honour);
}

}  // namespace sonorel::track::exporting
