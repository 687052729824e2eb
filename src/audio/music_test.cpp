// The music's switches, fades, failures and the nine game tracks, on the
// sound system's test output.

#include "audio/music.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/testing/held_songs.hpp"
#include "audio/testing/tone_songs.hpp"
#include "base/testing/time_scale.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/player/song_entry.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace murkmere::audio::music {
namespace {

using sonorel::system::SoundSystem;
using sonorel::system::TestOutput;
using sonorel::track::graph::SongProgram;
using test_songs::kToneSong;
using test_songs::song_of_text;

// A song whose layer is not there: it builds, but the player cannot start it.
constexpr std::string_view kBroken = R"(# Songs

## broken
@layer nowhere
)";

// Small songs in place of the game's, counting how often each track is built.
struct Songs {
  std::shared_ptr<std::map<std::uint8_t, int>> builds =
      std::make_shared<std::map<std::uint8_t, int>>();

  [[nodiscard]] ProgramBuilder builder() const {
    return [builds = builds](Track track) -> std::expected<SongProgram, std::string> {
      ++(*builds)[track.value];
      if (track == Track::warning())
        return std::unexpected(std::string("warning.track: line 3: bad"));
      if (track == Track::danger()) return song_of_text("danger.track", kBroken);
      return song_of_text(file_name(track), kToneSong);
    };
  }
  [[nodiscard]] int total() const {
    int n = 0;
    for (const auto& [track, count] : *builds) n += count;
    return n;
  }
};

struct Rig {
  std::shared_ptr<TestOutput> output;
  SoundSystem system;
};

Rig rig() {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2048});
  return {std::move(output), std::move(system)};
}

// What a slot should be after a step.
struct Expected {
  Track track;
  float level;
  float fade;
};

void expect_slot(const Slot& slot, const Expected& expected) {
  EXPECT_EQ(slot.track, expected.track);
  EXPECT_NEAR(slot.level, expected.level, 1e-5f);
  EXPECT_FLOAT_EQ(slot.fade, expected.fade);
}

