// Offline export of a whole song: its layers rendered (pans baked in, mute
// and solo honoured or not) and mixed to one soft-clipped stereo buffer, or
// kept as one buffer per layer.
//
//   auto mix = render_song_stereo(program.document(), "intro", base);
//   auto stems = render_song_stems(program.document(), "intro", base);
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/error.hpp"
#include "sonorel/track/player/render.hpp"

namespace sonorel::track::exporting {

using player::PlayerError;
using player::render::MuteSolo;
using player::render::Threads;

// The soft clip of the mix: unchanged up to 0.8, then bent towards 1.
[[nodiscard]] float soft_clip(float x);

// One interleaved stereo buffer: every rendered layer filtered by its cutoff
// binding, scaled by its volume and summed, then soft-clipped.
[[nodiscard]] std::expected<std::vector<float>, PlayerError> render_song_stereo_with(
    const multisong::TrackDocument& document, std::string_view song,
    const std::optional<std::filesystem::path>& base, MuteSolo mute_solo,
    Threads threads = Threads::PerLayer);
[[nodiscard]] std::expected<std::vector<float>, PlayerError> render_song_stereo(
    const multisong::TrackDocument& document, std::string_view song,
    const std::optional<std::filesystem::path>& base);
// One buffer per song layer (empty when skipped), filtered and scaled, not
// clipped; non-empty stems padded with zeros to the longest.
[[nodiscard]] std::expected<std::vector<std::vector<float>>, PlayerError> render_song_stems_with(
    const multisong::TrackDocument& document, std::string_view song,
    const std::optional<std::filesystem::path>& base, MuteSolo mute_solo,
    Threads threads = Threads::PerLayer);
[[nodiscard]] std::expected<std::vector<std::vector<float>>, PlayerError> render_song_stems(
    const multisong::TrackDocument& document, std::string_view song,
    const std::optional<std::filesystem::path>& base);

}  // namespace sonorel::track::exporting
