/*
 * Checks the rules for entering songs, choosing jumps, timing stingers and passing prepared
 * buffers as plain calls, then drives a whole SongPlayer on a silent sound system. A song without
 * a sounding layer is due to switch at once there, so one update follows one jump and nothing
 * waits on a clock. The player tests share the text in kSilentProgram: play starts its first song,
 * and enter_song then moves to the song under test. A song that does sound fails for want of a
 * sink, which shows what state a failed entry leaves behind.
 */
#include "sonorel/track/player/song_player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sonorel/system/system.hpp"
#include "sonorel/track/player/song_entry.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::song_player {
namespace {

using namespace std::chrono_literals;

// Parses `text` as a single-source program. A parse failure is recorded without ending the test,
// because the fatal assertions need a void function; a minimal one-song program is returned then,
// so the caller still gets a value.
graph::SongProgram program_of(std::string_view text) {
  auto program = graph::SongProgram::from_sources("main.track", {{"main.track", std::string(text)}});
  EXPECT_TRUE(program.has_value()) << program.error().message();
  if (!program) {
    return *graph::SongProgram::from_sources("main.track", {{"main.track", "# Songs\n\n## x\n"}});
  }
  return std::move(*program);
}

// The result refers into `document`, which must outlive it. For an unknown name the failure is
// recorded and a static empty song stands in, so that no null pointer is dereferenced.
const multisong::Song& song_in(const multisong::TrackDocument& document, std::string_view name) {
  const multisong::Song* song = multisong::resolve_song(document, name);
  EXPECT_NE(song, nullptr) << name;
  static const multisong::Song none;
  return song != nullptr ? *song : none;
}

// ---- The pure rules of entering a song and of jumps ----

TEST(SongEntry, StartFramesTemposAndSelfLoops) {
  // Each song here has a @length, since the loop below reads song.length without checking it.
  // Those without @tempo run at 120 bpm.
  const auto document = testing::parse_document(R"(# Songs

## loop
@tempo 120
@length 16
@jump loop 4

## loop_late
@length 16
@jump loop_late 16

## loop_back
@length 16
@jump loop_back -2

## two_jumps
@length 16
@jump two_jumps 4
@jump other

## conditional
@length 16
@jump conditional 4 if plays < 2

## carried
@length 16
@jump carried 4 tempo 90

## elsewhere
@length 16
@jump loop 4

## slow
@tempo 0.5 0
@length 8
)");
  struct Case {
    const char* name;
    const char* song;
    float entry_beat;
    // A tempo brought in from the previous song; when set, it replaces the song's own bpm.
    std::optional<float> carry;
    std::uint64_t start_frame;
    std::optional<float> loop_start;  // beat
    float bpm;
    float ratio;
  };
  // At 44,100 Hz a beat at 120 bpm is 44,100 x 60 / 120 = 22,050 frames, so beat 8 is frame
  // 176,400. A carry of 60 bpm doubles the beat to 44,100 frames, which puts beat 2 at 88,200. A
  // self loop needs one plain jump to the same song: a second jump, a condition or a tempo clause
  // rules it out, as does an entry at the length, where nothing would be left to repeat.
  const Case cases[] = {
      {"beat 8 at 120 bpm", "loop", 8.0f, std::nullopt, 176'400, 4.0f, 120.0f, 1.0f},
      {"a negative beat starts at 0", "loop", -3.0f, std::nullopt, 0, 4.0f, 120.0f, 1.0f},
      {"a carried tempo", "loop", 2.0f, 60.0f, 88'200, 4.0f, 60.0f, 1.0f},
      {"entry at the length does not loop", "loop_late", 0.0f, std::nullopt, 0, std::nullopt,
       120.0f, 1.0f},
      {"a negative loop entry loops from 0", "loop_back", 0.0f, std::nullopt, 0, 0.0f, 120.0f,
       1.0f},
      {"a second jump", "two_jumps", 0.0f, std::nullopt, 0, std::nullopt, 120.0f, 1.0f},
      {"a condition", "conditional", 0.0f, std::nullopt, 0, std::nullopt, 120.0f, 1.0f},
      {"a tempo clause", "carried", 0.0f, std::nullopt, 0, std::nullopt, 120.0f, 1.0f},
      {"a jump to another song", "elsewhere", 0.0f, std::nullopt, 0, std::nullopt, 120.0f, 1.0f},
      {"a carry below 1 bpm and ratio 0", "slow", 0.0f, 0.5f, 0, std::nullopt, 1.0f, 0.001f},
      {"a bpm below 1", "slow", 0.0f, std::nullopt, 0, std::nullopt, 1.0f, 0.001f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const multisong::Song& song = song_in(document, c.song);
    const SongEntry entry = plan_song_entry(song, c.song, *song.length, c.entry_beat, c.carry);
    EXPECT_EQ(entry.start_frame, c.start_frame);
    EXPECT_EQ(entry.tempo.bpm, c.bpm);
    EXPECT_EQ(entry.tempo.end_ratio, c.ratio);
    EXPECT_EQ(entry.tempo.length, *song.length);
    EXPECT_EQ(self_loop_start(song, c.song, *song.length), c.loop_start);
    if (c.loop_start) {
      // From the loop start's frame to the end frame, and no switch frame.
      ASSERT_TRUE(entry.song_loop.has_value());
      // Uses the bpm the entry ended up with, not the song's own. The loop from beat 4 covers
      // frames 88,200 to 352,800 at 120 bpm, but 176,400 to 705,600 with the carried 60 bpm.
      const double frames_per_beat = 44'100.0 * 60.0 / c.bpm;
      EXPECT_EQ(entry.song_loop->start, static_cast<std::uint64_t>(*c.loop_start * frames_per_beat));
      // 16 is the @length of each song that loops in these cases; a looping case of another length
      // would need its own value here.
      EXPECT_EQ(entry.song_loop->end, static_cast<std::uint64_t>(16 * frames_per_beat));
      EXPECT_FALSE(entry.switch_frame().has_value());
    } else {
      EXPECT_FALSE(entry.song_loop.has_value());
      // A song that does not loop must be left at its end, so the switch frame is the end frame.
      // The looping branch above has none, because its sound repeats without the player stepping
      // in.
      EXPECT_EQ(entry.switch_frame(), entry.end_frame);
    }
  }
}

TEST(SongEntry, FramesToTimeTruncatesAndSaturates) {
  EXPECT_EQ(frames_to_time(0), 0ns);
  EXPECT_EQ(frames_to_time(44'100), 1s);
  EXPECT_EQ(frames_to_time(1), 22'675ns);  // 22,675.7 ns
  EXPECT_EQ(frames_to_time(88'200 + 22'050), 2'500ms);
  // The largest frame count is about 4.2e14 seconds, far past the roughly 9.2e9 seconds that
  // 64-bit nanoseconds hold, so the result must stop at the maximum instead of wrapping.
  EXPECT_EQ(frames_to_time(std::numeric_limits<std::uint64_t>::max()),
            std::chrono::nanoseconds::max());
}

TEST(Jumps, RandomDrawsFromTheGenerator) {
  // next_random advances this state in place, so the caller's variable carries the sequence from
  // draw to draw.
  std::uint32_t state = kGeneratorSeed;
  EXPECT_FLOAT_EQ(next_random(state), 0.87946641f);
  // The two expected values belong together: 3,777,279,546 / 2^32 is about 0.879466, the number
  // just drawn. Later tests rely on this same first step from the seed.
  EXPECT_EQ(state, 3'777'279'546u);
  // Drawing again goes on from the new state, not from the seed.
  const float second = next_random(state);
  EXPECT_NE(second, 0.87946641f);
  EXPECT_GE(second, 0.0f);
  EXPECT_LE(second, 1.0f);
}

TEST(Jumps, ComparisonsAndTempoCarries) {
  using multisong::Comparison;
  struct Case {
    Comparison op;
    float value;
    float against;
    bool expected;
  };
  const Case cases[] = {
      {Comparison::Less, 1, 2, true},          {Comparison::Less, 2, 2, false},
      {Comparison::LessEqual, 2, 2, true},     {Comparison::Greater, 2, 2, false},
      {Comparison::GreaterEqual, 2, 2, true},  {Comparison::Equal, 2, 2, true},
      {Comparison::NotEqual, 2, 2, false},     {Comparison::NotEqual, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    EXPECT_EQ(compare(c.op, c.value, c.against), c.expected);
  }
  // Starts at 100 bpm and ends at 1.5 times that. A carry factor applies to the ending tempo of
  // 150, while a bpm clause ignores the current tempo altogether.
  const song::Tempo current{100.0f, 1.5f, 8.0f};
  multisong::Jump jump;
  // Without a tempo clause nothing is carried, which leaves the next song its own tempo.
  EXPECT_EQ(carried_tempo(jump, current), std::nullopt);
  jump.tempo = multisong::CarryFactor{2.0f};
  EXPECT_EQ(carried_tempo(jump, current), 300.0f);  // 2 x 100 x 1.5
  jump.tempo = multisong::Bpm{90.0f};
  EXPECT_EQ(carried_tempo(jump, current), 90.0f);
}

TEST(Jumps, ConditionSources) {
  Playback playback;
  // Both maps hold "mood" with different values, so the case comparing it with 0.75 passes only if
  // the live value is looked up before the song's own 0.25.
  const Params live{{"mood", 0.75f}};
  const Params own{{"mood", 0.25f}, {"depth", 3.0f}};
  struct Case {
    const char* name;
    multisong::ConditionSource source;
    multisong::Comparison op;
    float value;
    bool expected;
  };
  const Case cases[] = {
      {"plays", multisong::PlaysSource{}, multisong::Comparison::GreaterEqual, 3, true},
      {"a live param wins", multisong::ParamSource{"mood"}, multisong::Comparison::Equal, 0.75f,
       true},
      {"a song param", multisong::ParamSource{"depth"}, multisong::Comparison::Equal, 3, true},
      {"an absent param is 0", multisong::ParamSource{"none"}, multisong::Comparison::Equal, 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 3 is the play count that PlaysSource reads; the other sources in the table do not depend
    // on it.
    EXPECT_EQ(playback.test_condition({c.source, c.op, c.value}, 3, live, own), c.expected);
  }
  EXPECT_EQ(playback.generator, kGeneratorSeed);  // only `random` draws
  // The draw from a fresh playback is 0.879, so `random < 0.5` is false. The generator has moved
  // on all the same: a failed condition still uses up a draw.
  EXPECT_FALSE(playback.test_condition(
      {multisong::RandomSource{}, multisong::Comparison::Less, 0.5f}, 0, live, own));
  EXPECT_EQ(playback.generator, 3'777'279'546u);
}

TEST(Jumps, StingerStartFrames) {
  // The end ratio of 1 keeps the tempo constant, so beats are evenly spaced and the expected
  // frames are plain multiples of 22,050.
  const song::Tempo four{120.0f, 1.0f, 16.0f};  // 22,050 frames per beat
  struct Case {
    const char* name;
    float beats_per_bar;
    std::uint64_t position;
    StingerTiming timing;
    std::uint64_t expected;
  };
  // Apart from Now, a start is strictly after the position, so a position already on a beat or bar
  // waits for the following one. Bars count from beat 0: in 3/4, beat 5.5 leads to beat 6, and
  // beat 6 itself to beat 9.
  const Case cases[] = {
      {"now", 4, 12'345, StingerTiming::Now, 12'345},
      {"next beat", 4, 22'050 * 2 + 100, StingerTiming::NextBeat, 22'050 * 3},
      {"on a beat moves on", 4, 22'050 * 4, StingerTiming::NextBeat, 22'050 * 5},
      {"next bar", 4, 22'050 * 5, StingerTiming::NextBar, 22'050 * 8},
      {"on a bar moves on", 4, 22'050 * 4, StingerTiming::NextBar, 22'050 * 8},
      {"3/4 at beat 5.5", 3, 22'050 * 5 + 11'025, StingerTiming::NextBar, 22'050 * 6},
      {"3/4 at beat 6", 3, 22'050 * 6, StingerTiming::NextBar, 22'050 * 9},
      {"a bar below one beat is one beat", 0.25f, 22'050 * 2, StingerTiming::NextBar, 22'050 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stinger_start_frame(four, c.beats_per_bar, c.position, c.timing), c.expected);
  }
}

TEST(PrepareChannel, OneMessageOrClosed) {
  {
    auto [sender, receiver] = prepare_channel();
    EXPECT_EQ(receiver.try_receive().status, PrepareReceiver::Status::Empty);
    // One layer whose buffer holds two samples. The outer list has an entry per layer, which is
    // why the check below reads the size of element 0.
    sender.send(LayerBuffers{std::vector<float>{1.0f, 2.0f}});
    sender.send(std::unexpected(PlayerError::unknown_song("late")));  // only the first counts
    auto received = receiver.try_receive();
    ASSERT_EQ(received.status, PrepareReceiver::Status::Message);
    ASSERT_TRUE(received.message->has_value());
    EXPECT_EQ((**received.message)[0]->samples.size(), 2u);
    // Taking the message finishes the channel even though the sender is still in scope; the second
    // send was dropped, not queued.
    EXPECT_EQ(receiver.try_receive().status, PrepareReceiver::Status::Closed);
  }
  {
    auto [sender, receiver] = prepare_channel();
    { PrepareSender gone = std::move(sender); }
    // The sender was moved into a scope that has ended without sending. That closes the channel,
    // so this blocking receive returns instead of waiting for a message that cannot come.
    EXPECT_EQ(receiver.receive().status, PrepareReceiver::Status::Closed);
  }
}

// ---- The player on a silent sound system: everything but the output ----

constexpr std::string_view kSilentProgram = R"(# Songs

## quiet
@tempo 90 135
@signature 3
@param level 0.5
@layer empty
@jump next

## next
@tempo 100
@layer tone
@jump quiet

## counted
@jump far if plays >= 3
@jump counted

## far
@jump gone

## drawn
@jump heads if random < 0.5
@jump tails

## fixed
@jump heads
@jump tails if random < 0.5

## seeded
@seed 7
@jump seeded_b if random < 2

## seeded_b
@jump seeded

## faster
@tempo 100 150
@length 8
@jump quiet tempo *2

## points
@marker 0 start
@jump-at nowhere heads
@jump-at 0 tails if mood > 0.5
@jump-at start heads
@jump-at 0 tails

## heads
@jump heads_again

## heads_again

## tails

## missing
@layer nowhere

# Layers

## empty

## tone
sine 0 0 1

# Subtitles

## quiet
0 hello
4
8 again

# Snapshots

## calm
mood 0.25

## wild
mood 0.75
)";

TEST(SongPlayerSilent, ANewPlayerIsIdle) {
  SongPlayer player;
  EXPECT_EQ(player.master_volume(), 1.0f);
  EXPECT_EQ(player.controls().tempo.bpm, 120.0f);
  EXPECT_EQ(player.controls().tempo.end_ratio, 1.0f);
  // This is the float epsilon, 2^-23: the idle tempo has a tiny positive length, not zero.
  EXPECT_EQ(player.controls().tempo.length, 1.1920929e-7f);
  EXPECT_EQ(player.controls().beats_per_bar, 4.0f);
  EXPECT_EQ(player.playback(), nullptr);
  EXPECT_FALSE(player.is_playing());
  EXPECT_FALSE(player.is_paused());
  system::SoundSystem system = system::SoundSystem::silent();
  // With no playback there is nothing to advance, so update succeeds even without an output.
  EXPECT_TRUE(player.update(system).has_value());
  EXPECT_EQ(player.current_song_beat(), std::nullopt);
  EXPECT_TRUE(player.layer_levels().empty());
  player.stop();
  EXPECT_EQ(player.playback(), nullptr);
}

TEST(SongPlayerSilent, CouldNotCreateSinkAfterInstallingTheControls) {
  system::SoundSystem system = system::SoundSystem::silent();
  SongPlayer player;
  auto played = player.play_at(system, program_of(kSilentProgram), 0.0f);
  // "quiet" has only an empty layer: it plays silently and moves on at once.
  ASSERT_TRUE(played.has_value()) << played.error().message();
  EXPECT_EQ(player.playback()->switch_time, Duration{0});
  EXPECT_EQ(player.controls().tempo.bpm, 90.0f);
  // The second number of `@tempo 90 135` is a final bpm, kept as a ratio: 135 / 90 = 1.5.
  EXPECT_EQ(player.controls().tempo.end_ratio, 1.5f);
  EXPECT_EQ(player.controls().beats_per_bar, 3.0f);
  EXPECT_EQ(player.controls().params.at("level"), 0.5f);
  // The line at beat 4 has no text but still counts as an entry, between "hello" and "again".
  EXPECT_EQ(player.controls().subtitles.size(), 3u);
  EXPECT_EQ(player.layer_map().size(), 1u);
  // The map keeps a slot for a layer without notes and leaves it empty, so its size matches the
  // song's layers, not the sounding ones.
  EXPECT_FALSE(player.layer_map()[0].has_value());
  EXPECT_EQ(player.current_subtitle(), "hello");  // beat 0 without a mix

  // The next update follows the jump to "next", whose tone needs an output.
  auto updated = player.update(system);
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().message(), "could not create sink");
  // The sink is needed only after the song, its controls and its layer map are in place, so a
  // failure there leaves those of the new song behind, with no shared mix and nothing playing.
  EXPECT_EQ(player.playback()->song, "next");
  EXPECT_EQ(player.controls().tempo.bpm, 100.0f);
  EXPECT_EQ(player.layer_map().size(), 1u);
  EXPECT_TRUE(player.layer_map()[0].has_value());
  EXPECT_EQ(player.shared(), nullptr);
  EXPECT_EQ(player.playback()->switch_time, Duration{0});  // the previous one
  EXPECT_FALSE(player.is_playing());
}

TEST(SongPlayerSilent, UnknownSongsAndLayers) {
  system::SoundSystem system = system::SoundSystem::silent();
  SongPlayer player;
  // Without a playback nothing is entered and nothing fails.
  EXPECT_TRUE(player.enter_song(system, "nope", 0.0f, std::nullopt).has_value());
  ASSERT_TRUE(player.play(system, program_of(kSilentProgram)).has_value());
  auto unknown = player.enter_song(system, "nope", 0.0f, std::nullopt);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "unknown song 'nope'");
  // The song name is looked up before anything changes. A missing layer is found later, after the
  // playback has taken the new name, so the two errors leave different states.
  EXPECT_EQ(player.playback()->song, "quiet");  // unchanged
  auto missing = player.enter_song(system, "missing", 0.0f, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "unknown layer 'nowhere'");
  EXPECT_EQ(player.playback()->song, "missing");  // the playback already names it
  // 90 comes from "quiet"; "missing" sets no tempo and would have given 120 had its controls been
  // installed.
  EXPECT_EQ(player.controls().tempo.bpm, 90.0f);   // the controls are kept

  // "missing" is still the current song and has no jumps, so even index 0 is out of range. "quiet"
  // has a single jump, which makes 1 the first bad index below.
  auto no_jump = player.trigger_jump(system, 0);
  ASSERT_FALSE(no_jump.has_value());
  EXPECT_EQ(no_jump.error().message(), "no jump at index 0");
  ASSERT_TRUE(player.enter_song(system, "quiet", 0.0f, std::nullopt).has_value());
  auto beyond = player.trigger_jump(system, 1);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().message(), "no jump at index 1");
}

// Plays `song` on a silent system and runs `updates` updates; every song
// there has no sounding layer, so each update follows one jump.
struct Walk {
  std::vector<std::string> songs;  // after play, then after each update
  std::uint32_t generator = 0;
};
// play installs the program and starts "quiet"; enter_song then replaces it with `song` before any
// update runs. The list ends up with `updates` + 1 names, with "(idle)" once the program has
// ended, when the generator is reported as 0.
Walk walk(SongPlayer& player, std::string_view song, int updates) {
  system::SoundSystem system = system::SoundSystem::silent();
  Walk out;
  EXPECT_TRUE(player.play(system, program_of(kSilentProgram)).has_value());
  EXPECT_TRUE(player.enter_song(system, song, 0.0f, std::nullopt).has_value());
  out.songs.push_back(player.playback()->song);
  for (int i = 0; i < updates; ++i) {
    auto updated = player.update(system);
    EXPECT_TRUE(updated.has_value()) << updated.error().message();
    out.songs.push_back(player.playback() ? player.playback()->song : "(idle)");
  }
  out.generator = player.playback() ? player.playback()->generator : 0;
  return out;
}

TEST(SongPlayerSilent, JumpsFollowPlaysRandomSeedsAndUnknownTargets) {
  struct Case {
    const char* name;
    const char* song;
    int updates;
    std::vector<std::string> songs;
    std::optional<std::uint32_t> generator;  // none once idle
  };
  // One draw on from seed 7. The "seeded" case draws twice, on its first and third updates, but
  // entering the song again sets the state back to 7 in between, so a single step is expected.
  std::uint32_t seeded = 7;
  (void)next_random(seeded);
  const Case cases[] = {
      // plays >= 3 holds at the song's third end.
      {"plays", "counted", 4, {"counted", "counted", "counted", "far", "(idle)"}, std::nullopt},
      // The first draw from the seed is 0.87946641: not below 0.5.
      {"random", "drawn", 1, {"drawn", "tails"}, 3'777'279'546u},
      // An unconditional first jump is taken without drawing.
      {"first jump plain", "fixed", 1, {"fixed", "heads"}, kGeneratorSeed},
      // Each entry of a seeded song resets the generator to its seed; the
      // draw moves it on.
      {"seed", "seeded", 3, {"seeded", "seeded_b", "seeded", "seeded_b"}, seeded},
      // An unknown target ends the program without an error.
      {"unknown target", "far", 1, {"far", "(idle)"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongPlayer player;
    const Walk w = walk(player, c.song, c.updates);
    EXPECT_EQ(w.songs, c.songs);
    // An idle player has no playback to hold a generator, so those cases leave it unchecked.
    if (c.generator) {
      EXPECT_EQ(w.generator, *c.generator);
    }
  }
}

TEST(SongPlayerSilent, TempoCarries) {
  system::SoundSystem system = system::SoundSystem::silent();
  SongPlayer player;
  ASSERT_TRUE(player.play(system, program_of(kSilentProgram)).has_value());
  ASSERT_TRUE(player.enter_song(system, "faster", 0.0f, std::nullopt).has_value());
  // "faster" has a @length of 8 beats but no layers, so this first update takes its jump without
  // waiting them out.
  ASSERT_TRUE(player.update(system).has_value());
  EXPECT_EQ(player.playback()->song, "quiet");
  // The carried tempo wins over the 90 bpm that "quiet" sets for itself.
  EXPECT_EQ(player.controls().tempo.bpm, 300.0f);  // 2 x 100 x 1.5
  EXPECT_EQ(player.tempo_override(), 300.0f);
}

TEST(SongPlayerSilent, JumpAtPoints) {
  system::SoundSystem system = system::SoundSystem::silent();
  SongPlayer player;
  ASSERT_TRUE(player.play(system, program_of(kSilentProgram)).has_value());
  // Sets the live "mood" to 0.25, so the condition `mood > 0.5` fails. It has to follow play,
  // because snapshots are looked up in the playing program.
  ASSERT_TRUE(player.apply_snapshot("calm"));
  ASSERT_TRUE(player.enter_song(system, "points", 0.0f, std::nullopt).has_value());
  ASSERT_TRUE(player.update(system).has_value());
  // The missing marker never fires; the failing condition is flagged; the
  // marker point is taken before the later point due at the same beat.
  EXPECT_EQ(player.playback()->song, "heads");
  EXPECT_EQ(player.playback()->jump_at_flags.size(), 0u);

  // With the condition true it fires first; the flags start afresh on entry.
  ASSERT_TRUE(player.apply_snapshot("wild"));
  ASSERT_TRUE(player.enter_song(system, "points", 0.0f, std::nullopt).has_value());
  // One flag for each @jump-at line, including the one whose marker does not exist.
  EXPECT_EQ(player.playback()->jump_at_flags, (std::vector<bool>{false, false, false, false}));
  ASSERT_TRUE(player.update(system).has_value());
  // Two points lead to "tails", but the unconditional one stands after the point to "heads".
  // Arriving here therefore shows that the conditional point fired.
  EXPECT_EQ(player.playback()->song, "tails");
}

TEST(SongPlayerSilent, SnapshotsStayAcrossStop) {
  system::SoundSystem system = system::SoundSystem::silent();
  SongPlayer player;
  EXPECT_FALSE(player.apply_snapshot("calm"));  // no playback
  ASSERT_TRUE(player.play(system, program_of(kSilentProgram)).has_value());
  EXPECT_FALSE(player.apply_snapshot("unknown"));
  // A failed lookup leaves the live parameters untouched.
  EXPECT_TRUE(player.live_params().empty());
  EXPECT_TRUE(player.apply_snapshot("wild"));
  EXPECT_EQ(player.live_params().at("mood"), 0.75f);
  // A negative volume is clamped to 0. It also gives the last check something to reset, since the
  // volume would otherwise be 1 already.
  player.set_master_volume(-1.0f);
  EXPECT_EQ(player.master_volume(), 0.0f);
  player.stop();
  EXPECT_EQ(player.playback(), nullptr);
  EXPECT_TRUE(player.controls().subtitles.empty());
  EXPECT_EQ(player.controls().tempo.bpm, 90.0f);  // kept
  EXPECT_EQ(player.live_params().at("mood"), 0.75f);
  player.stop();  // twice is harmless
  // Starting again keeps the live parameters, unlike the master volume, so a snapshot outlasts
  // both stop and the next play.
  ASSERT_TRUE(player.play(system, program_of(kSilentProgram)).has_value());
  EXPECT_EQ(player.live_params().at("mood"), 0.75f);
  EXPECT_EQ(player.master_volume(), 1.0f);  // play resets it
}

}  // namespace
}  // namespace sonorel::track::player::song_player