// Switches and updates in turn; after each, the current slot, the fading
// slots oldest first, and how many songs have been built. The fade a slot
// leaves with is the fade of the group it is leaving for.
TEST(Music, SwitchesByGroupWithTheTargetsFade) {
  // Every track plays the small tone here.
  Rig r = rig();
  std::vector<Track> built;
  Music music(
      [&built](Track track) {
        built.push_back(track);
        return song_of_text(file_name(track), kToneSong);
      },
      Preparation::Inline);
  struct Step {
    const char* name;
    std::optional<Track> to;  // a switch, else an update of dt
    float dt;
    std::optional<Expected> current;
    std::vector<Expected> fading;
    std::size_t builds;
  };
  const Track b2 = Track::band(2);
  const Track b3 = Track::band(3);
  const Track warn = Track::warning();
  const Track danger = Track::danger();
  const Track menu = Track::menu();
  const Step steps[] = {
      {"band 2 starts silent", b2, 0, Expected{b2, 0, 3}, {}, 1},
      {"it fades in over 3 s", {}, 1.5f, Expected{b2, 0.5f, 3}, {}, 1},
      {"band 2 again: nothing", b2, 0, Expected{b2, 0.5f, 3}, {}, 1},
      {"band 3 cross-fades", b3, 0, Expected{b3, 0, 3}, {{b2, 0.5f, 3}}, 2},
      {"both move a quarter", {}, 0.75f, Expected{b3, 0.25f, 3}, {{b2, 0.25f, 3}}, 2},
      {"band 2 reaches 0: gone", {}, 0.75f, Expected{b3, 0.5f, 3}, {}, 2},
      {"warning over 1.2 s", warn, 0, Expected{warn, 0, 1.2f}, {{b3, 0.5f, 1.2f}}, 3},
      {"warning again: nothing", warn, 0, Expected{warn, 0, 1.2f}, {{b3, 0.5f, 1.2f}}, 3},
      {"0.3 s of 1.2", {}, 0.3f, Expected{warn, 0.25f, 1.2f}, {{b3, 0.25f, 1.2f}}, 3},
      {"danger over 0.6 s",
       danger,
       0,
       Expected{danger, 0, 0.6f},
       {{b3, 0.25f, 1.2f}, {warn, 0.25f, 0.6f}},
       4},
      {"warning gone after 0.15 s",
       {},
       0.15f,
       Expected{danger, 0.25f, 0.6f},
       {{b3, 0.125f, 1.2f}},
       4},
      {"danger again: nothing", danger, 0, Expected{danger, 0.25f, 0.6f}, {{b3, 0.125f, 1.2f}}, 4},
      {"band 3 gone", {}, 0.2f, Expected{danger, 0.25f + 0.2f / 0.6f, 0.6f}, {}, 4},
      {"menu over 3 s", menu, 0, Expected{menu, 0, 3}, {{danger, 0.25f + 0.2f / 0.6f, 3}}, 5},
      {"menu again: nothing", menu, 0, Expected{menu, 0, 3}, {{danger, 0.25f + 0.2f / 0.6f, 3}}, 5},
      {"the level stops at 1", {}, 4.0f, Expected{menu, 1, 3}, {}, 5},
      {"a band from the menu",
       Track::band(0),
       0,
       Expected{Track::band(0), 0, 3},
       {{menu, 1, 3}},
       6},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.to) {
      music.switch_to(r.system, *step.to);
    } else {
      music.update(r.system, step.dt, 1.0f);
    }
    ASSERT_EQ(music.current() != nullptr, step.current.has_value());
    if (step.current) {
      expect_slot(*music.current(), *step.current);
      EXPECT_EQ(music.current()->target, 1.0f);
      EXPECT_TRUE(music.current()->player->is_playing());
    }
    ASSERT_EQ(music.fading().size(), step.fading.size());
    for (std::size_t i = 0; i < step.fading.size(); ++i) {
      SCOPED_TRACE(i);
      expect_slot(music.fading()[i], step.fading[i]);
      EXPECT_EQ(music.fading()[i].target, 0.0f);
    }
    EXPECT_EQ(built.size(), step.builds);
    // Inline, every switch that builds takes over.
    EXPECT_EQ(music.take_overs(), step.builds);
  }
  music.stop();
  EXPECT_EQ(music.current(), nullptr);
  EXPECT_TRUE(music.fading().empty());
}

// A slot at level 0.4 that leaves for danger is gone after 0.24 s.
TEST(Music, ASlotAtFourTenthsLeavesForDangerIn024Seconds) {
  Rig r = rig();
  Music music(test_songs::tone_songs(), Preparation::Inline);
  music.switch_to(r.system, Track::band(1));
  music.update(r.system, 1.2f, 1.0f);  // 1.2 s of 3: 0.4
  ASSERT_NEAR(music.current()->level, 0.4f, 1e-6f);
  music.switch_to(r.system, Track::danger());
  music.update(r.system, 0.12f, 1.0f);
  ASSERT_EQ(music.fading().size(), 1u);
  EXPECT_NEAR(music.fading()[0].level, 0.2f, 1e-6f);
  music.update(r.system, 0.1201f, 1.0f);
  EXPECT_TRUE(music.fading().empty());
}

