/*
 * Tests a jump's condition values, works out the tempo it carries over, and places a stinger by
 * turning the mix position into a beat, moving to the next boundary and turning that back into a
 * frame.
 */
#include "sonorel/track/player/jumps.hpp"

#include <cmath>
#include <variant>

#include "sonorel/track/player/mixer_build.hpp"

namespace sonorel::track::player::song_player {

// A zero state stays zero, since shifts and xors of zero give zero; a non-zero state never becomes
// zero.
float next_random(std::uint32_t& state) {
  std::uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return static_cast<float>(x) * 2.3283064e-10f;  // 2^-32; the conversion rounds
}

// Equality is exact, and with a NaN on either side only NotEqual holds.
bool compare(multisong::Comparison op, float value, float against) {
  using multisong::Comparison;
  switch (op) {
    case Comparison::Less: return value < against;
    case Comparison::LessEqual: return value <= against;
    case Comparison::Greater: return value > against;
    case Comparison::GreaterEqual: return value >= against;
    case Comparison::Equal: return value == against;
    case Comparison::NotEqual: return value != against;
  }
  return false;
}

std::optional<float> carried_tempo(const multisong::Jump& jump, const song::Tempo& current) {
  if (!jump.tempo) return std::nullopt;
  if (const auto* factor = std::get_if<multisong::CarryFactor>(&*jump.tempo)) {
    // Factor 0.5 at 120 bpm with an end ratio of 1.5 gives 90.
    return factor->factor * current.bpm * current.end_ratio;
  }
  return std::get<multisong::Bpm>(*jump.tempo).bpm;
}

std::uint64_t stinger_start_frame(const song::Tempo& tempo, float beats_per_bar,
                                  std::uint64_t position, StingerTiming timing) {
  if (timing == StingerTiming::Now) return position;
  const float beat = tempo.beat_at(static_cast<float>(position) / 44'100.0f);
  float target = 0.0f;
  if (timing == StingerTiming::NextBeat) {
    target = std::floor(beat) + 1.0f;
  } else {
    // Keeps the divisor at 1 or more. With 4 beats, beat 6.3 gives (1 + 1) x 4 = 8 and beat 8
    // gives 12.
    const float bar = std::fmax(beats_per_bar, 1.0f);
    target = (std::floor(beat / bar) + 1.0f) * bar;
  }
  return mixer_build::song_end_frame(tempo, target);
}

}  // namespace sonorel::track::player::song_player
