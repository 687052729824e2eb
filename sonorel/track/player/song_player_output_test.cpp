// The song player on a test output that the tests pull by hand, as the
// device's callback would: controls and queries on a running mix, the
// hand-over to a prepared song, stingers, and whole programs.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/time_scale.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/testing/heap_count.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/song_player.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::song_player {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProgram = R"(# Songs

## a
@tempo 120
@layer a_tone
@jump b via hit sound sine

## b
@tempo 120
@layer b_tone

## a_bad
@tempo 120
@layer a_tone
@jump b via nope sound sine

## a_broken
@tempo 120
@layer a_tone
@jump broken

## broken
@layer wrong

## controls
@tempo 90
@param spread 1
@layer lead
@layer empty
@layer bound
@layer filtered

## driven
@tempo 120
@tempo param pace 0.25
@param pace 2
@layer muted
@layer soloed

## bed
@tempo 120
@length 8
@layer hush
@jump bed

# Layers

## a_tone
sine 0 0 1

## b_tone
triangle 0 7 1

## wrong
nosuch 0 0 1

## lead
sine 0 0 8

## empty

## bound
@volume param level 0.5
@pan param spread 0 2
sine 0 12 8

## filtered
@cutoff param open 100 8100
saw 0 0 8

## hush
@loop 8

## muted
@mute true
sine 0 0 8

## soloed
@solo true
sine 0 7 8

# Motifs

## hit
0 0 0.25

# Subtitles

## controls
0 A
4
8 B

# Snapshots

## loud
level 2
)";

graph::SongProgram program_of(std::string_view text) {
  auto program =
      graph::SongProgram::from_sources("main.track", {{"main.track", std::string(text)}});
  EXPECT_TRUE(program.has_value()) << program.error().message();
  return std::move(*program);
}

// A sound system on a 44,100 Hz stereo test output with the fixed buffer.
struct Output {
  Output() {
    auto made = system::SoundSystem::with_test_output(
        system::OutputConfig{2, 44'100, system::fixed_buffer_frames(44'100)});
    system = std::make_unique<system::SoundSystem>(std::move(made.first));
    output = std::move(made.second);
  }
  std::vector<float> pull(std::size_t frames) { return output->pull(frames); }
  std::unique_ptr<system::SoundSystem> system;
  std::shared_ptr<system::TestOutput> output;
};

// The song's layers rendered offline, as the player renders them.
LayerBuffers rendered(const multisong::TrackDocument& document, std::string_view song) {
  const multisong::Song* found = multisong::resolve_song(document, song);
  EXPECT_NE(found, nullptr);
  std::vector<const song::note::Layer*> layers;
  for (const std::string& name : found->layers) layers.push_back(multisong::resolve_layer(document, name));
  auto buffers = render::render_layers_audio(layers, DocumentBank(document), std::nullopt,
                                             song::Tempo{found->bpm, found->end_ratio, 2.0f},
                                             Params(found->params.begin(), found->params.end()),
                                             render::MuteSolo::Ignore, render::Pan::Centred);
  EXPECT_TRUE(buffers.has_value());
  return std::move(*buffers);
}

// `frames` of a 440 Hz hum at half level written as "hum.wav" in a new
// directory `dir`.
bool write_hum(const std::filesystem::path& dir, std::size_t frames) {
  std::filesystem::create_directories(dir);
  SF_INFO info{};
  info.samplerate = 44'100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open((dir / "hum.wav").c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  std::vector<float> hum(frames);
  for (std::size_t i = 0; i < hum.size(); ++i) hum[i] = std::sin(static_cast<float>(i) * 0.0627f) * 0.5f;
  sf_writef_float(file, hum.data(), static_cast<sf_count_t>(hum.size()));
  return sf_close(file) == 0;
}

using testing::program_in;

