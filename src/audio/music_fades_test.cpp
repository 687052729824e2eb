// The music's fades glide: a steady tone faded in and out through the
// music's real fades (3 s, 1.2 s, 0.6 s), on the test output pulled in
// blocks as a device pulls, changes its gain by no more in any frame than
// the fade's own line gives, block boundaries or not, and a faded song stops
// only once its mix has glided down to silence (or half a second on, when
// its output does not pull). The gain is measured as the ratio of the
// output to the same tone played at full volume.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "audio/music.hpp"
#include "audio/testing/tone_songs.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace murkmere::audio::music {
namespace {

using sonorel::system::SoundSystem;
using sonorel::system::TestOutput;
using test_songs::kToneSong;
using test_songs::song_of_text;

// The tone at volume 0: a track that takes over without a sound.
constexpr std::string_view kHush = R"(# Songs

## hush
@tempo 120
@layer hush
@jump hush

# Layers

## hush
@volume 0
sine 0 0 1
)";

struct Rig {
  std::shared_ptr<TestOutput> output;
  SoundSystem system;
};

Rig rig() {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2'048});
  return {std::move(output), std::move(system)};
}

// How the game's turns and the device's pulls interleave.
struct Drive {
  const char* name;
  std::size_t block;  // frames a pull takes
  float turn;         // seconds of a music update; 0: one update of a block before each pull
};

// The tone's gain, frame by frame, through a fade in over `in`'s fade and
// out over `out`'s, and the steepest change of the tone's master volume from
// one pull to the next (over the frames between them, at most a glide).
struct Faded {
  std::vector<float> gains;    // NaN where the tone is too quiet to measure
  std::size_t switched = 0;    // frame of the switch to `out`
  float steepest_in = 0.0f;    // of the volume's changes before the switch
  float steepest_out = 0.0f;   // and after
  bool dropped = false;        // the faded song's slot is gone by the end
};