// The player plays at level x gain; with gain 0 every song keeps running,
// silent, and sounds again as soon as the gain returns.
TEST(Music, GainZeroKeepsTheSongsRunning) {
  Rig r = rig();
  Music music(test_songs::tone_songs(), Preparation::Inline);
  music.switch_to(r.system, Track::band(0));
  music.update(r.system, 1.5f, 0.5f);
  EXPECT_NEAR(music.current()->player->master_volume(), 0.25f, 1e-6f);
  music.switch_to(r.system, Track::menu());
  for (int frame = 0; frame < 60; ++frame) {
    music.update(r.system, 1.0f / 60, 0.0f);
    (void)r.output->pull(735);
  }
  const Slot* current = music.current();
  ASSERT_NE(current, nullptr);
  EXPECT_NEAR(current->level, 1.0f / 3, 1e-4f);
  EXPECT_TRUE(current->player->is_playing());
  EXPECT_EQ(current->player->master_volume(), 0.0f);
  ASSERT_EQ(music.fading().size(), 1u);
  EXPECT_TRUE(music.fading()[0].player->is_playing());
  EXPECT_EQ(music.fading()[0].player->master_volume(), 0.0f);
  EXPECT_EQ(sonorel::testing::peak(r.output->pull(4096)), 0.0f);
  music.update(r.system, 1.0f / 60, 1.0f);
  // The volume glides to its new value within the next frames.
  (void)r.output->pull(4096);
  EXPECT_GT(sonorel::testing::peak(r.output->pull(4096)), 0.05f);
}

// A track that cannot be built, or built but not started, prints one line
// and leaves no song; asking for it again does nothing until another track
// is asked for or a switch succeeds.
TEST(Music, AFailurePrintsOneLineAndIsNotRetriedEveryDrain) {
  Rig r = rig();
  Songs songs;
  Music music(songs.builder(), Preparation::Inline);
  music.switch_to(r.system, Track::band(4));
  ASSERT_NE(music.current(), nullptr);
  const struct {
    const char* name;
    Track to;
    std::string printed;
    int builds;  // in all, after the call
    bool playing;
  } calls[] = {
      {"warning does not build", Track::warning(), "music warning.track: line 3: bad\n", 2, false},
      {"asked again: nothing", Track::warning(), "", 2, false},
      {"and again", Track::warning(), "", 2, false},
      {"danger does not start", Track::danger(), "music danger.track: unknown layer 'nowhere'\n", 3,
       false},
      {"danger again: nothing", Track::danger(), "", 3, false},
      {"another track in between: warning is tried", Track::warning(),
       "music warning.track: line 3: bad\n", 4, false},
      {"a band plays", Track::band(1), "", 5, true},
      {"after a success warning is tried", Track::warning(), "music warning.track: line 3: bad\n",
       6, false},
      {"the band after the failure", Track::band(1), "", 7, true},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    testing::internal::CaptureStderr();
    music.switch_to(r.system, call.to);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), call.printed);
    EXPECT_EQ(songs.total(), call.builds);
    EXPECT_EQ(music.current() != nullptr, call.playing);
    EXPECT_EQ(music.failed().has_value(), !call.playing);
  }
  // The songs that played fade out as usual.
  ASSERT_EQ(music.fading().size(), 2u);
  EXPECT_EQ(music.fading()[0].track, Track::band(4));
  EXPECT_EQ(music.fading()[1].track, Track::band(1));
  music.update(r.system, 3.0f, 1.0f);
  EXPECT_TRUE(music.fading().empty());
  EXPECT_EQ(music.current()->level, 1.0f);
}

// A song that jumps to one whose layer names no sound: the player's update
// fails once the next song has rendered, and the slot falls silent and is
// dropped without a message; the next switch to it builds it again.
constexpr std::string_view kFailsLater = R"(# Songs

## short
@tempo 120
@layer tone
@jump broken

## broken
@layer wrong

# Layers

## tone
sine 0 0 1

## wrong
nosuch 0 0 1
)";

