// The cue pass as data: which voices a frame's events and UI sounds start,
// with which gain, wait and length; and a clock a week into play.

#include "audio/cue_pass.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/tank.hpp"

namespace murkmere::audio {
namespace {

using cue::Start;
using game::tank::Event;
using game::tank::EventKind;

constexpr volume::Levels kFull{1, 1, 1, 1};

void expect_starts(const std::vector<Start>& got, const std::vector<Start>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].sound, expected[i].sound);
    EXPECT_NEAR(got[i].pitch, expected[i].pitch, 1e-5f);
    EXPECT_NEAR(got[i].gain, expected[i].gain, 1e-6f);
    EXPECT_NEAR(got[i].wait, expected[i].wait, 1e-6f);
    EXPECT_EQ(got[i].length, expected[i].length);
  }
}

Event growl(game::ShadowKind kind) { return Event::of_shadow(EventKind::ShadowAppeared, kind, {}); }

TEST(CuePass, BusyFrame) {
  CuePass pass;
  pass.advance(1.0f);
  const std::vector<Event> events = {
      Event::at(EventKind::PelletDropped, {}),
      Event::at(EventKind::PelletDropped, {}),  // the slot plays only when free
      Event::mote_collected(10, {}),
      Event::mote_collected(10, {}),
      Event::mote_collected(30, {}),
      growl(game::ShadowKind::Maw),
      Event::at(EventKind::RemnantRipened, {}),  // the growl slot is busy
      Event::at(EventKind::FishDied, {}),
      Event::at(EventKind::FishDied, {}),  // queued 0.4 s later
      Event::at(EventKind::FishDied, {}),  // 0.8 s away: over the 0.6 allowed
      Event::attack_warned(0),
      Event::mote_collected(2000, {}),
  };
  std::vector<Start> starts;
  pass.events(events, kFull, starts);
  expect_starts(starts, {
                            {"plop", -5, 0.8f, 0, 0.14f},
                            {"glass_spark", 12, 0.6f, 0, 0.22f},
                            {"glass_spark", 14, 0.6f, 0.06f, 0.22f},
                            {"glass_glimmer", 7 + 4, 0.75f, 0.12f, 0.3f},
                            {"growl", -30, 1.0f, 0, 1.4f},
                            {"mourn", -12, 0.9f, 0, 0.9f},
                            {"mourn", -17, 0.9f, 0.28f, 0.9f},
                            {"mourn", -12, 0.9f, 0.4f, 0.9f},
                            {"mourn", -17, 0.9f, 0.68f, 0.9f},
                            {"glass_shard", -12 + 0.5f * 7, 1.0f, 0.18f, 1.0f},
                        });
  EXPECT_EQ(pass.chime().step(), 3u);
}

