#include "sonorel/track/player/samples.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

#include "base/testing/time_scale.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::samples {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh directory under the test temp directory, removed at the end.
class SampleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sonorel_samples_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes frames of `channels` interleaved samples; channel c of frame f is
  // value(f, c).
  template <class F>
  void write(const std::string& name, int format, int rate, int channels, std::size_t frames,
             F value) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open((dir_ / name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> data(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) data[f * channels + c] = value(f, c);
    }
    ASSERT_EQ(sf_writef_float(file, data.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(file);
  }
  // A mono 44.1 kHz float WAV of `seconds` holding a ramp 0, 1e-6, 2e-6, ...
  void write_ramp(const std::string& name, float seconds) {
    write(name, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1,
          static_cast<std::size_t>(seconds * 44'100.0f),
          [](std::size_t f, int) { return static_cast<float>(f) * 1e-6f; });
  }

  std::expected<PreparedSample, PlayerError> load_named(const multisong::TrackDocument& document,
                                                        SampleCache& cache, std::string name) {
    return cache.load(DocumentBank(document), song::sample::NamedSource{std::move(name)}, dir_);
  }

  fs::path dir_;
};

TEST_F(SampleFiles, DecodesTheFirstChannelAtTheEngineRate) {
  const auto tone = [](float hz) {
    return [hz](std::size_t f, int c) {
      const float s = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(f) / 48'000.0f);
      return c == 0 ? s : -0.9f;  // the right channel is dropped, not mixed
    };
  };
  write("stereo48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48'000, 2, 48'000, tone(480));
  write("stereo48.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48'000, 2, 24'000, tone(480));
  write("mono44.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44'100, 1, 4'410,
        [](std::size_t f, int) { return f % 2 == 0 ? 0.25f : -0.25f; });
  SampleCache cache;
  struct Case {
    const char* file;
    std::size_t samples;
  };
  const Case cases[] = {{"stereo48.wav", 44'100}, {"stereo48.flac", 22'050}, {"mono44.flac", 4'410}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto data = cache.decode(dir_ / c.file);
    ASSERT_TRUE(data.has_value()) << data.error().message();
    EXPECT_NEAR(static_cast<double>((*data)->size()), static_cast<double>(c.samples), 1.0);
    EXPECT_LE(sonorel::testing::peak(**data), 0.51f);
  }
  // The 480 Hz left channel, still 480 Hz at the new rate.
  const auto data = *cache.decode(dir_ / "stereo48.wav");
  const auto frequencies = sonorel::testing::crossing_frequencies(*data);
  EXPECT_NEAR(frequencies[frequencies.size() / 2], 480.0, 1.0);
  EXPECT_NEAR(sonorel::testing::peak(*data), 0.5f, 0.01f);
}

TEST_F(SampleFiles, FileErrorsCarryTheirTexts) {
  std::ofstream(dir_ / "junk.wav") << "not audio at all";
  fs::create_directory(dir_ / "folder.wav");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.wav").c_str(), 0600), 0);
  SampleCache cache;
  const std::string base = dir_.string();
  const std::pair<const char*, std::string> cases[] = {
      {"missing.wav", "could not open audio file '" + base + "/missing.wav': No such file or directory"},
      {"folder.wav", "could not open audio file '" + base + "/folder.wav': not a regular file"},
      {"pipe.wav", "could not open audio file '" + base + "/pipe.wav': not a regular file"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    auto data = cache.decode(dir_ / file);
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().message(), message);
  }
  auto junk = cache.decode(dir_ / "junk.wav");
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().kind(), PlayerError::Kind::DecodeAudio);
  EXPECT_TRUE(junk.error().message().starts_with("could not decode audio file '" + base + "/junk.wav': "));
  EXPECT_GT(junk.error().detail().size(), 0u);
}

TEST_F(SampleFiles, ReferencesStayInsideTheTracksDirectory) {
  write_ramp("in.wav", 0.01f);
  const auto document = testing::parse_document("# Samples\n\n## up\n@file \"../in.wav\"\n");
  SampleCache cache;
  const DocumentBank bank(document);
  const std::pair<std::string, std::optional<fs::path>> refused[] = {
      {"/etc/passwd", dir_}, {"../in.wav", dir_}, {"a/../../in.wav", dir_}, {"in.wav", std::nullopt}};
  for (const auto& [path, base] : refused) {
    SCOPED_TRACE(path);
    auto loaded = cache.load(bank, song::sample::FileSource{path}, base);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "sample file '" + path + "' is not inside the track's directory");
  }
  auto named = load_named(document, cache, "up");
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().message(), "sample file '../in.wav' is not inside the track's directory");
  auto unknown = load_named(document, cache, "nothing");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "unknown sample 'nothing'");
  auto inside = cache.load(bank, song::sample::FileSource{"in.wav"}, dir_);
  ASSERT_TRUE(inside.has_value()) << inside.error().message();
  EXPECT_EQ(inside->data->size(), 441u);
  EXPECT_FALSE(inside->loop.has_value());
}

// Symbolic links are followed only while they stay below the directory:
// a link to a file or a directory outside, an absolute link or one that
// climbs with ".." is refused, for file references and named entries alike.
TEST_F(SampleFiles, LinksOutOfTheTracksDirectoryAreRefused) {
  const fs::path track = dir_ / "track";
  const fs::path outside = dir_ / "outside";
  fs::create_directories(track / "kit");
  fs::create_directories(outside);
  write_ramp("outside/secret.wav", 0.01f);
  write_ramp("track/kit/own.wav", 0.02f);
  fs::create_symlink(outside / "secret.wav", track / "absolute.wav");
  fs::create_symlink("../outside/secret.wav", track / "climbing.wav");
  fs::create_symlink(outside, track / "folder");
  fs::create_symlink("../../outside", track / "kit" / "up");
  fs::create_symlink("kit/own.wav", track / "alias.wav");
  const auto document = testing::parse_document("# Samples\n\n## hidden\n@file \"folder/secret.wav\"\n");
  const DocumentBank bank(document);
  SampleCache cache;
  for (const std::string path : {"absolute.wav", "climbing.wav", "folder/secret.wav", "kit/up/secret.wav"}) {
    SCOPED_TRACE(path);
    auto loaded = cache.load(bank, song::sample::FileSource{path}, track);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "sample file '" + path + "' is not inside the track's directory");
  }
  auto named = cache.load(bank, song::sample::NamedSource{"hidden"}, track);
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().kind(), PlayerError::Kind::SampleOutsideBase);
  // Inside, directly or through a link that stays inside, the file plays.
  auto own = cache.load(bank, song::sample::FileSource{"kit/own.wav"}, track);
  ASSERT_TRUE(own.has_value()) << own.error().message();
  EXPECT_EQ(own->data->size(), 882u);
  auto alias = cache.load(bank, song::sample::FileSource{"alias.wav"}, track);
  ASSERT_TRUE(alias.has_value()) << alias.error().message();
  EXPECT_EQ(*alias->data, *own->data);
  // A FIFO inside is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((track / "pipe.wav").c_str(), 0600), 0);
  auto pipe = cache.load(bank, song::sample::FileSource{"pipe.wav"}, track);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error().message(), "could not open audio file '" + (track / "pipe.wav").string() + "': not a regular file");
}