Faded fade_through(Track in, Track out, const Drive& drive) {
  Rig heard = rig();
  Rig full = rig();
  Music music(
      [in](Track track) {
        return song_of_text(file_name(track), track == in ? kToneSong : kHush);
      },
      Preparation::Inline);
  sonorel::track::player::song_player::SongPlayer reference;  // the tone at volume 1
  auto program = song_of_text("tone.track", kToneSong);
  EXPECT_TRUE(program.has_value());
  EXPECT_TRUE(reference.play(full.system, std::move(*program)).has_value());

  Faded faded;
  music.switch_to(heard.system, in);
  const auto* tone = music.current() ? music.current()->player.get() : nullptr;
  if (tone == nullptr) {
    ADD_FAILURE() << "no song";
    return faded;
  }
  const float hold = 0.5f;  // seconds at full level, more than a glide
  const float in_seconds = fade_seconds(group(in)) + hold;
  const float out_seconds = fade_seconds(group(out)) + hold;
  double clock = 0.0;        // seconds of music updates
  std::size_t pulled = 0;    // frames
  float last_volume = 0.0f;  // the tone's master volume at the last pull
  std::size_t last_pull = 0;
  bool switched = false;
  while (pulled < static_cast<std::size_t>((in_seconds + out_seconds) * 44'100.0f)) {
    if (!switched && pulled >= static_cast<std::size_t>(in_seconds * 44'100.0f)) {
      music.switch_to(heard.system, out);
      switched = true;
      faded.switched = pulled;
    }
    // The game's updates up to the device's clock, then one pull.
    const float step = drive.turn > 0 ? drive.turn : static_cast<float>(drive.block) / 44'100.0f;
    do {
      music.update(heard.system, step, 1.0f);
      EXPECT_TRUE(reference.update(full.system).has_value());
      clock += step;
    } while (clock * 44'100.0 < static_cast<double>(pulled + drive.block) - 0.5);
    bool playing = false;
    for (const Slot& slot : music.fading()) playing = playing || slot.player.get() == tone;
    if (music.current() != nullptr) playing = playing || music.current()->player.get() == tone;
    const float volume = playing ? tone->master_volume() : 0.0f;
    // The first volume comes to a mix at rest on 0: over a whole glide.
    const std::size_t since = pulled == 0 ? 4'096 : std::min<std::size_t>(pulled - last_pull, 4'096);
    float& steepest = switched ? faded.steepest_out : faded.steepest_in;
    steepest = std::fmax(steepest, std::fabs(volume - last_volume) / static_cast<float>(since));
    last_volume = volume;
    last_pull = pulled;
    const std::vector<float> a = heard.output->pull(drive.block);
    const std::vector<float> b = full.output->pull(drive.block);
    for (std::size_t f = 0; f < drive.block; ++f) {
      const float x = b[2 * f];
      // Both sides linear: the soft clip leaves the mix alone below 0.8.
      faded.gains.push_back(std::fabs(x) >= 0.05f && std::fabs(x) <= 0.8f ? a[2 * f] / x : NAN);
    }
    pulled += drive.block;
  }
  faded.dropped = music.fading().empty();
  return faded;
}

// The largest change of the gain from one frame to the next within
// [from, to), over frames where both are measured.
float largest_step(const std::vector<float>& gains, std::size_t from, std::size_t to,
                   std::size_t* at) {
  float largest = 0.0f;
  for (std::size_t f = std::max<std::size_t>(from, 1); f < to && f < gains.size(); ++f) {
    if (std::isnan(gains[f]) || std::isnan(gains[f - 1])) continue;
    const float step = std::fabs(gains[f] - gains[f - 1]);
    if (step > largest) largest = step, *at = f;
  }
  return largest;
}

TEST(MusicFades, EveryFadeGlidesInItsOwnLine) {
  const struct {
    const char* name;
    Track in, out;
  } fades[] = {
      {"a band in over 3 s, out over warning's 1.2 s", Track::band(0), Track::warning()},
      {"warning in over 1.2 s, out over danger's 0.6 s", Track::warning(), Track::danger()},
      {"danger in over 0.6 s, out over the menu's 3 s", Track::danger(), Track::menu()},
  };
  const Drive drives[] = {
      {"an update per block of 2,048 frames", 2'048, 0.0f},
      {"an update per block of 441 frames", 441, 0.0f},
      {"an update per block of 4,096 frames", 4'096, 0.0f},
      {"updates at 60 Hz, blocks of 2,048 frames", 2'048, 1.0f / 60},
  };
  for (const auto& fade : fades) {
    for (const Drive& drive : drives) {
      SCOPED_TRACE(std::string(fade.name) + ", " + drive.name);
      const Faded faded = fade_through(fade.in, fade.out, drive);
      ASSERT_GT(faded.switched, 0u);
      std::size_t measured = 0;
      for (const float gain : faded.gains) measured += !std::isnan(gain);
      ASSERT_GT(measured, faded.gains.size() / 2);
      // The fade's own line: a full change over its seconds.
      const float line_in = 1.0f / (fade_seconds(group(fade.in)) * 44'100.0f);
      const float line_out = 1.0f / (fade_seconds(group(fade.out)) * 44'100.0f);
      // f32 rounding of the output and of its ratio to the tone.
      constexpr float kRounding = 2.5e-7f;
      std::size_t at = 0;
      const float in = largest_step(faded.gains, 0, faded.switched, &at);
      if (drive.turn == 0) {
        // Set once per block, the volume moves in the fade's line itself.
        EXPECT_LE(faded.steepest_in, line_in * 1.0001f);
        EXPECT_LE(faded.steepest_out, line_out * 1.0001f);
      }
      EXPECT_LE(in, faded.steepest_in * 1.0001f + kRounding)
          << "fading in, at frame " << at << ", " << at % drive.block << " into its block";
      const float out = largest_step(faded.gains, faded.switched, faded.gains.size(), &at);
      EXPECT_LE(out, faded.steepest_out * 1.0001f + kRounding)
          << "fading out, at frame " << at << ", " << at % drive.block << " into its block";
      // Both fades moved the gain, and the tone was at full level between them.
      EXPECT_GT(in, 0.5f * line_in);
      EXPECT_GT(out, 0.5f * line_out);
      const float before_switch = faded.gains[faded.switched - 1];
      EXPECT_TRUE(std::isnan(before_switch) || std::fabs(before_switch - 1.0f) < 1e-5f);
      // Faded out to silence, then stopped.
      EXPECT_TRUE(faded.dropped);
      const auto last = std::find_if(faded.gains.rbegin(), faded.gains.rend(),
                                     [](float gain) { return !std::isnan(gain); });
      ASSERT_NE(last, faded.gains.rend());
      EXPECT_EQ(*last, 0.0f);
    }
  }
}

// A faded song whose output stops pulling keeps its slot while its mix has
// not played the silence, and goes half a second after its level reached 0.
TEST(MusicFades, AFadedSongGoesHalfASecondOnWhenItsOutputStalls) {
  Rig r = rig();
  Music music([](Track track) { return song_of_text(file_name(track), kToneSong); },
              Preparation::Inline);
  music.switch_to(r.system, Track::band(0));
  for (int block = 0; block < 70; ++block) {  // 3.25 s: faded in
    music.update(r.system, 2'048.0f / 44'100.0f, 1.0f);
    (void)r.output->pull(2'048);
  }
  ASSERT_EQ(music.current()->level, 1.0f);
  ASSERT_EQ(music.current()->player->mix_master_gain(), 1.0f);
  music.switch_to(r.system, Track::danger());
  int turns = 0;
  while (!music.fading().empty() && music.fading()[0].level > 0 && turns < 100) {
    music.update(r.system, 0.05f, 1.0f);
    ++turns;
  }
  ASSERT_EQ(music.fading().size(), 1u);
  EXPECT_GT(music.fading()[0].player->mix_master_gain(), 0.9f);  // never pulled since
  for (int turn = 0; turn < 8; ++turn) music.update(r.system, 0.05f, 1.0f);
  EXPECT_EQ(music.fading().size(), 1u);  // 0.45 s at level 0
  for (int turn = 0; turn < 4; ++turn) music.update(r.system, 0.05f, 1.0f);
  EXPECT_TRUE(music.fading().empty());  // 0.65 s
}

}  // namespace
}  // namespace murkmere::audio::music
