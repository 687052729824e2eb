#include "render/spirit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "render/testing/recorded.hpp"
#include "vellumine/canvas.hpp"

namespace render::spirit {
namespace {

using game::SpiritKind;
using render::testing::recording_canvas;
using render::testing::summary;
using render::testing::vertex_box;
using vellumine::Canvas;
using vellumine::Position;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

void expect_position(Position actual, Position expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

game::Spirit make_spirit(SpiritKind kind, float timer, float velocity_x) {
  game::Spirit s;
  s.kind = kind;
  s.position = {120, 80};
  s.velocity = {velocity_x, 3};
  s.timer = timer;
  return s;
}

TEST(SpiritPoseTest, ChargeFacingAndPhaseFromTheRecord) {
  struct Case {
    const char* name;
    SpiritKind kind;
    float timer, velocity_x;
    float charge, facing;
  };
  const Case cases[] = {
      {"Mother Pearl, timer 40", SpiritKind::MotherPearl, 40, 0, 0, 1},
      {"Mother Pearl, timer 50", SpiritKind::MotherPearl, 50, 0, 0, 1},
      {"Mother Pearl, timer 10", SpiritKind::MotherPearl, 10, 0, 0.75f, 1},
      {"Mother Pearl, timer 0", SpiritKind::MotherPearl, 0, 0, 1, 1},
      {"Mother Pearl, timer -1", SpiritKind::MotherPearl, -1, 0, 1, 1},
      {"Mother Pearl, NaN timer counts as 0", SpiritKind::MotherPearl, kNan, 0, 1, 1},
      {"Nurse Eel, timer 6", SpiritKind::NurseEel, 6, 0, 0.5f, 1},
      {"Nurse Eel, timer 12", SpiritKind::NurseEel, 12, 0, 0, 1},
      {"Wisp: never charged", SpiritKind::Wisp, 0, 0, 0, 1},
      {"Lantern Jelly: never charged", SpiritKind::LanternJelly, -5, 0, 0, 1},
      {"Old Turtle: never charged", SpiritKind::OldTurtle, 1, 0, 0, 1},
      {"drifting left at -2 faces right", SpiritKind::Wisp, 0, -2, 0, 1},
      {"at -2.01 faces left", SpiritKind::Wisp, 0, -2.01f, 0, -1},
      {"at -2.5 faces left", SpiritKind::OldTurtle, 0, -2.5f, 0, -1},
      {"a NaN velocity faces right", SpiritKind::NurseEel, 12, kNan, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpiritPose pose = pose_of(make_spirit(c.kind, c.timer, c.velocity_x), 1);
    EXPECT_EQ(pose.x, 120);
    EXPECT_EQ(pose.y, 80);
    EXPECT_FLOAT_EQ(pose.charge, c.charge);
    EXPECT_EQ(pose.facing, c.facing);
  }
  const float offsets[] = {5.199127197265625f, 0.19287109375f, 2.34893798828125f,
                           7.159423828125f, 5.6982421875f};
  for (SpiritKind kind : game::kAllSpiritKinds) {
    SCOPED_TRACE(game::spirit_kind_name(kind));
    const float offset = offsets[static_cast<std::size_t>(kind)];
    EXPECT_EQ(phase_offset(kind), offset);
    EXPECT_EQ(pose_of(make_spirit(kind, 0, 0), 3).phase, 3 + offset);
  }
}

TEST(SpiritOutlineTest, PointRules) {
  // Tentacle 0 at phase 0, spread -16: from (-16, 2) to (-11.2 + 5 sin(-4), 42).
  const auto t0 = tentacle_points(0, 0, 0, -16, 0);
  expect_position(t0[0], {-16, 2});
  expect_position(t0[9], {-7.4159875f, 42});
  struct Drop {
    int k;
    float length;
  };
  for (const Drop& d : {Drop{0, 40}, Drop{1, 52}, Drop{2, 40}, Drop{3, 52}, Drop{4, 40}}) {
    SCOPED_TRACE(d.k);
    const auto t = tentacle_points(1.7f, d.k, 50, 8, 10);
    EXPECT_FLOAT_EQ(t[9].y - t[0].y, d.length);
    EXPECT_FLOAT_EQ(t[0].y, 12);
  }
  // The Wisp's tail starts at the body centre and, facing left, ends 26 right.
  const auto tail = tail_points(0.8f, 100, -1, 50, 1.5f);
  expect_position(tail[0], {100, 51.5f});
  EXPECT_FLOAT_EQ(tail[9].x, 126);
  EXPECT_FLOAT_EQ(tail_points(0.8f, 100, 1, 50, 1.5f)[9].x, 74);
  // The Nurse Eel's head is 14 ahead at any phase, its tail tip 48 behind.
  for (float phase : {0.0f, 1.3f, 7.7f}) {
    for (float facing : {1.0f, -1.0f}) {
      SCOPED_TRACE(phase * facing);
      const auto body = eel_points(phase, 100, facing, 62, 50);
      expect_position(body[0], {100 + 14 * facing, 50});
      EXPECT_NEAR(body[15].x, 100 - 48 * facing, 1e-4f);
    }
  }
}

TEST(SpiritOutlineTest, WidthLaws) {
  struct Case {
    const char* name;
    float (*law)(float);
    float h, expected;
  };
  const Case cases[] = {
      {"tentacle root", tentacle_width, 0, 2.1f},
      {"tentacle tip", tentacle_width, 1, 0.3f},
      {"tail root", tail_width, 0, 9},
      {"tail tip: pointed", tail_width, 1, 0},
      {"eel snout", eel_width, 0, 4.2f},
      // 7 (1 - 0.17) (1 - 0.4 0.8^8)
      {"eel swells by h = 0.2", eel_width, 0.2f, 5.4201},
      {"eel tail: blunt", eel_width, 1, 1.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.law(c.h), c.expected, 1e-4f);
  }
}

TEST(SpiritOutlineTest, EyesAndSleepyEyes) {
  Canvas canvas = recording_canvas();
  eye(canvas, {100, 100}, 3, {1, 0});
  ASSERT_EQ(summary(canvas), "fff");
  // White radius 3; pupil 0.9 to the right; glint at (100.3, 99.25).
  EXPECT_NEAR(vertex_box(canvas, 0).half_width(), 3.5f, 0.1f);
  expect_position(vertex_box(canvas, 1).centre(), {100.9f, 100}, 0.02f);
  expect_position(vertex_box(canvas, 2).centre(), {100.3f, 99.25f}, 0.02f);

  Canvas sleepy = recording_canvas();
  sleepy_eye(sleepy, {100, 100}, 3, {0.35f, 0.1f, 0.25f});
  ASSERT_EQ(summary(sleepy), "s");
  // A curve 6 wide, centred on the eye, sagging below the ends' height.
  const render::testing::VertexBox lid = vertex_box(sleepy, 0);
  EXPECT_GT(lid.half_width(), 3);
  EXPECT_LT(lid.half_width(), 3 + 1.05f);
  EXPECT_NEAR(lid.centre().x, 100, 0.02f);
  EXPECT_GT(lid.centre().y, 100);
}

// Letters (see recorded.hpp): A glow, F gradient fill, f fill, s stroke,
// a additive fill; a double glow is "AA", a sparkle "aA", an eye "fff".
TEST(SpiritDrawTest, EachKindDrawsItsBranch) {
  struct Case {
    SpiritKind kind;
    std::string expected;
  };
  const Case cases[] = {
      // Glow, tail, body, two eyes, mouth, three sparkles.
      {SpiritKind::Wisp, "AA" "a" "F" "ffffff" "s" "aAaAaA"},
      // Glow, lower shell and rim, pearl glow and pearl, upper shell,
      // ridges and rim, two eyes, cheeks.
      {SpiritKind::MotherPearl, "A" "Fs" "AAF" "F" "ss" "ff" "f"},
      // Glows, five tentacles, frills, bell and rim, lantern, flame, eyes.
      {SpiritKind::LanternJelly, "AAA" "aaaaa" "s" "Fs" "AA" "a" "ss"},
      // Glow, body and outline, fin, four spots, eye, cap, cross, pellet.
      {SpiritKind::NurseEel, "A" "Fs" "s" "aaaa" "fff" "f" "f" "AAa"},
      // Glow, flippers, head and rim, eye, brow, beard, shell, plates, rim,
      // four shell lights.
      {SpiritKind::OldTurtle, "A" "f" "fs" "s" "s" "s" "F" "s" "s" "AAAAAAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(game::spirit_kind_name(c.kind));
    for (float charge : {0.0f, 1.0f}) {
      Canvas canvas = recording_canvas();
      draw_pose(canvas, c.kind, {200, 200, -1, 3.3f, charge});
      EXPECT_EQ(summary(canvas), c.expected);
    }
  }
}

// The Mother Pearl's upper shell (command 6) turns about its hinge at the
// right end of the rim: its free end, the vertex farthest from the hinge,
// lies 60 away and rises above the rim as the clam opens, at every charge
// and at both ends of the sway.
TEST(SpiritDrawTest, MotherPearlOpensUpward) {
  constexpr float kX = 200;
  constexpr float kY = 200;
  const Position hinge{kX + 30, kY};
  for (const float charge : {0.0f, 0.5f, 1.0f}) {
    // sin(1.2 p) is 0, 1 and -1 at these phases.
    for (const float phase : {0.0f, 1.3089969f, 3.9269908f}) {
      SCOPED_TRACE(::testing::Message() << "charge " << charge << ", phase " << phase);
      Canvas canvas = recording_canvas();
      draw_pose(canvas, SpiritKind::MotherPearl, {kX, kY, 1, phase, charge});
      ASSERT_EQ(summary(canvas).substr(0, 7), "AFsAAFF");
      Position free_end = hinge;
      float farthest = 0;
      for (const vellumine::Drawable& d : canvas.frame().drawables_of(canvas.commands()[6])) {
        if (!d.fill_range) continue;
        for (std::uint32_t i = 0; i < d.fill_range->count; ++i) {
          const vellumine::Vertex& v = canvas.vertices()[d.fill_range->first + i];
          const float distance = std::hypot(v.x - hinge.x, v.y - hinge.y);
          if (distance > farthest) {
            farthest = distance;
            free_end = {v.x, v.y};
          }
        }
      }
      const float o = 0.25f + 0.55f * charge + 0.05f * std::sin(1.2f * phase);
      EXPECT_NEAR(farthest, 60, 1);
      expect_position(free_end, {hinge.x - 60 * std::cos(0.55f * o), kY - 60 * std::sin(0.55f * o)},
                      1);
      EXPECT_LT(free_end.y, kY - 5);
    }
  }
}

TEST(SpiritDrawTest, ChargeFacingAndMirroring) {
  // The Nurse Eel's pellet (last command) has radius 2 + 1.5 charge and lies
  // 8 ahead of the head point (x + 14 f, y), 3 below; its cap (command 11)
  // is centred 2 behind the head point.
  struct Case {
    float facing, charge;
  };
  for (const Case& c : {Case{1, 0}, Case{1, 1}, Case{-1, 0.5f}}) {
    SCOPED_TRACE(c.facing * (1 + c.charge));
    Canvas canvas = recording_canvas();
    nurse_eel(canvas, {200, 200, c.facing, 0, c.charge});
    const render::testing::VertexBox pellet = vertex_box(canvas, 15);
    EXPECT_NEAR(pellet.half_width(), 2 + 1.5f * c.charge + 0.5f, 0.1f);
    expect_position(pellet.centre(), {200 + 22 * c.facing, 203}, 0.02f);
    EXPECT_NEAR(vertex_box(canvas, 11).centre().x, 200 + 12 * c.facing, 0.02f);
  }
  // The Wisp's eyes sit 2.5 toward its facing (commands 4 and 7: the whites).
  for (float facing : {1.0f, -1.0f}) {
    SCOPED_TRACE(facing);
    Canvas canvas = recording_canvas();
    wisp(canvas, {200, 200, facing, 0, 0});
    EXPECT_NEAR(vertex_box(canvas, 4).centre().x, 200 + 2.5f * facing - 3.5f, 0.02f);
    EXPECT_NEAR(vertex_box(canvas, 7).centre().x, 200 + 2.5f * facing + 3.5f, 0.02f);
  }
  // The Old Turtle's head ellipse (command 2) lies 30 toward its facing; its
  // shell (command 7) does not move.
  for (float facing : {1.0f, -1.0f}) {
    SCOPED_TRACE(facing);
    Canvas canvas = recording_canvas();
    draw_pose(canvas, SpiritKind::OldTurtle, {200, 200, facing, 0, 0});
    EXPECT_NEAR(vertex_box(canvas, 2).centre().x, 200 + 30 * facing, 0.02f);
    EXPECT_NEAR(vertex_box(canvas, 7).centre().x, 200, 0.05f);
  }
}

TEST(SpiritDrawTest, TankSpiritsAndSameCommands) {
  Canvas direct = recording_canvas();
  Canvas tank = recording_canvas();
  for (SpiritKind kind : game::kAllSpiritKinds) {
    const game::Spirit s = make_spirit(kind, 9, -30);
    draw_pose(direct, kind, {120, 80, -1, 4 + phase_offset(kind), pose_of(s, 0).charge});
    draw(tank, s, 4);
  }
  EXPECT_FALSE(tank.commands().empty());
  EXPECT_TRUE(render::testing::same_frame(direct, tank));
}

TEST(SpiritPortraitTest, ScaleOffsetChargeAndState) {
  struct Case {
    SpiritKind kind;
    float base, offset;
  };
  const Case table[] = {{SpiritKind::Wisp, 46, 0},         {SpiritKind::MotherPearl, 70, 8},
                        {SpiritKind::LanternJelly, 110, -18}, {SpiritKind::NurseEel, 100, 0},
                        {SpiritKind::OldTurtle, 90, 8}};
  for (const Case& c : table) {
    SCOPED_TRACE(game::spirit_kind_name(c.kind));
    EXPECT_EQ(portrait_look(c.kind).base_size, c.base);
    EXPECT_EQ(portrait_look(c.kind).offset, c.offset);
  }
  EXPECT_FLOAT_EQ(portrait_charge(0), 0.75f);
  EXPECT_FLOAT_EQ(portrait_charge(2.5f), 1);
  EXPECT_FLOAT_EQ(portrait_charge(7.5f), 0.5f);

  // The Lantern Jelly's first glow (radius 90 at its centre): at size 110,
  // scale 1 and 18 above; at size 55, scale 0.5 and 9 above.
  struct Fit {
    float size, radius, above;
  };
  for (const Fit& f : {Fit{110, 90, 18}, Fit{55, 45, 9}}) {
    SCOPED_TRACE(f.size);
    Canvas canvas = recording_canvas();
    portrait(canvas, SpiritKind::LanternJelly, {200, 150}, f.size, 1);
    const render::testing::VertexBox glow = vertex_box(canvas, 0);
    EXPECT_NEAR(glow.half_width(), f.radius + 0.5f, 0.1f);
    expect_position(glow.centre(), {200, 150 - f.above}, 0.02f);
  }

  // A portrait faces right, uses the plain time as its phase and the pulse
  // as its charge, and leaves the state as it found it.
  Canvas canvas = recording_canvas();
  canvas.translate(5, 7);
  canvas.rotate(0.1f);
  canvas.set_global_alpha(0.6f);
  const vellumine::State before = canvas.state();
  for (SpiritKind kind : game::kAllSpiritKinds) {
    SCOPED_TRACE(game::spirit_kind_name(kind));
    Canvas expected = recording_canvas();
    expected.translate(5, 7);
    expected.rotate(0.1f);
    expected.set_global_alpha(0.6f);
    expected.save();
    expected.translate(60, 70);
    const float k = 80 / portrait_look(kind).base_size;
    expected.scale(k, k);
    draw_pose(expected, kind, {0, portrait_look(kind).offset, 1, 7.5f, 0.5f});
    expected.restore();

    Canvas drawn = recording_canvas();
    drawn.translate(5, 7);
    drawn.rotate(0.1f);
    drawn.set_global_alpha(0.6f);
    portrait(drawn, kind, {60, 70}, 80, 7.5f);
    EXPECT_TRUE(render::testing::same_frame(expected, drawn));

    portrait(canvas, kind, {60, 70}, 80, 7.5f);
    EXPECT_EQ(canvas.state(), before);
    EXPECT_EQ(canvas.save_depth(), 1u);
  }
}

}  // namespace
}  // namespace render::spirit
