// The small rules of a program's jumps: the condition test with its
// xorshift32 generator, the tempo a jump carries into its target, and the
// frame a stinger starts at for each timing.
//
//   std::uint32_t state = 0x2545F491;
//   const float c = next_random(state);             // 0.87946641, state 3,777,279,546
//   stinger_start_frame(tempo, 3, frame, StingerTiming::NextBar);
#pragma once

#include <cstdint>
#include <optional>

#include "sonorel/song/tempo.hpp"
#include "sonorel/track/multisong/song.hpp"

namespace sonorel::track::player::song_player {

// When a stinger starts: at once, on the next beat, or on the next bar.
enum class StingerTiming : std::uint8_t { Now = 0, NextBeat = 1, NextBar = 2 };

// The generator's seed for a song without @seed.
inline constexpr std::uint32_t kGeneratorSeed = 0x2545F491;

// One xorshift32 step (13, 17, 5) of the state, then the new state times
// 2^-32 in f32: a value in [0, 1], exactly 1 from 4,294,967,168 up.
[[nodiscard]] float next_random(std::uint32_t& state);

// value <op> against.
[[nodiscard]] bool compare(multisong::Comparison op, float value, float against);

// The bpm the jump's target starts at: a factor of the tempo the current
// song ends at (bpm x ratio), or the given bpm; nothing without a tempo clause.
[[nodiscard]] std::optional<float> carried_tempo(const multisong::Jump& jump,
                                                 const song::Tempo& current);

// The frame a stinger starts at from the mix position (frames): the
// position itself, or the next whole beat or bar strictly after the beat
// there (a beat on a boundary moves to the next one). Bars are at least one
// beat long.
[[nodiscard]] std::uint64_t stinger_start_frame(const song::Tempo& tempo, float beats_per_bar,
                                                std::uint64_t position, StingerTiming timing);

}  // namespace sonorel::track::player::song_player
