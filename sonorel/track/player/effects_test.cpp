#include "sonorel/track/player/effects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <numbers>
#include <random>

#include "sonorel/testing/measure.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::effects {
namespace {

namespace n = song::note;
using testing::channel;

// A stereo impulse at frame 0 followed by silence.
std::vector<float> impulse(std::size_t frames) {
  std::vector<float> out(frames * 2, 0.0f);
  out[0] = 1.0f;
  out[1] = 1.0f;
  return out;
}

std::vector<float> sine(float hz, std::size_t frames, float level = 0.5f) {
  std::vector<float> out(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const float s = level * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(f) / 44'100.0f);
    out[2 * f] = s;
    out[2 * f + 1] = s;
  }
  return out;
}

std::vector<float> run(std::vector<float> buffer, std::vector<n::Effect> chain,
                       const song_player::Params& params = {}) {
  apply_effects(buffer, chain, 44'100, params);
  return buffer;
}

TEST(Effects, NoProcessorLeavesTheBufferAlone) {
  const std::vector<float> input = sine(440, 64);
  const std::vector<std::vector<n::Effect>> chains = {
      {}, {n::Eq{0, 0, 300, 3000}}, {n::DelaySync{1, 0.5f, 0.5f}}, {n::ReverbPreset{"hall"}}};
  for (const auto& chain : chains) EXPECT_EQ(run(input, chain), input);
  // An odd last sample is never touched.
  std::vector<float> odd = {1, 1, 0.3f};
  EXPECT_EQ(run(odd, {n::Bitcrusher{1}})[2], 0.3f);
}

TEST(Effects, EchoDelaysAndFeedsBack) {
  // Delay 0: a one-frame ring; out[t] = in[t-1] + 0.5 x out[t-1]... with mix 1
  // the dry part is gone: 0, 1, 0.5, 0.25.
  const auto zero = channel(run(impulse(5), {n::Echo{0, 0.5f, 1}}), 0);
  EXPECT_EQ(zero, (std::vector<float>{0, 1, 0.5f, 0.25f, 0.125f}));
  // 10 ms at 44.1 kHz is 441 frames; feedback 2 runs as 0.95.
  const auto late = channel(run(impulse(1400), {n::Echo{0.01f, 2, 1}}), 1);
  EXPECT_EQ(late[440], 0.0f);
  EXPECT_EQ(late[441], 1.0f);
  EXPECT_FLOAT_EQ(late[882], 0.95f);
  EXPECT_FLOAT_EQ(late[1323], 0.95f * 0.95f);
  // A ring longer than the buffer: only the dry part.
  const auto dry = run(impulse(4), {n::Echo{3600, 0.5f, 0.5f}});
  EXPECT_EQ(channel(dry, 0), (std::vector<float>{0.5f, 0, 0, 0}));
  // Rings sized by absurd values stay within the buffer and give the same output.
  const auto vast = run(impulse(4), {n::Reverb{1e9f, 0.5f, 0.5f, 1e6f}});
  EXPECT_EQ(channel(vast, 1), (std::vector<float>{0.5f, 0, 0, 0}));
}

TEST(Effects, FiltersAttenuateOnTheirSide) {
  const auto level = [](const std::vector<float>& buffer) {
    const auto left = channel(buffer, 0);
    return sonorel::testing::peak(std::span(left).subspan(left.size() / 2));
  };
  struct Case {
    const char* name;
    float hz;
    n::Effect effect;
    float low, high;  // expected peak bounds of the filtered 0.5 sine
  };
  const Case cases[] = {
      {"lowpass passes lows", 50, n::Lowpass{2000}, 0.49f, 0.5f},
      {"lowpass cuts highs", 8000, n::Lowpass{200}, 0.0f, 0.02f},
      {"highpass cuts lows", 50, n::Highpass{4000}, 0.0f, 0.01f},
      {"highpass passes highs", 10000, n::Highpass{100}, 0.48f, 0.51f},
      {"eq +6 dB low", 50, n::Eq{6.0206f, 0, 300, 300}, 0.97f, 1.0f},
      {"eq -6 dB high", 15000, n::Eq{0, -6.0206f, 300, 300}, 0.24f, 0.27f},
      // A missing param filters at a0: 100 Hz cuts an 8 kHz sine.
      {"lowpass param missing", 8000, n::LowpassParam{100, 20000, "gone"}, 0.0f, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float got = level(run(sine(c.hz, 8820), {c.effect}));
    EXPECT_GE(got, c.low);
    EXPECT_LE(got, c.high);
  }
  // Value 2 runs at a0 + 2 (a1 - a0) = 100 + 2 x 9900 Hz, not clamped: highs pass.
  EXPECT_GT(level(run(sine(8000, 8820), {n::LowpassParam{100, 10000, "p"}}, {{"p", 2.0f}})), 0.3f);
}

TEST(Effects, BitcrusherQuantisesToItsLevels) {
  const std::vector<float> input = {0.3f, -0.3f, 0.2f, 0.12345f};
  struct Case {
    int bits;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {0, {0.5f, -0.5f, 0.0f, 0.0f}},  // 2 levels: multiples of 0.5
      {1, {0.5f, -0.5f, 0.0f, 0.0f}},
      {2, {0.25f, -0.25f, 0.25f, 0.0f}},
      {20, {std::round(0.3f * 65536) / 65536, std::round(-0.3f * 65536) / 65536,
            std::round(0.2f * 65536) / 65536, std::round(0.12345f * 65536) / 65536}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(run(input, {n::Bitcrusher{static_cast<std::uint8_t>(c.bits)}}), c.expected);
  }
}

TEST(Effects, TremoloAndCompressorShapeTheLevel) {
  // 5 Hz, depth 1: the gain swings from 0 to 1; at a quarter period it is 1.
  std::vector<float> ones(2 * 8820, 1.0f);
  const auto trem = channel(run(ones, {n::Tremolo{5, 1}}), 0);
  EXPECT_FLOAT_EQ(trem[0], 0.5f);
  EXPECT_NEAR(trem[2205], 1.0f, 1e-4f);
  EXPECT_NEAR(trem[6615], 0.0f, 1e-4f);
  // Threshold 0.5, ratio 4: a steady 1.0 settles at (0.5 / 4 + 0.5) = 0.625.
  const auto squeezed = channel(run(ones, {n::Compressor{0.5f, 4, 0.001f, 0.1f}}), 0);
  EXPECT_NEAR(squeezed.back(), 0.625f, 1e-3f);
  // The attack coefficient (exp(-1 / 44.1)) is the share moved in one frame.
  EXPECT_NEAR(squeezed[0], 1.0f - 0.375f * 0.977579f, 1e-4f);
}

TEST(Effects, ReverbStartsAfterItsLinesAndPreDelay) {
  const auto first_sound = [](const std::vector<float>& left) {
    for (std::size_t i = 1; i < left.size(); ++i) {
      if (left[i] != 0.0f) return i;
    }
    return left.size();
  };
  // Room 0: lines of trunc(1553 x 0.1) = 155 frames and more; mix 1 hides the dry part.
  const auto direct = channel(run(impulse(400), {n::Reverb{0, 0.5f, 1, 0}}), 0);
  EXPECT_EQ(direct[0], 0.0f);
  EXPECT_EQ(first_sound(direct), 155u);
  EXPECT_FLOAT_EQ(direct[155], 0.25f);
  // Pre-delay 1 s delays the input into the lines by 22,050 frames.
  const auto delayed = channel(run(impulse(22'400), {n::Reverb{0, 0.5f, 1, 1}}), 0);
  EXPECT_EQ(first_sound(delayed), 22'050u + 155u);
}

// Once the input has fallen silent, the chain says how long it rings on:
// past that it holds less than the floor times what went in, and a chain
// that rings does not say far more than it needs (a quarter of the way
// from the end, it still sounds above the floor).
TEST(Effects, RingFramesBoundWhatRingsOn) {
  struct Case {
    const char* name;
    std::vector<n::Effect> chain;
    bool rings;
  };
  const Case cases[] = {
      {"lowpass", {n::Lowpass{200}}, true},
      {"highpass", {n::Highpass{2000}}, true},
      {"eq", {n::Eq{6, -6, 300, 3000}}, true},
      {"echo", {n::Echo{0.05f, 0.5f, 0.4f}}, true},
      {"reverb with pre-delay", {n::Reverb{0.8f, 0.7f, 0.5f, 0.1f}}, true},
      {"echo into reverb", {n::Lowpass{1800}, n::Echo{0.03f, 0.4f, 0.3f}, n::Reverb{0.5f, 0.8f, 0.5f, 0}}, true},
      {"dry echo", {n::Echo{0.05f, 0.5f, 0}}, false},
      {"dry reverb", {n::Reverb{0.8f, 0.7f, 0, 0}}, false},
      {"no ring of their own", {n::Tremolo{4, 0.5f}, n::Compressor{0.5f, 4, 0.01f, 0.1f}}, false},
  };
  constexpr double kFloor = 1e-4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t input = 2'000;
    const EffectChain sized(c.chain, 44'100, {}, input + 200'000);
    const std::uint64_t ring = sized.ring_frames(kFloor);
    if (!c.rings) {
      EXPECT_EQ(ring, 0u);
      continue;
    }
    ASSERT_GT(ring, 0u);
    ASSERT_LT(ring, 200'000u);
    // A loud tone, then silence for twice the ring.
    std::vector<float> buffer = sine(300, input, 1.0f);
    buffer.resize(2 * (input + 2 * ring), 0.0f);
    EffectChain chain(c.chain, 44'100, {}, buffer.size() / 2);
    chain.run(buffer);
    const auto left = channel(buffer, 0);
    const auto peak_from = [&](std::size_t from) {
      return sonorel::testing::peak(std::span(left).subspan(from, input + ring - from));
    };
    // What the chain held when its input stopped.
    const float level = std::fmax(1.0f, sonorel::testing::peak(std::span(left).first(input)));
    EXPECT_LE(sonorel::testing::peak(std::span(left).subspan(input + ring)), kFloor * level);
    EXPECT_GT(peak_from(input + ring * 3 / 4), kFloor * 1e-3) << "ring " << ring;
  }
  // The rings of a chain sized for a short buffer are cut short, but it
  // tells how long they ring as the effects ask.
  const std::vector<n::Effect> long_echo = {n::Echo{1, 0.5f, 0.5f}, n::Reverb{1, 0.7f, 0.5f, 0.5f}};
  EXPECT_EQ(EffectChain(long_echo, 44'100, {}, 10).ring_frames(kFloor),
            EffectChain(long_echo, 44'100, {}, 100'000).ring_frames(kFloor));
  // A reverb that never decays rings for ever.
  const std::vector<n::Effect> undamped = {n::Reverb{0.5f, 1.0f, 0.5f, 0}};
  const EffectChain endless(undamped, 44'100, {}, 10'000);
  EXPECT_EQ(endless.ring_frames(kFloor), std::numeric_limits<std::uint64_t>::max());
}

// The frames a chain holds, counted before it is built, are the frames of
// every ring it then holds: seeded random chains of every effect, with
// delays, room sizes and pre-delays from none to far past the buffer
// (negative, NaN and infinite among them), for buffers of every size.
TEST(Effects, HeldFramesAreTheRingsTheChainHolds) {
  std::mt19937 random(78);
  const float wild[] = {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(), 1e30f};
  const auto value = [&](float most) {
    if (std::uniform_int_distribution<int>(0, 5)(random) == 0) {
      return wild[std::uniform_int_distribution<std::size_t>(0, std::size(wild) - 1)(random)];
    }
    return std::uniform_real_distribution<float>(0.0f, most)(random);
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<n::Effect> chain;
    const int count = std::uniform_int_distribution<int>(0, 6)(random);
    for (int i = 0; i < count; ++i) {
      switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0: chain.push_back(n::Echo{value(2.0f), 0.5f, 0.5f}); break;
        case 1: chain.push_back(n::Reverb{value(40.0f), 0.7f, 0.5f, value(2.0f)}); break;
        case 2: chain.push_back(n::Lowpass{value(5'000.0f)}); break;
        default: chain.push_back(n::Tremolo{4, 0.5f}); break;
      }
    }
    const std::uint64_t frames = std::uniform_int_distribution<std::uint64_t>(0, 60'000)(random);
    const EffectChain built(chain, 44'100, {}, frames);
    std::uint64_t held = 0;
    for (const Processor& processor : built.processors()) {
      if (const auto* echo = std::get_if<EchoState>(&processor)) held += echo->ring.size();
      if (const auto* reverb = std::get_if<ReverbState>(&processor)) {
        for (const DelayLine& line : reverb->lines) held += line.size();
        held += reverb->predelay.size();
      }
    }
    EXPECT_EQ(EffectChain::held_frames(chain, 44'100, frames), held);
  }
  // Rings as long as the effects ask, for a buffer without bound, are
  // counted without being built.
  const std::vector<n::Effect> vast = {n::Echo{1e30f, 0.5f, 0.5f},
                                       n::Reverb{1e30f, 0.5f, 0.5f, 1e30f}};
  EXPECT_EQ(EffectChain::held_frames(vast, 44'100, std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(EffectChain::held_frames(vast, 44'100, 99), 6u * 100);  // an echo, four lines, a pre-delay
}

}  // namespace
}  // namespace sonorel::track::player::effects
