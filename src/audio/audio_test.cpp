// The audio front through the sound system's test output: what it hands to
// the output (sources, lengths, delays), what the output then sounds like,
// the alarm, the mood and band, a silent system, and a week-old clock.

#include "audio/audio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/testing/held_songs.hpp"
#include "audio/testing/tone_songs.hpp"
#include "base/testing/time_scale.hpp"
#include "game/tank.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/player/song_player.hpp"

#include <unistd.h>

namespace murkmere::audio {
namespace {

using game::tank::Event;
using game::tank::EventKind;
using sonorel::system::Handed;
using sonorel::system::SoundSystem;
using sonorel::system::TestOutput;

constexpr volume::Levels kFull{1, 1, 1, 1};
constexpr double kSample = 1.0 / 44'100;

struct Rig {
  std::shared_ptr<TestOutput> output;
  Audio audio;
};

Rig live(const volume::Levels& levels = kFull) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2048});
  return {std::move(output), Audio(std::move(system), levels)};
}

// A live front whose music plays the small tone song for every track.
Rig live_with_tones(const volume::Levels& levels = kFull) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2048});
  return {std::move(output),
          Audio(std::move(system), levels, test_songs::tone_songs(), music::Preparation::Inline)};
}

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

TEST(Audio, ThePaletteLoadsOnALiveSystem) {
  Rig rig = live();
  EXPECT_FALSE(rig.audio.is_silent());
  EXPECT_TRUE(rig.audio.has_effects());
}

