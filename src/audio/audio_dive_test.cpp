// The audio front driven as the game's host drives it, through the test
// output pulled in step with the turns (735 frames, 1/60 s at 44.1 kHz): a
// bot's dive into its first attack, and the music's level against an
// offline export of the same song.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio.hpp"
#include "audio/content.hpp"
#include "game/bot.hpp"
#include "game/dive.hpp"
#include "sonorel/track/export.hpp"
#include "sonorel/track/graph/song_program.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace murkmere::audio {
namespace {

using sonorel::system::SoundSystem;
using sonorel::system::TestOutput;

constexpr float kTurn = 1.0f / 60;
constexpr std::size_t kTurnFrames = 735;

// Root mean square of interleaved stereo frames [from, to).
double rms(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += double(stereo[i]) * stereo[i];
  return std::sqrt(sum / double(2 * (to - from)));
}

// When MURKMERE_AUDIO_RAW names a file, the output goes there as raw f32
// stereo at 44.1 kHz, to be listened to or measured (sox -t f32 -r 44100 -c 2).
void keep_output(const std::vector<float>& stereo) {
  const char* path = std::getenv("MURKMERE_AUDIO_RAW");
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(stereo.data()),
            static_cast<std::streamsize>(stereo.size() * sizeof(float)));
}

// A bot plays a dive whose first attack is announced after 4 s. Each turn,
// as the host: the bot and the dive step, the front updates, then the drain
// hands over the tank's events, the UI sounds (a bell for each new form, the
// descent), the band and the alarm; the output is pulled for the turn.
TEST(AudioDive, ABotsDiveSoundsItsEffectsMusicAndAttack) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2048});
  Audio audio(std::move(system), volume::Levels{}, music::ProgramBuilder(music::program),
              music::Preparation::Inline);
  game::Dive dive(7, 0, {}, 0);
  dive.next_attack_timer = 4.0f;
  game::Bot bot;

  std::optional<std::size_t> warned;  // the turn the warning began
  std::optional<std::size_t> danger;  // the first turn danger music was asked for
  std::optional<std::size_t> alarm;   // the turn the alarm was handed
  std::size_t effects = 0;            // voices handed before the warning
  float peak = 0;
  bool finite = true;
  std::vector<float> sound;
  std::vector<float> frames(2 * kTurnFrames);
  game::DivePhase phase = dive.phase;
  constexpr std::size_t kTurns = 16 * 60;
  for (std::size_t turn = 0; turn < kTurns && !(danger && turn > *danger + 60); ++turn) {
    bot.act(dive, kTurn);
    dive.update(kTurn);
    audio.update(kTurn);
    const std::size_t handed_before = output->handed().size();
    audio.events(dive.tank.events);
    dive.tank.events.clear();
    for (std::size_t i = 0; i < dive.new_forms.size(); ++i) audio.ui(UiSound::Bell);
    dive.new_forms.clear();
    if (dive.phase == game::DivePhase::Descending && phase != dive.phase)
      audio.ui(UiSound::Descent);
    phase = dive.phase;
    audio.set_band(dive.band().value);
    audio.set_alarm(dive.attack_warning.has_value(), dive.attack_warning.value_or(0));

    if (dive.attack_warning && !warned) warned = turn;
    for (std::size_t i = handed_before; i < output->handed().size(); ++i) {
      const auto& handed = output->handed()[i];
      if (handed.total_duration && std::fabs(*handed.total_duration - 5.0) < 1e-3 && !alarm) {
        alarm = turn;
      }
    }
    if (!warned) effects = output->handed().size();
    const music::Slot* current = audio.music().current();
    if (turn == 0) {
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current->track, music::Track::band(0));
    }
    if (current && current->track == music::Track::danger() && !danger) danger = turn;
    if (warned && !danger) {
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current->track, music::Track::warning()) << turn;
    }

    output->pull(frames);
    for (const float s : frames) {
      finite = finite && std::isfinite(s);
      peak = std::fmax(peak, std::fabs(s));
    }
    sound.insert(sound.end(), frames.begin(), frames.end());
  }
  keep_output(sound);

  EXPECT_GT(effects, 0u);  // the dive's own sounds before the attack
  ASSERT_TRUE(warned.has_value());
  EXPECT_EQ(alarm, warned);
  ASSERT_TRUE(danger.has_value());
  EXPECT_GT(*danger, *warned);
  EXPECT_TRUE(finite);
  EXPECT_GT(peak, 0.02f);
  EXPECT_LE(peak, 1.0f);
  // The band's music sounds from the first second, before any attack.
  EXPECT_GT(rms(sound, 60 * kTurnFrames, 120 * kTurnFrames), 1e-3);
}

// Music alone at the profile's default sliders (master 0.8, music 0.7: a
// gain of 0.1): once faded in, a second of the output is a tenth of the
// same second of the song's export.
TEST(AudioDive, TheMusicLevelIsTheExportAtTheSliders) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2048});
  Audio audio(std::move(system), volume::Levels{}, music::ProgramBuilder(music::program),
              music::Preparation::Inline);
  std::vector<float> sound;
  std::vector<float> frames(2 * kTurnFrames);
  for (std::size_t turn = 0; turn < 300; ++turn) {
    audio.update(kTurn);
    audio.set_band(0);
    output->pull(frames);
    sound.insert(sound.end(), frames.begin(), frames.end());
  }
  auto program = music::program(music::Track::band(0));
  ASSERT_TRUE(program.has_value()) << program.error();
  auto exported = sonorel::track::exporting::render_song_stereo_with(
      program->document(), program->entry_name(), std::nullopt,
      sonorel::track::exporting::MuteSolo::Ignore);
  ASSERT_TRUE(exported.has_value()) << exported.error().message();
  const std::size_t from = 240 * kTurnFrames;  // the fade is over after 180 turns
  const std::size_t to = 300 * kTurnFrames;
  ASSERT_GE(exported->size(), 2 * to);
  const double song = rms(*exported, from, to);
  ASSERT_GT(song, 1e-3);
  EXPECT_NEAR(rms(sound, from, to) / song, 0.1, 0.005);
}

}  // namespace
}  // namespace murkmere::audio
