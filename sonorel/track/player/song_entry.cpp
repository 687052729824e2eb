/*
 * Turns a song's beats into mix frames by plain arithmetic, touching no player state.
 * plan_song_entry settles the tempo first and converts entry beat, length and loop start through
 * that one tempo, so the frames agree with each other. frames_to_time then converts such a frame
 * to a clock time.
 */
#include "sonorel/track/player/song_entry.hpp"

#include <cmath>

#include "base/number.hpp"
#include "sonorel/track/player/mixer_build.hpp"

namespace sonorel::track::player::song_player {

std::optional<float> self_loop_start(const multisong::Song& song, std::string_view name,
                                     float length) {
  if (song.jumps.size() != 1) return std::nullopt;
  const multisong::Jump& jump = song.jumps.front();
  if (jump.condition || jump.tempo || jump.target != name) return std::nullopt;
  // The negated comparison also refuses a NaN skip or length, which `skip >= length` would let
  // through.
  if (!(jump.skip < length)) return std::nullopt;
  return std::fmax(jump.skip, 0.0f);
}

song::Tempo entry_tempo(const multisong::Song& song, float length,
                        std::optional<float> tempo_carry) {
  const float bpm = tempo_carry.value_or(song.bpm);
  return song::Tempo{std::fmax(bpm, 1.0f), std::fmax(song.end_ratio, 0.001f),
                     std::fmax(length, kMinRampLength)};
}

SongEntry plan_song_entry(const multisong::Song& song, std::string_view name, float length,
                          float entry_beat, std::optional<float> tempo_carry) {
  SongEntry entry;
  entry.tempo = entry_tempo(song, length, tempo_carry);
  entry.start_frame = mixer_build::song_end_frame(entry.tempo, entry_beat);
  entry.end_frame = mixer_build::song_end_frame(entry.tempo, length);
  if (const auto loop_start = self_loop_start(song, name, length)) {
    entry.song_loop = mixer::master_mix::SongLoop{
        mixer_build::song_end_frame(entry.tempo, *loop_start), entry.end_frame};
  }
  return entry;
}

std::chrono::nanoseconds frames_to_time(std::uint64_t frames) {
  // Whole seconds and the rest apart, so large positions keep their nanoseconds.
  const std::uint64_t seconds = frames / 44'100;
  // 66,150 frames give 1 s and a rest of 22,050, which is 500,000,000 ns. The rest stays below
  // 44,100, so its product with a billion fits 64 bits.
  const std::uint64_t rest = frames % 44'100;
  constexpr std::uint64_t kMaxSeconds = 9'223'372'035;  // below nanoseconds::max()
  if (seconds >= kMaxSeconds) return std::chrono::nanoseconds::max();
  return std::chrono::seconds(static_cast<std::int64_t>(seconds)) +
         std::chrono::nanoseconds(rest * 1'000'000'000ull / 44'100ull);
}

}  // namespace sonorel::track::player::song_player
