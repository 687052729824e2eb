/*
 * Checks the synthesis voice and its two building blocks, trajectory reading and table lookup,
 * against values worked out by hand at 44,100 samples a second. Most voice tests build a Sound
 * from a neutral base, change the fields under test, make a one-shot or sustained voice, attach
 * wave tables where the harmonics need them, and pull samples with next() until it comes back
 * empty. The results are then judged by sample count, envelope level, peak or zero-crossing
 * frequency. A sustained voice must be released or cut before such a loop can end, so tests that
 * leave it held take a fixed number of samples instead.
 */
#include "sonorel/synth/voice.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>

#include "sonorel/song/curve.hpp"
#include "sonorel/synth/trajectory.hpp"
#include "sonorel/testing/heap_count.hpp"
#include "sonorel/testing/measure.hpp"

namespace sonorel::synth {
namespace {

using song::Curve;
using song::WavePoint;
using song::sound::Harmonic;
using song::sound::Sound;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::render;

constexpr Curve kLinear = Curve::linear();
// As the fade tests below expect, easing in maps x to 1 - cos(x * pi/2) and easing out maps it to
// sin(x * pi/2): at x = 0.5 that is 0.293 and 0.707.
constexpr Curve kEaseIn{true, false};
constexpr Curve kEaseOut{false, true};

// A sound with no stages and volume 2, so that the voice's halving leaves
// unit gain.
Sound bare() {
  // Each stage is zeroed explicitly, so the sample counts expected below do not lean on the
  // defaults of Sound.
  Sound sound;
  sound.attack = {0, kLinear};
  sound.decay = {0, kLinear};
  sound.release = {0, kLinear};
  sound.filter_time = {0, kLinear};
  sound.volume = 2;
  return sound;
}

// Every harmonic gets multiplier 1, so several waves sound at the same pitch until a test changes
// them.
Sound with_waves(std::vector<std::string> waves) {
  Sound sound = bare();
  for (std::string& wave : waves) sound.harmonics.push_back({std::move(wave), 1, 1, 0});
  return sound;
}

// The result is dereferenced unchecked, so the name must be one that standard_waveform knows.
// Made-up names such as "nothing" may only go into a harmonic.
std::vector<float> table(std::string_view wave) { return *song::standard_waveform(wave, 256); }

Voice sine_voice(Sound sound, float frequency, Duration duration) {
  // The size is read in its own statement because the next one moves the sound away. Each harmonic
  // gets a sine table, whatever wave it names.
  const std::size_t n = sound.harmonics.size();
  return Voice::make(std::move(sound), frequency, duration).with_tables(Tables(n, table("sine")));
}

// Adds no harmonic, so noise is what is heard and its values can be compared exactly.
Sound noise_sound() {
  Sound sound = bare();
  sound.noise = 1;
  return sound;
}

// Samples until the end, pushing `event` in after `at` samples.
std::size_t count_with(Voice& voice, std::size_t at, const std::function<void()>& event) {
  // The loop tests whether next() holds a value, not the value itself, so silent samples count
  // too. The event runs between sample `at` and the one after it; with `at` 0 or beyond the end it
  // never runs.
  std::size_t n = 0;
  while (voice.next()) {
    if (++n == at) event();
  }
  return n;
}

TEST(Trajectory, ReadsPointsWithTheirCurves) {
  // A span takes the curve of the point it starts from. At t = 0.4 the span from 0.2 is linear and
  // gives 15; at t = 0.8 the span from 0.6 is half done and eased out, giving 20 - 20 * 0.707 =
  // 5.86.
  const std::vector<WavePoint> ramp{{0.2f, 10, kLinear}, {0.6f, 20, kEaseOut}, {1, 0, kLinear}};
  // Two points share the time 0.5. Reading exactly there must give the later value, 3, with no
  // division by the zero span.
  const std::vector<WavePoint> jump{{0, 1, kLinear}, {0.5f, 2, kLinear}, {0.5f, 3, kLinear}};
  struct Case {
    const char* name;
    std::vector<WavePoint> points;
    float t;
    float expected;
  };
  const Case cases[] = {
      {"no points", {}, 0.5f, 0},
      {"one point", {{0.5f, 7, kLinear}}, 0.9f, 7},
      {"before the first point", ramp, 0.1f, 10},
      {"linear halfway", ramp, 0.4f, 15},
      {"eased out halfway", ramp, 0.8f, 20 - 20 * std::sin(0.25f * 3.1415927f)},
      {"after the last point", ramp, 1.5f, 0},
      {"a zero span jumps", jump, 0.5f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(trajectory_at(c.points, c.t), c.expected, 1e-5f);
  }
}

// A cursor reads exactly what a scan from the start reads while t grows,
// and again after t goes back.
TEST(Trajectory, CursorReadsWhatTheScanReads) {
  const std::vector<WavePoint> ramp{{0.2f, 10, kLinear}, {0.6f, 20, kEaseOut}, {1, 0, kLinear}};
  const std::vector<WavePoint> jump{{0, 1, kLinear}, {0.5f, 2, kLinear}, {0.5f, 3, kLinear}};
  // The last point lies earlier than the one before it. The cursor has to agree with the scan even
  // on such input.
  const std::vector<WavePoint> unsorted{{0, 1, kLinear}, {0.7f, 5, kLinear}, {0.3f, 2, kEaseIn}};
  std::vector<WavePoint> repeated;
  for (int i = 0; i < 64; ++i) {
    // Points 1/64 apart with values cycling 0, 1, 2. Steps of 0.001 read each span about 16 times
    // before the cursor must move on.
    repeated.push_back({static_cast<float>(i) / 64, static_cast<float>(i % 3), kEaseOut});
  }
  struct Case {
    const char* name;
    std::vector<WavePoint> points;
  };
  const Case cases[] = {
      {"no points", {}}, {"one point", {{0.5f, 7, kLinear}}}, {"ramp", ramp},
      {"a zero span", jump}, {"unsorted", unsorted}, {"many points", repeated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One cursor serves all the times of a case, since the position it carries from one read to
    // the next is what is being tested.
    TrajectoryCursor cursor;
    std::vector<float> ts;
    // Runs from -0.01 to 1.2, so it starts before the first point and ends after the last.
    for (int k = -10; k <= 1'200; ++k) ts.push_back(static_cast<float>(k) / 1'000);
    ts.insert(ts.end(), {0.45f, 0.5f, 0.1f, std::nanf(""), 0.65f, 2.0f});  // back, NaN, on
    for (const float t : ts) {
      SCOPED_TRACE(t);
      const float want = trajectory_at(c.points, t);
      const float got = cursor.at(c.points, t);
      // NaN compares unequal to itself, so it needs its own check. Other values must match to the
      // bit, not just closely.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        ASSERT_EQ(got, want);
      }
    }
  }
}

// Phase is in radians and the four entries lie a quarter period apart. At 7/8 of a period the
// position is 3.5, halfway between the last entry, -1, and the first, 0, hence -0.5. A phase of
// -1/4 period wraps to entry 3.
TEST(TableSample, InterpolatesAndWraps) {
  const std::vector<float> four{0, 1, 0, -1};
  struct Case {
    const char* name;
    std::vector<float> table;
    float phase;
    float expected;
  };
  const Case cases[] = {
      {"empty", {}, 1, 0},
      {"on an entry", four, kTwoPi / 4, 1},
      {"halfway", four, kTwoPi / 8, 0.5f},
      {"last entry towards the first", four, kTwoPi * 7 / 8, -0.5f},
      {"negative phase", four, -kTwoPi / 4, -1},
      {"beyond a period", four, kTwoPi * 2 + kTwoPi / 8, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(table_sample(c.table, c.phase), c.expected, 1e-5f);
  }
}

// A one-shot lasts its hold plus its release; the decay lies inside the hold and adds nothing. A
// sustained voice fades after release() or cut() over the longer of decay and release: 0.2 s
// against 0.1 s gives 8,820 samples. No such fade is shorter than 662 samples, so a release of
// 0.001 s, about 44 samples, still takes 662.
TEST(Voice, LengthsOfOneShotSustainedAndCutVoices) {
  Sound release_half = bare();
  release_half.release = {0.5f, kLinear};
  Sound stages = bare();
  stages.decay = {0.2f, kLinear};
  stages.release = {0.1f, kLinear};
  Sound short_release = bare();
  short_release.release = {0.001f, kLinear};

  struct Case {
    const char* name;
    // A function rather than a voice, so that each voice is built and drained inside the loop,
    // under its own trace name.
    std::function<std::size_t()> count;
    std::size_t expected;
  };
  const Case cases[] = {
      {"one-shot of 0 s without release gives nothing",
       [] {
         Voice v = Voice::make(bare(), 440, seconds(0));
         return render(v).size();
       },
       0},
      {"one-shot of 0.5 s", [] {
         Voice v = Voice::make(bare(), 440, milliseconds(500));
         return render(v).size();
       },
       22'050},
      {"one-shot of 1 s with 0.1 s release",
       [&] {
         Voice v = Voice::make(stages, 440, seconds(1));
         return render(v).size();
       },
       44'100 + 4'410},
      {"sustained without stages fades over 662",
       [] {
         auto [v, handle] = Voice::sustained(bare(), 440);
         return count_with(v, 1000, [&handle] { handle.release(); });
       },
       1000 + 662},
      {"sustained with 0.5 s release",
       [&] {
         auto [v, handle] = Voice::sustained(release_half, 440);
         return count_with(v, 1000, [&handle] { handle.release(); });
       },
       1000 + 22'050},
      {"sustained takes the longer of decay and release",
       [&] {
         auto [v, handle] = Voice::sustained(stages, 440);
         return count_with(v, 1000, [&handle] { handle.release(); });
       },
       1000 + 8'820},
      {"cut with 0.001 s release fades over 662",
       [&] {
         Voice v = Voice::make(short_release, 440, seconds(1));
         return count_with(v, 1000, [&v] { v.cut(); });
       },
       1000 + 662},
      {"a second cut leaves the first",
       [&] {
         Voice v = Voice::make(short_release, 440, seconds(1));
         std::size_t n = 0;
         while (v.next()) {
           ++n;
           // Sample 1,500 falls inside the fade begun at 1,000. Had the second cut restarted the
           // fade, the count would pass 1,662.
           if (n == 1000 || n == 1500) v.cut();
         }
         return n;
       },
       1000 + 662},
      {"cut of a sustained voice",
       [&] {
         auto [v, handle] = Voice::sustained(stages, 440);
         return count_with(v, 500, [&v] { v.cut(); });
       },
       500 + 8'820},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.count(), c.expected);
  }
}

// The length is counted in whole samples: 44,100 of hold and 4,410 of release make 48,510. A
// sustained voice has no known length, not even once released; a cut fixes it at the samples
// already played plus the fade.
TEST(Voice, TotalDuration) {
  Sound sound = bare();
  sound.release = {0.1f, kLinear};
  EXPECT_DOUBLE_EQ(*Voice::make(sound, 440, seconds(1)).total_duration(), 48'510.0 / 44'100.0);

  auto [sustained, handle] = Voice::sustained(bare(), 440);
  EXPECT_EQ(sustained.total_duration(), std::nullopt);
  handle.release();
  for (int i = 0; i < 10; ++i) (void)sustained.next();
  EXPECT_EQ(sustained.total_duration(), std::nullopt);
  sustained.cut();
  EXPECT_DOUBLE_EQ(*sustained.total_duration(), (10.0 + 662.0) / 44'100.0);
  EXPECT_EQ(sustained.channels(), 1);
  EXPECT_EQ(sustained.sample_rate(), 44'100u);
}

TEST(Voice, FirstNoiseValuesAndSilentTables) {
  Voice noise = Voice::make(noise_sound(), 440, seconds(1));
  // Pins the start of the noise sequence, so a change of seed or generator shows here. Both values
  // are whole multiples of 1/32,768, which a float holds exactly, so exact comparison is sound.
  EXPECT_EQ(*noise.next(), -0.910614013671875f);
  EXPECT_EQ(*noise.next(), -0.130645751953125f);

  // Without tables the sine reads 0; pulses play regardless.
  Voice silent = Voice::make(with_waves({"sine", "saw"}), 440, milliseconds(10));
  EXPECT_EQ(testing::peak(render(silent)), 0.0f);
  Sound pulse = with_waves({"sine"});
  // A harmonic with a duty is a pulse worked out from its phase, so it reaches full level with no
  // table attached.
  pulse.harmonics[0].duty = 0.5f;
  pulse.duty_sweep = 0.1f;
  Voice pulsing = Voice::make(pulse, 440, milliseconds(10));
  EXPECT_EQ(testing::peak(render(pulsing)), 1.0f);
}

// The decay is timed to finish with the hold. With 44,100 samples of hold and 4,410 of decay, the
// level is 1 up to sample 39,690, 0.5 at 41,895 and 0 at 44,100. The release then plays on as
// 2,205 silent samples.
TEST(Voice, DecayReachesZeroAtTheEndOfTheHold) {
  Sound sound = with_waves({"sine"});
  sound.decay = {0.1f, kLinear};
  sound.release = {0.05f, kLinear};
  Voice voice = sine_voice(sound, 440, seconds(1));
  std::vector<float> envelope;
  std::vector<float> samples;
  while (true) {
    // Read before next(), so envelope[i] is the level of samples[i]. The list ends up one longer
    // than the samples.
    envelope.push_back(voice.envelope());
    const auto s = voice.next();
    if (!s) break;
    samples.push_back(*s);
  }
  ASSERT_EQ(samples.size(), 44'100u + 2'205u);
  EXPECT_EQ(envelope[0], 1.0f);
  EXPECT_EQ(envelope[44'100 - 4'410], 1.0f);
  EXPECT_EQ(envelope[44'100 - 2'205], 0.5f);
  EXPECT_EQ(envelope[44'100], 0.0f);
  EXPECT_EQ(testing::peak(std::span(samples).subspan(44'100)), 0.0f);
  // These 400 samples span about four periods of 440 Hz while the level falls only to about 0.91,
  // so the peak stays above 0.9.
  EXPECT_GT(testing::peak(std::span(samples).subspan(44'100 - 4'410, 400)), 0.9f);
}

// The curve is applied to the share of the fade that is left, not the share that has passed. With
// release seconds of 0 the fade takes 662 samples on the decay's curve: after 331, half is left
// and easing in gives 0.293. With 0.5 s it takes 22,050 on the release's own curve, and one sample
// before the end 1/22,050 is left.
TEST(Voice, SustainedReleaseFadesWithItsCurve) {
  struct Case {
    const char* name;
    Sound sound;
    std::size_t at;  // samples after the release
    float expected;
  };
  Sound decay_curve = bare();
  decay_curve.decay = {0, kEaseIn};
  decay_curve.release = {0, kLinear};
  Sound release_curve = bare();
  release_curve.decay = {0, kEaseIn};
  release_curve.release = {0.5f, kEaseOut};
  const Case cases[] = {
      {"no release seconds: 662 samples on the decay curve", decay_curve, 331,
       1 - std::cos(0.5f * 1.5707964f)},
      {"release seconds: their own curve", release_curve, 11'025, std::sin(0.5f * 1.5707964f)},
      {"the fade ends at 0", release_curve, 22'049, std::sin(1.5707964f / 22'050)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [voice, handle] = Voice::sustained(c.sound, 440);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(voice.next());
    EXPECT_EQ(voice.envelope(), 1.0f);
    handle.release();
    for (std::size_t i = 0; i < c.at; ++i) ASSERT_TRUE(voice.next());
    EXPECT_NEAR(voice.envelope(), c.expected, 1e-5f);
  }
}

TEST(Voice, AttackAndCutLevels) {
  Sound sound = with_waves({"sine"});
  sound.attack = {0.02f, kLinear};  // 882 samples
  sound.release = {0.001f, kEaseIn};
  sound.sustain = 0.8f;
  Voice voice = sine_voice(sound, 440, seconds(1));
  for (int i = 0; i < 441; ++i) (void)voice.next();
  EXPECT_NEAR(voice.envelope(), 0.5f * 0.8f, 1e-6f);
  voice.cut();
  // The cut starts from the level at the cut; the sustain is not applied again.
  EXPECT_NEAR(voice.envelope(), 0.4f, 1e-6f);
  for (int i = 0; i < 331; ++i) (void)voice.next();
  EXPECT_NEAR(voice.envelope(), 0.4f * (1 - std::cos(0.5f * 1.5707964f)), 1e-6f);
}

// An empty table reads 0, which at depth 1 is the middle of the swing, half level. Both voices
// draw the same noise, and halving a float of this size is exact, so the samples can be compared
// for equality.
TEST(Voice, TremoloWithAnEmptyTableHalvesTheLevel) {
  Sound tremolo = noise_sound();
  tremolo.tremolo = {"", 3, 1};
  Voice plain = Voice::make(noise_sound(), 440, milliseconds(20));
  Voice halved = Voice::make(tremolo, 440, milliseconds(20));
  const auto a = render(plain);
  const auto b = render(halved);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i] * 0.5f) << i;
}

TEST(Voice, DutySweepWidensThePulse) {
  // No table exists for this name and none is attached: the duty alone makes the harmonic sound.
  Sound sound = with_waves({"nothing"});
  sound.harmonics[0].duty = 0.25f;
  sound.duty_sweep = 0.5f;
  Voice voice = Voice::make(sound, 10, seconds(1));
  const auto samples = render(voice);
  ASSERT_EQ(samples.size(), 44'100u);
  // At 10 Hz a period is exactly 4,410 samples, so each window covers one whole pulse and the
  // share of high samples is its effective duty.
  const auto high_share = [&](std::size_t period) {
    std::size_t high = 0;
    for (std::size_t i = period * 4'410; i < (period + 1) * 4'410; ++i) {
      EXPECT_EQ(std::fabs(samples[i]), 1.0f);
      if (samples[i] > 0) ++high;
    }
    return static_cast<double>(high) / 4'410.0;
  };
  // The duty grows during each period too: 0.263 in the first, 0.526 in
  // the sixth, 0.737 in the last.
  EXPECT_NEAR(high_share(0), 0.263, 0.005);
  // The pulse falls where the phase p meets the duty of that moment: p = 0.25 + 0.05 * (k + p) in
  // period k, so p = (0.25 + 0.05k) / 0.95. For k = 5 that is 0.5 / 0.95 = 0.526.
  EXPECT_NEAR(high_share(5), 0.526, 0.005);
  EXPECT_NEAR(high_share(9), 0.737, 0.005);
}

// Four steps hold the sine at the phases 0, 1/4, 1/2 and 3/4 of a period, where it is 0, 1, 0 and
// -1. Samples therefore sit on whole numbers, with a quarter of them at 1 and a quarter at -1.
TEST(Voice, StepsQuantiseThePhase) {
  Sound sound = with_waves({"sine"});
  sound.steps = 4;
  Voice voice = sine_voice(sound, 100, milliseconds(100));
  const auto samples = render(voice);
  std::size_t up = 0;
  std::size_t down = 0;
  for (const float s : samples) {
    const float nearest = std::round(s);
    ASSERT_NEAR(s, nearest, 1e-4f);
    up += nearest == 1.0f;
    down += nearest == -1.0f;
  }
  EXPECT_NEAR(static_cast<double>(up) / samples.size(), 0.25, 0.01);
  EXPECT_NEAR(static_cast<double>(down) / samples.size(), 0.25, 0.01);
}

// The voice lasts one second, so its number of rising crossings is its frequency in Hz. The
// tolerance of 1 covers a crossing lost or gained at the edges.
TEST(Voice, SineFrequencyFollowsThePitch) {
  struct Case {
    const char* name;
    float semitones;
    double hz;
  };
  const Case cases[] = {
      {"an octave down", -12, 220},
      {"the root", 0, 440},
      {"a fifth up", 7, 659.255},
      {"an octave up", 12, 880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Voice voice = sine_voice(with_waves({"sine"}), 440 * std::exp2(c.semitones / 12), seconds(1));
    const auto samples = render(voice);
    EXPECT_NEAR(static_cast<double>(testing::rising_crossings(samples)), c.hz, 1.0);
  }
}

// The frequency of a sine over [from, from + span) samples of a source,
// from its first and last rising zero crossings (placed between samples).
struct Crossings {
  double first = -1;
  double last = -1;
  std::size_t count = 0;
  // n crossings enclose n - 1 periods, so the result has meaning from two crossings on.
  [[nodiscard]] double hz() const { return static_cast<double>(count - 1) * 44'100.0 / (last - first); }
};

// Works on the stream as it comes, since a minute is 2,646,000 samples and only two windows of a
// second matter. The windows stay apart when `total` is at least two seconds.
template <class Next>
std::pair<double, double> frequencies_at_start_and_end(Next next, std::size_t total) {
  constexpr std::size_t kSpan = 44'100;
  Crossings early;
  Crossings late;
  float previous = 0;
  for (std::size_t i = 0; i < total; ++i) {
    const float s = next();
    Crossings* window = i < kSpan ? &early : (i >= total - kSpan ? &late : nullptr);
    if (window != nullptr && i > 0 && previous < 0.0f && s >= 0.0f) {
      // Places the crossing on the straight line between the two samples: from -1 to 3 it lies 1/4
      // of the way. Without this a crossing could be off by nearly a sample, too coarse for a
      // tolerance of one cent.
      const double at = static_cast<double>(i - 1) + previous / (previous - s);
      if (window->count == 0) window->first = at;
      window->last = at;
      ++window->count;
    }
    // Kept up to date outside the windows too, so that a crossing on the first sample of the late
    // window is seen and placed correctly.
    previous = s;
  }
  return {early.hz(), late.hz()};
}

// An octave is 1,200 cents, so one cent at 440 Hz is about 0.25 Hz.
double cents(double hz, double reference) { return 1'200.0 * std::log2(hz / reference); }

// A note held for a minute keeps its pitch: the frequency over its last
// second is within a cent of the note's, as over its first.
TEST(Voice, LongNotesKeepTheirPitch) {
  constexpr std::size_t kMinute = 60 * 44'100;
  struct Case {
    const char* name;
    bool held;
    float note_hz;
    float multiplier;
    double expected_hz;
  };
  const Case cases[] = {
      {"one-shot, low", false, 55, 1, 55},
      {"one-shot, a", false, 440, 1, 440},
      {"one-shot, high", false, 4'186.009f, 1, 4'186.009},
      {"one-shot, third harmonic", false, 146.83238f, 3, 440.49714},
      {"held, low", true, 110, 1, 110},
      {"held, high", true, 1'760, 1, 1'760},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sound sound = bare();
    sound.harmonics.push_back({"sine", c.multiplier, 1, 0});
    std::pair<double, double> hz;
    if (c.held) {
      auto [voice, handle] = Voice::sustained(sound, c.note_hz);
      voice = std::move(voice).with_tables({table("sine")});
      hz = frequencies_at_start_and_end([&] { return voice.next().value_or(0.0f); }, kMinute);
    } else {
      // A second longer than the part measured, so the late window lies wholly inside the hold.
      Voice voice = sine_voice(sound, c.note_hz, seconds(61));
      hz = frequencies_at_start_and_end([&] { return voice.next().value_or(0.0f); }, kMinute);
    }
    EXPECT_NEAR(cents(hz.first, c.expected_hz), 0.0, 1.0);
    EXPECT_NEAR(cents(hz.second, c.expected_hz), 0.0, 1.0);
  }
}

// The slide starts 12 semitones up, at 880 Hz, and is over after 0.25 s, or 11,025 samples. The
// second check starts at 11,100, just past it.
TEST(Voice, SlideEndsOnItsNote) {
  Sound sound = with_waves({"sine"});
  sound.slide_amount = 12;
  sound.slide_time = 0.25f;
  Voice voice = sine_voice(sound, 440, seconds(1));
  const auto samples = render(voice);
  const auto early = testing::crossing_frequencies(std::span(samples).first(441));
  // Stops here when no frequency was found, because front() on an empty list is undefined.
  ASSERT_FALSE(early.empty());
  EXPECT_NEAR(early.front(), 880, 20);
  for (const double f : testing::crossing_frequencies(std::span(samples).subspan(11'100))) {
    ASSERT_NEAR(f, 440, 0.5);
  }
}

// Depth is in semitones: 1 swings 440 Hz between about 415.3 and 466.2 Hz. At 4 Hz the second
// holds four full swings, so both extremes are reached.
TEST(Voice, VibratoSwingsByItsDepth) {
  Sound sound = with_waves({"sine"});
  sound.vibrato = {"", 4, 1};
  Voice voice = sine_voice(sound, 440, seconds(1)).with_lfo_tables(table("sine"), {});
  const auto frequencies = testing::crossing_frequencies(render(voice));
  const auto [low, high] = std::minmax_element(frequencies.begin(), frequencies.end());
  EXPECT_NEAR(*low, 440 * std::exp2(-1.0 / 12), 1.0);
  EXPECT_NEAR(*high, 440 * std::exp2(1.0 / 12), 1.0);

  // Without a vibrato table the depth does nothing.
  Voice still = sine_voice(sound, 440, seconds(1));
  for (const double f : testing::crossing_frequencies(render(still))) ASSERT_NEAR(f, 440, 0.5);
}

// Compares windows of 0.1 s at the start, from 0.5 s, and at the end. Only ratios are checked, so
// the scale of the energy measure does not matter.
TEST(Voice, FilterSweepLowersTheHighBand) {
  Sound sound = with_waves({"saw"});
  sound.filter_cutoff = 300;
  sound.filter_env = 8'000;
  sound.filter_time = {1, kLinear};
  Voice voice = Voice::make(sound, 220, seconds(1)).with_tables({table("saw")});
  const auto samples = render(voice);
  const std::span all(samples);
  const double first = testing::high_band_energy(all.first(4'410));
  const double middle = testing::high_band_energy(all.subspan(22'050, 4'410));
  const double last = testing::high_band_energy(all.last(4'410));
  EXPECT_GT(first, 1.5 * middle);
  EXPECT_GT(middle, 4 * last);
}

TEST(Voice, PeaksFollowVolumeAndGainCell) {
  Sound unit = with_waves({"sine"});
  Sound half = unit;
  half.volume = 1;
  Voice full = sine_voice(unit, 440, milliseconds(100));
  Voice halved = sine_voice(half, 440, milliseconds(100));
  EXPECT_NEAR(testing::peak(render(full)), 1.0f, 1e-3f);
  EXPECT_NEAR(testing::peak(render(halved)), 0.5f, 1e-3f);

  auto [voice, handle] = Voice::sustained(unit, 440);
  // The voice is moved out, given its table and moved back. The handle must still steer it
  // afterwards, which the checks below rely on.
  voice = std::move(voice).with_tables({table("sine")});
  // The sample limit is required here: the voice is held, so rendering to the end would not
  // finish.
  EXPECT_NEAR(testing::peak(render(voice, 4'410)), 1.0f, 1e-3f);
  handle.set_gain(0.25f);
  // The new gain must apply at once. The window holds 44 periods, so a slow glide down from 1
  // would leave a peak above 0.25.
  EXPECT_NEAR(testing::peak(render(voice, 4'410)), 0.25f, 1e-3f);
  handle.set_gain(1);
  // Pitch is a factor on the frequency, so 2 turns 440 Hz into 880.
  handle.set_pitch(2);
  EXPECT_NEAR(static_cast<double>(testing::rising_crossings(render(voice, 44'100))), 880, 1);
}

// Four harmonics, vibrato, tremolo, noise, a filter sweep, slide, arpeggio
// and distortion.
Voice busy_voice() {
  Sound sound = with_waves({"sine", "saw", "triangle", "sine"});
  sound.harmonics[1].multiplier = 2;
  sound.harmonics[2].multiplier = 3.01f;
  // Turns the fourth harmonic into a pulse, which gives the duty sweep something to act on.
  sound.harmonics[3].duty = 0.3f;
  sound.duty_sweep = 0.2f;
  sound.vibrato = {"", 5, 0.3f};
  sound.tremolo = {"", 3, 0.4f};
  sound.noise = 0.1f;
  sound.filter_cutoff = 800;
  sound.filter_env = 3'000;
  sound.filter_time = {0.4f, Curve::ease()};
  sound.slide_amount = -3;
  sound.slide_time = 0.1f;
  sound.arpeggio = {0, 4, 7};
  sound.arpeggio_rate = 12;
  sound.distortion = 0.5f;
  sound.attack = {0.01f, kEaseOut};
  sound.decay = {0.2f, Curve::ease()};
  sound.release = {0.1f, kLinear};
  Tables tables{table("sine"), table("saw"), table("triangle"), table("sine")};
  return Voice::ramped(sound, {{0, 440, kLinear}, {1, 330, Curve::ease()}},
                       {{0, 1, kLinear}, {0.5f, 0.5f, kLinear}}, milliseconds(500))
      .with_tables(std::move(tables))
      .with_lfo_tables(table("sine"), table("triangle"));
}

TEST(Voice, NextAllocatesNothing) {
  // Without the heap hooks the count would stay 0 and the test would pass while proving nothing.
  ASSERT_TRUE(testing::kHeapHooks);
  Voice busy = busy_voice();
  auto [held, handle] = Voice::sustained(with_waves({"sine"}), 440);
  held = std::move(held).with_tables({table("sine")});
  double sum = 0;
  std::size_t calls = 0;
  {
    // Counting starts after the voices and tables are built, as building them may allocate. The
    // scope covers a one-shot run to its end, and a held voice through a pitch change, its release
    // and its fade.
    const testing::HeapCount count;
    while (const auto s = busy.next()) sum += *s;
    for (int i = 0; i < 1'000; ++i) sum += held.next().value_or(0);
    handle.set_pitch(1.5f);
    handle.release();
    while (const auto s = held.next()) sum += *s;
    // Read before the checks below, so that allocations made by the test library are not counted.
    calls = count.calls();
  }
  EXPECT_EQ(calls, 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

// The voices render one after the other, so noise or phase state shared between them would make
// the second differ. Equality is exact, sample by sample.
TEST(Voice, SameSamplesEveryRun) {
  Voice a = busy_voice();
  Voice b = busy_voice();
  const auto first = render(a);
  const auto second = render(b);
  EXPECT_EQ(first.size(), 22'050u + 4'410u);
  EXPECT_EQ(first, second);
  // Rules out two silent renders passing as equal.
  EXPECT_GT(testing::peak(first), 0.1f);
}

}  // namespace
}  // namespace sonorel::synth