// Each UI sound hands one mono voice per cue, as long as its sound lasts,
// played at once or after the cue's delay.
TEST(Audio, EachCueIsHandedAsAVoiceOfItsSoundsLength) {
  for (std::size_t v = 0; v < kUiSoundCount; ++v) {
    const auto sound = static_cast<UiSound>(v);
    SCOPED_TRACE(v);
    Rig rig = live();
    rig.audio.ui(sound);
    const cue::CueList cues = cue::cues_for_ui(sound);
    const std::vector<Handed>& handed = rig.output->handed();
    ASSERT_EQ(handed.size(), cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
      SCOPED_TRACE(cues[i].sound);
      EXPECT_EQ(handed[i].channels, 1);
      EXPECT_EQ(handed[i].sample_rate, 44'100u);
      ASSERT_TRUE(handed[i].total_duration.has_value());
      EXPECT_NEAR(*handed[i].total_duration, cues[i].duration(), kSample);
      EXPECT_NEAR(seconds(handed[i].delay), cues[i].delay, 1e-6);
    }
  }
}

// Three purchases at once: the lists wait 0, 0.03 and 0.06 s and each second
// orb 0.08 s more; only the very first cue plays without a delay.
TEST(Audio, WaitsAndCueDelaysAdd) {
  Rig rig = live();
  rig.audio.update(0.25f);
  for (int i = 0; i < 3; ++i) rig.audio.ui(UiSound::Purchase);
  const double expected[] = {0, 0.08, 0.03, 0.11, 0.06, 0.14};
  const std::vector<Handed>& handed = rig.output->handed();
  ASSERT_EQ(handed.size(), std::size(expected));
  for (std::size_t i = 0; i < handed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(seconds(handed[i].delay), expected[i], 1e-6);
    EXPECT_NEAR(static_cast<double>(handed[i].silent_samples), expected[i] * 44'100, 1.0);
  }
  EXPECT_EQ(handed[0].delay, std::chrono::nanoseconds(0));
}

// What the output sounds like for one click at each set of levels.
float click_peak(const volume::Levels& levels) {
  Rig rig = live(levels);
  rig.audio.ui(UiSound::Confirm);
  return sonorel::testing::peak(rig.output->pull(4096));
}

TEST(Audio, GainsFollowTheSliders) {
  const float full = click_peak(kFull);
  ASSERT_GT(full, 0.05f);
  EXPECT_LE(full, 1.0f);
  EXPECT_EQ(click_peak({0, 1, 1, 1}), 0.0f);                      // master 0 silences effects
  EXPECT_NEAR(click_peak({1, 0, 1, 1}) / full, 1.0f, 0.02f);      // the music slider does not
  EXPECT_NEAR(click_peak({1, 1, 0.5f, 1}) / full, 0.1f, 0.005f);  // -20 dB
  EXPECT_EQ(click_peak({1, 1, 1, 0}), 0.0f);                      // the host's suspend gain
  // A slider moved while the front runs applies to the next cue.
  Rig rig = live();
  rig.audio.levels().master = 0;
  rig.audio.ui(UiSound::Confirm);
  EXPECT_EQ(sonorel::testing::peak(rig.output->pull(4096)), 0.0f);
  EXPECT_EQ(rig.audio.music_gain(), 0.0f);
}

TEST(Audio, AlarmOnRiseAndOff) {
  Rig rig = live();
  const struct {
    bool on;
    float level;
    std::size_t handed;  // alarms handed so far
  } calls[] = {
      {true, 5.0f, 1}, {true, 4.98f, 1}, {true, 4.96f, 1}, {true, 3.2f, 1},
      {true, 5.0f, 2}, {false, 0, 2},    {true, 5.0f, 3},  {true, 5.0f, 3},
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    rig.audio.set_alarm(calls[i].on, calls[i].level);
    ASSERT_EQ(rig.output->handed().size(), calls[i].handed);
  }
  const Handed& alarm = rig.output->handed().back();
  ASSERT_TRUE(alarm.total_duration.has_value());
  EXPECT_NEAR(*alarm.total_duration, 5.0, kSample);
  EXPECT_EQ(alarm.delay, std::chrono::nanoseconds(0));
}

TEST(Audio, TheBandsMusicByMood) {
  Rig rig = live_with_tones();
  const auto warned = std::vector<Event>{Event::attack_warned(0)};
  const auto arrived =
      std::vector<Event>{Event::of_shadow(EventKind::AttackArrived, game::ShadowKind::Maw, {})};
  const auto over = std::vector<Event>{Event::attack_over()};
  EXPECT_FALSE(rig.audio.music_track().has_value());
  rig.audio.set_band(2);
  EXPECT_EQ(rig.audio.music_track(), music::Track::band(2));
  rig.audio.events(warned);
  rig.audio.set_band(2);
  EXPECT_EQ(rig.audio.music_track(), music::Track::warning());
  rig.audio.events(arrived);
  rig.audio.update(3.0f);
  rig.audio.set_band(2);
  EXPECT_EQ(rig.audio.music_track(), music::Track::warning());
  rig.audio.update(0.1f);
  rig.audio.set_band(3);
  EXPECT_EQ(rig.audio.music_track(), music::Track::danger());
  rig.audio.events(over);
  rig.audio.set_band(3);
  EXPECT_EQ(rig.audio.music_track(), music::Track::band(3));
  rig.audio.events(warned);
  rig.audio.set_band(kNoBand);
  EXPECT_EQ(rig.audio.music_track(), music::Track::menu());
  EXPECT_EQ(rig.audio.mood(), Mood::Calm);
  // The attack events play nothing themselves.
  EXPECT_TRUE(rig.output->handed().empty());
  ASSERT_NE(rig.audio.music().current(), nullptr);
  EXPECT_EQ(rig.audio.music().current()->track, music::Track::menu());
}

// set_band switches the music, update fades it in at the music gain, and
// the sliders and the host gain apply from the next update on.
TEST(Audio, TheMusicFollowsTheBandAndTheSliders) {
  Rig rig = live_with_tones(volume::Levels{});  // 0.8 and 0.7: music gain 0.1
  rig.audio.set_band(1);
  rig.audio.set_band(1);
  const music::Music& music = rig.audio.music();
  ASSERT_NE(music.current(), nullptr);
  EXPECT_EQ(music.current()->track, music::Track::band(1));
  EXPECT_TRUE(music.fading().empty());
  const struct {
    const char* name;
    volume::Levels levels;
    float dt;
    float level;
    float volume;  // the player's master volume
  } steps[] = {
      {"half way in at gain 0.1", {}, 1.5f, 0.5f, 0.05f},
      {"music slider 0.5: -20 dB", {0.8f, 0.5f, 0.8f, 1}, 0.75f, 0.75f, 0.75f * 0.0398107f},
      {"master 0 silences", {0, 1, 1, 1}, 0.75f, 1.0f, 0.0f},
      {"suspended: host gain 0, step 0", {1, 1, 1, 0}, 0.0f, 1.0f, 0.0f},
      {"all full", {1, 1, 1, 1}, 1.0f / 60, 1.0f, 1.0f},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    rig.audio.levels() = step.levels;
    rig.audio.update(step.dt);
    ASSERT_NE(music.current(), nullptr);
    EXPECT_NEAR(music.current()->level, step.level, 1e-6f);
    EXPECT_NEAR(music.current()->player->master_volume(), step.volume, 1e-4f);
    EXPECT_TRUE(music.current()->player->is_playing());
  }
  // Off-dive the menu takes over; the band fades out over its 3 s.
  rig.audio.set_band(kNoBand);
  EXPECT_EQ(music.current()->track, music::Track::menu());
  ASSERT_EQ(music.fading().size(), 1u);
  rig.audio.update(2.9f);
  EXPECT_EQ(music.fading().size(), 1u);
  rig.audio.update(0.2f);
  EXPECT_TRUE(music.fading().empty());
}

// A dive through every band and an attack with every song build held: no
// drain or update waits for the music's worker (a held build would run out
// its bound), the alarm sounds on time, and once the builds may go the song
// last asked for plays.
TEST(Audio, MusicChangesNeverHoldUpTheGameThread) {
  const std::chrono::seconds kBound = base::testing::scaled(std::chrono::seconds(60));
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2048});
  test_songs::HeldSongs songs(kBound);
  Audio audio(std::move(system), kFull, songs.builder());
  const auto turn = [&](std::uint8_t band) {
    audio.update(1.0f / 60);
    audio.set_band(band);
    (void)output->pull(735);
  };
  for (std::uint8_t band = 0; band < 6; ++band) {
    for (int t = 0; t < 10; ++t) turn(band);
  }
  const std::size_t before_alarm = output->handed().size();
  audio.events(std::vector<Event>{Event::attack_warned(0)});
  audio.set_alarm(true, 5.0f);
  EXPECT_EQ(output->handed().size(), before_alarm + 1);  // the alarm, at once
  for (int t = 0; t < 10; ++t) turn(5);
  EXPECT_EQ(audio.music_track(), music::Track::warning());
  audio.events(
      std::vector<Event>{Event::of_shadow(EventKind::AttackArrived, game::ShadowKind::Maw, {})});
  for (int t = 0; t < 200; ++t) turn(5);
  EXPECT_EQ(audio.music_track(), music::Track::danger());
  audio.events(std::vector<Event>{Event::attack_over()});
  audio.set_alarm(false, 0);
  for (int t = 0; t < 10; ++t) turn(5);
  turn(kNoBand);
  EXPECT_EQ(audio.music_track(), music::Track::menu());
  EXPECT_EQ(audio.music().current(), nullptr);  // nothing was ready yet
  EXPECT_EQ(audio.music().pending(), music::Track::menu());
  songs.release_all();
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (audio.music().pending() && std::chrono::steady_clock::now() < until) {
    turn(kNoBand);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_NE(audio.music().current(), nullptr);
  EXPECT_EQ(audio.music().current()->track, music::Track::menu());
  EXPECT_TRUE(audio.music().fading().empty());  // no song between ever played
  EXPECT_EQ(songs.overdue(), 0);
}

// The threads of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Without a device the front still tracks the mood, but plays nothing,
// asks for no music, leaves the limiter alone and prints nothing; it builds
// nothing that will never sound: no song, and no worker to build one.
TEST(Audio, ASilentSystemPlaysBuildsAndPrintsNothing) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  auto builds = std::make_shared<std::atomic<int>>(0);
  const music::ProgramBuilder counted = [builds, songs = test_songs::tone_songs()](music::Track track) {
    ++*builds;
    return songs(track);
  };
  const std::size_t threads_before = thread_count();
  Audio audio(SoundSystem::silent(), kFull, counted);
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_TRUE(audio.is_silent());
  EXPECT_FALSE(audio.has_effects());
  std::vector<Event> every;
  for (std::size_t k = 0; k < game::tank::kEventKindCount; ++k) {
    every.push_back(Event::at(static_cast<EventKind>(k), {}));
  }
  audio.update(1.0f);
  audio.events(every);
  for (std::size_t v = 0; v < kUiSoundCount; ++v) audio.ui(static_cast<UiSound>(v));
  audio.set_alarm(true, 5.0f);
  audio.play(cue::kAlarm, 0.5f);
  audio.set_band(1);
  EXPECT_EQ(audio.mood(), Mood::Calm);  // the attack was over by the frame's end
  audio.events(std::vector<Event>{Event::attack_warned(0)});
  EXPECT_EQ(audio.mood(), Mood::Warning);
  EXPECT_FALSE(audio.music_track().has_value());
  EXPECT_EQ(audio.music().current(), nullptr);
  for (std::size_t s = 0; s < limiter::kSlotCount; ++s) {
    EXPECT_EQ(audio.cues().limiter().next_free(static_cast<limiter::CueSlot>(s)), 0.0);
  }
  EXPECT_EQ(audio.cues().chime().step(), 0u);
  audio.set_band(kNoBand);
  EXPECT_EQ(audio.mood(), Mood::Calm);
  EXPECT_EQ(audio.music().current(), nullptr);
  EXPECT_FALSE(audio.music().preparing());
  EXPECT_EQ(*builds, 0);
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A front whose clock has run a week in 1/60 s turns: a growl offered every
// frame still sounds every 0.8 s, and a mote burst still chimes 0.06 s apart.
TEST(Audio, AClockAtAWeekStillAdmitsGrowlsAndChimes) {
  Rig rig = live();
  constexpr float kStep = 1.0f / 60;
  for (std::uint64_t i = 0; i < 7ull * 24 * 3600 * 60; ++i) rig.audio.update(kStep);
  ASSERT_NEAR(rig.audio.cues().clock(), 604'800.0, 0.1);
  const auto growl =
      std::vector<Event>{Event::of_shadow(EventKind::ShadowAppeared, game::ShadowKind::Maw, {})};
  std::vector<std::size_t> sounded;
  for (std::size_t frame = 0; frame < 120; ++frame) {
    const std::size_t before = rig.output->handed().size();
    rig.audio.events(growl);
    if (rig.output->handed().size() > before) sounded.push_back(frame);
    rig.audio.update(kStep);
  }
  EXPECT_EQ(sounded, (std::vector<std::size_t>{0, 48, 96}));
  const std::size_t before = rig.output->handed().size();
  rig.audio.update(1.0f);
  rig.audio.events(std::vector<Event>(10, Event::mote_collected(40, {})));
  const std::vector<Handed>& handed = rig.output->handed();
  ASSERT_EQ(handed.size() - before, 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(seconds(handed[before + i].delay), 0.06 * static_cast<double>(i), 1e-6);
  }
}

}  // namespace
}  // namespace murkmere::audio

