/*
 * Checks the combining rules and the button edges without SDL or a real controller. The combine()
 * tests pass in hand-built PadStates and look at the result. The edge test drives Gamepads through
 * Script, a source that hands out one prepared list of pads per read, so each poll() depends on
 * the polls before it. A last test runs Gamepads with no source at all.
 */
#include "gamepad.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace gamepad {
namespace {

// Takes y as a pad reports it, up being positive; the expected vectors in the cases below have y
// pointing down.
PadState stick(float x, float y) {
  PadState pad;
  pad.stick_x = x;
  pad.stick_y = y;
  return pad;
}

// Works on a copy of the pad and leaves its stick as given, so one reading can hold both inputs.
PadState with_dpad(PadState pad, bool up, bool down, bool left, bool right) {
  pad.dpad_up = up;
  pad.dpad_down = down;
  pad.dpad_left = left;
  pad.dpad_right = right;
  return pad;
}

TEST(Combine, SteersWithTheStrongestPad) {
  // 1 / sqrt(2), each component of a diagonal of length 1. The stick (0.9, -0.9) becomes (0.9,
  // 0.9) in the scene, about 1.27 long, and is shortened to this.
  constexpr float kDiagonal = 0.70710678f;
  struct Case {
    const char* name;
    std::vector<PadState> pads;
    std::pair<float, float> expected;
  };
  const Case cases[] = {
      {"no pad", {}, {0, 0}},
      {"a centred pad", {PadState{}}, {0, 0}},
      // Inside the dead zone the stick counts as centred; the d-pad alone steers.
      {"stick of 0.19 and d-pad right", {with_dpad(stick(0, 0.19f), false, false, false, true)}, {1, 0}},
      {"stick of 0.19 alone", {stick(0.19f, 0)}, {0, 0}},
      {"stick at the dead zone's edge", {stick(0.2f, 0)}, {0.2f, 0}},
      // The pad's y points up, the scene's down.
      {"stick pushed up", {stick(0, 0.5f)}, {0, -0.5f}},
      {"stick down and right, shortened", {stick(0.9f, -0.9f)}, {kDiagonal, kDiagonal}},
      {"d-pad up and left", {with_dpad({}, true, false, true, false)}, {-kDiagonal, -kDiagonal}},
      {"d-pad left and right cancel", {with_dpad({}, false, false, true, true)}, {0, 0}},
      {"stick and d-pad add, then shorten", {with_dpad(stick(0.5f, 0), false, false, false, true)}, {1, 0}},
      {"0.8 beats an earlier 0.5", {stick(0.5f, 0), stick(0, -0.8f)}, {0, 0.8f}},
      {"0.8 beats a later 0.5", {stick(0, -0.8f), stick(0.5f, 0)}, {0, 0.8f}},
      {"equal lengths keep the earlier pad", {stick(0.5f, 0), stick(0, 0.5f)}, {0.5f, 0}},
      {"a moved pad beats an earlier idle one", {PadState{}, stick(-0.3f, 0)}, {-0.3f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Combined combined = combine(c.pads);
    // The tolerance absorbs rounding from the square root and the division; exact comparison could
    // fail on the shortened diagonals.
    EXPECT_NEAR(combined.stick.first, c.expected.first, 1e-6f);
    EXPECT_NEAR(combined.stick.second, c.expected.second, 1e-6f);
  }
}

TEST(Combine, ButtonsAreOredOverThePads) {
  PadState a, b;
  // Each button is held on one pad only, so a combine() that took the buttons from a single pad
  // would fail here.
  a.south = true;
  b.east = true;
  b.start = true;
  // The temporary vector lives until the end of this statement, long enough for the span that
  // combine() receives. Combined holds plain values and keeps no view of it.
  const Combined both = combine(std::vector{a, b});
  EXPECT_TRUE(both.south);
  EXPECT_TRUE(both.east);
  EXPECT_TRUE(both.start);
  const Combined none = combine(std::vector{PadState{}, PadState{}});
  EXPECT_FALSE(none.south || none.east || none.start);
}

// Readings handed out one turn at a time.
class Script final : public PadSource {
 public:
  explicit Script(std::vector<std::vector<PadState>> turns) : turns_(std::move(turns)) {}
  std::vector<PadState> read() override {
    // Once the script runs out, each further read reports no pads, as if they had been unplugged.
    if (next_ >= turns_.size()) return {};
    return turns_[next_++];
  }

 private:
  std::vector<std::vector<PadState>> turns_;
  // Index of the list the next read hands out; it moves only while lists remain.
  std::size_t next_ = 0;
};

PadState buttons(bool south, bool east, bool start) {
  PadState pad;
  pad.south = south;
  pad.east = east;
  pad.start = start;
  return pad;
}

// The steps form one sequence and cannot be reordered: each expectation relies on the buttons the
// step before left held. Designated initializers name only the edges that should fire; the rest
// default to false and are checked too.
TEST(Gamepads, ButtonEdgesAcrossTurns) {
  struct Step {
    const char* name;
    std::vector<PadState> pads;
    Turn expected;
  };
  const Step steps[] = {
      {"South down on the first pad", {buttons(true, false, false), PadState{}}, {.south_pressed = true}},
      {"South down on the second too", {buttons(true, false, false), buttons(true, false, false)}, {}},
      {"up on the first, still held on the second", {PadState{}, buttons(true, false, false)}, {}},
      {"up on both", {PadState{}, PadState{}}, {.south_released = true}},
      {"East and Start down", {buttons(false, true, true)}, {.east_pressed = true, .start_pressed = true}},
      {"Start held: no second press", {buttons(false, true, true)}, {}},
      {"East and Start up: Start has no release", {PadState{}}, {.east_released = true}},
      {"the pad is gone", {}, {}},
  };
  std::vector<std::vector<PadState>> turns;
  // All readings are queued before the first poll, in step order, so that poll number n meets the
  // expectations of step n.
  for (const Step& s : steps) turns.push_back(s.pads);
  Gamepads pads(std::make_unique<Script>(turns));
  EXPECT_TRUE(pads.has_service());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Exactly one poll per step: an extra one would use up the next step's reading and shift all
    // that follow.
    const Turn t = pads.poll();
    EXPECT_EQ(t.south_pressed, s.expected.south_pressed);
    EXPECT_EQ(t.south_released, s.expected.south_released);
    EXPECT_EQ(t.east_pressed, s.expected.east_pressed);
    EXPECT_EQ(t.east_released, s.expected.east_released);
    EXPECT_EQ(t.start_pressed, s.expected.start_pressed);
  }
}

TEST(Gamepads, WithoutAServiceNothingMoves) {
  Gamepads pads;
  EXPECT_FALSE(pads.has_service());
  // Several polls, because each one stores its combined state for the next; the neutral result has
  // to hold from turn to turn, not just on the first.
  for (int i = 0; i < 3; ++i) {
    const Turn t = pads.poll();
    EXPECT_EQ(t.stick, (std::pair{0.0f, 0.0f}));
    EXPECT_FALSE(t.south_pressed || t.south_released || t.east_pressed || t.east_released ||
                 t.start_pressed);
  }
}

}  // namespace
}  // namespace gamepad
