/*
 * Tests the time stretch through its output, and its correlation helper directly. The first tests
 * feed in generated tones and silence and check copies, lengths, pitch and peak. A slow stretch
 * that scores each candidate with plain sums then acts as the reference: both run over inputs
 * chosen for ties, silence and extreme level changes, and must agree bit for bit. Since stretch
 * does not return its offsets, they are compared through the samples they lead to.
 */
#include "sonorel/stretch/stretch.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "sonorel/stretch/internal/correlate.hpp"
#include "sonorel/testing/measure.hpp"

namespace sonorel::stretch {
namespace {

std::vector<float> tone(float hz, std::size_t frames, std::uint32_t channels = 1) {
  std::vector<float> out(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      out[f * channels + c] =
          0.5f * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(f) / 44'100.0f);
    }
  }
  return out;
}

TEST(Stretch, CopiesUnlessTheFactorAndLengthAllowIt) {
  const std::vector<float> input = tone(440, 100);
  const float factors[] = {1.0f, 0.0f, -2.0f, std::nanf(""), std::numeric_limits<float>::infinity()};
  for (const float factor : factors) {
    SCOPED_TRACE(factor);
    EXPECT_EQ(stretch(input, 1, factor, 1322, 661), input);
  }
  const std::vector<float> single = {0.25f};
  EXPECT_EQ(stretch(single, 1, 2.0f, 1322, 661), single);
  EXPECT_TRUE(stretch({}, 1, 2.0f, 1322, 661).empty());
}

TEST(Stretch, LengthsFollowTheFactor) {
  // The factor applies to frames while samples counts all channels: 1,000 stereo frames x 1.25 =
  // 1,250 frames, or 2,500 samples. Three frames x 0.1 = 0.3, which rounds to none.
  struct Case {
    const char* name;
    std::size_t frames;
    std::uint32_t channels;
    float factor;
    std::size_t samples;
  };
  const Case cases[] = {
      {"double", 44'100, 1, 2.0f, 88'200},
      {"half", 44'100, 1, 0.5f, 22'050},
      {"window larger than the input", 7, 1, 1.5f, 11},  // round(10.5) = 11
      {"stereo", 1'000, 2, 1.25f, 2'500},
      {"below half a frame", 3, 1, 0.1f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stretch(tone(440, c.frames, c.channels), c.channels, c.factor, 1322, 661).size(),
              c.samples);
  }
}

TEST(Stretch, KeepsPitchAndLevel) {
  const std::vector<float> input = tone(441, 22'050);
  const std::vector<float> longer = stretch(input, 1, 2.0f, 1322, 661);
  // The middle: crossings still every 100 samples, level unchanged.
  const std::span<const float> middle = std::span(longer).subspan(4'410, 35'280);
  const auto frequencies = sonorel::testing::crossing_frequencies(middle);
  ASSERT_FALSE(frequencies.empty());
  double sum = 0;
  for (const double f : frequencies) sum += f;
  // Merely resampling to twice the length would halve the pitch to 220.5 Hz, far outside this
  // tolerance.
  EXPECT_NEAR(sum / static_cast<double>(frequencies.size()), 441.0, 2.0);
  EXPECT_NEAR(sonorel::testing::peak(middle), 0.5f, 0.03f);
  // Silence stays silence.
  const std::vector<float> quiet(5'000, 0.0f);
  EXPECT_EQ(stretch(quiet, 1, 1.7f, 1322, 661), std::vector<float>(8'500, 0.0f));
}

// The stretch as first written: every candidate of the search scored one
// after another. The fast search must choose the same offsets.
std::vector<float> exhaustive_stretch(std::span<const float> samples, std::uint32_t channels,
                                      float factor, std::uint64_t window, std::uint64_t search) {
  // Needs at least 2 frames and a positive, finite factor: k is never below 2, so with fewer
  // frames the subtraction for last_start would wrap.
  const std::uint64_t ch = std::max<std::uint32_t>(channels, 1);
  const std::uint64_t frames = samples.size() / ch;
  const auto rounded = [](double v) { return static_cast<std::uint64_t>(std::round(v)); };
  const std::uint64_t total = rounded(static_cast<double>(frames) * factor);
  // Clearing the lowest bit makes the window even, so two hops are exactly one window: 1,322 gives
  // hops of 661, and an input of 7 frames gives a window of 6 and hops of 3.
  const std::uint64_t k = std::max<std::uint64_t>(std::min(window, frames) & ~std::uint64_t{1}, 2);
  const std::uint64_t hop = k / 2;
  std::vector<float> rise(hop);
  // The rising half of a raised cosine. The fade-out uses 1 - rise at the same index, so the two
  // weights of an overlap add up to 1 and the level is kept.
  for (std::uint64_t i = 0; i < hop; ++i) {
    rise[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) /
                                     static_cast<float>(k));
  }
  std::vector<float> out(total * ch, 0.0f);
  const std::uint64_t last_start = frames - k;
  std::uint64_t u = 0, prev = 0;
  bool first = true;
  while (u < total) {
    // The input frame that output frame u maps back to: with factor 2, the window at 661 looks
    // around round(330.5) = 331. The cap leaves room for a full window.
    const std::uint64_t nominal = std::min(last_start, rounded(static_cast<double>(u) / factor));
    std::uint64_t start = nominal;
    if (!first && prev + 2 * hop <= frames) {
      // The second half of the previous window as actually taken: it fades out under the first
      // half of the window being placed, so the two should look alike.
      const float* ref = samples.data() + (prev + hop) * ch;
      double ref_energy = 0.0;
      for (std::uint64_t i = 0; i < hop * ch; ++i) ref_energy += static_cast<double>(ref[i]) * ref[i];
      if (ref_energy > 0.0) {
        // Compared before subtracting, since the unsigned difference would wrap near the start of
        // the input.
        const std::uint64_t lo = nominal > search ? nominal - search : 0;
        const std::uint64_t hi = std::min(last_start, nominal + search);
        double best = -std::numeric_limits<double>::infinity();
        for (std::uint64_t m = lo; m <= hi; ++m) {
          const float* c = samples.data() + m * ch;
          double dot = 0.0, energy = 0.0;
          for (std::uint64_t i = 0; i < hop * ch; ++i) {
            // Widened before multiplying: samples near 1e-20 have products near 1e-40, below the
            // normal range of f32 but well within f64.
            dot += static_cast<double>(c[i]) * ref[i];
            energy += static_cast<double>(c[i]) * c[i];
          }
          // Dividing by the energies keeps a loud candidate from winning by loudness alone. A
          // silent one counts as 0, which still beats a candidate in opposite phase.
          const double score = energy > 0.0 ? dot / std::sqrt(energy * ref_energy) : 0.0;
          // Ties go to the nominal place if it is among the best, otherwise to the earliest. If
          // 400, 500 and 600 tie and 500 is nominal, 400 is taken first, 500 replaces it and 600
          // fails both tests.
          if (score > best || (score == best && m == nominal)) {
            best = score;
            start = m;
          }
        }
      }
    }
    const std::uint64_t n = std::min(k, total - u);
    if (start + n > frames) break;
    const bool last = u + hop >= total;
    for (std::uint64_t m = 0; m < n; ++m) {
      const float weight = m < hop ? (first ? 1.0f : rise[m]) : (last ? 1.0f : 1.0f - rise[m - hop]);
      for (std::uint64_t c = 0; c < ch; ++c) out[(u + m) * ch + c] += samples[(start + m) * ch + c] * weight;
    }
    // The chosen start, not the nominal one, so that the next reference continues what was really
    // written.
    prev = start;
    u += hop;
    first = false;
  }
  return out;
}

// Takes the top 24 bits of the state, which f32 holds exactly, and scales them to [-1, 1). The
// same seed repeats the same samples.
std::vector<float> noise(std::size_t count, std::uint32_t seed) {
  std::vector<float> out(count);
  for (float& s : out) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(seed >> 8) / 8'388'608.0f - 1.0f;
  }
  return out;
}

TEST(Stretch, ChoosesTheOffsetsOfAnExhaustiveSearch) {
  struct Case {
    const char* name;
    std::vector<float> input;
    std::uint32_t channels;
    float factor;
  };
  std::vector<float> noisy_tone = tone(330, 20'000);
  const std::vector<float> hiss = noise(20'000, 3);
  for (std::size_t i = 0; i < noisy_tone.size(); ++i) noisy_tone[i] += 0.2f * hiss[i];
  // Loud bursts between stretches of near silence: the windows of the quiet
  // stretches lie 140 dB below their neighbours.
  std::vector<float> bursts = noise(20'000, 5);
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    if ((i / 1'500) % 2 == 1) bursts[i] *= 1e-7f;
  }
  // A cycle of 100 samples repeated exactly: many candidates tie exactly.
  std::vector<float> cycle(20'000);
  // Reducing i before the sine makes the cycles bit-identical; a growing argument would round
  // differently in each and break the ties.
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    cycle[i] = std::sin(2.0f * std::numbers::pi_v<float> * static_cast<float>(i % 100) / 100.0f);
  }
  // A fade in from silence and a constant: everything ties.
  std::vector<float> fade = tone(220, 20'000);
  for (std::size_t i = 0; i < fade.size(); ++i) fade[i] *= static_cast<float>(i) / 20'000.0f;
  fade.insert(fade.begin(), 3'000, 0.0f);
  // Windows far quieter than their span, as float "silence" is: a click
  // in noise 400 dB down; a 220 Hz attack after noise 260 dB down;
  // denormal noise (below 1.2e-38) before loud noise.
  std::vector<float> click = noise(20'000, 15);
  for (float& x : click) x *= 1e-20f;
  click[9'000] = 0.9f;
  std::vector<float> attack = noise(8'000, 17);
  for (float& x : attack) x *= 1e-13f;
  const std::vector<float> a220 = tone(220, 12'000);
  attack.insert(attack.end(), a220.begin(), a220.end());
  std::vector<float> denormals = noise(8'000, 19);
  for (float& x : denormals) x *= 1e-39f;
  const std::vector<float> loud = noise(12'000, 21);
  for (const float x : loud) denormals.push_back(0.5f * x);
  // The stereo channels differ, so a score has to cover both. The 900 samples are shorter than the
  // window, which leaves 0 as the only possible start.
  const Case cases[] = {
      {"a click in noise at 1e-20", click, 1, 1.7f},
      {"a 220 Hz attack after noise at 1e-13", attack, 1, 1.3f},
      {"denormals then noise", denormals, 1, 1.5f},
      {"denormals then noise, shorter", denormals, 1, 0.7f},
      {"noisy tone, longer", noisy_tone, 1, 2.3f},
      {"noisy tone, shorter", noisy_tone, 1, 0.6f},
      {"noise stretched 40 times", noise(4'096, 9), 1, 40.0f},
      {"bursts in near silence", bursts, 1, 1.7f},
      {"exact cycle", cycle, 1, 1.3f},
      {"fade in from silence", fade, 1, 1.9f},
      {"constant", std::vector<float>(9'000, 0.25f), 1, 3.0f},
      {"stereo noise", noise(24'000, 11), 2, 1.5f},
      {"short input", noise(900, 13), 1, 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> fast = stretch(c.input, c.channels, c.factor, 1322, 661);
    const std::vector<float> slow = exhaustive_stretch(c.input, c.channels, c.factor, 1322, 661);
    ASSERT_EQ(fast.size(), slow.size());
    std::size_t differ = 0;
    // Compares bits because == would let 0 and -0 pass as equal; counting gives one failure per
    // case instead of thousands.
    for (std::size_t i = 0; i < fast.size(); ++i) differ += std::bit_cast<std::uint32_t>(fast[i]) != std::bit_cast<std::uint32_t>(slow[i]);
    EXPECT_EQ(differ, 0u);
  }
}

TEST(Correlator, MatchesDirectSums) {
  const std::vector<float> span = noise(2'000, 21);
  const std::vector<float> reference = noise(661, 23);
  internal::Correlator correlator(2'048);
  std::vector<double> dots(2'000 - 661 + 1);
  correlator.correlate(span, reference, dots);
  double span_norm = 0, ref_norm = 0;
  for (const float x : span) span_norm += static_cast<double>(x) * x;
  for (const float x : reference) ref_norm += static_cast<double>(x) * x;
  // By the Cauchy-Schwarz inequality no dot exceeds this square root, so the tolerance is relative
  // to the largest possible value and not to each dot, which may be near 0.
  const double tolerance = 1e-13 * std::sqrt(span_norm * ref_norm);
  for (std::size_t k = 0; k < dots.size(); k += 7) {
    double direct = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) direct += static_cast<double>(span[k + i]) * reference[i];
    ASSERT_NEAR(dots[k], direct, tolerance) << k;
  }
}

}  // namespace
}  // namespace sonorel::stretch