namespace murkmere::audio {
namespace {

// A busy frame at the profile's default levels: everything it starts sounds
// within the output's range and dies away within three seconds.
TEST(Audio, ABusyFrameSoundsWithinRange) {
  Rig rig = live(volume::Levels{});
  rig.audio.update(1.0f);
  std::vector<Event> events;
  for (int i = 0; i < 12; ++i) events.push_back(Event::mote_collected(20u + 90u * i, {}));
  for (const EventKind kind :
       {EventKind::PelletDropped, EventKind::PelletEaten, EventKind::PreyEaten,
        EventKind::FishStruck, EventKind::FishBorn, EventKind::FishDied, EventKind::FishSaved,
        EventKind::FormReached, EventKind::MoteLost, EventKind::ShadowBurned,
        EventKind::FlareMissed, EventKind::ShadowDestroyed, EventKind::SpiritActed}) {
    events.push_back(Event::at(kind, {}));
  }
  events.push_back(Event::of_shadow(EventKind::ShadowAppeared, game::ShadowKind::AbyssEye, {}));
  rig.audio.events(events);
  rig.audio.ui(UiSound::Purchase);
  rig.audio.set_alarm(true, 5.0f);
  const std::vector<float> sound = rig.output->pull(44'100 * 3);
  float peak = 0;
  for (const float s : sound) {
    ASSERT_TRUE(std::isfinite(s));
    peak = std::fmax(peak, std::fabs(s));
  }
  EXPECT_GT(peak, 0.02f);
  EXPECT_LE(peak, 1.0f);
  // The alarm swells for four seconds; everything else has ended by 3 s.
  const std::vector<float> tail = rig.output->pull(44'100 * 3);
  EXPECT_GT(sonorel::testing::peak(tail), 0.01f);
  const std::vector<float> after = rig.output->pull(44'100);
  EXPECT_EQ(sonorel::testing::peak(after), 0.0f);
}

}  // namespace
}  // namespace murkmere::audio

namespace murkmere::audio {
namespace {

// SDL's disk driver as the default device: a click from the front reaches
// the device, as long as the click, on both channels.
TEST(Audio, ADiskDeviceSoundsAClick) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("murkmere_audio_disk_" + std::to_string(::getpid()) + ".raw");
  const char* const names[] = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"};
  const std::string values[] = {"disk", file.string(), "2"};
  for (std::size_t i = 0; i < std::size(names); ++i) ::setenv(names[i], values[i].c_str(), 1);
  {
    Audio audio(kFull);
    for (const char* name : names) ::unsetenv(name);
    ASSERT_FALSE(audio.is_silent());
    ASSERT_TRUE(audio.has_effects());
    // The device writes a buffer every 2 ms or so: wait until it has written
    // 20,480 frames past the click (which starts within two buffers of it).
    const auto frames_written = [&] {
      std::error_code ignored;
      return static_cast<std::size_t>(std::filesystem::file_size(file, ignored) / 8);
    };
    const std::size_t at_click = frames_written();
    audio.ui(UiSound::Confirm);
    EXPECT_TRUE(base::testing::wait_until([&] { return frames_written() >= at_click + 20'480; },
                                          std::chrono::seconds(5)));
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<float> left;
  std::vector<float> right;
  float frame[2] = {};
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
    left.push_back(frame[0]);
    right.push_back(frame[1]);
  }
  in.close();
  std::filesystem::remove(file);
  ASSERT_GT(left.size(), 10'000u);
  EXPECT_EQ(left, right);
  std::size_t first = left.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i] == 0.0f) continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_LT(first, left.size());
  EXPECT_NEAR(static_cast<double>(last - first + 1), 0.07 * 44'100, 3.0);  // click: 0.07 s
  const float peak = sonorel::testing::peak(left);
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, 1.0f);
}

}  // namespace
}  // namespace murkmere::audio
