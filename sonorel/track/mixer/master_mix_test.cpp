#include "sonorel/track/mixer/master_mix.hpp"

#include "sonorel/system/source.hpp"
#include "sonorel/testing/heap_count.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace sonorel::track::mixer::master_mix {
namespace {

using mixer_layer::MixerLayer;
using mixer_layer::PendingStinger;
using shared::SharedMix;

// A stereo buffer of `frames` frames, each (left, right).
std::vector<float> constant(std::size_t frames, float left, float right) {
  std::vector<float> buffer;
  for (std::size_t f = 0; f < frames; ++f) buffer.insert(buffer.end(), {left, right});
  return buffer;
}

// Frame f is (f / 10,000, -f / 10,000): every frame tells where it came from.
std::vector<float> ramp(std::size_t frames) {
  std::vector<float> buffer;
  for (std::size_t f = 0; f < frames; ++f) {
    const float v = static_cast<float>(f) / 10'000.0f;
    buffer.insert(buffer.end(), {v, -v});
  }
  return buffer;
}

struct LayerSetup {
  LayerSetup(std::vector<float> buffer_, std::optional<std::uint64_t> loop_frame_ = std::nullopt,
            float cutoff_ = 0.0f)
      : buffer(std::move(buffer_)), loop_frame(loop_frame_), cutoff(cutoff_) {}
  std::vector<float> buffer;
  std::optional<std::uint64_t> loop_frame;
  float cutoff = 0.0f;  // Hz; 0 is no filter
};

// One mix with its channel ends, built the way the player builds it.
struct Rig {
  std::shared_ptr<SharedMix> shared;
  queue::Sender<StingerItem> stingers;
  queue::Sender<FollowerItem> followers;
  std::shared_ptr<queue::Queue> returns;
  MasterMix mix;
};

Rig make_rig(std::vector<LayerSetup> layer_setups, std::uint64_t start = 0,
             std::optional<SongLoop> loop = std::nullopt,
             std::optional<std::uint64_t> switch_frame = std::nullopt,
             std::shared_ptr<queue::Queue> returns = std::make_shared<queue::Queue>()) {
  std::vector<float> volumes, pans, cutoffs;
  std::vector<MixerLayer> layers;
  for (LayerSetup& layer : layer_setups) {
    volumes.push_back(1.0f);
    pans.push_back(0.0f);
    cutoffs.push_back(layer.cutoff);
    layers.emplace_back(std::move(layer.buffer), layer.loop_frame, start);
  }
  auto shared = SharedMix::make(volumes, pans, cutoffs, 1.0f);
  auto [stinger_tx, stinger_rx] = queue::channel<StingerItem>();
  auto [follower_tx, follower_rx] = queue::channel<FollowerItem>();
  MasterMix mix(std::move(layers), shared, start, loop, switch_frame, stinger_rx, follower_rx,
                returns);
  return Rig{shared, stinger_tx, follower_tx, returns, std::move(mix)};
}

// Up to `frames` frames as (left, right) pairs; fewer when the mix ends.
std::vector<std::pair<float, float>> pull(MasterMix& mix, std::size_t frames) {
  std::vector<std::pair<float, float>> out;
  for (std::size_t f = 0; f < frames; ++f) {
    const auto left = mix.next();
    if (!left) break;
    const auto right = mix.next();
    EXPECT_TRUE(right.has_value());
    out.emplace_back(*left, right.value_or(0.0f));
  }
  return out;
}

std::size_t count_returned(queue::Queue& returns) {
  std::size_t count = 0;
  while (queue::Node* node = returns.pop()) ++count, delete node;
  return count;
}

TEST(SoftClip, Table) {
  struct Case {
    const char* name;
    float x, expected;
  };
  const Case cases[] = {
      {"0.5 passes", 0.5f, 0.5f},
      {"0.8 passes unchanged", 0.8f, 0.8f},
      {"0.9 bends", 0.9f, 0.89242345f},
      {"1.0 bends", 1.0f, 0.95231885f},
      {"-1.0 bends symmetrically", -1.0f, -0.95231885f},
      {"10 reaches 1", 10.0f, 1.0f},
      {"infinity gives 1", std::numeric_limits<float>::infinity(), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(player::soft_clip(c.x), c.expected, 1e-7f);
    EXPECT_LE(std::fabs(player::soft_clip(c.x)), 1.0f);
  }
  EXPECT_TRUE(std::isnan(player::soft_clip(std::numeric_limits<float>::quiet_NaN())));
}

TEST(MasterMix, IsAStereoSourceWithoutDuration) {
  Rig rig = make_rig({});
  static_assert(sonorel::system::Source<MasterMix>);
  EXPECT_EQ(rig.mix.channels(), 2);
  EXPECT_EQ(rig.mix.sample_rate(), 44'100u);
  EXPECT_FALSE(rig.mix.total_duration().has_value());
}

TEST(MasterMix, FirstSamplesAreFrameZeroAndPositionFollows) {
  Rig rig = make_rig({{std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}}});
  EXPECT_EQ(rig.shared->position_frames(), 0u);
  EXPECT_EQ(rig.mix.next(), 0.1f);
  EXPECT_EQ(rig.shared->position_frames(), 1u);
  EXPECT_EQ(rig.mix.next(), 0.2f);
  EXPECT_EQ(rig.mix.next(), 0.3f);
  EXPECT_EQ(rig.shared->position_frames(), 2u);
  EXPECT_EQ(rig.mix.next(), 0.4f);
  EXPECT_EQ(rig.mix.next(), std::nullopt);  // both frames played: ended
}

TEST(MasterMix, EndTest) {
  struct Case {
    const char* name;
    std::vector<LayerSetup> layers;
    std::uint64_t start;
    std::optional<std::uint64_t> switch_frame;
    bool expects_follower;
    std::size_t frames;  // frames produced out of at most 5,000
  };
  const Case cases[] = {
      {"no layers, no switch frame: none at once", {}, 0, std::nullopt, false, 0},
      {"no layers, switch at 1,000: silence until it", {}, 0, 1'000, false, 1'000},
      {"three frames, no switch frame", {{ramp(3)}}, 0, std::nullopt, false, 3},
      {"ended layer started late, switch 1,000 ahead",
       {{ramp(2)}}, 7, 1'007, false, 1'000},
      {"layers end after the switch frame: end with them",
       {{ramp(300)}}, 0, 100, false, 300},
      {"expects follower: plays on past the switch frame",
       {{ramp(10)}}, 0, 100, true, 5'000},
      {"looping layer never ends", {{ramp(10), 4}}, 0, std::nullopt,
       false, 5'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = make_rig(c.layers, c.start, std::nullopt, c.switch_frame);
    rig.shared->set_expects_follower(c.expects_follower);
    const auto out = pull(rig.mix, 5'000);
    EXPECT_EQ(out.size(), c.frames);
    if (out.size() < 5'000) {
      EXPECT_EQ(rig.mix.next(), std::nullopt);
    }
  }
}

TEST(MasterMix, SongLoopRepeatsAndNeverEnds) {
  Rig rig = make_rig({{ramp(1'000)}}, 0, SongLoop{100, 500});
  const auto out = pull(rig.mix, 2'000);
  ASSERT_EQ(out.size(), 2'000u);
  EXPECT_FLOAT_EQ(out[499].first, 0.0499f);
  EXPECT_FLOAT_EQ(out[500].first, 0.0100f);  // frame 100 again
  EXPECT_FLOAT_EQ(out[500].second, -0.0100f);
  EXPECT_FLOAT_EQ(out[900].first, 0.0100f);
  EXPECT_EQ(rig.shared->position_frames(), 100u + (2'000u - 500u) % 400u);
}

TEST(MasterMix, SongLoopIgnoresAFollower) {
  Rig rig = make_rig({{ramp(1'000)}}, 0, SongLoop{0, 200}, 50);
  Rig next = make_rig({{constant(100, 0.5f, 0.5f)}});
  rig.followers.send(std::move(next.mix));
  const auto out = pull(rig.mix, 400);
  for (const auto& frame : out) EXPECT_LT(frame.first, 0.03f);
}

// A's last frame is followed by B's first, without a gap; what A has left
// past the switch rings on under B until A's buffer ends.
TEST(MasterMix, HandOverIsSampleExact) {
  struct Case {
    const char* name;
    std::size_t a_frames;
    std::uint64_t switch_frame;
    bool expects_follower;
    std::size_t send_at;  // frames of A pulled before B is sent
    std::size_t b_from;   // output frame where B's first frame appears
  };
  const Case cases[] = {
      {"sent early, switch at A's end", 300, 300, false, 0, 300},
      {"sent early, switch before A's end: A rings on", 500, 300, false, 0, 300},
      {"sent late with expects follower: silence, then B", 300, 300, true, 400, 400},
      {"sent after the switch frame while A still plays", 500, 100, false, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig a = make_rig({{constant(c.a_frames, 0.25f, -0.25f)}}, 0, std::nullopt,
                     c.switch_frame);
    a.shared->set_expects_follower(c.expects_follower);
    Rig b = make_rig({{ramp(200)}}, 0, std::nullopt, std::nullopt, a.returns);
    b.shared->set_position_frames(99);  // overwritten by B's first frame
    auto out = pull(a.mix, c.send_at);
    a.followers.send(std::move(b.mix));
    EXPECT_FALSE(b.shared->started());
    const auto rest = pull(a.mix, 10'000);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_TRUE(b.shared->started());
    const std::size_t ring = c.a_frames > c.b_from ? c.a_frames - c.b_from : 0;
    // A ring that outlasts B keeps the mix going; the frame at which it is
    // found to have ended is a silent one.
    ASSERT_EQ(out.size(), c.b_from + (ring >= 200 ? ring + 1 : 200));
    for (std::size_t f = 0; f < c.b_from; ++f) {
      const float expected = f < c.a_frames ? 0.25f : 0.0f;
      if (out[f].first != expected) {
        ADD_FAILURE() << "frame " << f << " is " << out[f].first;
        break;
      }
    }
    for (std::size_t f = 0; f < out.size() - c.b_from; ++f) {
      const float b_part = f < 200 ? static_cast<float>(f) / 10'000.0f : 0.0f;
      const float a_part = f < ring ? 0.25f : 0.0f;
      ASSERT_FLOAT_EQ(out[c.b_from + f].first, b_part + a_part) << f;
    }
    EXPECT_EQ(b.shared->position_frames(), out.size() - c.b_from);  // B counts its own frames
    EXPECT_EQ(count_returned(*a.returns), 1u);  // the replaced A, once it has rung out
  }
}

// A looping layer of the outgoing song: the follower plays the same loop on
// from where it is; a loop the follower lacks rings out its tail once.
TEST(MasterMix, LoopingLayersPlayOnOrRingOutTheirTail) {
  // A loop of 1,000 frames of 0.5 with 600 frames of 0.25 rung past its end,
  // folded in from the loop start (the tail's last 220 frames fade out).
  const auto looped = [] {
    std::vector<float> buffer = constant(1'600, 0.5f, 0.5f);
    std::fill(buffer.begin() + 2'000, buffer.end(), 0.25f);
    std::vector<float> tail = mixer_layer::fold_loop_tail(buffer, 0, 1'000);
    return std::pair{std::move(buffer), std::move(tail)};
  };
  for (const bool follower_has_it : {true, false}) {
    SCOPED_TRACE(follower_has_it ? "played on" : "rung out");
    auto returns = std::make_shared<queue::Queue>();
    const float volumes[] = {1.0f};
    const auto mix_of = [&](MixerLayer layer, std::optional<std::uint64_t> switch_frame,
                            std::shared_ptr<SharedMix>& shared) {
      std::vector<MixerLayer> layers;
      layers.push_back(std::move(layer));
      shared = SharedMix::make(volumes, {}, {}, 1.0f);
      auto [stingers, stinger_rx] = queue::channel<StingerItem>();
      auto [followers, follower_rx] = queue::channel<FollowerItem>();
      return std::pair{MasterMix(std::move(layers), shared, 0, std::nullopt, switch_frame,
                                 stinger_rx, follower_rx, returns),
                       followers};
    };
    auto [a_buffer, a_tail] = looped();
    std::shared_ptr<SharedMix> a_shared, b_shared;
    auto [a, a_followers] =
        mix_of(MixerLayer(std::move(a_buffer), 0, 0, std::move(a_tail)), 3'000, a_shared);
    // B: the same loop, or a silent layer.
    auto [b_buffer, b_tail] = looped();
    MixerLayer b_layer = follower_has_it ? MixerLayer(std::move(b_buffer), 0, 0, std::move(b_tail))
                                         : MixerLayer(constant(2'000, 0.0f, 0.0f), std::nullopt, 0);
    auto [b, b_followers] = mix_of(std::move(b_layer), std::nullopt, b_shared);
    b.set_continues({0});
    a_followers.send(std::move(b));
    const auto out = pull(a, 4'000);
    ASSERT_EQ(out.size(), 4'000u);
    // The first pass has no tail before it; later passes start with it.
    EXPECT_FLOAT_EQ(out[0].first, 0.5f);
    EXPECT_FLOAT_EQ(out[999].first, 0.5f);
    EXPECT_FLOAT_EQ(out[1'100].first, 0.75f);
    EXPECT_FLOAT_EQ(out[2'999].first, 0.5f);
    // After the switch at frame 3,000: the loop goes on, or only its tail rings.
    EXPECT_FLOAT_EQ(out[3'000].first, follower_has_it ? 0.75f : 0.25f);
    EXPECT_FLOAT_EQ(out[3'100].first, follower_has_it ? 0.75f : 0.25f);
    EXPECT_FLOAT_EQ(out[3'700].first, follower_has_it ? 0.5f : 0.0f);
    while (queue::Node* node = returns->pop()) delete node;
  }
}

// A mix told where to repeat from plays its song again while its follower
// is late, what it rang ringing on; the follower takes over at the next
// switch frame.
TEST(MasterMix, ALateFollowerLeavesTheSongPlayingAgain) {
  Rig a = make_rig({{ramp(150)}}, 0, std::nullopt, 100);
  a.shared->set_expects_follower(true);
  a.mix.set_repeat_start(0);
  const auto first = pull(a.mix, 250);
  ASSERT_EQ(first.size(), 250u);
  EXPECT_EQ(a.shared->repeats(), 2u);  // at frames 100 and 200
  // Frame 100 is frame 0 again, with frame 100 of the first pass ringing on.
  EXPECT_FLOAT_EQ(first[100].first, 0.0f + 0.0100f);
  EXPECT_FLOAT_EQ(first[149].first, 0.0049f + 0.0149f);
  EXPECT_FLOAT_EQ(first[150].first, 0.0050f);
  Rig b = make_rig({{constant(50, 0.5f, 0.5f)}}, 0, std::nullopt, std::nullopt, a.returns);
  a.followers.send(std::move(b.mix));
  const auto rest = pull(a.mix, 1'000);
  // Frames 250 .. 299 are A's third pass; B comes at 300, over A's ring,
  // and both end together (a silent frame finds the ring gone).
  ASSERT_EQ(rest.size(), 101u);
  EXPECT_FLOAT_EQ(rest[49].first, 0.0099f);
  EXPECT_FLOAT_EQ(rest[50].first, 0.5f + 0.0100f);
  EXPECT_EQ(a.shared->repeats(), 2u);
}

// A stinger given before the first frame sounds from the mix's start frame.
TEST(MasterMix, AStingerAddedBeforehandStartsAtTheFirstFrame) {
  Rig rig = make_rig({{constant(100, 0.0f, 0.0f)}}, 40);
  rig.mix.add_stinger(PendingStinger{constant(3, 0.5f, 0.25f), 40});
  const auto out = pull(rig.mix, 10);
  ASSERT_GE(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[0].first, 0.5f);
  EXPECT_FLOAT_EQ(out[0].second, 0.25f);
  EXPECT_FLOAT_EQ(out[3].first, 0.0f);
}

TEST(MasterMix, NoFollowerIsTakenBeforeTheSwitchFrame) {
  Rig a = make_rig({{constant(50, 0.25f, 0.25f)}}, 0, std::nullopt, 1'000);
  Rig b = make_rig({{constant(10, 0.5f, 0.5f)}}, 0, std::nullopt, std::nullopt,
                   a.returns);
  a.followers.send(std::move(b.mix));
  const auto out = pull(a.mix, 1'010);
  ASSERT_EQ(out.size(), 1'010u);
  EXPECT_EQ(out[49].first, 0.25f);
  EXPECT_EQ(out[50].first, 0.0f);
  EXPECT_EQ(out[999].first, 0.0f);
  EXPECT_EQ(out[1'000].first, 0.5f);
  EXPECT_EQ(a.mix.next(), std::nullopt);
}

TEST(MasterMix, StingerTiming) {
  struct Case {
    const char* name;
    std::uint64_t start_frame;
    std::size_t sent_at;
    std::size_t first;  // output frame of the stinger's first frame
  };
  const Case cases[] = {
      {"start 100 sent at 40 waits 60 frames", 100, 40, 100},
      {"start 100 sent at 140 starts at once", 100, 140, 140},
      {"start 0 sent at 0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = make_rig({{constant(1'000, 0.0f, 0.0f)}});
    auto out = pull(rig.mix, c.sent_at);
    rig.stingers.send(PendingStinger{constant(5, 0.3f, -0.3f), c.start_frame});
    const auto rest = pull(rig.mix, 400);
    out.insert(out.end(), rest.begin(), rest.end());
    for (std::size_t f = 0; f < out.size(); ++f) {
      const bool playing = f >= c.first && f < c.first + 5;
      ASSERT_EQ(out[f].first, playing ? 0.3f : 0.0f) << f;
      ASSERT_EQ(out[f].second, playing ? -0.3f : 0.0f) << f;
    }
    EXPECT_EQ(rig.mix.active_stingers(), 0u);
    EXPECT_EQ(count_returned(*rig.returns), 1u);  // handed back, not freed here
  }
}

TEST(MasterMix, StingersAddUpAndEmptyOnesAreDropped) {
  Rig rig = make_rig({{constant(100, 0.1f, 0.1f)}});
  rig.stingers.send(PendingStinger{{}, 0});
  rig.stingers.send(PendingStinger{constant(3, 0.2f, 0.2f), 0});
  rig.stingers.send(PendingStinger{constant(2, 0.3f, 0.3f), 1});
  const auto out = pull(rig.mix, 5);
  EXPECT_FLOAT_EQ(out[0].first, 0.1f + 0.2f);
  EXPECT_FLOAT_EQ(out[1].first, 0.1f + 0.2f + 0.3f);
  EXPECT_FLOAT_EQ(out[2].first, 0.1f + 0.2f + 0.3f);
  EXPECT_FLOAT_EQ(out[3].first, 0.1f);
  EXPECT_EQ(rig.mix.active_stingers(), 0u);
  EXPECT_EQ(count_returned(*rig.returns), 3u);
}

TEST(MasterMix, StingersEndWithTheMix) {
  Rig rig = make_rig({{constant(10, 0.1f, 0.1f)}});
  rig.stingers.send(PendingStinger{constant(1'000, 0.2f, 0.2f), 0});
  EXPECT_EQ(pull(rig.mix, 100).size(), 10u);
  EXPECT_EQ(rig.mix.active_stingers(), 1u);  // freed with the mix (ASan checks)
}

TEST(MasterMix, SeekMovesLayersAndPosition) {
  Rig rig = make_rig({{ramp(100'000)},
                      {ramp(500)},
                      {ramp(100), 20},
                      {ramp(100'000), std::nullopt, 500.0f}});
  (void)pull(rig.mix, 10);
  EXPECT_TRUE(rig.mix.next().has_value());  // left of frame 10; right pending
  rig.mix.try_seek(std::chrono::seconds(2));
  EXPECT_EQ(rig.mix.position(), 88'200u);
  EXPECT_EQ(rig.shared->position_frames(), 88'200u);
  const auto& layers = rig.mix.layers();
  EXPECT_EQ(layers[0].cursor(), 176'400u);
  EXPECT_EQ(layers[1].cursor(), 1'000u);  // min(length, 176,400)
  // Sample 176,400 wraps into the loop 40..200: 40 + (176,400 - 200) mod 160.
  EXPECT_EQ(layers[2].cursor(), 40u + (176'400u - 200u) % 160u);
  // The pending right sample is dropped: the next sample is a new left one,
  // frame 88,200 of layer 0 plus the looped frame of layer 2 plus the freshly
  // reset lowpass of layer 3.
  const float looped = static_cast<float>((40u + (176'400u - 200u) % 160u) / 2) / 10'000.0f;
  const float filtered = 8.82f * lowpass_coefficient(500.0f);
  EXPECT_NEAR(*rig.mix.next(), player::soft_clip(8.82f + looped + filtered), 1e-5f);

  rig.mix.try_seek(std::chrono::milliseconds(-5));  // before the start: frame 0
  EXPECT_EQ(rig.mix.position(), 0u);
  rig.mix.try_seek(std::chrono::nanoseconds(22'675));  // 0.999965 frames
  EXPECT_EQ(rig.mix.position(), 0u);
  rig.mix.try_seek(std::chrono::microseconds(1'500'000));
  EXPECT_EQ(rig.mix.position(), 66'150u);
}

// Levels of a constant layer (0.5, 0.5) once the glides have settled.
TEST(MasterMix, LevelsPanDucksAndMasterVolume) {
  struct Case {
    const char* name;
    float volume, pan, master;
    float duck_level;  // applied at once
    float left, right;
  };
  const Case cases[] = {
      {"centre at unit gain", 1.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f},
      {"full left", 1.0f, -1.0f, 1.0f, 1.0f, 0.70710677f, 0.0f},
      {"full right", 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.70710677f},
      {"volume 0.5", 0.5f, 0.0f, 1.0f, 1.0f, 0.25f, 0.25f},
      {"ducked to 0.2", 1.0f, 0.0f, 1.0f, 0.2f, 0.1f, 0.1f},
      {"ducked to silence", 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f},
      {"master 2 clips 1.0", 1.0f, 0.0f, 2.0f, 1.0f, 0.95231885f, 0.95231885f},
      {"master 0 is silence", 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = make_rig({{constant(5'000, 0.5f, 0.5f)}});
    rig.shared->set_layer_volume(0, c.volume);
    rig.shared->set_layer_pan(0, c.pan);
    rig.shared->set_master_volume(c.master);
    rig.shared->duck_layer(0, c.duck_level, 0.0f);
    const auto out = pull(rig.mix, 5'000);
    ASSERT_EQ(out.size(), 5'000u);
    EXPECT_NEAR(out.back().first, c.left, 1e-5f);
    EXPECT_NEAR(out.back().second, c.right, 1e-5f);
  }
}

TEST(MasterMix, DuckRampsOverItsTime) {
  Rig rig = make_rig({{constant(30'000, 0.5f, 0.5f)}});
  rig.shared->duck_layer(0, 0.2f, 0.5f);
  const auto out = pull(rig.mix, 30'000);
  // 0.8 / 22,050 per frame, reaching 0.2 after 22,050 frames.
  EXPECT_NEAR(out[0].first, 0.5f * (1.0f - 0.8f / 22'050.0f), 1e-6f);
  EXPECT_NEAR(out[11'024].first, 0.5f * 0.6f, 1e-4f);
  EXPECT_NEAR(out[22'049].first, 0.1f, 1e-6f);
  EXPECT_EQ(out[29'999].first, out[22'049].first);
}

// A fade as a caller sets it, once per block of `block` frames: from the
// level now a full 0-to-1 change every `fade_frames` frames toward 0, held
// there a while, then back up to 1. The level of block k, as a list.
std::vector<float> fade_out_and_in(std::size_t block, float fade_frames) {
  std::vector<float> levels;
  float level = 1.0f;
  const float step = static_cast<float>(block) / fade_frames;
  for (float target : {0.0f, 1.0f}) {
    while (level != target) {
      level = target < level ? std::fmax(level - step, target) : std::fmin(level + step, target);
      levels.push_back(level);
    }
    // Held long enough for the mix to arrive.
    for (std::size_t f = 0; f < 8'192 + block; f += block) levels.push_back(level);
  }
  return levels;
}

// A control of the mix a caller fades: how a level 0..1 sets it, and how
// the level is read back from a frame of a steady (0.5, 0.5) through it.
struct Control {
  const char* name;
  void (*set)(SharedMix& shared, float level);
  float (*read)(float left, float right);
};

const Control kControls[] = {
    {"master volume", [](SharedMix& shared, float level) { shared.set_master_volume(level); },
     [](float left, float) { return left / 0.5f; }},
    {"layer volume", [](SharedMix& shared, float level) { shared.set_layer_volume(0, level); },
     [](float left, float) { return left / 0.5f; }},
    // From full left (level 0) to full right (level 1): the pan law's angle
    // is a quarter turn times the level.
    {"pan", [](SharedMix& shared, float level) { shared.set_layer_pan(0, 2.0f * level - 1.0f); },
     [](float left, float right) {
       return static_cast<float>(std::atan2(static_cast<double>(right), left) / (M_PI / 2));
     }},
};

// The level of each frame through `control`, set to levels[k] before block
// k of `block` frames, after it has come to rest on levels[0].
std::vector<float> levels_through(MasterMix& mix, SharedMix& shared, const Control& control,
                                  const std::vector<float>& levels, std::size_t block) {
  control.set(shared, levels.front());
  (void)pull(mix, 8'192);
  std::vector<float> read;
  for (const float level : levels) {
    control.set(shared, level);
    for (const auto& [left, right] : pull(mix, block)) read.push_back(control.read(left, right));
  }
  return read;
}

// The fades of a caller that sets a gain once per block (the music's 3 s,
// 1.2 s and 0.6 s, at blocks of any size) play as their own lines: measured
// on the gain itself, no frame's step exceeds the fade's slope, a block's
// change over the block (over 4,096 frames, 93 ms, for longer blocks), and
// the fade ends where it was set, at most 4,096 frames late. So for the
// master volume, a layer's volume and its pan.
TEST(MasterMix, AFadeSetOncePerBlockGlidesInItsOwnLine) {
  for (const Control& control : kControls) {
    for (const float seconds : {3.0f, 1.2f, 0.6f}) {
      for (const std::size_t block : {1u, 64u, 441u, 735u, 1'024u, 2'048u, 3'000u, 4'096u, 8'192u}) {
        SCOPED_TRACE(std::string(control.name) + ", " + std::to_string(seconds) +
                     " s at blocks of " + std::to_string(block));
        Rig rig = make_rig({{constant(1'000, 0.5f, 0.5f), 0}});
        const float fade_frames = seconds * 44'100.0f;
        const std::vector<float> levels = fade_out_and_in(block, fade_frames);
        const std::vector<float> read = levels_through(rig.mix, *rig.shared, control, levels, block);
        ASSERT_EQ(read.size(), levels.size() * block);
        const float slope = static_cast<float>(block) / fade_frames /
                            static_cast<float>(std::min<std::size_t>(block, 4'096));
        float largest = 0.0f;
        std::size_t at = 0;
        for (std::size_t f = 1; f < read.size(); ++f) {
          const float step = std::fabs(read[f] - read[f - 1]);
          if (step > largest) largest = step, at = f;
        }
        // f32 rounding of the gains and of the pan law: an ulp or two of 1.
        EXPECT_LE(largest, slope * 1.0001f + 3e-7f)
            << "at frame " << at << ", " << at % block << " into its block";
        // At 0 from at most a glide after the block that set 0, then back at 1.
        const auto zero_block = static_cast<std::size_t>(
            std::find(levels.begin(), levels.end(), 0.0f) - levels.begin());
        EXPECT_NEAR(read[zero_block * block + 4'096], 0.0f, 1e-6f);
        EXPECT_NEAR(read.back(), 1.0f, 1e-6f);
      }
    }
  }
}

// A follower taking over in the middle of a fade plays on from the gain the
// outgoing mix had come to, not from the master volume it was made with.
TEST(MasterMix, AFollowerGoesOnWithTheOutgoingMastersGlide) {
  constexpr std::size_t kBlock = 2'048;
  constexpr std::uint64_t kSwitch = 20 * kBlock + 100;
  Rig a = make_rig({{constant(kSwitch, 0.5f, 0.5f)}}, 0, std::nullopt, kSwitch);
  Rig b = make_rig({{constant(1'000, 0.5f, 0.5f), 0}}, 0, std::nullopt, std::nullopt, a.returns);
  a.shared->set_expects_follower(true);
  a.followers.send(std::move(b.mix));  // made at master volume 1, waiting
  const float fade_frames = 1.2f * 44'100.0f;
  const std::vector<float> levels = fade_out_and_in(kBlock, fade_frames);
  std::vector<float> gains;
  for (const float level : levels) {
    a.shared->set_master_volume(level);  // as the song player sets both
    b.shared->set_master_volume(level);
    for (const auto& [left, right] : pull(a.mix, kBlock)) gains.push_back(left / 0.5f);
  }
  ASSERT_TRUE(b.shared->started());
  ASSERT_GT(gains.size(), kSwitch + 1);
  float largest = 0.0f;
  for (std::size_t f = 1; f < gains.size(); ++f) {
    largest = std::fmax(largest, std::fabs(gains[f] - gains[f - 1]));
  }
  EXPECT_LE(largest, 1.0001f / fade_frames + 1.2e-7f);
  EXPECT_LT(gains[kSwitch], 0.5f);  // the switch came while the fade was down
  EXPECT_EQ(b.shared->master_gain(), 1.0f);
}

TEST(MasterMix, MetersPublishEvery1024Frames) {
  Rig rig = make_rig({{constant(3'000, 0.5f, -0.5f)}, {std::vector<float>{}}});
  (void)pull(rig.mix, 1'023);
  EXPECT_EQ(rig.shared->layer_levels(0), (meter::Levels{0.0f, 0.0f}));
  EXPECT_EQ(rig.shared->master_levels(), (meter::Levels{0.0f, 0.0f}));
  (void)pull(rig.mix, 1);
  const meter::Levels layer = rig.shared->layer_levels(0);
  EXPECT_FLOAT_EQ(layer.peak, 0.5f);
  EXPECT_NEAR(layer.rms, 0.5f, 1e-6f);
  EXPECT_EQ(rig.shared->layer_levels(1), (meter::Levels{0.0f, 0.0f}));  // silent layer
  const meter::Levels master = rig.shared->master_levels();
  EXPECT_FLOAT_EQ(master.peak, 0.5f);
  EXPECT_NEAR(master.rms, 0.5f, 1e-6f);
}

// Rendered block measured: a 441 Hz sine through a 400 Hz lowpass keeps
// about 0.67 of its rms on the filtered layer; the plain layer keeps all.
TEST(MasterMix, FilteredLayerIsQuieter) {
  std::vector<float> sine;
  for (int n = 0; n < 44'100; ++n) {
    const float x = 0.5f * std::sin(6.2831855f * 441.0f * static_cast<float>(n) / 44'100.0f);
    sine.insert(sine.end(), {x, x});
  }
  struct Case {
    const char* name;
    float cutoff;
    float rms;  // 0.5 / sqrt 2 x |H|, |H| = 1 / sqrt(1 + (441 / 400)^2) = 0.672
  };
  const Case cases[] = {{"no filter", 0.0f, 0.35355f}, {"400 Hz", 400.0f, 0.2375f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = make_rig({{sine, std::nullopt, c.cutoff}});
    const auto out = pull(rig.mix, 44'100);
    double sum = 0.0;
    for (std::size_t f = 22'050; f < out.size(); ++f) sum += out[f].first * out[f].first;
    EXPECT_NEAR(std::sqrt(sum / 22'050.0), c.rms, 0.01);
  }
}

// The audio thread's side of a song with stingers arriving and ending and a
// hand-over to the next song allocates and frees nothing.
TEST(MasterMix, PullingAllocatesAndFreesNothing) {
  ASSERT_TRUE(sonorel::testing::kHeapHooks);
  Rig a = make_rig({{constant(2'000, 0.1f, 0.1f), std::nullopt, 900.0f}}, 0, std::nullopt,
                   2'000);
  Rig b = make_rig({{constant(1'000, 0.2f, 0.2f), 0}}, 0, SongLoop{0, 800}, std::nullopt,
                   a.returns);
  for (std::uint64_t k = 0; k < 4; ++k) {
    a.stingers.send(PendingStinger{constant(300, 0.1f, 0.1f), 100 + 500 * k});
    b.stingers.send(PendingStinger{constant(300, 0.1f, 0.1f), 300 * k});
  }
  a.stingers.send(PendingStinger{constant(3'000, 0.1f, 0.1f), 1'900});  // cut by the switch
  a.followers.send(std::move(b.mix));
  a.shared->duck_layer(0, 0.5f, 0.01f);
  {
    sonorel::testing::HeapCount probe;
    sonorel::testing::allocate_and_free_one();  // the count sees both calls
    ASSERT_EQ(probe.calls(), 2u);
  }
  float sum = 0.0f;
  std::size_t heap_calls = 0;
  {
    sonorel::testing::HeapCount count;
    for (int sample = 0; sample < 2 * 6'000; ++sample) sum += a.mix.next().value_or(-1.0f);
    a.mix.try_seek(std::chrono::milliseconds(5));
    heap_calls = count.calls();
  }
  EXPECT_EQ(heap_calls, 0u);
  EXPECT_GT(sum, 0.0f);
  EXPECT_EQ(a.mix.active_stingers(), 0u);
  // A, eight ended stingers and the one the switch cut.
  EXPECT_EQ(count_returned(*a.returns), 1u + 4u + 4u + 1u);
}

// The game thread changes every shared value, sends stingers and frees what
// comes back while the audio thread pulls; the output stays bounded and the
// mix settles on the last values written.
TEST(MasterMix, WriterAgainstAPulledMix) {
  Rig rig = make_rig({{constant(1'000, 0.5f, 0.5f), 0},
                      {constant(1'000, 0.25f, -0.25f), 0, 2'000.0f}});
  std::atomic<bool> done{false};
  std::atomic<bool> bounded{true};
  std::thread audio([&] {
    auto step = [&] {  // one frame
      for (int channel = 0; channel < 2; ++channel) {
        const auto sample = rig.mix.next();
        if (!sample || !(std::fabs(*sample) <= 1.0f)) {
          bounded.store(false, std::memory_order_relaxed);
        }
      }
    };
    while (!done.load(std::memory_order_acquire)) step();
    for (int i = 0; i < 60'000; ++i) step();
  });
  std::uint64_t last_position = 0;
  for (int n = 0; n < 3'000; ++n) {
    const float t = static_cast<float>(n % 100) / 100.0f;
    for (std::size_t i = 0; i < 2; ++i) {
      rig.shared->set_layer_volume(i, 4.0f * t);
      rig.shared->set_layer_pan(i, 2.0f * t - 1.0f);
      rig.shared->set_layer_cutoff(i, 100.0f + 8'000.0f * t);
      rig.shared->duck_layer(i, t, 0.001f);
    }
    rig.shared->set_master_volume(2.0f * t);
    if (n % 10 == 0) {
      rig.stingers.send(PendingStinger{constant(64, 0.5f, 0.5f),
                                       rig.shared->position_frames() + 10});
    }
    rig.returns->free_all();
    const std::uint64_t position = rig.shared->position_frames();
    EXPECT_GE(position, last_position);  // the mix loops by its layers, not a song loop
    last_position = position;
    EXPECT_LE(rig.shared->master_levels().peak, 1.0f);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    rig.shared->set_layer_volume(i, 1.0f);
    rig.shared->set_layer_pan(i, 0.0f);
    rig.shared->duck_layer(i, 1.0f, 0.0f);
  }
  rig.shared->set_master_volume(1.0f);
  done.store(true, std::memory_order_release);
  audio.join();
  rig.returns->free_all();
  EXPECT_TRUE(bounded.load());
  EXPECT_EQ(rig.mix.active_stingers(), 0u);
  // Settled: 0.5 + 0.25 on the left, 0.5 - 0.25 (lowpassed constant) on the right.
  const auto out = pull(rig.mix, 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].first, 0.75f, 1e-3f);
  EXPECT_NEAR(out[0].second, 0.25f, 1e-3f);
}

}  // namespace
}  // namespace sonorel::track::mixer::master_mix
