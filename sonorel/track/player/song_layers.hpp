// A song's layers and tempo, resolved by name from a track document.
//
//   auto song = resolve_song_layers(document, "intro");
//   song->layers[0]->name; song->tempo.bpm; song->params.at("calm");
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sonorel/song/layer.hpp"
#include "sonorel/song/tempo.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/error.hpp"
#include "sonorel/track/player/params.hpp"

namespace sonorel::track::player::song_layers {

struct SongLayers {
  std::vector<const song::note::Layer*> layers;  // in @layer order; borrowed from the document
  song::Tempo tempo;                             // bpm >= 1, ratio >= 0.001, length > 0
  song_player::Params params;                    // the song's @param defaults
};

// The named layers in order, or "unknown layer '{}'" for the first missing.
[[nodiscard]] std::expected<std::vector<const song::note::Layer*>, PlayerError> resolve_layers(
    const multisong::TrackDocument& document, std::span<const std::string> names);
// The song's layers, tempo and params, or "unknown song '{}'".
[[nodiscard]] std::expected<SongLayers, PlayerError> resolve_song_layers(
    const multisong::TrackDocument& document, std::string_view song);

}  // namespace sonorel::track::player::song_layers
