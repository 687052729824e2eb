// How a song is entered: its tempo under a carried tempo, the frame it starts
// at, whether it loops inside the mix, and the frames its mix ends or loops
// at. One plan serves a song entered at once and a song prepared ahead.
//
//   auto plan = plan_song_entry(song, "intro", length, /*entry beat=*/8, std::nullopt);
//   plan.start_frame   // 176,400 at 120 bpm
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sonorel/song/tempo.hpp"
#include "sonorel/track/mixer/master_mix.hpp"
#include "sonorel/track/multisong/song.hpp"

namespace sonorel::track::player::song_player {

// Frames per second of every mix.
inline constexpr double kFrameRate = 44'100.0;
// The smallest ramp length: the distance from 1.0 to the next larger f32.
inline constexpr float kMinRampLength = 1.1920929e-7f;

struct SongEntry {
  song::Tempo tempo;                 // bpm >= 1, ratio >= 0.001, length > 0
  std::uint64_t start_frame = 0;     // frame of the entry beat, >= 0
  std::uint64_t end_frame = 0;       // frame of the song's length
  // A song that loops inside its mix: from the loop start beat's frame to the
  // end frame. Such a song has no switch frame.
  std::optional<mixer::master_mix::SongLoop> song_loop;
  // The frame from which a follower takes over: the end frame, unless the
  // song loops.
  [[nodiscard]] std::optional<std::uint64_t> switch_frame() const {
    if (song_loop) return std::nullopt;
    return end_frame;
  }
};

// The loop start beat of a song that loops in its mix: exactly one @jump,
// without condition or tempo, back to the song itself, entering below the
// song's length. Its transition is not looked at.
[[nodiscard]] std::optional<float> self_loop_start(const multisong::Song& song,
                                                   std::string_view name, float length);

// The song's tempo: the carried bpm or the song's own, at least 1 bpm, its
// ratio at least 0.001, the ramp as long as the song (at least kMinRampLength).
[[nodiscard]] song::Tempo entry_tempo(const multisong::Song& song, float length,
                                      std::optional<float> tempo_carry);

// Everything above for a song named `name` of `length` beats entered at
// `entry_beat` (a negative beat starts at frame 0).
[[nodiscard]] SongEntry plan_song_entry(const multisong::Song& song, std::string_view name,
                                        float length, float entry_beat,
                                        std::optional<float> tempo_carry);

// The time of a frame, truncated to whole nanoseconds.
[[nodiscard]] std::chrono::nanoseconds frames_to_time(std::uint64_t frames);

}  // namespace sonorel::track::player::song_player
