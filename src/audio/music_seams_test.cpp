// The game's own songs join without a click or a drop: every looping layer
// across its loop seam, and the song player's output across every section
// change (and warning's loop) with the workers held back until a section
// has had to play again, so that no update ever waits for one.
//
// A seam passes when the largest sample step within 20 ms of it is at most
// twice the signal's 99.9th-percentile step, and the RMS over the 50 ms
// after it is at least half the RMS over the 50 ms before.
//
// Every layer without a loop ends without a click too, played and exported:
// the largest step within 20 ms of where its buffer ends (silence after) is
// at most twice the layer's 99.9th-percentile step.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/content.hpp"
#include "base/testing/time_scale.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/track/graph/song_program.hpp"
#include "sonorel/track/mixer/mixer_layer.hpp"
#include "sonorel/track/player/mixer_build.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/song_entry.hpp"
#include "sonorel/track/player/song_layers.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace murkmere::audio {
namespace {

using namespace std::chrono_literals;
using sonorel::track::graph::SongProgram;
namespace player = sonorel::track::player;
namespace song_player = sonorel::track::player::song_player;

constexpr std::size_t kStepWindow = 882;     // 20 ms
constexpr std::size_t kLevelWindow = 2'205;  // 50 ms

SongProgram program_of(const music::SongFile& file) {
  auto program =
      SongProgram::from_sources(file.name, {{"palette.track", std::string(music::palette())},
                                            {std::string(file.name), std::string(file.text)}});
  EXPECT_TRUE(program.has_value()) << program.error().message();
  return std::move(*program);
}

const music::SongFile& file_named(std::string_view name) {
  for (const music::SongFile& file : music::song_files()) {
    if (file.name == name) return file;
  }
  ADD_FAILURE() << "no song file " << name;
  return music::song_files().front();
}

// The 99.9th-percentile step between neighbouring frames of one channel,
// over both channels.
float typical_step(const std::vector<float>& stereo) {
  std::vector<float> steps;
  steps.reserve(stereo.size());
  for (std::size_t i = 2; i < stereo.size(); ++i)
    steps.push_back(std::fabs(stereo[i] - stereo[i - 2]));
  if (steps.empty()) return 0.0f;
  const std::size_t k = (steps.size() - 1) * 999 / 1'000;
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(k), steps.end());
  return steps[k];
}