// A program read from a file finds its samples in the file's directory.
TEST(SongPlayerOutput, SamplesBesideTheProgramFilePlay) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("sonorel_beside_" + std::to_string(::getpid()));
  ASSERT_TRUE(write_hum(dir, 44'100));
  const std::string text =
      "# Sounds\n\n## hum\n@sample \"hum.wav\"\n\n# Layers\n\n## bed\nhum 0 0 1\n\n"
      "# Songs\n\n## main\n@tempo 120\n@layer bed\n";
  auto program = program_in(dir, text);
  ASSERT_TRUE(program.has_value());
  Output out;
  SongPlayer player;
  auto played = player.play(*out.system, std::move(*program));
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(played.has_value()) << played.error().message();
  ASSERT_NE(player.playback(), nullptr);
  EXPECT_EQ(player.playback()->sample_directory, dir);
  EXPECT_GT(sonorel::testing::peak(out.pull(4'096)), 0.1f);
  EXPECT_EQ(sample_directory_of(std::filesystem::path("song.track")), std::filesystem::path("."));
  EXPECT_EQ(sample_directory_of(std::nullopt), std::nullopt);
}

// A stinger of the playing program takes its samples from the program's.
// A sample no song plays is not prepared ahead; the first stinger that
// plays it has it prepared (on the render pool), and no later stinger
// opens, decodes or stretches its file again, even when the file is gone.
// A stinger of another document prepares its own.
TEST(SongPlayerOutput, StingersShareTheProgramsPreparedSamples) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("sonorel_stinger_" + std::to_string(::getpid()));
  ASSERT_TRUE(write_hum(dir, 22'050));
  // The song itself plays no sample: only its stingers do.
  const std::string text =
      "# Samples\n\n## slow\n@file \"hum.wav\"\n@stretch 1.5\n\n"
      "# Sounds\n\n## hum\n@sample slow\n\n# Motifs\n\n## hit\n0 0 0.5\n\n"
      "# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n"
      "# Songs\n\n## main\n@tempo 120\n@layer bed\n";
  auto program = program_in(dir, text);
  ASSERT_TRUE(program.has_value());
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play(*out.system, std::move(*program)).has_value());
  render_pool::RenderPool::shared().wait_idle();
  EXPECT_EQ(player.program_samples()->prepared_count(), 0u);  // nothing prepared ahead
  const multisong::TrackDocument& own = *player.playback()->document;
  const std::optional<std::filesystem::path> directory = player.playback()->sample_directory;
  auto first = player.play_stinger(own, "hit", "hum", StingerTiming::Now, directory);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  std::filesystem::remove_all(dir);
  for (int i = 0; i < 2; ++i) {
    auto played = player.play_stinger(own, "hit", "hum", StingerTiming::Now, directory);
    ASSERT_TRUE(played.has_value()) << played.error().message();
  }
  EXPECT_EQ(player.program_samples()->prepared_count(), 1u);
  const auto other = testing::parse_document(text);
  auto foreign = player.play_stinger(other, "hit", "hum", StingerTiming::Now, directory);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().kind(), PlayerError::Kind::OpenAudio);
}

// The text with the named song's block moved to the front of its songs, so
// that a program enters it.
std::string first_song(std::string_view text, std::string_view song) {
  std::string moved(text);
  const std::size_t at = moved.find("## " + std::string(song) + "\n");
  const std::size_t end = std::min(moved.find("\n## ", at + 1), moved.find("\n# ", at + 1)) + 1;
  const std::string block = moved.substr(at, end - at);
  moved.erase(at, end - at);
  moved.insert(moved.find("## "), block);
  return moved;
}

// A program rendered ahead (on another thread) plays as play_at plays it:
// the same state, the same samples, and the same errors.
TEST(SongPlayerOutput, APreparedProgramPlaysAsPlayAtDoes) {
  struct Case {
    const char* name;
    const char* song;
    float beat;
  };
  // The samples are compared up to the first switch, where the follower's
  // worker, on its own time, takes over.
  const Case cases[] = {{"from the start", "a", 0.0f},
                        {"params and subtitles", "controls", 2.0f},
                        {"a song looping in its mix", "bed", 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output played_out;
    SongPlayer played;
    ASSERT_TRUE(played.play_at(*played_out.system, program_of(first_song(kProgram, c.song)), c.beat)
                    .has_value());
    auto prepared = std::async(std::launch::async, [&] {
                      return prepare_program(program_of(first_song(kProgram, c.song)), c.beat);
                    }).get();
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
    Output prepared_out;
    SongPlayer player;
    ASSERT_TRUE(player.play_prepared(*prepared_out.system, std::move(*prepared)).has_value());
    ASSERT_NE(player.playback(), nullptr);
    EXPECT_EQ(player.playback()->song, played.playback()->song);
    EXPECT_EQ(player.playback()->switch_time, played.playback()->switch_time);
    EXPECT_EQ(player.playback()->generator, played.playback()->generator);
    EXPECT_EQ(player.layer_map(), played.layer_map());
    EXPECT_EQ(player.controls().params, played.controls().params);
    EXPECT_EQ(player.controls().subtitles.size(), played.controls().subtitles.size());
    EXPECT_EQ(player.master_volume(), 1.0f);
    const std::optional<Duration> switch_time = played.playback()->switch_time;
    const std::size_t before_switch =
        switch_time ? static_cast<std::size_t>(std::chrono::duration<double>(*switch_time).count() *
                                               44'100.0)
                    : 8 * 4096;
    ASSERT_GE(before_switch, 4096u);
    for (std::size_t block = 0; (block + 1) * 4096 <= std::min<std::size_t>(before_switch, 8 * 4096);
         ++block) {
      const std::vector<float> want = played_out.pull(4096);
      ASSERT_EQ(prepared_out.pull(4096), want) << block;
      ASSERT_TRUE(played.update(*played_out.system).has_value());
      ASSERT_TRUE(player.update(*prepared_out.system).has_value());
    }
  }
  // The errors play_at would give: an unknown layer, and no sink on a silent system.
  auto broken = prepare_program(program_of("# Songs\n\n## x\n@layer nowhere\n"), 0.0f);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "unknown layer 'nowhere'");
  auto silent = system::SoundSystem::silent();
  auto tone = prepare_program(program_of(kProgram), 0.0f);
  ASSERT_TRUE(tone.has_value());
  SongPlayer player;
  auto refused = player.play_prepared(silent, std::move(*tone));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "could not create sink");
}

TEST(SongPlayerOutput, LayerControlsAndQueries) {
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
  ASSERT_TRUE(player.enter_song(*out.system, "controls", 0.0f, std::nullopt).has_value());
  ASSERT_NE(player.shared(), nullptr);
  EXPECT_TRUE(player.is_playing());
  EXPECT_EQ(player.latency(), 46'439'909ns);  // 2,048 / 44,100 s
  const auto& shared = *player.shared();
  // The empty layer has no mixer layer: song layers 0, 2, 3 are mixer 0, 1, 2.
  ASSERT_EQ(player.layer_map().size(), 4u);
  EXPECT_FALSE(player.layer_map()[1].has_value());

  player.set_layer_volume(0, -2.0f);
  EXPECT_EQ(shared.layer_volume(0), 0.0f);
  player.set_layer_volume(4, 0.5f);         // beyond the song's layers
  player.set_layer_volume(1, 0.5f);         // no mixer layer
  EXPECT_EQ(shared.layer_volume(1), 0.0f);  // mixer layer 1 keeps its bound 0 x 0.5
  EXPECT_EQ(shared.layer_volume(2), 1.0f);
  player.set_layer_volume(0, 1.0f);
  player.set_layer_pan(0, 2.5f);
  EXPECT_EQ(shared.layer_pan(0), 1.0f);
  player.set_layer_pan(0, std::nanf(""));  // would silence the song for good
  EXPECT_EQ(shared.layer_pan(0), 1.0f);
  player.set_layer_cutoff(0, 800.0f);  // rendered without a cutoff
  EXPECT_EQ(shared.layer_cutoff(0), 0.0f);
  player.set_layer_cutoff(3, 800.0f);
  EXPECT_EQ(shared.layer_cutoff(2), 800.0f);
  player.duck_layer(0, -0.5f, 1500ms);
  EXPECT_EQ(shared.duck(0)->level.load(), 0.0f);
  EXPECT_EQ(shared.duck(0)->seconds.load(), 1.5f);
  EXPECT_EQ(shared.duck(0)->counter.load(), 1u);
  player.set_master_volume(-1.0f);
  EXPECT_EQ(player.master_volume(), 0.0f);
  EXPECT_EQ(shared.master_volume(), 0.0f);
  player.set_master_volume(1.0f);

  // The position lags the mix by the output latency. The player queue reads
  // one frame ahead, so the mix has made one frame more than was pulled.
  EXPECT_EQ(player.position(), 0ns);
  (void)out.pull(2'047);
  EXPECT_EQ(shared.position_frames(), 2'048u);
  EXPECT_EQ(player.position(), 0ns);
  // 2 s of a 90 bpm song is beat 3, subtitle A; beat 5 has the empty one.
  (void)out.pull(88'200);
  EXPECT_EQ(shared.position_frames(), 90'248u);
  EXPECT_EQ(player.position(), 2s);
  EXPECT_FLOAT_EQ(*player.current_song_beat(), 3.0f);
  EXPECT_EQ(player.current_subtitle(), "A");
  (void)out.pull(58'800);  // 2/3 s more: beat 4
  EXPECT_EQ(player.current_subtitle(), std::nullopt);

  // Meters: one per song layer, (0, 0) for the one without a mixer layer.
  const auto levels = player.layer_levels();
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_EQ(levels[1].peak, 0.0f);
  EXPECT_EQ(levels[1].rms, 0.0f);
  EXPECT_EQ(levels[0].peak, 0.0f);  // ducked to 0 over 1.5 s
  EXPECT_EQ(levels[2].peak, 0.0f);  // its bound volume is 0
  EXPECT_GT(levels[3].peak, 0.0f);
  EXPECT_GT(player.master_levels().peak, 0.0f);
  EXPECT_FALSE(std::isnan(player.master_levels().rms));

  // Bindings at update: the pan's 2 is stored as 1; a snapshot moves the volume.
  player.set_layer_pan(2, -1.0f);
  ASSERT_TRUE(player.update(*out.system).has_value());
  EXPECT_EQ(shared.layer_pan(1), 1.0f);
  EXPECT_EQ(shared.layer_volume(1), 0.0f);  // level is absent: 0 x 0.5
  ASSERT_TRUE(player.apply_snapshot("loud"));
  EXPECT_EQ(shared.layer_volume(1), 0.0f);  // not before the update
  ASSERT_TRUE(player.update(*out.system).has_value());
  EXPECT_EQ(shared.layer_volume(1), 1.0f);    // 2 x 0.5
  EXPECT_EQ(shared.layer_cutoff(2), 100.0f);  // open is absent: the cutoff at 0

  // Transport through the player queue.
  player.pause();
  EXPECT_TRUE(player.is_paused());
  const auto held = player.shared()->position_frames();
  (void)out.pull(1'024);
  EXPECT_EQ(player.shared()->position_frames(), held);
  player.resume();
  EXPECT_FALSE(player.is_paused());
  player.seek(1s);
  (void)out.pull(1);
  EXPECT_EQ(player.shared()->position_frames(), 44'102u);  // 1 s, the frame and the one ahead

  player.stop();
  EXPECT_FALSE(player.is_playing());
  EXPECT_TRUE(player.layer_levels().empty());
  EXPECT_EQ(player.position(), 0ns);
  EXPECT_EQ(out.pull(256), std::vector<float>(512, 0.0f));
}

TEST(SongPlayerOutput, MuteAndSoloAreHeardAndTheTempoParamSetsTheSpeed) {
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
  ASSERT_TRUE(player.enter_song(*out.system, "driven", 0.0f, std::nullopt).has_value());
  // Every layer plays: @mute and @solo are for export.
  ASSERT_EQ(player.layer_map().size(), 2u);
  EXPECT_TRUE(player.layer_map()[0].has_value());
  EXPECT_TRUE(player.layer_map()[1].has_value());
  // pace 2 x 0.25: half speed, so 2,000 frames pulled take 1,000 of the mix
  // (and the one the queue reads ahead).
  ASSERT_TRUE(player.update(*out.system).has_value());
  (void)out.pull(2'000);
  EXPECT_NEAR(static_cast<double>(player.shared()->position_frames()), 1'001.0, 1.0);
  const auto levels = player.layer_levels();
  ASSERT_EQ(levels.size(), 2u);
}

TEST(SongPlayerOutput, TriggerJumpEntersTheTargetAtOnce) {
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
  (void)out.pull(4'000);
  const auto* first_mix = player.shared().get();
  // a's jump has a transition: it sounds over a only until b's output starts.
  auto jumped = player.trigger_jump(*out.system, 0);
  ASSERT_TRUE(jumped.has_value()) << jumped.error().message();
  EXPECT_EQ(player.playback()->song, "b");
  EXPECT_NE(player.shared().get(), first_mix);
  EXPECT_EQ(player.shared()->position_frames(), 0u);
  EXPECT_EQ(player.next_song(), nullptr);
  // b alone from its first frame: the transition went with a's queue.
  const auto document = testing::parse_document(kProgram);
  const LayerBuffers b = rendered(document, "b");
  const auto pulled = out.pull(1'000);
  for (std::size_t i = 0; i < pulled.size(); ++i) ASSERT_EQ(pulled[i], b[0]->samples[i]) << i;
}

// Plays "a" (one beat, 22,050 frames) into "b" through the prepared hand-over.
struct HandOver {
  std::vector<float> pulled;      // everything the output gave
  std::uint32_t late_switches = 0;
  std::size_t b_from = 0;         // the output frame where b took over
  std::string song_after;         // the current song once adopted
  std::string error;              // of the update that adopted b
  bool follower_steered = false;  // the player's shared values are the playing mix's
  bool waited = false;            // an update waited for the held worker
};

HandOver hand_over(bool late, std::string_view first = "a") {
  Output out;
  SongPlayer player;
  std::mutex mutex;
  std::condition_variable opened;
  bool open = !late;
  HandOver result;
  player.set_worker_gate([&] {
    std::unique_lock lock(mutex);
    // An update that waited for this worker would never let the test open
    // the gate: the bound is what shows it.
    if (!opened.wait_for(lock, 60s, [&] { return open; })) result.waited = true;
  });
  EXPECT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
  if (first != "a") {
    EXPECT_TRUE(player.enter_song(*out.system, first, 0.0f, std::nullopt));
  }
  // "a" ends within half a second: the first update chooses b, whose
  // render started when a was entered.
  EXPECT_TRUE(player.update(*out.system).has_value());
  EXPECT_NE(player.next_song(), nullptr);
  if (!late) {
    // The worker is early: an update before the switch builds the follower.
    base::testing::wait_until([&] {
      if (std::holds_alternative<Ready>(*player.next_song())) return true;
      EXPECT_TRUE(player.update(*out.system).has_value());
      return false;
    }, 2s, 1ms);
    EXPECT_TRUE(std::holds_alternative<Ready>(*player.next_song()));
  }
  // Past the switch: the mix hands over by itself, or plays a again.
  for (int block = 0; block < 30; ++block) {
    const auto frames = out.pull(1'024);
    result.pulled.insert(result.pulled.end(), frames.begin(), frames.end());
    if (auto updated = player.update(*out.system); !updated)
      result.error = updated.error().message();
  }
  if (late) {
    const std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
  for (int block = 0;
       block < 4'000 && player.playback() != nullptr && player.playback()->song != "b"; ++block) {
    if (late) std::this_thread::sleep_for(1ms);  // the worker renders meanwhile
    const auto frames = out.pull(1'024);
    result.pulled.insert(result.pulled.end(), frames.begin(), frames.end());
    if (auto updated = player.update(*out.system); !updated)
      result.error = updated.error().message();
  }
  // The player's shared values are those of the mix playing now, b's. The
  // queue reads one frame ahead.
  const std::uint64_t pulled_frames = result.pulled.size() / 2;
  if (player.shared() != nullptr) {
    result.b_from = pulled_frames + 1 - player.shared()->position_frames();
    result.follower_steered = result.b_from % 22'050 == 0;
  }
  result.late_switches = player.late_switches();
  result.song_after = player.playback() != nullptr ? player.playback()->song : "";
  return result;
}

TEST(SongPlayerOutput, EarlyWorkerHandsOverSampleExactlyWithoutWaiting) {
  const auto document = testing::parse_document(kProgram);
  const LayerBuffers a = rendered(document, "a");
  const LayerBuffers b = rendered(document, "b");
  const HandOver run = hand_over(false);
  EXPECT_EQ(run.late_switches, 0u);
  EXPECT_FALSE(run.waited);
  EXPECT_EQ(run.song_after, "b");
  EXPECT_TRUE(run.error.empty()) << run.error;
  EXPECT_EQ(run.b_from, 22'050u);
  EXPECT_TRUE(run.follower_steered);
  ASSERT_GE(run.pulled.size(), 2u * (22'050 + 441));
  // Frames 0 .. 22,049 are a's. Both are quiet enough to pass the clip
  // untouched, at unit volume and centre pan.
  const std::vector<float>& a_samples = a[0]->samples;
  for (std::size_t i = 0; i < 2 * 22'050; ++i) {
    const float expected = i < a_samples.size() ? a_samples[i] : 0.0f;
    ASSERT_EQ(run.pulled[i], expected) << "sample " << i;
  }
  // From frame 22,050 on: b from its first frame, what a rings past its end
  // under it, and the transition motif from b's first frame too.
  float heard = 0.0f;
  for (std::size_t i = 0; i < 2 * 441; ++i) {
    const float a_ring = 2 * 22'050 + i < a_samples.size() ? a_samples[2 * 22'050 + i] : 0.0f;
    heard = std::fmax(heard, std::fabs(run.pulled[2 * 22'050 + i] - b[0]->samples[i] - a_ring));
  }
  EXPECT_GT(heard, 1e-3f);  // the transition sounds within b's first 10 ms
}

// A fade of the master volume while the follower is on its way reaches the
// follower too, so the switch does not step the level.
TEST(SongPlayerOutput, AReadyFollowerFollowsTheMasterVolume) {
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
  ASSERT_TRUE(player.update(*out.system).has_value());
  for (int i = 0; i < 2'000 && !std::holds_alternative<Ready>(*player.next_song()); ++i) {
    std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(player.update(*out.system).has_value());
  }
  ASSERT_TRUE(std::holds_alternative<Ready>(*player.next_song()));
  player.set_master_volume(0.25f);
  EXPECT_EQ(std::get<Ready>(*player.next_song()).shared->master_volume(), 0.25f);
  EXPECT_EQ(player.shared()->master_volume(), 0.25f);
}

TEST(SongPlayerOutput, AFailingTransitionAdoptsTheFollowerThenFails) {
  const HandOver run = hand_over(false, "a_bad");
  EXPECT_EQ(run.error, "unknown motif 'nope'");
  EXPECT_EQ(run.song_after, "b");
  EXPECT_TRUE(run.follower_steered);
}

TEST(SongPlayerOutput, AFailingWorkerEndsTheProgramWithItsSong) {
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
  ASSERT_TRUE(player.enter_song(*out.system, "a_broken", 0.0f, std::nullopt).has_value());
  std::vector<std::string> errors;
  for (int i = 0; i < 40; ++i) {
    (void)out.pull(1'024);
    if (auto updated = player.update(*out.system); !updated)
      errors.push_back(updated.error().message());
    std::this_thread::sleep_for(1ms);
  }
  // Reported once; the song plays to its end (22,050 frames) and stops.
  EXPECT_EQ(errors, std::vector<std::string>{"unknown sound 'nosuch'"});
  ASSERT_NE(player.playback(), nullptr);
  EXPECT_EQ(player.playback()->song, "a_broken");
  EXPECT_FALSE(player.playback()->switch_time.has_value());
  EXPECT_FALSE(player.shared()->expects_follower());
  EXPECT_FALSE(player.is_playing());
}

// A worker still rendering at the switch is not waited for: a plays again
// (never silence) and b takes over at a's next end.
TEST(SongPlayerOutput, LateWorkerLeavesTheSongPlayingAgain) {
  const auto document = testing::parse_document(kProgram);
  const LayerBuffers a = rendered(document, "a");
  const HandOver run = hand_over(true);
  EXPECT_FALSE(run.waited);
  EXPECT_GE(run.late_switches, 1u);
  EXPECT_EQ(run.song_after, "b");
  EXPECT_TRUE(run.error.empty()) << run.error;
  EXPECT_TRUE(run.follower_steered);
  EXPECT_GT(run.b_from, 22'050u);
  // a's second pass starts with a's first frames (and whatever of the first
  // still rings under it), so the output never falls silent.
  const std::vector<float>& a_samples = a[0]->samples;
  for (std::size_t i = 0; i < 2 * 1'000; ++i) {
    const float a_ring = 2 * 22'050 + i < a_samples.size() ? a_samples[2 * 22'050 + i] : 0.0f;
    ASSERT_FLOAT_EQ(run.pulled[2 * 22'050 + i], a_samples[i] + a_ring) << i;
  }
  float quietest = 1.0f;
  for (std::size_t f = 0; f + 441 < run.b_from; f += 441) {
    float peak = 0.0f;
    for (std::size_t i = 2 * f; i < 2 * (f + 441); ++i)
      peak = std::fmax(peak, std::fabs(run.pulled[i]));
    quietest = std::fmin(quietest, peak);
  }
  EXPECT_GT(quietest, 1e-3f);
}

// The first frame at or after `from` whose sample is not 0, or the size.
std::size_t first_sound(const std::vector<float>& stereo, std::size_t from) {
  for (std::size_t i = 2 * from; i < stereo.size(); ++i) {
    if (stereo[i] != 0.0f) return i / 2;
  }
  return stereo.size() / 2;
}

TEST(SongPlayerOutput, StingersAtEachTiming) {
  const auto document = testing::parse_document(kProgram);
  struct Case {
    const char* name;
    StingerTiming timing;
    std::size_t played;  // frames before the stinger is sent
    std::size_t start;   // its first frame
  };
  const Case cases[] = {
      {"now", StingerTiming::Now, 30'000, 30'000},
      {"next beat", StingerTiming::NextBeat, 30'000, 44'100},
      {"on a beat", StingerTiming::NextBeat, 44'100, 66'150},
      {"next bar", StingerTiming::NextBar, 30'000, 88'200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output out;
    SongPlayer player;
    // Without a mix a stinger is dropped and nothing fails.
    EXPECT_TRUE(player.play_stinger(document, "hit", "sine", c.timing, std::nullopt).has_value());
    ASSERT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
    ASSERT_TRUE(player.enter_song(*out.system, "bed", 0.0f, std::nullopt).has_value());
    EXPECT_FALSE(player.playback()->switch_time.has_value());  // it loops in the mix
    std::vector<float> pulled = out.pull(c.played);
    ASSERT_TRUE(player.play_stinger(document, "hit", "sine", c.timing, std::nullopt).has_value());
    const auto rest = out.pull(100'000 - c.played);
    pulled.insert(pulled.end(), rest.begin(), rest.end());
    // A sine from phase 0: its first sample is 0, the next ones are not.
    const std::size_t heard = first_sound(pulled, 0);
    EXPECT_GE(heard, c.start);
    EXPECT_LE(heard, c.start + 2);
    auto unknown = player.play_stinger(document, "nope", "sine", c.timing, std::nullopt);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "unknown motif 'nope'");
  }
}

TEST(SongPlayerOutput, NoHeapCallsOnTheAudioThread) {
  ASSERT_TRUE(sonorel::testing::kHeapHooks);
  const auto document = testing::parse_document(kProgram);
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
  ASSERT_TRUE(player.play_stinger(document, "hit", "sine", StingerTiming::Now, std::nullopt));
  ASSERT_TRUE(player.play_stinger(document, "hit", "sine", StingerTiming::NextBeat, std::nullopt));
  std::vector<float> block(2 * 1'024);
  std::size_t calls = 0;
  std::vector<std::string> songs;
  // Sixty blocks, then on until b has taken over: a worker late for the
  // switch leaves a playing again, and b follows at a later switch.
  const auto until = std::chrono::steady_clock::now() + base::testing::scaled(60s);
  for (int i = 0; i < 60 || (songs.empty() || songs.back() != "b"); ++i) {
    if (i >= 60 && std::chrono::steady_clock::now() > until) break;
    {
      const sonorel::testing::HeapCount count;
      out.output->pull(block);
      calls += count.calls();
    }
    // The game thread's side: choosing, preparing, handing over, freeing.
    ASSERT_TRUE(player.update(*out.system).has_value());
    if (player.playback() != nullptr) songs.push_back(player.playback()->song);
    if (i == 25) {
      ASSERT_TRUE(
          player.play_stinger(document, "hit", "sine", StingerTiming::NextBar, std::nullopt));
    }
    if (i >= 60) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(calls, 0u);
  ASSERT_FALSE(songs.empty());
  EXPECT_EQ(songs.front(), "a");
  EXPECT_EQ(songs.back(), "b");
}

// A song with `targets` jumps, each to its own one-beat song, every jump
// but the last behind a condition.
std::string fan_out(std::size_t targets) {
  std::string text = "# Songs\n\n## hub\n@tempo 120\n@layer a_tone\n";
  for (std::size_t i = 0; i < targets; ++i) {
    text += "@jump t" + std::to_string(i) + (i + 1 < targets ? " if random < 0.5\n" : "\n");
  }
  for (std::size_t i = 0; i < targets; ++i) {
    text += "\n## t" + std::to_string(i) + "\n@tempo 120\n@layer a_tone\n";
  }
  return text + "\n# Layers\n\n## a_tone\nsine 0 0 1\n";
}

// The threads of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Holds every render ahead of a player until opened.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::size_t entered = 0;  // renders that reached the gate
  std::function<void()> hold() {
    return [this] {
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      changed.wait_for(lock, base::testing::scaled(60s), [&] { return open; });
    };
  }
  void wait_entered(std::size_t n) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(
        changed.wait_for(lock, base::testing::scaled(60s), [&] { return entered >= n; }));
  }
  void release() {
    {
      const std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};

// Entering a song with 128 jump targets starts no thread: a few of its
// targets are queued on the pool, and what they hold once rendered is a
// few songs' buffers, not 128.
TEST(SongPlayerOutput, ManyJumpTargetsRenderAheadWithinBounds) {
  (void)render_pool::RenderPool::shared();  // its threads are the process's from the start
  render_pool::RenderPool pool(2);
  Output out;
  const std::size_t threads_before = thread_count();
  Gate gate;
  {
    SongPlayer player(pool);
    player.set_worker_gate(gate.hold());
    ASSERT_TRUE(player.play(*out.system, program_of(fan_out(128))).has_value());
    EXPECT_EQ(thread_count(), threads_before);
    EXPECT_EQ(player.candidates(), kMaxCandidates);
    gate.wait_entered(pool.threads());
    const render_pool::RenderPool::Counts held = pool.counts();
    EXPECT_EQ(held.running, pool.threads());
    EXPECT_EQ(held.queued + held.running, kMaxCandidates);
    gate.release();
    pool.wait_idle();
    EXPECT_EQ(pool.counts().finished, kMaxCandidates);
    const auto document = testing::parse_document(fan_out(1));
    const LayerBuffers one = rendered(document, "t0");
    const std::size_t song_bytes = (one[0]->samples.size() + one[0]->tail.size()) * sizeof(float);
    EXPECT_EQ(player.bytes_ahead(), kMaxCandidates * song_bytes);
  }
  // The dropped player's renders are freed with it.
  pool.wait_idle();
  EXPECT_EQ(thread_count(), threads_before);
}

// A render ahead that is no longer wanted stops: a candidate the choice
// passed over, and every render of a player that is dropped. Each is held
// at its start, then let go once it is unwanted; it ends without its song.
TEST(SongPlayerOutput, UnwantedRendersStopEarly) {
  constexpr std::string_view kChoice = R"(# Songs

## hub
@tempo 120
@layer a_tone
@jump x if plays > 5
@jump y

## x
@tempo 120
@layer long

## y
@tempo 120
@layer a_tone

# Layers

## a_tone
sine 0 0 1

## long
sine 0 0 64
sine 64 0 64
sine 128 0 64
)";
  struct Case {
    const char* name;
    bool drop_player;  // else the choice passes x over
    std::size_t finished;
  };
  const Case cases[] = {{"unchosen candidate", false, 1}, {"dropped player", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render_pool::RenderPool pool(1);
    Output out;
    Gate gate;
    auto player = std::make_unique<SongPlayer>(pool);
    player->set_worker_gate(gate.hold());
    ASSERT_TRUE(player->play(*out.system, program_of(kChoice)).has_value());
    EXPECT_EQ(player->candidates(), 2u);
    gate.wait_entered(1);  // x, first in jump order, holds the pool's one thread
    if (c.drop_player) {
      player.reset();
    } else {
      // hub ends within half a second: its first end chooses y.
      ASSERT_TRUE(player->update(*out.system).has_value());
      ASSERT_NE(player->next_song(), nullptr);
      ASSERT_TRUE(std::holds_alternative<Preparing>(*player->next_song()));
      EXPECT_EQ(std::get<Preparing>(*player->next_song()).target, "y");
      EXPECT_EQ(player->candidates(), 0u);
    }
    gate.release();
    pool.wait_idle();
    const render_pool::RenderPool::Counts counts = pool.counts();
    EXPECT_EQ(counts.stopped, 2u - c.finished);
    EXPECT_EQ(counts.finished, c.finished);
    if (player) {
      for (int i = 0; i < 100 && !std::holds_alternative<Ready>(*player->next_song()); ++i) {
        ASSERT_TRUE(player->update(*out.system).has_value());
      }
      EXPECT_TRUE(std::holds_alternative<Ready>(*player->next_song()));
    }
  }
}

// A player whose owner stops it soon (a song fading out) keeps nothing
// rendered for a switch it will not reach: the songs rendered ahead go,
// finished or underway, and no choice renders one anew. A player whose end
// comes after its switch keeps them and hands over as before.
TEST(SongPlayerOutput, AnEndBeforeTheSwitchDropsTheSongsAhead) {
  // hub's switch comes at 4 s (8 beats at 120 bpm).
  constexpr std::string_view kHub = R"(# Songs

## hub
@tempo 120
@length 8
@layer a_tone
@jump x if random < 0.5
@jump y

## x
@tempo 120
@layer a_tone

## y
@tempo 120
@layer a_tone

# Layers

## a_tone
sine 0 0 1
)";
  struct Case {
    const char* name;
    bool held;            // the renders ahead wait at their start until the end is set
    std::size_t played;   // frames played before the end is set
    Duration remaining;   // what the end leaves to play
    bool heard;           // whether the end comes after the switch
  };
  const Case cases[] = {
      {"rendered ahead, end before the switch", false, 0, 1s, false},
      {"rendering ahead, end before the switch", true, 0, 1s, false},
      {"the chosen one rendering, end before the switch", true, 158'760, 200ms, false},
      {"end after the switch", false, 0, 5s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render_pool::RenderPool pool(2);
    Output out;
    Gate gate;
    SongPlayer player(pool);
    if (c.held) player.set_worker_gate(gate.hold());
    ASSERT_TRUE(player.play(*out.system, program_of(kHub)).has_value());
    EXPECT_EQ(player.candidates(), 2u);
    if (c.held) {
      gate.wait_entered(2);
    } else {
      pool.wait_idle();
      EXPECT_GT(player.bytes_ahead(), 0u);
    }
    if (c.played > 0) {
      // 3.6 s in: the next song is chosen and its render taken over.
      (void)out.pull(c.played);
      ASSERT_TRUE(player.update(*out.system).has_value());
      ASSERT_NE(player.next_song(), nullptr);
      ASSERT_TRUE(std::holds_alternative<Preparing>(*player.next_song()));
    }
    const render_pool::RenderPool::Counts before = pool.counts();
    player.end_within(c.remaining);
    gate.release();
    pool.wait_idle();
    if (!c.heard) {
      EXPECT_EQ(player.candidates(), 0u);
      EXPECT_EQ(player.next_song(), nullptr);
      EXPECT_EQ(player.bytes_ahead(), 0u);
      if (c.held) {
        EXPECT_EQ(pool.counts().stopped - before.stopped, 2u);
      }
    }
    // Past the switch: a player that will not be heard renders nothing
    // anew; one that will hands over to x or y.
    const std::size_t finished = pool.counts().finished;
    bool followed = false;  // x or y took over
    for (int i = 0; i < 12; ++i) {
      (void)out.pull(22'050);
      ASSERT_TRUE(player.update(*out.system).has_value());
      pool.wait_idle();
      followed = followed || (player.playback() != nullptr && player.playback()->song != "hub");
    }
    EXPECT_EQ(followed, c.heard);
    if (!c.heard) {
      EXPECT_EQ(pool.counts().finished, finished);
      EXPECT_EQ(player.bytes_ahead(), 0u);
    }
  }
}

// A song whose jumps lead nowhere ends at its end even when no update
// comes in time to say so; one that leads on plays again until its
// follower is handed over.
TEST(SongPlayerOutput, ASongThatLeadsNowhereEndsWithoutAnUpdate) {
  struct Case {
    const char* name;
    std::string_view song;
    bool plays_again;
  };
  const Case cases[] = {{"no jump", "b", false}, {"a jump", "a", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output out;
    SongPlayer player;
    ASSERT_TRUE(player.play(*out.system, program_of(kProgram)).has_value());
    ASSERT_TRUE(player.enter_song(*out.system, c.song, 0.0f, std::nullopt).has_value());
    EXPECT_EQ(player.shared()->expects_follower(), c.plays_again);
    // One beat is 22,050 frames; the second second is past every ring.
    (void)out.pull(44'100);
    const float second = sonorel::testing::peak(out.pull(22'050));
    if (c.plays_again) {
      EXPECT_GT(second, 0.01f);
    } else {
      EXPECT_EQ(second, 0.0f);
    }
  }
}

// A prepared program can start silent: no block sounds before the owner's fade.
TEST(SongPlayerOutput, APreparedProgramStartsAtTheGivenVolume) {
  Output out;
  SongPlayer player;
  auto prepared = prepare_program(program_of(kProgram), 0.0f);
  ASSERT_TRUE(prepared.has_value());
  ASSERT_TRUE(player.play_prepared(*out.system, std::move(*prepared), 0.0f).has_value());
  EXPECT_EQ(player.master_volume(), 0.0f);
  EXPECT_EQ(sonorel::testing::peak(out.pull(4'096)), 0.0f);
  player.set_master_volume(1.0f);
  EXPECT_GT(sonorel::testing::peak(out.pull(4'096)), 0.01f);
}

// A small program shaped like the game's music: an intro, a verse that
// repeats or moves on by chance, a chorus that returns to the verse twice,
// and an outro that ends the program.
constexpr std::string_view kSections = R"(# Songs

## intro
@tempo 240
@layer pad
@jump verse

## verse
@tempo 240
@layer pad
@layer beat
@jump chorus if random < 0.5
@jump verse

## chorus
@tempo 240
@layer pad
@layer lead
@jump verse if plays < 3
@jump outro via rise sound saw

## outro
@tempo 240
@layer pad

# Layers

## pad
triangle 0 0 1

## beat
hard_square 0 -12 0.25
hard_square 0.5 -12 0.25

## lead
sine 0 12 0.5
sine 0.5 14 0.5

# Motifs

## rise
0 0 0.25
0.25 4 0.25
)";

// The sections in the order they were adopted or entered, pulling in
// 1,024-frame blocks with an update after each, until the program ends.
// With `prepared` the program is prepared on another thread and started
// with play_prepared.
std::vector<std::string> sections(bool slow_worker, bool prepared = false) {
  Output out;
  SongPlayer player;
  if (slow_worker) player.set_worker_gate([] { std::this_thread::sleep_for(30ms); });
  if (prepared) {
    auto program = std::async(std::launch::async, [] {
                     return prepare_program(program_of(kSections), 0.0f);
                   }).get();
    EXPECT_TRUE(program.has_value());
    if (!program) return {};
    EXPECT_TRUE(player.play_prepared(*out.system, std::move(*program)).has_value());
  } else {
    EXPECT_TRUE(player.play(*out.system, program_of(kSections)).has_value());
  }
  std::vector<std::string> order{player.playback()->song};
  std::vector<float> block(2 * 1'024);
  // A late worker leaves each section playing again meanwhile: the slow
  // run gives the workers time, for at most 40 s.
  for (int i = 0; i < 200'000 && player.playback() != nullptr; ++i) {
    if (slow_worker) std::this_thread::sleep_for(200us);
    out.output->pull(block);
    auto updated = player.update(*out.system);
    EXPECT_TRUE(updated.has_value()) << updated.error().message();
    if (player.playback() != nullptr && player.playback()->song != order.back()) {
      order.push_back(player.playback()->song);
    }
  }
  EXPECT_EQ(player.playback(), nullptr);  // the outro ended the program
  return order;
}

TEST(SongPlayerOutput, SectionsFollowTheSameSequenceOnEveryRun) {
  const std::vector<std::string> first = sections(false);
  ASSERT_GE(first.size(), 5u);
  EXPECT_EQ(first.front(), "intro");
  EXPECT_EQ(first[1], "verse");
  EXPECT_EQ(first.back(), "outro");
  EXPECT_EQ(std::count(first.begin(), first.end(), "chorus"), 3);
  // A worker late for every switch changes how often a section plays, not
  // which sections play.
  EXPECT_EQ(sections(true), first);
  EXPECT_EQ(sections(false), first);
  // Started from a program prepared elsewhere, whose followers were queued there.
  EXPECT_EQ(sections(false, true), first);
}

// Starting a prepared program queues no job on any pool from the starting
// thread: its followers were queued where it was prepared (a queued job
// wakes a pool thread, which may take the starter's processor). They are
// the followers play_at queues, one per target and tempo of the entry
// song's first jumps, and none for a song that loops in its mix.
TEST(SongPlayerOutput, APreparedProgramStartsWithItsFollowersQueuedAlready) {
  struct Case {
    const char* name;
    std::string program;
    std::size_t followers;
  };
  const Case cases[] = {
      {"one jump always taken", std::string(kSections), 1},
      {"a jump by chance, then one always taken", std::string(first_song(kSections, "verse")), 2},
      {"a song looping in its mix", first_song(kProgram, "bed"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output played_out;
    SongPlayer played;
    ASSERT_TRUE(played.play(*played_out.system, program_of(c.program)).has_value());
    EXPECT_EQ(played.candidates(), c.followers);
    auto prepared = std::async(std::launch::async, [&] {
                      return prepare_program(program_of(c.program), 0.0f);
                    }).get();
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
    EXPECT_EQ(prepared->candidates.size(), c.followers);
    Output out;
    SongPlayer player;
    const std::size_t queued = render_pool::RenderPool::queued_by_this_thread();
    ASSERT_TRUE(player.play_prepared(*out.system, std::move(*prepared)).has_value());
    EXPECT_EQ(render_pool::RenderPool::queued_by_this_thread() - queued, 0u);
    EXPECT_EQ(player.candidates(), c.followers);
  }
}

}  // namespace
}  // namespace sonorel::track::player::song_player
