// Steps the song player shares between entering a song, its worker and the
// hand-over: a song resolved and planned, its layers rendered, its controls.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sonorel/track/player/song_entry.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace sonorel::track::player::song_player::internal {

// A song found in its document with its layers, length and entry plan.
struct PreparedSong {
  const multisong::Song* song = nullptr;       // borrowed from the document
  std::vector<const song::note::Layer*> layers;  // in @layer order
  float length = 0.0f;                         // beats
  SongEntry entry;
  Params params;                               // the song's @param defaults
};

// "unknown song '{}'", the layers' error, or the song ready to render.
[[nodiscard]] std::expected<PreparedSong, PlayerError> prepare_song(
    const multisong::TrackDocument& document, std::string_view name,
    std::optional<float> tempo_carry, float entry_beat);

// Every layer rendered at the song's tempo with its params under the live
// ones, centred for the mixer's pan; "stopped" once `stop` stops. Samples
// come from `samples` (the program's), or a cache of the call's own.
[[nodiscard]] std::expected<LayerBuffers, PlayerError> render_song(
    const multisong::TrackDocument& document, const PreparedSong& song,
    const std::optional<std::filesystem::path>& sample_directory, const Params& live_params,
    bool honour_mute_and_solo, render::Threads threads = render::Threads::PerLayer,
    std::stop_token stop = {}, samples::SharedSampleCache* samples = nullptr);

// What a render ahead reads: copies and handles of its own, so that nothing
// it uses can go away under it.
struct AheadInputs {
  std::shared_ptr<const multisong::TrackDocument> document;  // null: "unknown song"
  std::optional<std::filesystem::path> sample_directory;
  Params live_params;
  bool honour_mute_and_solo = false;
  std::shared_ptr<samples::SharedSampleCache> samples;  // the program's
  std::function<void()> gate;                           // run before the render (tests)
};

// Queues on `pool` the render of `target` entered at its start with the
// tempo carried; its result comes on the returned receiver, and dropping
// the receiver stops it.
[[nodiscard]] PrepareReceiver render_ahead(render_pool::RenderPool& pool, AheadInputs inputs,
                                           std::string_view target,
                                           std::optional<float> tempo_carry);

// The songs the song's first jumps may go to, as (target, tempo carried):
// one per target and tempo, known targets only, at most kMaxCandidates,
// none past the first jump without a condition (it is always taken).
[[nodiscard]] std::vector<std::pair<std::string, std::optional<float>>> candidate_targets(
    const multisong::TrackDocument& document, const multisong::Song& song,
    const song::Tempo& tempo);

// Whether some jump of the song has a target in the document: a song
// without one ends where it ends and expects no follower.
[[nodiscard]] bool leads_on(const multisong::TrackDocument& document, const multisong::Song& song);

// The controls of a song: its layers' bindings, its values and the tempo.
[[nodiscard]] SongControls song_controls(const multisong::TrackDocument& document,
                                         const multisong::Song& song, std::string_view name,
                                         std::span<const song::note::Layer* const> layers,
                                         const song::Tempo& tempo);
// One optional binding of each kind per layer.
void set_bindings(SongControls& controls, std::span<const song::note::Layer* const> layers);
// Subtitles of the song's name, tempo param, params and beats per bar (0 as 1).
void set_song_values(SongControls& controls, const multisong::TrackDocument& document,
                     const multisong::Song& song, std::string_view name);

}  // namespace sonorel::track::player::song_player::internal