// Gains follow the sliders: master 0 silences every effect, the music
// slider none.
TEST(CuePass, GainsFollowTheSliders) {
  const struct {
    std::string name;
    volume::Levels levels;
    float factor;  // of each cue's volume
  } cases[] = {
      {"full", kFull, 1.0f},           {"master 0", {0, 1, 1, 1}, 0.0f},
      {"music 0", {1, 0, 1, 1}, 1.0f}, {"effects half", {1, 1, 0.5f, 1}, 0.1f},
      {"host 0", {1, 1, 1, 0}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CuePass pass;
    std::vector<Start> starts;
    pass.events(std::vector<Event>{Event::at(EventKind::FishSaved, {})}, c.levels, starts);
    pass.ui(UiSound::Denied, c.levels, starts);
    expect_starts(starts, {
                              {"twinkle", 12, 0.7f * c.factor, 0, 0.4f},
                              {"twinkle", 19, 0.7f * c.factor, 0.1f, 0.4f},
                              {"dull", -14, 0.8f * c.factor, 0, 0.2f},
                          });
  }
}

// UI lists in one instant wait one spacing each, and each cue's delay adds
// to its list's wait: the third purchase waits 0.06 s, its second orb 0.14 s.
TEST(CuePass, UiWaitsAndDelaysAdd) {
  CuePass pass;
  pass.advance(0.5f);
  std::vector<Start> starts;
  for (int i = 0; i < 5; ++i) pass.ui(UiSound::Purchase, kFull, starts);
  expect_starts(starts, {
                            {"glass_orb", 12, 0.9f, 0, 0.42f},
                            {"glass_orb", 19, 0.9f, 0.08f, 0.42f},
                            {"glass_orb", 12, 0.9f, 0.03f, 0.42f},
                            {"glass_orb", 19, 0.9f, 0.11f, 0.42f},
                            {"glass_orb", 12, 0.9f, 0.06f, 0.42f},
                            {"glass_orb", 19, 0.9f, 0.14f, 0.42f},
                            {"glass_orb", 12, 0.9f, 0.09f, 0.42f},
                            {"glass_orb", 19, 0.9f, 0.17f, 0.42f},
                        });
  // A value outside the eight plays nothing and books nothing.
  const double booked = pass.limiter().next_free(limiter::CueSlot::Ui);
  pass.ui(static_cast<UiSound>(9), kFull, starts);
  EXPECT_EQ(starts.size(), 8u);
  EXPECT_EQ(pass.limiter().next_free(limiter::CueSlot::Ui), booked);
}

// The ladder climbs for every gathered mote, also for chimes the slot refuses.
TEST(CuePass, LadderClimbsForRefusedChimes) {
  CuePass pass;
  std::vector<Start> starts;
  pass.events(std::vector<Event>(12, Event::mote_collected(5, {})), kFull, starts);
  ASSERT_EQ(starts.size(), 9u);
  EXPECT_EQ(pass.chime().step(), 8u);
  EXPECT_NEAR(starts.back().wait, 0.48f, 1e-6f);
  EXPECT_EQ(starts.back().pitch, 12 + 19.0f);
  // A frame later the slot is booked to 0.54: 0.52 s away, refused.
  starts.clear();
  pass.advance(1.0f / 60);
  pass.events(std::vector<Event>{Event::mote_collected(5, {})}, kFull, starts);
  EXPECT_TRUE(starts.empty());
  // At 0.1 s it waits 0.44 s, at the top of the ladder.
  pass.advance(0.1f - 1.0f / 60);
  pass.events(std::vector<Event>{Event::mote_collected(5, {})}, kFull, starts);
  expect_starts(starts, {{"glass_spark", 31, 0.6f, 0.44f, 0.22f}});
}

// A clock advanced in 1/60 s steps for a week: growls still come one
// spacing apart, a mote burst still spreads 0.06 s apart and the ladder
// still climbs and resets.
TEST(CuePass, AClockAtAWeekKeepsTheSpacing) {
  CuePass pass;
  constexpr float kStep = 1.0f / 60;
  constexpr std::uint64_t kWeek = 7ull * 24 * 3600 * 60;
  for (std::uint64_t i = 0; i < kWeek; ++i) pass.advance(kStep);
  ASSERT_NEAR(pass.clock(), 604'800.0, 0.1);

  // A growl offered every frame for 2 s plays at frames 0, 48 and 96.
  std::vector<std::size_t> growl_frames;
  for (std::size_t frame = 0; frame < 120; ++frame) {
    std::vector<Start> starts;
    pass.events(std::vector<Event>{growl(game::ShadowKind::Lurker)}, kFull, starts);
    if (!starts.empty()) {
      EXPECT_EQ(starts.front().wait, 0.0f);
      growl_frames.push_back(frame);
    }
    pass.advance(kStep);
  }
  EXPECT_EQ(growl_frames, (std::vector<std::size_t>{0, 48, 96}));

  // Ten motes at once: nine chimes 0.06 s apart up the ladder.
  pass.advance(2.0f);
  std::vector<Start> starts;
  pass.events(std::vector<Event>(10, Event::mote_collected(100, {})), kFull, starts);
  const float ladder[] = {0, 2, 4, 7, 9, 12, 14, 16, 19};
  ASSERT_EQ(starts.size(), 9u);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(starts[i].wait, 0.06f * static_cast<float>(i), 1e-6f);
    EXPECT_NEAR(starts[i].pitch, 0.8f * ladder[i], 1e-5f);
  }
  // 70 frames (1.17 s) later the ladder starts again, and the slot is free.
  for (int i = 0; i < 70; ++i) pass.advance(kStep);
  starts.clear();
  pass.events(std::vector<Event>{Event::mote_collected(100, {})}, kFull, starts);
  expect_starts(starts, {{"glass_orb", 0, 0.9f, 0, 0.42f}});
}

}  // namespace
}  // namespace murkmere::audio