double rms(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
  double sum = 0.0;
  to = std::min(to, stereo.size() / 2);
  if (to <= from) return 0.0;
  for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += static_cast<double>(stereo[i]) * stereo[i];
  return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

// The largest step between neighbouring frames of one channel within
// 20 ms of output frame `at`.
float largest_step_near(const std::vector<float>& stereo, std::size_t at) {
  float step = 0.0f;
  for (std::size_t f = at - kStepWindow; f < at + kStepWindow; ++f) {
    for (std::size_t c = 0; c < 2; ++c) {
      step = std::fmax(step, std::fabs(stereo[2 * f + c] - stereo[2 * f - 2 + c]));
    }
  }
  return step;
}

// The seam at output frame `at` against the signal's typical step.
void expect_seamless(const std::vector<float>& stereo, std::size_t at, float typical) {
  SCOPED_TRACE("seam at frame " + std::to_string(at));
  const std::size_t frames = stereo.size() / 2;
  ASSERT_GT(at, kLevelWindow);
  ASSERT_LT(at + kLevelWindow, frames);
  EXPECT_LE(largest_step_near(stereo, at), 2.0f * typical);
  const double before = rms(stereo, at - kLevelWindow, at);
  const double after = rms(stereo, at, at + kLevelWindow);
  constexpr double kInaudible = 1e-6;  // -120 dB
  EXPECT_GE(after + kInaudible, 0.5 * before);
}

// A test of one song file is named after the file.
std::string song_file_name(const ::testing::TestParamInfo<std::size_t>& info) {
  const std::string_view name = music::song_files()[info.param].name;
  return std::string(name.substr(0, name.find('.')));
}

// The layers of one song of a file met there first, with what the song
// gives them.
struct FreshLayers {
  std::vector<const sonorel::song::note::Layer*> layers;
  const player::song_layers::SongLayers& song;
  const song_player::SongEntry& plan;
};

// Runs `check` for every song of the file with those of its layers that no
// song before it had, each layer once over the file.
template <class Check>
void for_each_song(const music::SongFile& file, const Check& check) {
  SCOPED_TRACE(file.name);
  const SongProgram program = program_of(file);
  const auto& document = program.document();
  const player::DocumentBank bank(document);
  std::set<std::string> done;
  for (const auto& entry : document.sections.songs.entries) {
    SCOPED_TRACE(entry.name);
    auto layers = player::song_layers::resolve_song_layers(document, entry.name);
    ASSERT_TRUE(layers.has_value()) << layers.error().message();
    const song_player::SongEntry plan = song_player::plan_song_entry(
        entry.value, entry.name, layers->tempo.length, 0.0f, std::nullopt);
    FreshLayers fresh{{}, *layers, plan};
    for (const auto* layer : layers->layers) {
      if (done.insert(layer->name).second) fresh.layers.push_back(layer);
    }
    check(bank, fresh);
  }
}

// The layers as the song player renders them (all at once) and its mixer
// plays them, one mixer layer per song layer.
std::vector<sonorel::track::mixer::mixer_layer::MixerLayer> mixer_layers_of(
    const player::DocumentBank& bank, const FreshLayers& some) {
  auto audio = player::render::render_layers_audio(some.layers, bank, std::nullopt,
                                                   some.plan.tempo, some.song.params,
                                                   player::render::MuteSolo::Ignore,
                                                   player::render::Pan::Centred);
  EXPECT_TRUE(audio.has_value()) << audio.error().message();
  if (!audio) return {};
  player::mixer_build::fold_song_loop(some.layers, *audio, some.plan.song_loop);
  auto build = player::mixer_build::build_mixer_from(some.layers, some.song.params,
                                                     std::move(*audio), some.plan.tempo, 0, {},
                                                     some.plan.song_loop);
  EXPECT_EQ(build.layers.size(), some.layers.size());  // none renders empty
  return std::move(build.layers);
}

// Every looping layer of every song of a file, once per layer: its own
// @loop, or the loop of a song that loops in its mix.
class LayerSeams : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LayerSeams, EveryLoopingLayerJoinsItsLoop) {
  for_each_song(music::song_files()[GetParam()], [](const player::DocumentBank& bank,
                                                    FreshLayers some) {
    std::erase_if(some.layers, [&](const auto* layer) {
      return !layer->loop_length && !some.plan.song_loop;
    });
    auto played = mixer_layers_of(bank, some);
    for (std::size_t i = 0; i < played.size(); ++i) {
      SCOPED_TRACE(some.layers[i]->name);
      sonorel::track::mixer::mixer_layer::MixerLayer& layer = played[i];
      const std::size_t loop_frames = (layer.buffer().size() - *layer.loop_start()) / 2;
      const std::size_t first_seam = layer.buffer().size() / 2;
      std::vector<float> stereo;
      for (std::size_t f = 0; f < first_seam + 2 * loop_frames; ++f) {
        const auto frame = layer.take_frame().value_or(std::pair{0.0f, 0.0f});
        stereo.insert(stereo.end(), {frame.first, frame.second});
      }
      const float typical = typical_step(stereo);
      expect_seamless(stereo, first_seam, typical);
      expect_seamless(stereo, first_seam + loop_frames, typical);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(GameSongs, LayerSeams, ::testing::Range<std::size_t>(0, 9),
                         song_file_name);

// A layer's buffer followed by silence ends without a click: against the
// buffer's own typical step.
void expect_quiet_end(std::vector<float> stereo, const char* form) {
  SCOPED_TRACE(form);
  const std::size_t end = stereo.size() / 2;
  ASSERT_GT(end, kStepWindow);
  const float typical = typical_step(stereo);
  stereo.resize(stereo.size() + 2 * kStepWindow, 0.0f);
  const float step = largest_step_near(stereo, end);
  EXPECT_LE(step, 2.0f * typical) << "the end at " << static_cast<double>(end) / 44'100.0
                                  << " s steps " << step / typical << " x the typical step";
}

// Every layer without a loop of its own, once per layer: played as the
// mixer plays it (tail and all; a layer of a song that loops in its mix is
// folded into that loop, whose seams are checked above) and exported.
class LayerEnds : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LayerEnds, EveryLayerWithoutALoopEndsWithoutAClick) {
  for_each_song(music::song_files()[GetParam()], [](const player::DocumentBank& bank,
                                                    FreshLayers some) {
    std::erase_if(some.layers, [](const auto* layer) { return layer->loop_length.has_value(); });
    if (!some.plan.song_loop) {
      auto played = mixer_layers_of(bank, some);
      for (std::size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(some.layers[i]->name);
        std::vector<float> stereo;
        while (const auto frame = played[i].take_frame()) {
          stereo.insert(stereo.end(), {frame->first, frame->second});
        }
        expect_quiet_end(std::move(stereo), "played");
      }
    }
    auto exported = player::render::render_layers_threaded(
        some.layers, bank, std::nullopt, some.plan.tempo, some.song.params,
        player::render::MuteSolo::Ignore, player::render::Pan::Baked);
    ASSERT_TRUE(exported.has_value()) << exported.error().message();
    for (std::size_t i = 0; i < exported->size(); ++i) {
      SCOPED_TRACE(some.layers[i]->name);
      ASSERT_TRUE((*exported)[i].has_value());
      expect_quiet_end(std::move(*(*exported)[i]), "exported");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(GameSongs, LayerEnds, ::testing::Range<std::size_t>(0, 9),
                         song_file_name);

// A program played through the song player in device-sized blocks with an
// update after each. Every worker is held until the section it renders for
// has had to play again, so each hand-over comes a section late.
struct Played {
  std::vector<float> stereo;
  std::vector<std::size_t> changes;  // output frames where a section took over
  std::vector<std::string> songs;    // the sections, in order
  std::uint32_t late_switches = 0;
  bool waited = false;  // an update waited for a held worker
  bool ended = false;   // the player stopped playing before the changes came
};

Played play_sections(const music::SongFile& file, std::size_t changes, std::size_t max_seconds) {
  auto made = sonorel::system::SoundSystem::with_test_output(
      sonorel::system::OutputConfig{2, 44'100, sonorel::system::fixed_buffer_frames(44'100)});
  sonorel::system::SoundSystem system = std::move(made.first);
  const auto output = std::move(made.second);
  song_player::SongPlayer player;
  // Shared with the detached workers, which may outlive this call.
  struct Gate {
    std::mutex mutex;
    std::condition_variable moved;
    std::uint32_t lates = 0;  // guarded by mutex
    std::atomic<bool> waited = false;
  };
  const auto gate = std::make_shared<Gate>();
  Played played;
  player.set_worker_gate([gate] {
    std::unique_lock lock(gate->mutex);
    const std::uint32_t entered = gate->lates;
    // Only the game thread moves `lates`: an update that waited for this
    // worker would hold it for the whole bound.
    if (!gate->moved.wait_for(lock, 120s, [&] { return gate->lates > entered; })) {
      gate->waited = true;
    }
  });
  EXPECT_TRUE(player.play(system, program_of(file)).has_value());
  played.songs.push_back(player.playback()->song);
  const void* mix = player.shared().get();
  const std::size_t blocks = max_seconds * 44'100 / 1'024;
  // The device plays at most kPace times faster than real time, fewer on a
  // scaled run. The renders a section change waits for take real time, and
  // run below the caller's priority: on a machine busy with other work a
  // device that ran unbounded would play out its max_seconds before they
  // were done, and the change would never come.
  constexpr double kPace = 32.0;
  const double pace = kPace / base::testing::time_scale();
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t block = 0; block < blocks && played.changes.size() < changes; ++block) {
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(block) * 1'024 / 44'100 /
                                                  pace)));
    const auto frames = output->pull(1'024);
    played.stereo.insert(played.stereo.end(), frames.begin(), frames.end());
    auto updated = player.update(system);
    EXPECT_TRUE(updated.has_value()) << updated.error().message();
    {
      const std::lock_guard lock(gate->mutex);
      gate->lates = player.late_switches();
    }
    gate->moved.notify_all();
    if (player.playback() == nullptr || player.shared() == nullptr) {
      played.ended = true;
      break;
    }
    if (player.shared().get() != mix) {
      mix = player.shared().get();
      // The queue reads one frame ahead of what was pulled.
      played.changes.push_back(played.stereo.size() / 2 + 1 - player.shared()->position_frames());
      played.songs.push_back(player.playback()->song);
    }
  }
  // A few more blocks, for the level after the last change.
  for (int block = 0; block < 8; ++block) {
    const auto frames = output->pull(1'024);
    played.stereo.insert(played.stereo.end(), frames.begin(), frames.end());
  }
  played.late_switches = player.late_switches();
  played.waited = gate->waited;
  player.stop();
  {
    const std::lock_guard lock(gate->mutex);
    gate->lates = ~0u;  // let every held worker go
  }
  gate->moved.notify_all();
  return played;
}

void expect_no_silence(const std::vector<float>& stereo) {
  // From 1 s on (past the first attack), every 50 ms holds some sound.
  double quietest = 1.0;
  for (std::size_t f = 44'100; f + kLevelWindow <= stereo.size() / 2; f += kLevelWindow) {
    quietest = std::min(quietest, rms(stereo, f, f + kLevelWindow));
  }
  EXPECT_GT(quietest, 1e-3);
}

TEST(SectionSeams, SectionChangesJoinAndNeverWait) {
  struct Case {
    const char* file;
    std::size_t changes;
  };
  for (const Case& c :
       {Case{"menu.track", 3}, Case{"midnight.track", 2}, Case{"danger.track", 3}}) {
    SCOPED_TRACE(c.file);
    const Played played = play_sections(file_named(c.file), c.changes, 900);
    EXPECT_FALSE(played.waited);
    ASSERT_EQ(played.changes.size(), c.changes)
        << "after " << played.stereo.size() / 2 / 44'100 << " s of output, sections "
        << ::testing::PrintToString(played.songs) << (played.ended ? ", the player ended" : "")
        << ", " << played.late_switches << " late switches";
    // Each follower came only after its section had played again.
    EXPECT_GE(played.late_switches, c.changes);
    const float typical = typical_step(played.stereo);
    for (const std::size_t at : played.changes) expect_seamless(played.stereo, at, typical);
    expect_no_silence(played.stereo);
  }
}

TEST(SectionSeams, WarningLoopsSeamlessly) {
  const Played played = play_sections(file_named("warning.track"), 1, 40);
  EXPECT_TRUE(played.changes.empty());  // it loops in its mix
  const float typical = typical_step(played.stereo);
  const std::size_t loop = 16 * 44'100;  // 16 beats at 60 bpm
  for (std::size_t at = loop; at + kLevelWindow < played.stereo.size() / 2; at += loop) {
    expect_seamless(played.stereo, at, typical);
  }
  expect_no_silence(played.stereo);
}

}  // namespace
}  // namespace murkmere::audio
