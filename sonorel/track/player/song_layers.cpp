/*
 * Looks a song up by name and gathers what it needs to sound: layers, tempo and params.
 * resolve_song_layers stops at the first failure, in the order song, layers, length, and returns
 * that error. The layers stay pointers into the document, so a result must not outlive it.
 */
#include "sonorel/track/player/song_layers.hpp"

#include <cmath>

#include "sonorel/track/graph/subtracks.hpp"

namespace sonorel::track::player::song_layers {

std::expected<std::vector<const song::note::Layer*>, PlayerError> resolve_layers(
    const multisong::TrackDocument& document, std::span<const std::string> names) {
  std::vector<const song::note::Layer*> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    const song::note::Layer* layer = multisong::resolve_layer(document, name);
    if (layer == nullptr) return std::unexpected(PlayerError::unknown_layer(name));
    out.push_back(layer);
  }
  return out;
}

std::expected<SongLayers, PlayerError> resolve_song_layers(const multisong::TrackDocument& document,
                                                           std::string_view name) {
  const multisong::Song* song = multisong::resolve_song(document, name);
  if (song == nullptr) return std::unexpected(PlayerError::unknown_song(std::string(name)));
  auto layers = resolve_layers(document, song->layers);
  if (!layers) return std::unexpected(std::move(layers.error()));
  auto length = graph::song_length(document, *song);
  if (!length) return std::unexpected(PlayerError::document(std::move(length.error())));
  SongLayers out;
  out.layers = std::move(*layers);
  // The song's own bpm under the same floors as entry_tempo without a carried tempo. A bpm of 0
  // becomes 1, and fmax answers a NaN with the floor.
  out.tempo = song::Tempo{std::fmax(song->bpm, 1.0f), std::fmax(song->end_ratio, 0.001f),
                          std::fmax(*length, 1.1920929e-7f)};
  out.params = song_player::Params(song->params.begin(), song->params.end());
  return out;
}

}  // namespace sonorel::track::player::song_layers
