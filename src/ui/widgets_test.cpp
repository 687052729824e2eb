/*
 * Pins the menu widgets down to numbers at three levels: the geometry that drawing and hit tests
 * share, the look and text values derived from it, and the commands the drawing records. The first
 * two levels call plain functions with tables of cases. The drawing tests draw one widget on a
 * RecordingCanvas and read alpha bytes and colours back by command position, so a changed drawing
 * order fails them too. The last test draws a whole menu frame on two canvases, first fresh and
 * then warm, and compares the recordings.
 */
#include "ui/widgets.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/testing/menu_frame.hpp"
#include "ui/testing/recording_canvas.hpp"

namespace ui::widgets {
namespace {

using testing::alpha_byte;
using testing::params_of;
using testing::RecordingCanvas;

// Fills the template parameter of both widgets, which only store it; distinct values show which
// one came back.
enum class Press { A, B, C };

TEST(Jelly, MakeGivesABlueJelly) {
  const auto jelly = Jelly<Press>::make({10, 20}, 40, "Dive", Press::B);
  EXPECT_EQ(jelly.label, "Dive");
  EXPECT_EQ(jelly.action, Press::B);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(jelly.centre, (Position{10, 20}));
  EXPECT_EQ(jelly.radius, 40);
  // An empty optional never equals a value, so this also proves that the glow is set.
  EXPECT_EQ(jelly.glow, theme::kBlue);
}

TEST(Jelly, BobbingCentre) {
  struct Case {
    const char* name;
    float time, phase;
    Position expected;
  };
  // Apart from the rest position, each row leaves either time or phase at 0, so an error in one
  // term cannot be hidden by the other.
  const Case cases[] = {
      {"time 0, phase 0: at rest", 0, 0, {100, 50}},
      // 6 sin 1.3 = 5.7816, 9 sin 2.21 = 7.2231
      {"time 0, phase 1.3", 0, 1.3f, {105.7816f, 57.2231f}},
      // 6 sin 0.62 = 3.4862, 9 sin 1.06 = 7.8512
      {"time 2, phase 0", 2, 0, {103.4862f, 57.8512f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Position p = bobbing_centre({100, 50}, c.time, c.phase);
    // The expected values are rounded to four decimals, hence the tolerance.
    EXPECT_NEAR(p.x, c.expected.x, 1e-3);
    EXPECT_NEAR(p.y, c.expected.y, 1e-3);
  }
}

TEST(Jelly, TheBellEllipseIsStrict) {
  // At time 0 with phase 0 the bell rests at its centre (200, 100); radius 40
  // gives half axes 50 x 40.
  struct Case {
    const char* name;
    Position point;
    bool inside;
  };
  // The last row tells the ellipse from its bounding box: 45 < 50 and 35 < 40, but (45/50)^2 +
  // (35/40)^2 = 0.81 + 0.77 = 1.58, which is over 1.
  const Case cases[] = {
      {"centre", {200, 100}, true},
      {"just inside across", {249.9f, 100}, true},
      {"on the rim across", {250, 100}, false},
      {"just inside below", {200, 139.9f}, true},
      {"on the rim below", {200, 140}, false},
      {"a corner of the box is outside", {245, 135}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in_bell({200, 100}, 40, 0, 0, c.point), c.inside);
  }
}

TEST(Jelly, JellyAtSkipsDimJelliesAndTakesTheFirstHit) {
  std::vector<Jelly<Press>> jellies = {
      Jelly<Press>::make({0, 0}, 40, "dim", Press::A),
      Jelly<Press>::make({0, 0}, 40, "first lit", Press::B),
      Jelly<Press>::make({0, 0}, 40, "second lit", Press::C),
  };
  // The dim jelly has phase 0, so its bell sits exactly on the first point tested and would win if
  // the glow were not checked. It still counts as index 0, which leaves the phases of the other
  // two unchanged.
  jellies[0].glow.reset();
  // Phases 0, 1.3 and 2.6 at time 0: bells at (0, 0), (5.78, 7.22), (3.09, -6.76).
  EXPECT_EQ(jelly_at(jellies, 0, {0, 0}), 1u);
  // The second bell's top is at 7.22 - 40 = -32.78, so y -40 misses it. The third bell's centre
  // has the same x and lies less than 40 below the point, so that bell holds it.
  EXPECT_EQ(jelly_at(jellies, 0, {3.09f, -40}), 2u);  // above the second bell's top
  EXPECT_EQ(jelly_at(jellies, 0, {0, 80}), std::nullopt);
  // With no glow left there is no hit, although the bells still cover the point.
  jellies[1].glow.reset();
  jellies[2].glow.reset();
  EXPECT_EQ(jelly_at(jellies, 0, {0, 0}), std::nullopt);
}

TEST(Jelly, LookByHoverAndGlow) {
  const Glow red = theme::kRed;
  struct Case {
    const char* name;
    std::optional<Glow> glow;
    float hover;
    float r, halo_radius, halo_alpha, strength;
    Glow colour;
  };
  // Hover swells the radius first, 50 x 1.08 = 54, and the halo follows from the swollen value:
  // 2.2 x 50 = 110 at rest, 2.8 x 54 = 151.2 hovered. The dim rows have the lit halo alphas times
  // 0.35: 0.1 gives 0.035 and 0.26 gives 0.091.
  const Case cases[] = {
      {"lit, away", red, 0, 50, 110, 0.1f, 1, red},
      // halfway to gold: (255, 142, 95)
      {"lit, hovered", red, 1, 54, 151.2f, 0.26f, 1, {255, 142, 95}},
      {"dim, away", std::nullopt, 0, 50, 110, 0.035f, 0.35f, theme::kDim},
      {"dim, hovered: swells but keeps its colour", std::nullopt, 1, 54, 151.2f, 0.091f, 0.35f,
       theme::kDim},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JellyLook look = jelly_look({0, 0}, 50, c.glow, c.hover, 0, 0);
    EXPECT_FLOAT_EQ(look.r, c.r);
    EXPECT_NEAR(look.halo_radius, c.halo_radius, 1e-4);
    EXPECT_NEAR(look.halo_alpha, c.halo_alpha, 1e-6);
    EXPECT_EQ(look.strength, c.strength);
    EXPECT_EQ(look.colour, c.colour);
  }
  // The label grows with the swollen radius, within 15..30.
  EXPECT_EQ(jelly_look({0, 0}, 30, red, 0, 0, 0).label_size, 15);
  // 0.36 x 60 = 21.6 lies between the limits and passes through, while radius 30 above would give
  // 10.8 and is raised to 15.
  EXPECT_FLOAT_EQ(jelly_look({0, 0}, 60, red, 0, 0, 0).label_size, 21.6f);
  EXPECT_FLOAT_EQ(jelly_look({0, 0}, 80, red, 1, 0, 0).label_size, 30);  // 0.36 x 86.4 = 31.1
  EXPECT_FLOAT_EQ(jelly_look({0, 0}, 80, red, 0, 0, 0).label_size, 28.8f);
  // The bell breathes 0.45 times a second: half at rest, full a quarter later.
  EXPECT_FLOAT_EQ(jelly_look({0, 0}, 50, red, 0, 0, 0).pulse, 0.5f);
  // One breath lasts 1 / 0.45 = 2.22 s, and 1 / 1.8 = 0.56 s is a quarter of it, where the sine
  // peaks.
  EXPECT_NEAR(jelly_look({0, 0}, 50, red, 0, 1 / 1.8f, 0).pulse, 1, 1e-6);
}

TEST(Jelly, DrawsHaloTentaclesBellHighlightAndLabelAtQuantisedAlphas) {
  struct Case {
    const char* name;
    std::optional<Glow> glow;
    std::vector<int> alphas;  // halo, 7 tentacles, bell fill, rim, highlight, 6 label copies
  };
  // Alphas are cut to bytes, not rounded: 0.1 x 255 = 25.5 gives 25. The dim factor is applied
  // before the cut, as the faint label copies show: 0.18 x 0.35 x 255 = 16.07 gives 16, whereas
  // 0.35 of the finished byte 45 would be 15.75 and give 15.
  const Case cases[] = {
      {"lit",
       theme::kBlue,
       {25, 89, 89, 89, 89, 89, 89, 89, 107, 191, 89, 140, 45, 45, 45, 45, 255}},
      {"dim: every alpha at 0.35 of the lit one",
       std::nullopt,
       {8, 31, 31, 31, 31, 31, 31, 31, 37, 66, 31, 49, 16, 16, 16, 16, 89}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    Jelly<Press> jelly = Jelly<Press>::make({640, 360}, 60, "Dive", Press::A);
    // `make` gives a blue glow, so the dim case has to overwrite it.
    jelly.glow = c.glow;
    draw_jelly(rc.canvas, rc.fonts, jelly, 0, 0, 0);
    const auto commands = rc.screen_commands();
    // Stops here on a wrong count, because the loop below indexes both lists together.
    ASSERT_EQ(commands.size(), c.alphas.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(alpha_byte(commands[i]), c.alphas[i]);
    }
    EXPECT_TRUE(testing::is_text(commands.back()));
  }
}

TEST(Kelp, PointsSwayMoreWithHeight) {
  struct Case {
    const char* name;
    Position base;
    float f, time;
    Position expected;
  };
  // The sway is multiplied by f, so the foot stays put even at time 3, where the sine itself is
  // not 0.
  const Case cases[] = {
      {"the foot stands still", {-360, 170}, 0, 3, {-360, 170}},
      // 10 sin 3 = 1.4112
      {"top at time 0", {0, 170}, 1, 0, {1.4112f, -90}},
      // 5 sin(1.5 + 0.9 - 3.6) = 5 sin(-1.2) = -4.6602
      {"halfway at time 1, x -360", {-360, 170}, 0.5f, 1, {-364.6602f, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length is 260 throughout, so y is 170 - 260 f: 170, -90 and 40. Time moves only x.
    const Position p = kelp_point(c.base, 260, c.f, c.time);
    EXPECT_NEAR(p.x, c.expected.x, 1e-3);
    EXPECT_NEAR(p.y, c.expected.y, 1e-3);
  }
}

TEST(Kelp, GrabBoxAndHeldValue) {
  // Foot (-360, 170), 260 long: the box runs from x -405 to -315 and from
  // y -120 to 190, open on every side.
  struct Case {
    const char* name;
    Position point;
    bool grabbed;
  };
  const Case cases[] = {
      {"foot", {-360, 170}, true},
      {"just inside the right side", {-315.1f, 0}, true},
      {"the right side", {-315, 0}, false},
      {"the left side", {-405, 0}, false},
      {"just above the foot's margin", {-360, 189.9f}, true},
      {"the foot's margin", {-360, 190}, false},
      {"just below the top margin", {-360, -119.9f}, true},
      {"the top margin", {-360, -120}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(on_kelp({-360, 170}, 260, c.point), c.grabbed);
  }
  // The boxes overlap: the first spans x -405 to -315, the second -345 to -255. So -330 lies in
  // both, -290 only in the second and 0 in neither.
  const std::vector<Kelp<Press>> kelps = {Kelp<Press>::make({-360, 170}, 260, "a", Press::A),
                                          Kelp<Press>::make({-300, 170}, 260, "b", Press::B)};
  EXPECT_EQ(kelp_at(kelps, {-330, 100}), 0u);  // in both boxes: the first wins
  EXPECT_EQ(kelp_at(kelps, {-290, 100}), 1u);
  EXPECT_EQ(kelp_at(kelps, {0, 100}), std::nullopt);

  struct Value {
    float y, value;
  };
  // The value is (170 - y) / 260: y 40 gives 130 / 260 = 0.5. Beyond the stalk it is clamped: 300
  // would give -0.5 and -200 would give 1.42.
  const Value values[] = {{170, 0}, {40, 0.5f}, {-90, 1}, {300, 0}, {-200, 1}};
  for (const Value& v : values) {
    SCOPED_TRACE(v.y);
    EXPECT_FLOAT_EQ(kelp_value({-360, 170}, 260, v.y), v.value);
  }
}

TEST(Kelp, SegmentsLeavesAndPercentage) {
  struct Case {
    const char* name;
    float value;
    int segments;
    std::vector<Leaf> leaves;
    const char* percent;
  };
  // The letter is the side and the number the segment: multiples of 4 go right, the other even
  // segments left.
  const Leaf L2{2, -1}, R4{4, 1}, L6{6, -1}, R8{8, 1};
  const Leaf L10{10, -1}, R12{12, 1}, L14{14, -1}, R16{16, 1};
  // Segments and percentage round separately: 0.125 is exactly 2 segments, but 12.5 becomes 13%.
  // For 0.8, 12.8 rounds to 13 segments, and the odd thirteenth carries no leaf. Only the segment
  // count stops at 0; the percentage keeps its sign.
  const Case cases[] = {
      {"empty", 0, 0, {}, "0%"},
      {"0.03: no segment yet, but 3%", 0.03f, 0, {}, "3%"},
      {"1/32: half a segment rounds up", 1.0f / 32, 1, {}, "3%"},
      {"0.125: two segments, the first leaf", 0.125f, 2, {L2}, "13%"},
      {"half", 0.5f, 8, {L2, R4, L6, R8}, "50%"},
      {"0.8", 0.8f, 13, {L2, R4, L6, R8, L10, R12}, "80%"},
      {"full", 1, 16, {L2, R4, L6, R8, L10, R12, L14, R16}, "100%"},
      {"below 0 stays at 0", -0.5f, 0, {}, "-50%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lit_segments(c.value), c.segments);
    EXPECT_EQ(kelp_leaves(lit_segments(c.value)), c.leaves);
    EXPECT_EQ(kelp_percent(c.value), c.percent);
  }
}

TEST(Kelp, DrawsStalkLitPartLeavesBulbAndTexts) {
  struct Case {
    const char* name;
    float value;
    std::size_t leaves;
  };
  // A leaf grows on every second lit segment, so 8 lit segments give 4 leaves and 16 give 8, for
  // totals of 18 and 22 commands.
  const Case cases[] = {{"half", 0.5f, 4}, {"full", 1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    // Puts the scene's origin at (640, 360), so the foot at (-360, 170) lands at (280, 530).
    rc.canvas.translate(640, 360);
    draw_kelp(rc.canvas, rc.fonts, Kelp<Press>::make({-360, 170}, 260, "Master", Press::A), c.value,
              0, 0);
    const auto commands = rc.screen_commands();
    // stalk, lit part, leaves, glow, bulb, six label copies, four value copies
    ASSERT_EQ(commands.size(), 2 + c.leaves + 2 + 6 + 4);
    EXPECT_EQ(alpha_byte(commands[0]), 89);   // dim at 0.35
    EXPECT_EQ(alpha_byte(commands[1]), 229);  // green at 0.9
    for (std::size_t i = 0; i < c.leaves; ++i) EXPECT_EQ(alpha_byte(commands[2 + i]), 140);
    // The leaves come before the glow and bulb, so the positions of these two shift with the leaf
    // count.
    EXPECT_EQ(alpha_byte(commands[2 + c.leaves]), 127);  // glow at 0.5
    EXPECT_EQ(alpha_byte(commands[3 + c.leaves]), 242);  // pale at 0.95
    EXPECT_EQ(alpha_byte(commands.back()), 204);         // the value in pale at 0.8
    // Green at 0.9, premultiplied.
    EXPECT_NEAR(params_of(commands[1]).inner_col[0], 150.0f / 255 * 229 / 255, 1e-6);
  }
}

TEST(Kelp, HoverLeansTheLitColourToGold) {
  RecordingCanvas rc = RecordingCanvas::make();
  draw_kelp(rc.canvas, rc.fonts, Kelp<Press>::make({400, 600}, 260, "Music", Press::B), 0.5f, 1, 0);
  // green toward gold by 0.4: (192, 238, 162)
  const auto commands = rc.screen_commands();
  // Command 1 is the lit part. Its red goes from 150 to 150 + 0.4 x 105 = 192. The colour is
  // premultiplied by the alpha byte, 229 / 255, not by 0.9; the difference would exceed the
  // tolerance.
  const auto& lit = params_of(commands[1]);
  EXPECT_NEAR(lit.inner_col[0], 192.0f / 255 * 229 / 255, 1e-6);
  EXPECT_NEAR(lit.inner_col[1], 238.0f / 255 * 229 / 255, 1e-6);
  EXPECT_NEAR(lit.inner_col[2], 162.0f / 255 * 229 / 255, 1e-6);
}

// The same inputs and clock give the same commands and vertices, on a
// fresh canvas and again on a canvas whose caches are warm.
TEST(Determinism, SameFrameSameCommands) {
  struct Recorded {
    std::vector<vellumine::renderer::params::Params> params;
    std::vector<vellumine::Vertex> vertices;
  };
  // Notes the buffer sizes before drawing and copies out only what was added after them, so it can
  // run repeatedly on one canvas.
  const auto record = [](RecordingCanvas& rc) {
    const std::size_t first_vertex = rc.canvas.vertices().size();
    const std::size_t first_command = rc.canvas.commands().size();
    // Without the reset, a second run on the same canvas would add its translation to the first
    // one's.
    rc.canvas.reset_transform();
    rc.canvas.translate(640, 360);
    testing::draw_menu_frame(rc.canvas, rc.fonts, 12.5f);
    Recorded out;
    for (const auto& command : rc.canvas.commands().subspan(first_command)) {
      // Target switches and clears are skipped before `params_of`, so the comparison covers the
      // remaining commands.
      if (!std::holds_alternative<vellumine::renderer::command::SetRenderTarget>(
              command.command_type) &&
          !std::holds_alternative<vellumine::renderer::command::ClearRect>(command.command_type)) {
        out.params.push_back(params_of(command));
      }
    }
    const auto vertices = rc.canvas.vertices().subspan(first_vertex);
    out.vertices.assign(vertices.begin(), vertices.end());
    return out;
  };
  RecordingCanvas a = RecordingCanvas::make();
  RecordingCanvas b = RecordingCanvas::make();
  const Recorded first = record(a);
  const Recorded second = record(b);
  // Two empty recordings would also be equal, so the frame must have drawn something substantial.
  ASSERT_GT(first.params.size(), 100u);
  EXPECT_EQ(first.params, second.params);
  EXPECT_EQ(first.vertices, second.vertices);
  // Warm caches record only the screen's part, and the same again.
  a.canvas.flush();
  a.first = a.canvas.commands().size();
  b.canvas.flush();
  b.first = b.canvas.commands().size();
  // Both canvases have drawn the same frame once, so their caches match. The warm recordings are
  // compared with each other and not with `first`, which also holds the work of filling the
  // caches.
  const Recorded warm_a = record(a);
  const Recorded warm_b = record(b);
  EXPECT_GT(warm_a.params.size(), 100u);
  EXPECT_EQ(warm_a.params, warm_b.params);
  EXPECT_EQ(warm_a.vertices, warm_b.vertices);
}

}  // namespace
}  // namespace ui::widgets
