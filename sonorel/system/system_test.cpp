/*
 * Checks the sound system from the outside: sources with known samples go in, output is pulled by
 * hand, and the pulled frames are compared with values worked out beforehand. Most tests use a
 * test output, so the result doesn't depend on a sound card or on timing. The helpers make signals
 * that reveal their own position (tone, Ramp) and measure what comes out (channel, sounding). The
 * last tests open SDL's own drivers through environment variables, which must be set before the
 * system is made. Two tests guard the threading side: one counts heap calls during a pull, the
 * other pulls from a second thread while queues are steered.
 */
#include "sonorel/system/system.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/scoped_env.hpp"
#include "base/testing/time_scale.hpp"
#include "sonorel/system/output_mixer.hpp"
#include "sonorel/system/source.hpp"
#include "sonorel/testing/heap_count.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/mixer/master_mix.hpp"

namespace sonorel::system {
namespace {

using base::testing::ScopedVariable;

using namespace std::chrono_literals;

// Conversion, delay and gain have to keep a mix seekable, or a queue's seek could not reach it
// through the wrappers.
static_assert(Source<Convert<track::mixer::master_mix::MasterMix>>);
static_assert(Seekable<Convert<track::mixer::master_mix::MasterMix>>);
static_assert(Seekable<Delay<Amplify<track::mixer::master_mix::MasterMix>>>);
// BufferSource has no try_seek, and wrapping it must not make it look as if it had one.
static_assert(!Seekable<Convert<BufferSource>>);

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A mono cosine of `seconds` at `hertz`, amplitude 0.5: its first and last
// samples are far from 0, so the sounding region is its whole length.
BufferSource tone(double seconds, double hertz, std::uint32_t rate = 44'100) {
  // The product is cut to whole samples: 0.25 s at 44,100 Hz gives 11,025.
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The phase of 0.3 starts the tone at 0.5 x cos 0.3, about 0.478, well above the floor that
    // sounding uses.
    samples[i] =
        static_cast<float>(0.5 * std::cos(2.0 * std::numbers::pi * hertz * i / rate + 0.3));
  }
  return BufferSource(std::move(samples), 1, rate);
}

// Mono frames (i + 1) / 1,000 for i below `frames`: every frame tells its
// place, and none is 0. Seeking moves to a whole frame.
class Ramp {
 public:
  // Serves as the seekable source of these tests. Since a sample names its own index, one value is
  // enough to show a skipped, repeated or misplaced frame.
  explicit Ramp(std::size_t frames) : frames_(frames) {}
  std::optional<float> next() {
    if (index_ >= frames_) return std::nullopt;
    // The index is raised before it is used, so the first value is 0.001 and output frame n at
    // normal speed reads (n + 1) / 1,000.
    return static_cast<float>(++index_) / 1'000.0f;
  }
  std::uint16_t channels() const { return 1; }
  std::uint32_t sample_rate() const { return 44'100; }
  std::optional<double> total_duration() const { return static_cast<double>(frames_) / 44'100.0; }
  // Rounds down to a frame: 10 ms is 441 frames, so the next sample is 0.442. The position must
  // not be negative, because the index is unsigned.
  void try_seek(std::chrono::nanoseconds position) {
    index_ = static_cast<std::size_t>(position.count() * 44'100 / 1'000'000'000);
  }

 private:
  std::size_t frames_;
  std::size_t index_ = 0;
};

// One channel of interleaved frames.
std::vector<float> channel(const std::vector<float>& samples, std::uint16_t channels,
                           std::uint16_t c) {
  std::vector<float> out;
  // Starting at c and stepping by the channel count picks one side: from {l0, r0, l1, r1} with c =
  // 1 it takes r0 and r1.
  for (std::size_t i = c; i < samples.size(); i += channels) out.push_back(samples[i]);
  return out;
}

// The frames from the first to the last one above `floor` in magnitude.
struct Region {
  // Both fields stay 0 when nothing sounds, so a first of 0 means a sound at the start just when
  // length is above 0.
  std::size_t first = 0;
  std::size_t length = 0;
};
Region sounding(const std::vector<float>& mono, float floor = 1e-3f) {
  Region region;
  // Kept optional because index 0 is a valid first frame and can't double as "not found yet".
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    // Quiet frames between two loud ones still count: {0, 0.5, 0, 0.5, 0} gives first 1 and length
    // 3. A gap inside a sound therefore shows up as extra length.
    if (std::fabs(mono[i]) > floor) {
      if (!first) first = i;
      last = i;
    }
  }
  if (first) region = {*first, last - *first + 1};
  return region;
}


// [SECTION] Silent systems

TEST(SoundSystem, SilentSystemDoesNothing) {
  // Covers three ways to end up silent: asked for outright, by make after a failed open, and by
  // the default constructor after a failed open. The driver variable is needed just while the
  // system is made, so it lives inside the lambda.
  struct Case {
    const char* name;
    SoundSystem (*make)();
  };
  const Case cases[] = {
      {"silent", [] { return SoundSystem::silent(); }},
      {"no such driver",
       [] {
         ScopedVariable driver("SDL_AUDIODRIVER", "no_such_driver");
         return SoundSystem::make();
       }},
      {"default of no such driver",
       [] {
         ScopedVariable driver("SDL_AUDIODRIVER", "no_such_driver");
         return SoundSystem();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundSystem system = c.make();
    EXPECT_TRUE(system.is_silent());
    system.play(tone(0.1, 440));
    system.play_delayed(tone(0.1, 440), 500ms);
    system.set_ambient_volume(0.5f);
    system.stop_ambient();
    EXPECT_FALSE(system.create_sink().has_value());
    EXPECT_EQ(system.output_latency(), 0ns);
    EXPECT_FALSE(system.config().has_value());
  }
}

// try_make must hand over the reason that make throws away. The message has to be the fixed lead
// followed by exactly the text, and the text must not be empty.
TEST(SoundSystem, FailedOpenTellsWhy) {
  ScopedVariable driver("SDL_AUDIODRIVER", "no_such_driver");
  std::expected<SoundSystem, SoundSystemError> system = SoundSystem::try_make();
  ASSERT_FALSE(system.has_value());
  const std::string lead = "audio device initialization failed: ";
  const std::string message = system.error().message();
  EXPECT_EQ(message.substr(0, lead.size()), lead);
  EXPECT_FALSE(system.error().text.empty());
  EXPECT_EQ(message.substr(lead.size()), system.error().text);
}

// [SECTION] Buffers, latencies and delays

TEST(SoundSystem, FixedBufferAndLatencyByRate) {
  struct Case {
    std::uint32_t rate;
    std::uint32_t frames;
    std::int64_t latency_ns;
  };
  // At 44,100 Hz a twentieth is 2,205, which is 157 from 2,048 and 1,891 from 4,096; 2,048 frames
  // then last 46,439,909 ns. At 8,000 Hz it is 400, where 512 is nearer than 256, so the upper
  // power is chosen.
  const Case cases[] = {
      {44'100, 2'048, 46'439'909}, {48'000, 2'048, 42'666'666},
      {96'000, 4'096, 42'666'666}, {192'000, 8'192, 42'666'666},
      {22'050, 1'024, 46'439'909}, {11'025, 512, 46'439'909},
      {8'000, 512, 64'000'000},    {60, 2, 33'333'333},  // 3 frames: tie, the smaller
      {480, 16, 33'333'333},                             // 24: tie between 16 and 32
      {40, 2, 50'000'000},         {39, 1, 25'641'025},
      {1, 1, 1'000'000'000},       {0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(fixed_buffer_frames(c.rate), c.frames);
    // Rate 0 still gets a buffer of 1 frame, but its latency is 0 because the rate can't be
    // divided by.
    EXPECT_EQ(buffer_latency({2, c.rate, fixed_buffer_frames(c.rate)}).count(), c.latency_ns);
  }
  EXPECT_EQ(buffer_latency({2, 44'100, std::nullopt}), 0ns);
}

// Latency is computed from the buffer length in the config and not measured. A buffer left to the
// device therefore reads as 0 although the system is live and gives out sinks.
TEST(SoundSystem, LatencyOfAnOpenOutput) {
  struct Case {
    const char* name;
    OutputConfig config;
    std::int64_t latency_ns;
  };
  const Case cases[] = {
      {"fixed at 48 kHz", {2, 48'000, fixed_buffer_frames(48'000)}, 42'666'666},
      {"fixed at 44.1 kHz", {1, 44'100, fixed_buffer_frames(44'100)}, 46'439'909},
      {"left to the device", {2, 48'000, std::nullopt}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [system, output] = SoundSystem::with_test_output(c.config);
    EXPECT_FALSE(system.is_silent());
    EXPECT_EQ(system.output_latency().count(), c.latency_ns);
    EXPECT_TRUE(system.create_sink().has_value());
  }
}

TEST(SoundSystem, DelaysInWholeFrames) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds delay;
    std::uint32_t rate;
    std::uint64_t frames;
  };
  // The two cases around one period show the rounding: 22,675 x 44,100 is 999,967,500, short of
  // the 1,000,000,000 that make a frame, while 22,676 x 44,100 is 1,000,011,600. The last case
  // would come to about 4 x 10^19 frames, more than 64 bits hold, so it is clamped.
  const Case cases[] = {
      {"half a second", 500ms, 44'100, 22'050},
      {"none", 0ns, 44'100, 0},
      {"negative", -1s, 44'100, 0},
      {"under one sample period", 22'675ns, 44'100, 0},  // the period is 22,675.7 ns
      {"just one sample period", 22'676ns, 44'100, 1},
      {"a second at 48 kHz", 1s, 48'000, 48'000},
      {"rounded down", 999'999ns, 1'000, 0},
      {"saturated", std::chrono::nanoseconds::max(), UINT32_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(delay_frames(c.delay, c.rate), c.frames);
  }
}

TEST(SoundSystem, PlayDelayedPutsSilenceBeforeTheSource) {
  struct Case {
    const char* name;
    std::uint16_t channels;
    std::chrono::nanoseconds delay;
    std::uint64_t silent_samples;
  };
  const Case cases[] = {
      {"mono, half a second", 1, 500ms, 22'050},
      {"mono, under a sample", 1, 20us, 0},
      {"stereo, whole frames", 2, 500ms, 44'100},
      {"stereo, 1.5 frames", 2, 34'013ns, 2},  // one frame of two samples
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output runs at the source's own rate, so nothing is resampled and the silence can be
    // checked to the exact frame.
    auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2'048});
    std::vector<float> samples(100 * c.channels, 0.25f);
    system.play_delayed(BufferSource(samples, c.channels, 44'100), c.delay);
    ASSERT_EQ(output->handed().size(), 1u);
    const Handed& handed = output->handed()[0];
    EXPECT_EQ(handed.channels, c.channels);
    EXPECT_EQ(handed.sample_rate, 44'100u);
    EXPECT_EQ(handed.delay, c.delay);
    EXPECT_EQ(handed.silent_samples, c.silent_samples);
    // The longest case needs 22,050 silent frames and 100 sounding ones, so 23,000 reach past the
    // end of the source.
    const std::vector<float> pulled = output->pull(23'000);
    const Region region = sounding(channel(pulled, 2, 0));
    // silent_samples counts single samples while first counts frames: 44,100 samples of stereo
    // silence are 22,050 frames.
    EXPECT_EQ(region.first, c.silent_samples / c.channels);
    EXPECT_EQ(region.length, 100u);
    EXPECT_EQ(channel(pulled, 2, 0), channel(pulled, 2, 1));
  }
}

// [SECTION] The pulled output

TEST(SoundSystem, PulledToneKeepsLengthPeakAndChannels) {
  struct Case {
    const char* name;
    std::uint16_t channels;
    float gain;
    float peak;
  };
  const Case cases[] = {
      {"stereo", 2, 1.0f, 0.5f},
      {"stereo, amplified", 2, 0.5f, 0.25f},
      {"mono", 1, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [system, output] = SoundSystem::with_test_output({c.channels, 44'100, 2'048});
    system.play(amplify(tone(0.25, 441), c.gain));
    // The tone lasts 11,025 frames; the rest of the pull would reveal a tail played too long.
    const std::vector<float> pulled = output->pull(20'000);
    const std::vector<float> left = channel(pulled, c.channels, 0);
    const Region region = sounding(left);
    EXPECT_EQ(region.first, 0u);
    EXPECT_EQ(region.length, 11'025u);
    // At 441 Hz a cycle has 100 samples, so the one nearest the crest falls short by about
    // 0.00005, within the tolerance.
    EXPECT_NEAR(testing::peak(left), c.peak, 1e-4);
    for (std::uint16_t k = 1; k < c.channels; ++k) EXPECT_EQ(channel(pulled, c.channels, k), left);
    // The record is taken from the source before conversion, and 11,025 / 44,100 is exactly 0.25,
    // so plain equality holds.
    EXPECT_EQ(output->handed()[0].total_duration, 0.25);
  }
}

TEST(SoundSystem, OutputAt48kHzKeepsPitch) {
  auto [system, output] = SoundSystem::with_test_output({2, 48'000, 2'048});
  system.play(tone(1.0, 441));
  const std::vector<float> pulled = output->pull(60'000);
  const std::vector<float> left = channel(pulled, 2, 0);
  const Region region = sounding(left);
  EXPECT_EQ(region.first, 0u);
  // Interpolation stops at the last input frame, because no later frame exists to blend towards,
  // so the length may miss 48,000 by one.
  EXPECT_NEAR(static_cast<double>(region.length), 48'000.0, 1.0);
  // Crossings are counted over the first second alone, which makes their number the pitch in
  // hertz. A rate mistaken for 44,100 would raise it to about 480.
  const std::vector<float> heard(left.begin(), left.begin() + 48'000);
  EXPECT_NEAR(static_cast<double>(testing::rising_crossings(heard)), 441.0, 1.0);
  // The tolerance is wider than at 44,100 Hz because a straight line between two samples runs
  // below the crest.
  EXPECT_NEAR(testing::peak(heard), 0.5f, 0.002f);
  EXPECT_EQ(channel(pulled, 2, 1), left);
}

TEST(SoundSystem, ConversionTable) {
  struct Case {
    const char* name;
    std::vector<float> input;
    std::uint16_t in_channels;
    std::uint32_t in_rate;
    std::uint16_t out_channels;
    std::uint32_t out_rate;
    std::vector<float> expected;
  };
  // Doubling the rate turns n frames into 2n - 1, here 4 into 7, as there is nothing after the
  // last frame to blend with. In the case cut short, the input ends after a left sample: its
  // missing right side becomes 0, and the two added channels are 0 as well.
  const Case cases[] = {
      {"mono to stereo", {0.1f, 0.2f}, 1, 44'100, 2, 44'100, {0.1f, 0.1f, 0.2f, 0.2f}},
      {"stereo to mono is the mean",
       {0.25f, 0.75f, -0.5f, 0.25f},
       2,
       44'100,
       1,
       44'100,
       {0.5f, -0.125f}},
      {"stereo stays", {0.1f, 0.3f, -0.2f, 0.4f}, 2, 44'100, 2, 44'100, {0.1f, 0.3f, -0.2f, 0.4f}},
      {"stereo to four channels", {0.1f, 0.3f}, 2, 44'100, 4, 44'100, {0.1f, 0.3f, 0.0f, 0.0f}},
      {"doubled rate interpolates",
       {0, 1, 2, 3},
       1,
       22'050,
       1,
       44'100,
       {0, 0.5f, 1, 1.5f, 2, 2.5f, 3}},
      {"halved rate skips", {0, 1, 2, 3, 4, 5, 6, 7}, 1, 88'200, 1, 44'100, {0, 2, 4, 6}},
      {"a frame cut short is padded",
       {0.1f, 0.3f, 0.5f},
       2,
       44'100,
       4,
       44'100,
       {0.1f, 0.3f, 0, 0, 0.5f, 0, 0, 0}},
      {"empty", {}, 1, 22'050, 2, 44'100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Convert<BufferSource> converted(BufferSource(c.input, c.in_channels, c.in_rate), c.out_channels,
                                    c.out_rate);
    EXPECT_EQ(converted.channels(), c.out_channels);
    EXPECT_EQ(converted.sample_rate(), c.out_rate);
    // Comparing whole vectors checks the length too, so a sample too many at the end fails the
    // case.
    EXPECT_EQ(testing::render(converted), c.expected);
  }
}

TEST(SoundSystem, NonFiniteSamplesComeOutAsZero) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2'048});
  system.play(BufferSource({kNaN, kInfinity, -kInfinity, 0.25f}, 1, 44'100));
  system.play(BufferSource({0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1, 44'100));
  std::optional<Sink> sink = system.create_sink();
  ASSERT_TRUE(sink.has_value());
  sink->append(BufferSource({kNaN, 0.125f, kNaN, kInfinity, 0.125f}, 1, 44'100));
  const std::vector<float> pulled = output->pull(6);
  // The bad samples must turn to 0 before the sum. In frame 0 both the first source and the queue
  // give NaN, yet the second source's 0.5 is heard; zeroing the sum instead would lose it. Frame 3
  // is 0.25 + 0.5 + 0, and by frame 5 the three have ended.
  const std::vector<float> left = {0.5f, 0.625f, 0.5f, 0.5f + 0.25f, 0.625f, 0.0f};
  EXPECT_EQ(channel(pulled, 2, 0), left);
  EXPECT_EQ(channel(pulled, 2, 1), left);

  // A non-finite gain silences its queue, not the whole output.
  sink->set_volume(kNaN);
  sink->append(Ramp(10));
  system.play(BufferSource({0.5f, 0.5f}, 1, 44'100));
  // The ramp would add 0.001 to 0.003 here if it were heard, so the exact 0.5, 0.5 and 0 show that
  // its queue alone is muted.
  EXPECT_EQ(channel(output->pull(3), 2, 0), (std::vector<float>{0.5f, 0.5f, 0.0f}));
}

// [SECTION] Player queues

// The mono output frames of a queue holding one Ramp, played to its end.
std::vector<float> play_ramp(std::size_t frames, float speed, std::size_t pull = 3'000) {
  auto [system, output] = SoundSystem::with_test_output({1, 44'100, 2'048});
  std::optional<Sink> sink = system.create_sink();
  // The speed is set before the source is appended, so it holds from the first frame on.
  sink->set_speed(speed);
  sink->append(Ramp(frames));
  // By default 3,000 frames are pulled, more than the 2,000 of the slowest case. A ramp has no
  // zero sample, so trimming zeros from the back takes off just the silence after it.
  std::vector<float> pulled = output->pull(pull);
  while (!pulled.empty() && pulled.back() == 0.0f) pulled.pop_back();
  return pulled;
}

TEST(Sink, SpeedTable) {
  struct Case {
    const char* name;
    float speed;
    std::size_t frames;  // frames heard of a 1,000-frame ramp
    float frame_10;      // the value heard at output frame 10
  };
  // At speed s, output frame 10 reads the ramp at index 10 x s, whose value is (10 x s + 1) /
  // 1,000. Double speed gives index 20 and 0.021, half speed index 5 and 0.006. Above the cap of 8
  // it is index 80 and 0.081, and 1,000 / 8 leaves 125 frames.
  const Case cases[] = {
      {"normal", 1.0f, 1'000, 0.011f},
      {"double", 2.0f, 500, 0.021f},
      {"half, interpolated", 0.5f, 2'000, 0.006f},
      {"capped at eight", 100.0f, 125, 0.081f},
      {"eight", 8.0f, 125, 0.081f},
      {"infinite is capped", kInfinity, 125, 0.081f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> heard = play_ramp(1'000, c.speed);
    EXPECT_EQ(heard.size(), c.frames);
    // Stops the case before heard[10] could read past the end.
    ASSERT_GT(heard.size(), 10u);
    EXPECT_NEAR(heard[10], c.frame_10, 1e-6f);
  }
}

TEST(Sink, HeldSpeedsPlayNothing) {
  // Minus infinity is held like other speeds not above zero, while plus infinity is capped at
  // eight in the table above.
  const float speeds[] = {kNaN, 0.0f, -1.0f, -kInfinity};
  for (const float speed : speeds) {
    SCOPED_TRACE(speed);
    auto [system, output] = SoundSystem::with_test_output({1, 44'100, 2'048});
    std::optional<Sink> sink = system.create_sink();
    sink->set_speed(speed);
    sink->append(Ramp(100));
    EXPECT_EQ(testing::peak(output->pull(200)), 0.0f);
    // A held source stays in the queue and counts towards its length; it is neither skipped nor
    // ended.
    EXPECT_EQ(sink->len(), 1u);
    sink->set_speed(1.0f);  // it starts where it was held: at the beginning
    EXPECT_FLOAT_EQ(output->pull(1)[0], 0.001f);
  }
}

TEST(Sink, PlaysSourcesInTurn) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2'048});
  std::optional<Sink> sink = system.create_sink();
  sink->append(BufferSource(std::vector<float>(100, 0.1f), 1, 44'100));
  sink->append(BufferSource(std::vector<float>(2 * 50, 0.2f), 2, 44'100));
  // The third source has half the output's rate, so its 30 frames become 59 by interpolation.
  sink->append(BufferSource(std::vector<float>(30, 0.3f), 1, 22'050));  // 60 frames here
  EXPECT_EQ(sink->len(), 3u);
  EXPECT_FALSE(sink->empty());
  const std::vector<float> left = channel(output->pull(300), 2, 0);
  std::vector<float> expected(100, 0.1f);
  expected.insert(expected.end(), 50, 0.2f);
  expected.insert(expected.end(), 59, 0.3f);  // the last input frame ends the interpolation
  expected.insert(expected.end(), 300 - expected.size(), 0.0f);
  // The three make 100 + 50 + 59 = 209 frames, followed by 91 of silence. Exact equality also
  // rules out a gap or an overlap where one source hands over to the next, though their formats
  // differ.
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(sink->empty());
}

TEST(Sink, Controls) {
  struct Case {
    const char* name;
    void (*control)(Sink&);
    std::vector<float> first;  // three frames after the control
    std::size_t len;
  };
  // Pause and stop sound alike and differ in length: a paused source stays queued, a stopped one
  // is gone. Seeking 10 ms moves to index 441, which reads 0.442, and a time before the start
  // counts as the start.
  const Case cases[] = {
      {"none", [](Sink&) {}, {0.001f, 0.002f, 0.003f}, 1},
      {"volume", [](Sink& s) { s.set_volume(0.5f); }, {0.0005f, 0.001f, 0.0015f}, 1},
      {"pause", [](Sink& s) { s.pause(); }, {0, 0, 0}, 1},
      {"pause and play", [](Sink& s) { s.pause(), s.play(); }, {0.001f, 0.002f, 0.003f}, 1},
      {"stop", [](Sink& s) { s.stop(); }, {0, 0, 0}, 0},
      {"seek", [](Sink& s) { s.seek(10ms); }, {0.442f, 0.443f, 0.444f}, 1},
      {"seek before the start", [](Sink& s) { s.seek(-1s); }, {0.001f, 0.002f, 0.003f}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [system, output] = SoundSystem::with_test_output({1, 44'100, 2'048});
    std::optional<Sink> sink = system.create_sink();
    sink->append(Ramp(1'000));
    // The control comes before the first pull, so it has to take effect from the very first frame.
    c.control(*sink);
    const std::vector<float> pulled = output->pull(3);
    ASSERT_EQ(pulled.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(pulled[i], c.first[i]) << i;
    // Read after the pull, because a stop takes sources off the count when the mixer runs, not at
    // the call.
    EXPECT_EQ(sink->len(), c.len);
  }
}

TEST(Sink, PauseHoldsThePlaceAndStopSparesLaterSources) {
  auto [system, output] = SoundSystem::with_test_output({1, 44'100, 2'048});
  std::optional<Sink> sink = system.create_sink();
  sink->append(Ramp(1'000));
  EXPECT_FLOAT_EQ(output->pull(2)[1], 0.002f);
  sink->pause();
  EXPECT_TRUE(sink->is_paused());
  EXPECT_EQ(testing::peak(output->pull(100)), 0.0f);
  sink->play();
  // The 100 frames pulled while paused used up nothing: the ramp goes on at 0.003, right after the
  // 0.002 heard before the pause.
  EXPECT_FLOAT_EQ(output->pull(1)[0], 0.003f);

  // Stop and append both come before the next pull. The stop may end just what was queued by then,
  // so the ramp goes and the new source plays from its first sample.
  sink->stop();
  sink->append(BufferSource({0.5f, 0.5f}, 1, 44'100));  // after the stop: plays
  EXPECT_EQ(output->pull(3), (std::vector<float>{0.5f, 0.5f, 0.0f}));
  EXPECT_TRUE(sink->empty());
}

TEST(Sink, DroppedStopsAndDetachedPlaysOn) {
  auto [system, output] = SoundSystem::with_test_output({1, 44'100, 2'048});
  {
    std::optional<Sink> dropped = system.create_sink();
    dropped->append(Ramp(1'000));
    std::optional<Sink> detached = system.create_sink();
    detached->append(BufferSource(std::vector<float>(500, 0.5f), 1, 44'100));
    detached->detach();
    // Both queues sound in the first frame: 0.001 from the ramp plus 0.5. This shows the ramp was
    // playing before its sink went away.
    EXPECT_FLOAT_EQ(output->pull(1)[0], 0.501f);
  }
  const std::vector<float> pulled = output->pull(600);
  // Of the 500 detached samples one was heard inside the block, so 499 are left. A peak of exactly
  // 0.5 shows that nothing of the dropped ramp is mixed in.
  EXPECT_EQ(sounding(pulled).length, 499u);
  EXPECT_EQ(testing::peak(pulled), 0.5f);
}

// A song's mix in a queue: played as it is at the device's format, and the
// queue's seek reaches the mix.
TEST(Sink, PlaysAndSeeksAMasterMix) {
  namespace mixer = track::mixer;
  // Both mixes are given this queue, and free_all empties it at the end of the test.
  const auto returns = std::make_shared<mixer::queue::Queue>();
  const auto make_mix = [&] {
    // Left and right differ and change from frame to frame, so swapped channels or a seek off by
    // one frame can't pass. The left side starts at 0.01, above the floor of sounding.
    std::vector<float> buffer;
    for (int f = 0; f < 1'000; ++f)
      buffer.insert(buffer.end(), {0.01f + f / 4'000.0f, -0.01f - f / 8'000.0f});
    std::vector<mixer::mixer_layer::MixerLayer> layers;
    layers.emplace_back(std::move(buffer), std::nullopt, 0);
    const float volumes[] = {1.0f}, pans[] = {0.0f}, cutoffs[] = {0.0f};
    auto shared = mixer::shared::SharedMix::make(volumes, pans, cutoffs, 1.0f);
    return mixer::master_mix::MasterMix(std::move(layers), shared, 0, std::nullopt, std::nullopt,
                                        {}, {}, returns);
  };
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2'048});
  std::optional<Sink> reference = system.create_sink();
  reference->append(make_mix());
  // Kept as the reference: the second mix is built the same way, so after a seek it must repeat a
  // stretch of this one.
  const std::vector<float> played = output->pull(1'100);
  EXPECT_EQ(sounding(channel(played, 2, 0)).length, 1'000u);
  EXPECT_TRUE(reference->empty());

  std::optional<Sink> seeked = system.create_sink();
  seeked->append(make_mix());
  (void)output->pull(10);
  seeked->seek(10ms);  // frame 441
  const std::vector<float> after = output->pull(5);
  // Offsets count interleaved samples, so frames 441 to 445 lie from 2 x 441 up to 2 x 446, ten
  // samples in all.
  EXPECT_EQ(after, std::vector<float>(played.begin() + 2 * 441, played.begin() + 2 * 446));
  returns->free_all();
}

TEST(Sink, OutlivesItsSystem) {
  // Declared outside the block so that it is still there after the system and its output are gone.
  std::optional<Sink> sink;
  {
    auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2'048});
    sink = system.create_sink();
    sink->append(Ramp(100));
    (void)output->pull(10);
  }
  sink->append(Ramp(100));
  sink->set_volume(0.5f);
  sink->seek(1ms);
  sink->stop();
  // A stop is carried out by a pull, and none follows, so the rest of the first ramp and the whole
  // second one are still counted.
  EXPECT_EQ(sink->len(), 2u);  // nothing plays them any more
}

TEST(SoundSystem, AmbientQueueControls) {
  auto [system, output] = SoundSystem::with_test_output({1, 44'100, 2'048});
  // The ambient queue is empty here; its controls must work in that state and add no sound of
  // their own.
  system.set_ambient_volume(0.25f);
  system.stop_ambient();
  EXPECT_EQ(testing::peak(output->pull(64)), 0.0f);
}

// [SECTION] Stream errors

TEST(SoundSystem, StreamErrorIsPrintedOnceAtTheNextCall) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2'048});
  output->lose_device();
  ::testing::internal::CaptureStderr();
  // lose_device just notes the loss. The first play prints it and the second must not print it
  // again, which the exact text below checks.
  system.play(tone(0.01, 440));
  system.play(tone(0.01, 440));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "audio stream error: the output device was removed\n");
  EXPECT_GT(testing::peak(output->pull(100)), 0.0f);  // playback goes on
}

// [SECTION] The audio thread

TEST(SoundSystem, PullingAllocatesAndFreesNothing) {
  // Without the heap hooks the count would stay 0 whatever the pull did, and the test would prove
  // nothing.
  ASSERT_TRUE(testing::kHeapHooks);
  auto [system, output] = SoundSystem::with_test_output({2, 48'000, 2'048});
  // Made once, ahead of the counting, so that its own allocation isn't charged to a pull.
  std::vector<float> buffer(2 * 2'048);
  {
    testing::HeapCount count;
    sonorel::testing::allocate_and_free_one();  // the count sees both calls
    ASSERT_EQ(count.calls(), 2u);
  }
  std::optional<Sink> sink = system.create_sink();
  std::optional<Sink> dropped = system.create_sink();
  std::size_t calls = 0;
  for (int round = 0; round < 8; ++round) {
    // A buffer lasts about 42.7 ms. The first three tones end inside it, at 10, 21 and 32 ms, and
    // the fourth at 43 ms runs into the next one, so sources finish during pulls, when a careless
    // mixer would free them.
    for (int k = 0; k < 4; ++k) system.play_delayed(tone(0.01 * (k + 1), 300.0 + 50 * k), 1ms * k);
    system.play(BufferSource({kNaN, 0.5f}, 2, 22'050));
    // At normal speed 3,000 frames last 68 ms, longer than a buffer, so the queue carries sources
    // over from one pull to the next.
    sink->append(Ramp(3'000));
    sink->append(tone(0.02, 500));
    dropped->append(Ramp(100));
    if (round == 2) sink->set_speed(1.7f);
    if (round == 3) sink->seek(20ms);
    if (round == 4) sink->pause();
    if (round == 5) sink->play(), sink->stop();
    if (round == 6) dropped.reset();
    // Counting begins after the calls above, which may allocate on the game thread, and takes in
    // the pull alone.
    testing::HeapCount count;
    output->pull(buffer);
    calls += count.calls();
  }
  EXPECT_EQ(calls, 0u);
  // Guards against a pull that allocates nothing because it plays nothing.
  EXPECT_GT(testing::peak(buffer), 0.0f);
}

// A thread pulls the output as a device would while the game thread plays
// sources and steers a queue.
TEST(SoundSystem, PulledFromAnotherThread) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 256});
  std::optional<Sink> sink = system.create_sink();
  std::atomic<bool> done{false};
  // The output is captured by value, so the thread holds its own share of it.
  std::thread device([&, out = output] {
    // 256 stereo frames, one device buffer of this output.
    std::vector<float> buffer(512);
    while (!done.load()) out->pull(buffer);
  });
  for (int k = 0; k < 200; ++k) {
    system.play(tone(0.001, 440));
    sink->append(Ramp(50));
    // Cycles through 0.5, 1.5 and 2.5, so the speed keeps changing under the pulling thread.
    sink->set_speed(0.5f + static_cast<float>(k % 3));
    if (k % 7 == 0) sink->seek(1ms);
    if (k % 11 == 0) sink->stop();
  }
  // Has to come before the join, since the thread loops until it sees the flag.
  done.store(true);
  device.join();
  sink.reset();
  system.set_ambient_volume(1.0f);  // frees what was handed back
}

// [SECTION] Devices

// Without a sound card, ALSA's own error lines would go to standard error
// before the fall-back; with one the device opens. Either way it is quiet.
TEST(SoundSystem, AlsaSaysNothingOnStandardError) {
  ScopedVariable driver("SDL_AUDIODRIVER", "alsa");
  ::testing::internal::CaptureStderr();
  {
    // The result is destroyed at the closing brace, before the captured text is read, so lines
    // printed while closing are caught too.
    std::expected<SoundSystem, SoundSystemError> system = SoundSystem::try_make();
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // Looks for ALSA's own prefix alone, so other text on standard error doesn't fail the test.
  EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
}

TEST(SoundSystem, DummyDeviceRunsTheLivePath) {
  ScopedVariable driver("SDL_AUDIODRIVER", "dummy");
  std::expected<SoundSystem, SoundSystemError> system = SoundSystem::try_make();
  ASSERT_TRUE(system.has_value()) << system.error().message();
  const OutputConfig config = *system->config();
  // A real open asks for the fixed buffer, so the config must carry the size computed for whatever
  // rate the device runs at.
  EXPECT_EQ(config.buffer_frames, fixed_buffer_frames(config.sample_rate));
  EXPECT_EQ(system->output_latency(), buffer_latency(config));
  std::optional<Sink> sink = system->create_sink();
  ASSERT_TRUE(sink.has_value());
  sink->append(tone(0.05, 440));
  system->play(tone(0.05, 440));
  // Shorter than the 50 ms tones, so the system is closed while both still have samples to play.
  // The sink, declared later, is destroyed before it.
  std::this_thread::sleep_for(20ms);
}

// SDL tells of a lost device by an event; the watch notes it for our device
// only, and the next call prints it.
TEST(SoundSystem, RemovedDeviceIsReportedOnce) {
  ScopedVariable driver("SDL_AUDIODRIVER", "dummy");
  std::expected<SoundSystem, SoundSystemError> system = SoundSystem::try_make();
  ASSERT_TRUE(system.has_value()) << system.error().message();
  const auto push_removed = [](Uint32 which, Uint8 capture) {
    SDL_Event event{};
    event.type = SDL_AUDIODEVICEREMOVED;
    event.adevice.which = which;
    event.adevice.iscapture = capture;
    // SDL runs its event watches inside this call, so no event loop is needed for the loss to be
    // noticed.
    SDL_PushEvent(&event);
  };
  // The test can't ask for the device's id, so it sends one event for each id in a range that
  // should hold it.
  for (Uint32 id = 1; id <= 32; ++id) push_removed(id, 1);  // capture devices: not ours
  ::testing::internal::CaptureStderr();
  (void)system->output_latency();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  for (Uint32 id = 1; id <= 32; ++id) push_removed(id, 0);  // ours among them
  ::testing::internal::CaptureStderr();
  (void)system->output_latency();
  (void)system->output_latency();
  // Two calls follow the events, yet one line is expected: the first call prints the loss and
  // clears it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "audio stream error: the output device was removed\n");
  // The 64 events pushed here are still in SDL's queue, which outlives the system, so they are
  // cleared for the tests after this one.
  SDL_FlushEvent(SDL_AUDIODEVICEREMOVED);
}

TEST(SoundSystem, DiskCaptureOfATone) {
  // The process id keeps test runs at the same time from writing to one file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("sonorel_disk_" + std::to_string(::getpid()) + ".raw");
  {
    ScopedVariable driver("SDL_AUDIODRIVER", "disk");
    ScopedVariable path("SDL_DISKAUDIOFILE", file.string());
    // Shortens the wait between buffers to 2 ms, where 2,048 frames would take 46 ms in real time.
    ScopedVariable delay("SDL_DISKAUDIODELAY", "2");
    std::expected<SoundSystem, SoundSystemError> system = SoundSystem::try_make();
    ASSERT_TRUE(system.has_value()) << system.error().message();
    // The arithmetic below relies on this format: two channels of 4-byte floats make the 8 bytes
    // per frame that frames_written divides by.
    ASSERT_EQ(system->config()->channels, 2);
    ASSERT_EQ(system->config()->sample_rate, 44'100u);
    // The device writes a buffer every 2 ms or so: wait until it has written
    // 20,480 frames past the play (the tone starts within two buffers of it).
    const auto frames_written = [&] {
      std::error_code ignored;
      return static_cast<std::size_t>(std::filesystem::file_size(file, ignored) / 8);
    };
    const std::size_t at_play = frames_written();
    system->play(tone(0.25, 441));
    // 20,480 frames are ten buffers of 2,048. The tone needs at most two buffers to start and
    // 11,025 frames to play, 15,121 together, so it is complete by then.
    EXPECT_TRUE(base::testing::wait_until([&] { return frames_written() >= at_play + 20'480; }, 5s));
  }
  // Read after the block has closed the system, so the device no longer writes to the file.
  std::ifstream in(file, std::ios::binary);
  std::vector<float> captured;
  float sample = 0;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) captured.push_back(sample);
  // Removed before the checks below, so that a failing one doesn't leave the file behind.
  std::filesystem::remove(file);
  const std::vector<float> left = channel(captured, 2, 0);
  ASSERT_GT(left.size(), 20'000u);
  const Region region = sounding(left);
  // A dropped or repeated buffer, or a gap between two, would change this length.
  EXPECT_EQ(region.length, 11'025u);
  EXPECT_NEAR(testing::peak(left), 0.5f, 1e-4f);
  EXPECT_EQ(channel(captured, 2, 1), left);
  EXPECT_NEAR(static_cast<double>(testing::rising_crossings(left)), 110.25, 1.0);  // 441 Hz, 0.25 s
}

}  // namespace
}  // namespace sonorel::system