TEST_F(SampleFiles, NamesAreKeyedByTheirBytes) {
  // Two names that are not UTF-8 would both read as U+FFFD as text.
  write("\xff.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1, 10, [](std::size_t, int) { return 0.25f; });
  write("\xfe.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1, 20, [](std::size_t, int) { return -0.5f; });
  SampleCache cache;
  auto first = cache.decode(dir_ / "\xff.wav");
  auto second = cache.decode(dir_ / "\xfe.wav");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*first)->size(), 10u);
  EXPECT_EQ((*second)->size(), 20u);
  EXPECT_EQ(*cache.decode(dir_ / "\xff.wav"), *first);  // the same shared list again
}

TEST_F(SampleFiles, EditingTrimsStretchesReversesAndLoops) {
  write_ramp("two.wav", 2.0f);
  const auto document = testing::parse_document(R"(# Samples

## plain
@file "two.wav"
@loop 0.5..1

## plain_again
@file "two.wav"

## trim_half
@file "two.wav"
@trim 0.5..

## trim_past
@file "two.wav"
@trim 3..

## looped
@file "two.wav"
@trim 0.25..
@loop 0.5..1

## looped_stretched
@file "two.wav"
@trim 0.25..
@stretch 2
@loop 0.5..1

## loop_before_trim
@file "two.wav"
@trim 0.75..
@loop 0.5..1

## loop_past_end
@file "two.wav"
@trim 0.25..0.5
@loop 0.3..1

## reversed
@file "two.wav"
@trim 0..1
@reverse
@loop 0.25..0.5

## half
@file "two.wav"
@gain 0.5
)");
  SampleCache cache;
  struct Case {
    const char* name;
    std::size_t samples;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loop;
  };
  const Case cases[] = {
      {"plain", 88'200, std::pair<std::uint64_t, std::uint64_t>{22'050, 44'100}},
      {"trim_half", 66'150, std::nullopt},
      {"trim_past", 0, std::nullopt},
      {"looped", 77'175, std::pair<std::uint64_t, std::uint64_t>{11'025, 33'075}},
      {"looped_stretched", 154'350, std::pair<std::uint64_t, std::uint64_t>{22'050, 66'150}},
      {"loop_before_trim", 55'125, std::nullopt},
      {"loop_past_end", 11'025, std::nullopt},
      // 44,100 reversed samples, loop 11,025..22,050 -> 22,050..33,075.
      {"reversed", 44'100, std::pair<std::uint64_t, std::uint64_t>{22'050, 33'075}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepared = load_named(document, cache, c.name);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
    EXPECT_EQ(prepared->data->size(), c.samples);
    EXPECT_EQ(prepared->loop, c.loop);
  }
  const auto plain = *load_named(document, cache, "plain");
  const auto again = *load_named(document, cache, "plain_again");
  EXPECT_EQ(plain.data, again.data);  // no editing: the decoded list itself
  EXPECT_EQ(load_named(document, cache, "plain")->data, plain.data);
  const auto reversed = *load_named(document, cache, "reversed");
  EXPECT_FLOAT_EQ((*reversed.data)[0], 44'099e-6f);
  const auto half = *load_named(document, cache, "half");
  EXPECT_NE(half.data, plain.data);
  EXPECT_FLOAT_EQ((*half.data)[1000], 0.5f * 1000e-6f);
}

TEST(SampleEditing, FadesScaleTheEnds) {
  auto ones = std::make_shared<const std::vector<float>>(100, 1.0f);
  song::sample::Sample entry;
  entry.file = "x.wav";
  entry.fade_in = 0.001f;   // 44.1 samples
  entry.fade_out = 0.0002f; // 8.82 samples
  auto prepared = prepare(entry, ones, "x");
  ASSERT_TRUE(prepared.has_value());
  const std::vector<float>& d = *prepared->data;
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_FLOAT_EQ(d[22], 22.0f / 44.1f);
  EXPECT_EQ(d[45], 1.0f);
  EXPECT_EQ(d[90], 1.0f);
  EXPECT_FLOAT_EQ(d[99], 1.0f / 8.82f);  // ends at 1 / fo, not 0

  // Reverse on 100 samples with a loop of samples 10..40 gives 60..90.
  song::sample::Sample reversing;
  reversing.file = "x.wav";
  reversing.reverse = true;
  reversing.loop_range = {{10.0f / 44'100.0f, 40.5f / 44'100.0f}};
  EXPECT_EQ(prepare(reversing, ones, "x")->loop, (std::pair<std::uint64_t, std::uint64_t>{60, 90}));
}

TEST(SampleEditing, StretchBeyondThirtyMinutesIsRefused) {
  auto data = std::make_shared<const std::vector<float>>(44'100, 0.0f);
  song::sample::Sample entry;
  entry.file = "x.wav";
  entry.stretch = 2000;  // 1 s -> 2000 s
  auto prepared = prepare(entry, data, "long");
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().message(), "sample 'long' would be longer than 30 minutes");
}

TEST(SampleEditing, RateConversionLengths) {
  const std::vector<float> frames(48'000, 0.5f);
  EXPECT_EQ(to_mono_44100(frames, 1, 48'000).size(), 44'100u);
  EXPECT_EQ(to_mono_44100(frames, 2, 48'000).size(), 22'050u);  // 24,000 stereo frames
  EXPECT_EQ(to_mono_44100(std::vector<float>(22'050, 0.0f), 1, 22'050).size(), 44'099u);
  const std::vector<float> steps = {0, 1, 2, 3};
  EXPECT_EQ(to_mono_44100(steps, 1, 22'050), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3}));
  EXPECT_TRUE(to_mono_44100({}, 1, 48'000).empty());
}

TEST_F(SampleFiles, ASongsLayersShareOneStretch) {
  write("tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1, 22'050,
        [](std::size_t f, int) { return 0.5f * std::sin(static_cast<float>(f) * 0.05f); });
  const auto document = testing::parse_document(R"(# Samples

## slow
@file "tone.wav"
@stretch 3

# Sounds

## sampler
@sample slow

# Layers

## a
sampler 0 0 1

## b
sampler 0 2 1

## c
sampler 0 4 1
)");
  std::vector<const song::note::Layer*> layers;
  for (const char* name : {"a", "b", "c"}) layers.push_back(multisong::resolve_layer(document, name));
  const DocumentBank bank(document);
  const song::Tempo tempo{120, 1, 8};
  for (const auto threads : {render::Threads::PerLayer, render::Threads::Inline}) {
    SharedSampleCache shared;
    auto rendered = render::render_layers_threaded(layers, bank, dir_, tempo, {},
                                                   render::MuteSolo::Ignore, render::Pan::Centred,
                                                   threads, &shared);
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
    EXPECT_EQ(shared.prepared_count(), 1u);  // stretched once for three layers
    for (std::size_t i = 0; i < layers.size(); ++i) {
      // The same bytes as a layer rendered with a cache of its own.
      auto alone = render::render_layer_buffer(*layers[i], bank, dir_, tempo, {},
                                               render::Pan::Centred);
      ASSERT_TRUE(alone.has_value());
      ASSERT_TRUE((*rendered)[i].has_value());
      EXPECT_GT(sonorel::testing::peak(*alone), 0.1f);
      EXPECT_TRUE(*(*rendered)[i] == *alone);
    }
  }
}

// Samples prepared ahead are prepared once: a warm-up skips what the cache
// holds, a load after it finds its list, and one loaded while it ran keeps
// the list it made.
TEST_F(SampleFiles, AWarmUpPreparesWhatTheCacheLacksOnce) {
  write("tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1, 4'410,
        [](std::size_t f, int) { return 0.5f * std::sin(static_cast<float>(f) * 0.05f); });
  const auto document = testing::parse_document(
      "# Samples\n\n## slow\n@file \"tone.wav\"\n@stretch 2\n\n## loud\n@file \"tone.wav\"\n"
      "@gain 2\n");
  const DocumentBank bank(document);
  const song::sample::SampleSource slow = song::sample::NamedSource{"slow"};
  const song::sample::SampleSource loud = song::sample::NamedSource{"loud"};
  const song::sample::SampleSource file = song::sample::FileSource{"tone.wav"};
  SharedSampleCache shared;
  render_pool::RenderPool inline_pool(0);  // every job runs inside submit
  auto first = shared.load(bank, slow, dir_);  // prepared before the warm-up
  ASSERT_TRUE(first.has_value()) << first.error().message();
  const song::sample::SampleSource sources[] = {slow, loud, file};
  shared.warm(bank, sources, dir_, inline_pool);
  EXPECT_EQ(shared.prepared_count(), 2u);  // loud only, slow was held
  auto again = shared.load(bank, slow, dir_);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->data, first->data);  // the very list, not a second one
  std::filesystem::remove(dir_ / "tone.wav");
  auto warmed = shared.load(bank, loud, dir_);  // no file needed any more
  ASSERT_TRUE(warmed.has_value()) << warmed.error().message();
  EXPECT_EQ(warmed->data->size(), 4'410u);
  shared.warm(bank, sources, dir_, inline_pool);  // all held: nothing to open
  EXPECT_EQ(shared.prepared_count(), 2u);
}

// A preparation holds no lock that another sample's load needs: while one
// thread's stretch is held inside its preparation, a load of another sample
// ends, and a load of the same sample waits for that one preparation and
// takes its list rather than making a second.
TEST_F(SampleFiles, APreparationHeldLetsOtherSamplesLoad) {
  write("tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1, 4'410,
        [](std::size_t f, int) { return 0.5f * std::sin(static_cast<float>(f) * 0.05f); });
  write("tick.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1, 441,
        [](std::size_t, int) { return 0.25f; });
  const auto document = testing::parse_document(
      "# Samples\n\n## slow\n@file \"tone.wav\"\n@stretch 2\n\n## tick\n@file \"tick.wav\"\n"
      "@gain 2\n");
  const DocumentBank bank(document);
  SharedSampleCache shared;
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;  // guarded by mutex: "slow" is inside its preparation
  bool let_go = false;   // guarded by mutex
  std::map<std::string, int> prepared;  // guarded by mutex: preparations by name
  shared.set_gate([&](std::string_view what) {
    std::unique_lock lock(mutex);
    ++prepared[std::string(what)];
    if (what != "slow") return;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return let_go; });
  });
  auto stretching = std::async(std::launch::async, [&] {
    return shared.load(bank, song::sample::NamedSource{"slow"}, dir_);
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, base::testing::scaled(60s), [&] { return holding; }));
  }
  // The same sample, asked for meanwhile, waits for the held preparation.
  auto waiting = std::async(std::launch::async, [&] {
    return shared.load(bank, song::sample::NamedSource{"slow"}, dir_);
  });
  auto other = std::async(std::launch::async, [&] {
    return shared.load(bank, song::sample::NamedSource{"tick"}, dir_);
  });
  const bool ended = other.wait_for(base::testing::scaled(60s)) == std::future_status::ready;
  {
    const std::lock_guard lock(mutex);
    let_go = true;
  }
  changed.notify_all();
  ASSERT_TRUE(ended) << "a load of another sample waited for the held preparation";
  auto tick = other.get();
  ASSERT_TRUE(tick.has_value()) << tick.error().message();
  EXPECT_EQ(tick->data->size(), 441u);
  auto first = stretching.get();
  auto second = waiting.get();
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(first->data, second->data);  // one list, prepared once
  EXPECT_EQ(shared.prepared_count(), 2u);
  const std::lock_guard lock(mutex);
  EXPECT_EQ(prepared, (std::map<std::string, int>{
                          {"slow", 1}, {"tick", 1}, {"tick.wav", 1}, {"tone.wav", 1}}));
}

// Every decoded and prepared list is taken from the cache's budget before
// it is made: a sample past what is left is refused naming it, takes
// nothing, and a smaller one still loads; a failed load is tried again.
TEST_F(SampleFiles, SamplesPastTheBudgetAreRefusedByName) {
  write("tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1, 4'410,
        [](std::size_t f, int) { return 0.5f * std::sin(static_cast<float>(f) * 0.05f); });
  const auto document = testing::parse_document(
      "# Samples\n\n## slow\n@file \"tone.wav\"\n@stretch 100\n\n## plain\n@file \"tone.wav\"\n"
      "@gain 0.5\n\n## other\n@file \"other.wav\"\n");
  const DocumentBank bank(document);
  struct Case {
    const char* name;
    std::uint64_t left;     // bytes the budget has left
    const char* sample;
    const char* refused;    // the error, or none
    std::uint64_t kept;     // bytes the refused load keeps (a decoded list)
  };
  const Case cases[] = {
      // 441,000 stretched frames (1.76 MB) past 1 MB left; the decode fits.
      {"a stretch past the budget", 1'000'000, "slow",
       "sample 'slow' takes its program's samples past 4 GiB (4294967296 bytes)", 17'640},
      // The decode itself (17,640 bytes) past what is left.
      {"a decode past the budget", 10'000, "plain",
       "sample 'plain' takes its program's samples past 4 GiB (4294967296 bytes)", 0},
      {"within it", 100'000, "plain", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedSampleCache shared;
    ASSERT_TRUE(shared.budget().take_bytes("other", render::kMaxSongBufferBytes - c.left));
    auto loaded = shared.load(bank, song::sample::NamedSource{c.sample}, dir_);
    if (c.refused == nullptr) {
      ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
      continue;
    }
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind(), PlayerError::Kind::SamplesTooLarge);
    EXPECT_EQ(loaded.error().message(), c.refused);
    EXPECT_EQ(shared.prepared_count(), 0u);
    // What the refused load took is back, but for the decoded list it keeps.
    EXPECT_EQ(shared.budget().taken(), render::kMaxSongBufferBytes - c.left + c.kept);
  }
  // A file missing at first loads once it is there.
  SharedSampleCache shared;
  const song::sample::SampleSource other = song::sample::NamedSource{"other"};
  ASSERT_FALSE(shared.load(bank, other, dir_).has_value());
  fs::copy_file(dir_ / "tone.wav", dir_ / "other.wav");
  EXPECT_TRUE(shared.load(bank, other, dir_).has_value());
}

// At most kMaxStretchedSamples stretched entries: the next is refused
// naming it and the bound, whether loaded or fetched; entries without a
// stretch still load.
TEST_F(SampleFiles, StretchedSamplesPastTheBoundAreRefused) {
  write("tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1, 441,
        [](std::size_t f, int) { return 0.5f * std::sin(static_cast<float>(f) * 0.05f); });
  std::string text = "# Samples\n\n## plain\n@file \"tone.wav\"\n@gain 0.5\n\n";
  for (std::uint64_t i = 0; i <= kMaxStretchedSamples; ++i) {
    text += "## s" + std::to_string(i) + "\n@file \"tone.wav\"\n@stretch 1.5\n\n";
  }
  const auto document = testing::parse_document(text);
  const DocumentBank bank(document);
  render_pool::RenderPool pool(1);
  SharedSampleCache shared;
  for (std::uint64_t i = 0; i < kMaxStretchedSamples; ++i) {
    auto loaded = shared.load(bank, song::sample::NamedSource{"s" + std::to_string(i)}, dir_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  }
  const std::string last = "s" + std::to_string(kMaxStretchedSamples);
  const std::string refused =
      "sample '" + last + "' is past the 16 stretched samples a program may prepare";
  auto loaded = shared.load(bank, song::sample::NamedSource{last}, dir_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), refused);
  const song::sample::SampleSource fetched[] = {song::sample::NamedSource{"plain"},
                                                song::sample::NamedSource{last}};
  auto fetch = shared.fetch(bank, fetched, dir_, pool);
  ASSERT_FALSE(fetch.has_value());
  EXPECT_EQ(fetch.error().message(), refused);
  EXPECT_TRUE(shared.load(bank, song::sample::NamedSource{"plain"}, dir_).has_value());
  EXPECT_EQ(shared.prepared_count(), kMaxStretchedSamples + 1);
}

}  // namespace
}  // namespace sonorel::track::player::samples