TEST(Music, AnUpdateErrorSilencesTheSlot) {
  Rig r = rig();
  int builds = 0;
  Music music(
      [&builds](Track track) {
        ++builds;
        return song_of_text(file_name(track), kFailsLater);
      },
      Preparation::Inline);
  testing::internal::CaptureStderr();
  music.switch_to(r.system, Track::band(0));
  ASSERT_NE(music.current(), nullptr);
  // The worker renders the next song on its own thread: wait for it, one
  // turn's frames at a time, for at most a few seconds (scaled).
  base::testing::wait_until([&] {
    (void)r.output->pull(735);
    music.update(r.system, 1.0f / 60, 1.0f);
    return music.current() == nullptr;
  }, std::chrono::seconds(5), std::chrono::milliseconds(2));
  EXPECT_EQ(music.current(), nullptr);
  EXPECT_TRUE(music.fading().empty());
  EXPECT_FALSE(music.failed().has_value());
  music.switch_to(r.system, Track::band(0));
  EXPECT_NE(music.current(), nullptr);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Updates with no time passing until the worker's song has taken over, for
// at most `bound`; whether one did.
bool settle(Music& music, SoundSystem& system, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (music.pending() && std::chrono::steady_clock::now() < until) {
    music.update(system, 0.0f, 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return !music.pending();
}

// With the worker, a switch only asks: the playing song goes on, unfaded,
// while the next is built and rendered, and the cross-fade starts at the
// first update after it is ready. No call of the game thread waits for a
// build (a held build would otherwise run out its bound and be counted).
TEST(Music, TheWorkerPreparesWhileThePlayingSongGoesOn) {
  const std::chrono::seconds kBound = base::testing::scaled(std::chrono::seconds(60));
  Rig r = rig();
  test_songs::HeldSongs songs(kBound);
  Music music(songs.builder());
  // Every build is held: the worker is stuck on its first.
  music.switch_to(r.system, Track::band(2));
  EXPECT_EQ(music.pending(), Track::band(2));
  for (int turn = 0; turn < 30; ++turn) music.update(r.system, 1.0f / 60, 1.0f);
  music.switch_to(r.system, Track::band(2));
  EXPECT_EQ(music.current(), nullptr);
  EXPECT_TRUE(music.fading().empty());
  // Every track but warning may build now: band 2 takes over, silent, and fades in.
  for (std::uint8_t band = 0; band < 6; ++band) songs.release(Track::band(band));
  songs.release(Track::menu());
  songs.release(Track::danger());
  ASSERT_TRUE(settle(music, r.system, kBound));
  ASSERT_NE(music.current(), nullptr);
  EXPECT_EQ(music.current()->track, Track::band(2));
  EXPECT_EQ(music.current()->level, 0.0f);
  music.update(r.system, 1.5f, 1.0f);
  EXPECT_NEAR(music.current()->level, 0.5f, 1e-6f);

  // Warning is still held: band 2 plays on at its level, nothing fades.
  music.switch_to(r.system, Track::warning());
  for (int turn = 0; turn < 30; ++turn) {
    music.update(r.system, 1.0f / 60, 1.0f);
    music.switch_to(r.system, Track::warning());
    (void)r.output->pull(735);
  }
  ASSERT_NE(music.current(), nullptr);
  EXPECT_EQ(music.current()->track, Track::band(2));
  EXPECT_NEAR(music.current()->level, 0.5f + 0.5f / 3, 1e-5f);  // half a second more of 3
  EXPECT_TRUE(music.fading().empty());
  EXPECT_EQ(music.pending(), Track::warning());
  // Once it is ready it cross-fades over warning's 1.2 s.
  songs.release(Track::warning());
  ASSERT_TRUE(settle(music, r.system, kBound));
  ASSERT_NE(music.current(), nullptr);
  EXPECT_EQ(music.current()->track, Track::warning());
  ASSERT_EQ(music.fading().size(), 1u);
  EXPECT_EQ(music.fading()[0].track, Track::band(2));
  EXPECT_FLOAT_EQ(music.fading()[0].fade, 1.2f);
  EXPECT_EQ(songs.overdue(), 0);
  // Each track was built once, however often it was asked for.
  music.switch_to(r.system, Track::band(2));
  ASSERT_TRUE(settle(music, r.system, kBound));
  EXPECT_EQ(music.current()->track, Track::band(2));
  EXPECT_LE(songs.builds(), 9);
}

// An ask the worker has not finished is replaced by a later one, and
// forgotten when the playing song is asked for again: only the last ask
// ever plays.
TEST(Music, TheWorkerPlaysOnlyTheLatestAsk) {
  const std::chrono::seconds kBound = base::testing::scaled(std::chrono::seconds(60));
  Rig r = rig();
  test_songs::HeldSongs songs(kBound);
  Music music(songs.builder());
  songs.release_all();
  music.switch_to(r.system, Track::band(0));
  ASSERT_TRUE(settle(music, r.system, kBound));
  ASSERT_NE(music.current(), nullptr);
  // A descent past two bands in two drains, then back to the band playing.
  music.switch_to(r.system, Track::band(1));
  music.switch_to(r.system, Track::band(3));
  EXPECT_EQ(music.pending(), Track::band(3));
  music.switch_to(r.system, Track::band(0));
  EXPECT_FALSE(music.pending().has_value());
  for (int turn = 0; turn < 120; ++turn) {
    music.update(r.system, 1.0f / 60, 1.0f);
    (void)r.output->pull(735);
  }
  EXPECT_EQ(music.current()->track, Track::band(0));
  EXPECT_TRUE(music.fading().empty());
  EXPECT_EQ(music.take_overs(), 1u);  // the asks replaced never took over
  // The last of several asks is the one that takes over.
  music.switch_to(r.system, Track::band(4));
  music.switch_to(r.system, Track::menu());
  ASSERT_TRUE(settle(music, r.system, kBound));
  EXPECT_EQ(music.current()->track, Track::menu());
  EXPECT_EQ(music.take_overs(), 2u);
  ASSERT_EQ(music.fading().size(), 1u);
  EXPECT_EQ(music.fading()[0].track, Track::band(0));
  // stop forgets an ask too.
  music.switch_to(r.system, Track::danger());
  music.stop();
  EXPECT_FALSE(music.pending().has_value());
  for (int turn = 0; turn < 60; ++turn) music.update(r.system, 1.0f / 60, 1.0f);
  EXPECT_EQ(music.current(), nullptr);
}

// A quick return: A is asked for and rendered, then C, then A again before
// the next update. Whether C's render has not started, is underway or has
// finished by then, A takes over and C is never left standing to replace
// it. (C's build is not held: the worker builds every track ahead when it
// is idle, so a held build could stand in front of A's own render.)
TEST(Music, AQuickReturnPlaysTheLastTrackAskedFor) {
  const std::chrono::seconds kBound = base::testing::scaled(std::chrono::seconds(60));
  const Track a = Track::band(0);
  const Track c = Track::band(3);
  Rig r = rig();
  test_songs::HeldSongs songs(kBound);
  songs.release_all();
  Music music(songs.builder());
  music.switch_to(r.system, a);
  // A's render is done and waits for the next update.
  ASSERT_TRUE(base::testing::wait_until([&] { return !music.preparing(); }, kBound));
  EXPECT_EQ(music.pending(), a);
  EXPECT_EQ(music.current(), nullptr);
  music.switch_to(r.system, c);
  EXPECT_EQ(music.pending(), c);
  music.switch_to(r.system, a);
  EXPECT_EQ(music.pending(), a);
  ASSERT_TRUE(base::testing::wait_until([&] { return !music.preparing(); }, kBound));
  music.update(r.system, 1.0f / 60, 1.0f);
  ASSERT_NE(music.current(), nullptr);
  EXPECT_EQ(music.current()->track, a);
  EXPECT_FALSE(music.pending().has_value());
  // Nothing else comes: A stays.
  for (int turn = 0; turn < 30; ++turn) music.update(r.system, 1.0f / 60, 1.0f);
  EXPECT_EQ(music.current()->track, a);
  EXPECT_TRUE(music.fading().empty());
  EXPECT_EQ(songs.overdue(), 0);
}

// Every game track builds, starts and sounds within range once faded in.
class GameTrack : public testing::TestWithParam<Track> {};

TEST_P(GameTrack, Starts) {
  const Track track = GetParam();
  Rig r = rig();
  Music music;
  testing::internal::CaptureStderr();
  music.switch_to(r.system, track);
  ASSERT_TRUE(settle(music, r.system, base::testing::scaled(std::chrono::seconds(120))));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(music.current(), nullptr);
  EXPECT_TRUE(music.current()->player->is_playing());
  EXPECT_EQ(music.current()->player->master_volume(), 0.0f);
  music.update(r.system, 3.0f, 1.0f);
  EXPECT_EQ(music.current()->player->master_volume(), 1.0f);
  const std::vector<float> sound = r.output->pull(44'100);
  const float peak = sonorel::testing::peak(sound);
  EXPECT_GT(peak, 0.01f);
  EXPECT_LE(peak, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Nine, GameTrack,
                         testing::Values(Track::band(0), Track::band(1), Track::band(2),
                                         Track::band(3), Track::band(4), Track::band(5),
                                         Track::menu(), Track::warning(), Track::danger()),
                         [](const testing::TestParamInfo<Track>& info) {
                           const std::string_view name = file_name(info.param);
                           return std::string(name.substr(0, name.find('.')));
                         });

// A fading song is heard for the rest of its fade only: checked as a model
// over seeded random sequences of asks and frames of any length. After
// every move, each fading player whose next switch lies past its fade's end
// (with the music's half second of slack, and a frame more) holds no song
// rendered or rendering ahead; one whose switch comes within the fade still
// has its follower on the way, so the fade sounds as before. Songs of 4 s
// that jump on to one another meet both, from the fade's first frame on.
TEST(Music, AFadingSongKeepsNothingAheadPastItsFade) {
  constexpr std::string_view kCycle = R"(# Songs

## hub
@tempo 120
@length 8
@layer tone
@jump x if random < 0.5
@jump y

## x
@tempo 120
@length 8
@layer tone
@jump hub

## y
@tempo 120
@length 8
@layer tone
@jump hub

# Layers

## tone
sine 0 0 1
)";
  const ProgramBuilder songs = [kCycle](Track track) { return song_of_text(file_name(track), kCycle); };
  const std::array<Track, 5> tracks = {Track::menu(), Track::band(0), Track::band(1),
                                       Track::warning(), Track::danger()};
  using std::chrono::duration;
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  int past = 0;    // fading players checked with their switch past the fade's end
  int within = 0;  // and within it
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Rig r = rig();
    Music music(songs, Preparation::Inline);
    std::mt19937 random(seed);
    for (int move = 0; move < 60; ++move) {
      if (random() % 3 == 0) {
        music.switch_to(r.system, tracks[random() % tracks.size()]);
      } else {
        // The output plays the frame, then the game's update follows it.
        const float dt = std::uniform_real_distribution<float>(1.0f / 60, 0.6f)(random);
        (void)r.output->pull(static_cast<std::size_t>(dt * 44'100.0f));
        music.update(r.system, dt, 1.0f);
      }
      for (const Slot& slot : music.fading()) {
        const auto& player = *slot.player;
        if (player.playback() == nullptr || !player.playback()->switch_time || !player.shared()) continue;
        const nanoseconds position =
            sonorel::track::player::song_player::frames_to_time(player.shared()->position_frames());
        const nanoseconds to_switch = *player.playback()->switch_time - position;
        const nanoseconds fade_left = duration_cast<nanoseconds>(duration<float>(slot.level * slot.fade));
        const bool ahead = player.candidates() > 0 || player.next_song() != nullptr;
        if (to_switch > fade_left + std::chrono::milliseconds(500 + 20)) {
          ++past;
          EXPECT_FALSE(ahead) << "move " << move << ": " << file_name(slot.track) << " at level "
                              << slot.level << ", its switch " << to_switch.count() / 1e6 << " ms on";
        } else if (to_switch < fade_left) {
          ++within;
          EXPECT_TRUE(ahead) << "move " << move << ": " << file_name(slot.track);
        }
      }
    }
  }
  // Both sides of the rule were met.
  EXPECT_GT(past, 50);
  EXPECT_GT(within, 50);
}

}  // namespace
}  // namespace murkmere::audio::music
