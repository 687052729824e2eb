/*
 * Checks the tank pass by comparing recorded commands instead of pixels. Three of the tests draw a
 * tank through render::tank and build the expectation on other canvases by calling the kinds' own
 * draw functions with the same time; the last runs the pass twice and also compares the canvas
 * state around it. Where same_frame decides, vertices must match byte for byte, so both sides
 * start from the same canvas size and transform.
 */
#include "render/tank.hpp"

#include <gtest/gtest.h>

#include <string>

#include "game/tank.hpp"
#include "render/fish.hpp"
#include "render/light_drop.hpp"
#include "render/shadow.hpp"
#include "render/spirit.hpp"
#include "render/testing/recorded.hpp"
#include "render/testing/tank.hpp"
#include "vellumine/canvas.hpp"

namespace render {
namespace {

using render::testing::recording_canvas;
using render::testing::same_frame;
using render::testing::sample_tank;
using render::testing::summary;
using vellumine::Canvas;

// The tank's origin at the canvas centre, as the game's scene transform puts it.
Canvas centred_canvas() {
  // sample_tank stays within about 190 by 150 units of its origin, so around (300, 250) it spans x
  // 110 to 490 and y 100 to 400, inside the canvas.
  Canvas canvas = recording_canvas(600, 500);
  canvas.translate(300, 250);
  return canvas;
}

TEST(TankPassTest, OnlySpiritsWhenNothingElseIsLeft) {
  game::Tank tank = sample_tank();
  for (game::Fish& f : tank.fish) f.alive = false;
  for (game::Shadow& s : tank.shadows) s.alive = false;
  for (game::Pellet& p : tank.pellets) p.consumed = true;
  for (game::Mote& m : tank.motes) m.collected = true;
  Canvas drawn = centred_canvas();
  render::tank(drawn, tank, 1.25f);
  Canvas spirits = centred_canvas();
  for (const game::Spirit& s : tank.spirits) spirit::draw(spirits, s, 1.25f);
  // Two canvases that recorded nothing would also compare equal, so the frame must hold something
  // first.
  EXPECT_FALSE(drawn.commands().empty());
  EXPECT_TRUE(same_frame(drawn, spirits));

  // With the spirits gone too, each list is empty or fully flagged out.
  tank.spirits.clear();
  Canvas empty = centred_canvas();
  render::tank(empty, tank, 1.25f);
  EXPECT_TRUE(empty.commands().empty());
}

TEST(TankPassTest, DeadFishBetweenLiveOnesLeaveNoTrace) {
  game::Tank tank;
  tank.fish.push_back(testing::sample_fish(1, {-50, 0}, 6, 1));
  tank.fish.push_back(testing::sample_fish(2, {0, 0}, 9, 1));
  tank.fish.push_back(testing::sample_fish(3, {50, 0}, 3, -1));
  // The dead fish stands in the middle: a loop that stopped at it, rather than skipping it, would
  // lose fish 3.
  tank.fish[1].alive = false;
  Canvas drawn = centred_canvas();
  render::tank(drawn, tank, 0.5f);
  Canvas expected = centred_canvas();
  for (const std::size_t i : {0u, 2u}) {
    const game::Fish& f = tank.fish[i];
    fish::draw(expected, fish::FishLook::of(f), fish::Pose::of(f), 0.5f);
  }
  EXPECT_TRUE(same_frame(drawn, expected));
}

TEST(TankPassTest, KindsComeInTheirFixedOrder) {
  // One object of each kind: the pass draws pellet, spirit, fish, shadow,
  // mote whatever the tank's lists hold; each letter run is that object's.
  game::Tank tank;
  // The lists are filled in the reverse of the drawing order, so a pass that followed the order of
  // filling would not match.
  game::Mote mote;
  mote.position = {40, 60};
  mote.age = 1;
  tank.motes.push_back(mote);
  game::Rng rng{0x9E3779B97F4A7C15ULL};
  tank.shadows.push_back(game::Shadow::create(9, game::ShadowKind::Remnant, {-80, 30}, rng));
  tank.fish.push_back(testing::sample_fish(1, {10, -20}, 6, 1));
  game::Spirit wisp;
  wisp.position = {-100, -100};
  tank.spirits.push_back(wisp);
  game::Pellet pellet;
  pellet.position = {100, -120};
  tank.pellets.push_back(pellet);

  // A fresh canvas per object keeps its letters apart, so the runs can be joined in the expected
  // order.
  const auto alone = [](auto draw) {
    Canvas canvas = centred_canvas();
    draw(canvas);
    return summary(canvas);
  };
  const float time = 2;
  const std::string expected =
      alone([&](Canvas& c) { light_drop::draw_pellet(c, pellet, time); }) +
      alone([&](Canvas& c) { spirit::draw(c, wisp, time); }) +
      alone([&](Canvas& c) {
        fish::draw(c, fish::FishLook::of(tank.fish[0]), fish::Pose::of(tank.fish[0]), time);
      }) +
      alone([&](Canvas& c) { shadow::draw(c, tank.shadows[0], time); }) +
      alone([&](Canvas& c) { light_drop::draw_mote(c, mote); });
  Canvas drawn = centred_canvas();
  render::tank(drawn, tank, time);
  EXPECT_EQ(summary(drawn), expected);
  // Pellet "AAF" first, the Wisp's three sparkles, the Remnant's two eyes,
  // then the spark mote's glows: the runs are the kinds' own.
  EXPECT_EQ(summary(drawn).substr(0, 5), "AAFAA");
}

TEST(TankPassTest, SameTankAndTimeSameCommands) {
  const game::Tank tank = sample_tank();
  for (float time : {0.0f, 0.4f, 2.9f, 31.7f}) {
    SCOPED_TRACE(time);
    Canvas a = centred_canvas();
    Canvas b = centred_canvas();
    render::tank(a, tank, time);
    render::tank(b, tank, time);
    EXPECT_FALSE(a.commands().empty());
    EXPECT_TRUE(same_frame(a, b));
  }
  // The pass leaves the transform alone and SourceOver current.
  Canvas canvas = centred_canvas();
  // Held by value, so drawing cannot change what the later state is compared with.
  const vellumine::State before = canvas.state();
  render::tank(canvas, tank, 1);
  EXPECT_EQ(canvas.state(), before);
}

}  // namespace
}  // namespace render
