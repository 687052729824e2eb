/*
 * Checks the drawing kit by value and by recorded commands. The colour, number and easing tests
 * compare results directly, with inputs picked at the points where truncation or clamping decides
 * the outcome. The drawing tests make a fresh recording canvas, call a routine, then read back the
 * screen commands in the order they were recorded, so the position of a command tells which copy
 * or line it belongs to. Offsets are measured between vertices of two commands on the same canvas,
 * which cancels the glyphs' own bearings. Assertions on the number of commands come before
 * indexing, since a wrong count would make the indices meaningless.
 */
#include "ui/theme.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/testing/recording_canvas.hpp"

namespace ui::theme {
namespace {

using testing::alpha_byte;
using testing::is_text;
using testing::params_of;
using testing::RecordingCanvas;
using vellumine::renderer::Command;

// Pins truncation rather than rounding, so cases are chosen where the two differ. Gold's red goes
// 255 + (225 - 255) x 0.55 = 238.5 and must give 238, where rounding would give 239.
TEST(Glow, MixTruncatesEveryChannel) {
  struct Case {
    const char* name;
    Glow from, to;
    float t;
    Glow expected;
  };
  // The clamp on t is seen with 2 and -1, which must land exactly on one end colour and not
  // overshoot. NaN passes through neither end: the expected black fixes a defined result for it.
  const Case cases[] = {
      {"halfway truncates down", {0, 0, 0}, {255, 255, 255}, 0.5f, {127, 127, 127}},
      {"t above 1 gives the other", kGold, kPale, 2, kPale},
      {"t below 0 keeps the glow", kGold, kPale, -1, kGold},
      {"gold toward pale", kGold, kPale, 0.55f, {238, 231, 194}},
      {"blue toward pale", kBlue, kPale, 0.55f, {182, 238, 255}},
      {"downward channels truncate toward zero", {255, 255, 255}, {0, 0, 0}, 0.5f, {127, 127, 127}},
      {"NaN t gives black", kGold, kPale, std::numeric_limits<float>::quiet_NaN(), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.from.mix(c.to, c.t), c.expected);
  }
}

// Alpha is cut down to a whole byte: 0.9 x 255 = 229.5 must give 229 and 0.35 x 255 = 89.25 gives
// 89. Values outside 0..1 are held at 0 and 255.
TEST(Glow, AlphaQuantisesDownToBytes) {
  struct Case {
    const char* name;
    float a;
    int byte;
  };
  const Case cases[] = {
      {"0.35", 0.35f, 89},    {"0.55", 0.55f, 140},  {"0.9", 0.9f, 229}, {"0.95", 0.95f, 242},
      {"above 1", 1.7f, 255}, {"below 0", -0.2f, 0}, {"1", 1, 255},      {"0", 0, 0},
  };
  // Channels chosen so that dividing by 255 gives short decimals: 51 / 255 = 0.2 and 102 / 255 =
  // 0.4. The comparisons below are exact, so a different way of converting bytes to floats can
  // break them.
  const Glow glow{51, 102, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vellumine::Color colour = glow.alpha(c.a);
    EXPECT_EQ(colour.a, static_cast<float>(c.byte) / 255.0f);
    EXPECT_EQ(colour.r, 0.2f);
    EXPECT_EQ(colour.g, 0.4f);
    EXPECT_EQ(colour.b, 1.0f);
  }
}

// The second font slot must stay empty: the style selects one font alone, with no fallback to the
// other. The Middle baseline is fixed by the kit and is not a field of the style.
TEST(TextStyle, SettingsPickOneFontAndCentreVertically) {
  RecordingCanvas rc = RecordingCanvas::make();
  const auto regular = Text{24, 1.5f, Align::Right, 0}.settings(rc.fonts);
  EXPECT_EQ(regular.fonts[0], rc.fonts.regular);
  EXPECT_FALSE(regular.fonts[1].has_value());
  EXPECT_EQ(regular.font_size, 24);
  EXPECT_EQ(regular.letter_spacing, 1.5f);
  EXPECT_EQ(regular.align, Align::Right);
  EXPECT_EQ(regular.baseline, vellumine::text::Baseline::Middle);
  const auto bold = Text{12, 0, Align::Center, 1}.settings(rc.fonts);
  EXPECT_EQ(bold.fonts[0], rc.fonts.extra_bold);
  EXPECT_EQ(bold.align, Align::Center);
}

// The values sit on both sides of a group boundary: 999 takes no comma and 1000 takes the first,
// while 100000 must not begin with one. The last value is the largest a 32-bit unsigned integer
// holds.
TEST(FormatLight, GroupsThreeDigitsFromTheRight) {
  struct Case {
    std::uint32_t value;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {4294967295u, "4,294,967,295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_light(c.value), c.expected);
  }
}

// Worked for 0.25: 0.25 x 0.25 x (3 - 0.5) = 0.0625 x 2.5 = 0.15625. The expected values are exact
// in binary floating point, so plain equality is enough here.
TEST(Ease, SmoothstepOfTheClampedValue) {
  struct Case {
    float t, expected;
  };
  const Case cases[] = {{-1, 0}, {0, 0}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {1, 1}, {3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(ease(c.t), c.expected);
  }
}

// Glyph quads stand on whole pixels: offsets are seen to within one.
constexpr float kSnap = 1.0f;

// The smallest x and y of a command's vertices: where its glyph quads start.
vellumine::Position top_left(const RecordingCanvas& rc, const Command& command) {
  // A command either carries its own triangles or points to a drawable with a fill range. One with
  // neither must not be passed in, because the optional is dereferenced unchecked; the callers
  // pass text and the veil's fill.
  const auto& drawables = rc.canvas.drawables();
  vellumine::Position p{1e9f, 1e9f};
  const auto range =
      command.triangles ? *command.triangles : *drawables[command.drawables.first].fill_range;
  for (std::uint32_t i = range.first; i < range.first + range.count; ++i) {
    p.x = std::min(p.x, rc.canvas.vertices()[i].x);
    p.y = std::min(p.y, rc.canvas.vertices()[i].y);
  }
  return p;
}

TEST(Text, ThreeShadowCopiesThenTheText) {
  struct Case {
    const char* name;
    float size;
    float alpha;
    float d;
    int shadow_byte;
  };
  const Case cases[] = {
      {"size 10 keeps the floor offset", 10, 1, 1.2f, 191},  // 0.75 x 255 = 191.25
      {"size 40", 40, 1, 2.8f, 191},
      {"half alpha", 20, 0.5f, 1.4f, 95},  // 0.375 x 255 = 95.6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    // The colour is already quantised before the shadow alpha is taken from it: 0.5 becomes 127 /
    // 255, and 127 x 0.75 = 95.25 still cuts down to the 95 expected.
    const vellumine::Color colour = kGold.alpha(c.alpha);
    text(rc.canvas, rc.fonts, {400, 300}, "Depth 3", {c.size, 0, Align::Left, 0}, colour);
    const auto commands = rc.screen_commands();
    ASSERT_EQ(commands.size(), 4u);
    // The text itself is the fourth command and serves as the origin for the shadows. All four
    // copies hold the same glyphs in the same style, so the difference of their corners is the
    // offset alone.
    const vellumine::Position main = top_left(rc, commands[3]);
    const vellumine::Position offsets[] = {
        {0, c.d}, {0.7f * c.d, 0.7f * c.d}, {-0.7f * c.d, 0.7f * c.d}};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(is_text(commands[i]));
      EXPECT_EQ(alpha_byte(commands[i]), c.shadow_byte);
      // deep, premultiplied by its alpha
      EXPECT_NEAR(params_of(commands[i]).inner_col[2], 20.0f / 255 * c.shadow_byte / 255, 1e-6);
      const vellumine::Position p = top_left(rc, commands[i]);
      EXPECT_NEAR(p.x - main.x, offsets[i].x, kSnap);
      EXPECT_NEAR(p.y - main.y, offsets[i].y, kSnap);
    }
    // The alpha is n / 255 in floating point, so adding 0.5 before the cast recovers n even when
    // the product comes out a hair below it.
    EXPECT_EQ(alpha_byte(commands[3]), static_cast<int>(colour.a * 255 + 0.5f));
    EXPECT_NEAR(params_of(commands[3]).inner_col[0], colour.a, 1e-6);  // gold's red is 255
  }
}

// Three calls in a row show how errors are treated. The shadows fail silently and only the main
// copy prints, so one line is expected rather than four, and the glowing text adds none. The disc
// then proves that the canvas still records after the failures, and its command is the only one.
TEST(Text, AFailedMainCopyIsReportedAndDrawingGoesOn) {
  RecordingCanvas rc = RecordingCanvas::make();
  // Text that is not UTF-8 cannot be shaped.
  ::testing::internal::CaptureStderr();
  text(rc.canvas, rc.fonts, {100, 100}, "lost \xff", {20, 0, Align::Left, 0}, kPale.alpha(1));
  glowing_text(rc.canvas, rc.fonts, {100, 100}, "quiet \xff", {20, 0, Align::Left, 1}, kBlue, 1);
  disc(rc.canvas, {100, 100}, 10, kPale.alpha(1));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Text draw failed: GeneralError(\"text is not valid UTF-8\")\n");
  ASSERT_EQ(rc.screen_commands().size(), 1u);
  EXPECT_FALSE(is_text(rc.screen_commands()[0]));
}

// The halo offset e follows max(size x 0.06, 1) in these cases: 12 gives 0.72 and is raised to 1,
// 40 gives 2.4 and 30 gives 1.8. The dark copy sits lower than the halo, at 1.6 x e, and must be
// recorded first so that the halo and the text cover it.
TEST(GlowingText, DarkCopyFourHaloCopiesThenTheText) {
  struct Case {
    const char* name;
    float size, alpha, e;
    int dark, halo, main;
  };
  const Case cases[] = {
      {"size 12 keeps the floor", 12, 1, 1, 140, 45, 255},  // 0.55, 0.18 x 255 = 45.9
      {"size 40", 40, 1, 2.4f, 140, 45, 255},
      {"alpha 0.5", 30, 0.5f, 1.8f, 70, 22, 127},  // 70.125, 22.95, 127.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    glowing_text(rc.canvas, rc.fonts, {500, 300}, "Codex", {c.size, 1, Align::Center, 1}, kBlue,
                 c.alpha);
    const auto commands = rc.screen_commands();
    ASSERT_EQ(commands.size(), 6u);
    const int bytes[] = {c.dark, c.halo, c.halo, c.halo, c.halo, c.main};
    const vellumine::Position offsets[] = {{0, 1.6f * c.e}, {-c.e, 0}, {c.e, 0},
                                           {0, -c.e},       {0, c.e},  {0, 0}};
    const vellumine::Position main = top_left(rc, commands[5]);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(is_text(commands[i]));
      EXPECT_EQ(alpha_byte(commands[i]), bytes[i]);
      const vellumine::Position p = top_left(rc, commands[i]);
      EXPECT_NEAR(p.x - main.x, offsets[i].x, kSnap);
      EXPECT_NEAR(p.y - main.y, offsets[i].y, kSnap);
    }
    // The text itself in blue mixed toward pale: (182, 238, 255), premultiplied.
    const float a = static_cast<float>(c.main) / 255;
    // The colour is mixed and truncated to bytes before it is multiplied by alpha: blue's red goes
    // 130 + 95 x 0.55 = 182.25, then 182. The halo keeps the unmixed 130.
    EXPECT_NEAR(params_of(commands[5]).inner_col[0], 182.0f / 255 * a, 1e-6);
    EXPECT_NEAR(params_of(commands[5]).inner_col[1], 238.0f / 255 * a, 1e-6);
    // The halo in blue itself.
    EXPECT_NEAR(params_of(commands[1]).inner_col[0], 130.0f / 255 * c.halo / 255, 1e-6);
  }
}

TEST(WrapLines, GreedyOverWhiteSpaceWords) {
  RecordingCanvas rc = RecordingCanvas::make();
  const Text style{20, 0, Align::Left, 0};
  const auto width_of = [&](const char* s) {
    return rc.canvas.measure_text(0, 0, s, style.settings(rc.fonts))->width;
  };
  // Measured with the same canvas and style that the wrapping uses, so the joined line is exactly
  // as wide as the limit. That tells "at most" from "less than"; a width typed in by hand would
  // depend on the font.
  const float exact = width_of("alpha beta");
  struct Case {
    const char* name;
    std::string text;
    float width;
    std::vector<std::string> expected;
  };
  // Words are rejoined with one plain space whatever separated them, so a no-break space is a
  // place to break as well. Empty or blank text must give no lines at all, not one empty line.
  const Case cases[] = {
      {"empty text", "", 500, {}},
      {"white space only", " \t\n\u3000 ", 500, {}},
      {"runs of blanks and blanks at both ends", "   alpha  \t  beta   ", 500, {"alpha beta"}},
      {"Unicode White_Space separates", "alpha\u00a0beta\u2003gamma", 500, {"alpha beta gamma"}},
      {"a candidate exactly as wide joins", "alpha beta", exact, {"alpha beta"}},
      {"a hair narrower breaks", "alpha beta", exact - 0.01f, {"alpha", "beta"}},
      {"an over-wide word stands alone", "a Unfathomably b", 30, {"a", "Unfathomably", "b"}},
      {"one over-wide word", "Unfathomably", 5, {"Unfathomably"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrap_lines(rc.canvas, rc.fonts, c.width, c.text, style), c.expected);
  }
}

// The estimate is bytes x size x 0.5 = 4 x 10 x 0.5 = 20. A limit of 20 lets the candidate join
// and 19.9 breaks it, so the pair pins both the formula and the inclusive comparison.
TEST(WrapLines, AFailedMeasurementCountsHalfTheSizePerByte) {
  RecordingCanvas rc = RecordingCanvas::make();
  const Text style{10, 0, Align::Left, 0};
  // Candidates holding a byte that is not UTF-8 cannot be measured: "a\xff b"
  // is 4 bytes, estimated 20 wide.
  EXPECT_EQ(wrap_lines(rc.canvas, rc.fonts, 20, "a\xff b", style),
            (std::vector<std::string>{"a\xff b"}));
  EXPECT_EQ(wrap_lines(rc.canvas, rc.fonts, 19.9f, "a\xff b", style),
            (std::vector<std::string>{"a\xff", "b"}));
}

// The height depends on the number of lines alone, even when a line is wider than the limit: three
// lines at size 16 take 1.3 x 16 x 3 = 62.4.
TEST(WrappedText, DrawsEachLineAndReturnsItsHeight) {
  struct Case {
    const char* name;
    const char* text;
    float width;
    std::size_t lines;
  };
  const Case cases[] = {
      {"empty", "", 400, 0},
      {"blank", "   ", 400, 0},
      {"one over-wide word", "Unfathomably", 10, 1},
      {"three lines", "one two three", 10, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    const float h = wrapped_text(rc.canvas, rc.fonts, {300, 200}, c.width, c.text,
                                 {16, 0, Align::Left, 0}, kPale.alpha(1));
    EXPECT_FLOAT_EQ(h, 1.3f * 16 * static_cast<float>(c.lines));
    EXPECT_EQ(rc.screen_commands().size(), 4 * c.lines);  // three shadows and the text per line
  }
  // Lines stand 1.3 x size apart.
  RecordingCanvas rc = RecordingCanvas::make();
  (void)wrapped_text(rc.canvas, rc.fonts, {300, 200}, 10, "aa aa", {20, 0, Align::Left, 0},
                     kPale.alpha(1));
  // Each line records three shadows and then its text, so commands 3 and 7 are the texts of the
  // two lines. Both lines read "aa", which makes their top edges comparable: 1.3 x 20 = 26 apart.
  ASSERT_EQ(rc.screen_commands().size(), 8u);
  const auto commands = rc.screen_commands();
  EXPECT_NEAR(top_left(rc, commands[7]).y - top_left(rc, commands[3]).y, 26, kSnap);
}

// One command per shape means that a fill or a stroke is recorded once, without extra passes.
// Red's first channel is 255, so after premultiplying it equals the alpha, 127 / 255.
TEST(Shapes, EachRecordsOneCommandInItsColour) {
  using vellumine::renderer::command::ConvexFill;
  using vellumine::renderer::command::StencilStroke;
  struct Case {
    const char* name;
    void (*draw)(Canvas&);
    bool stroke;
  };
  const Case cases[] = {
      {"disc",
       [](Canvas& c) {
         disc(c, {200, 200}, 30, kRed.alpha(0.5f));
       },
       false},
      {"ring",
       [](Canvas& c) {
         ring(c, {200, 200}, 30, 3, kRed.alpha(0.5f));
       },
       true},
      {"line",
       [](Canvas& c) {
         line(c, {100, 100}, {300, 200}, 2, kRed.alpha(0.5f));
       },
       true},
      {"veil", [](Canvas& c) { veil(c, kRed.alpha(0.5f)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    c.draw(rc.canvas);
    ASSERT_EQ(rc.screen_commands().size(), 1u);
    const auto commands = rc.screen_commands();
    const Command& command = commands[0];
    if (c.stroke) {
      EXPECT_TRUE(std::holds_alternative<StencilStroke>(command.command_type));
    } else {
      EXPECT_TRUE(std::holds_alternative<ConvexFill>(command.command_type));
    }
    EXPECT_EQ(alpha_byte(command), 127);
    EXPECT_NEAR(params_of(command).inner_col[0], 127.0f / 255, 1e-6);
  }
}

// With the origin moved to (640, 360), a rectangle reaching 1280 to the left and 720 up starts at
// (-640, -360).
TEST(Shapes, TheVeilCoversTwiceTheScene) {
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  veil(rc.canvas, kDeep.alpha(1));
  ASSERT_EQ(rc.screen_commands().size(), 1u);
  const vellumine::Position p = top_left(rc, rc.screen_commands()[0]);
  EXPECT_NEAR(p.x, -640, 1);
  EXPECT_NEAR(p.y, -360, 1);
}

// The veil's fill with its fringe in target pixels, as (left, top, right,
// bottom): the fill lies half a pixel inside the path, the fringe half a
// pixel outside it.
std::array<float, 4> fill_bounds(const RecordingCanvas& rc, const Command& command) {
  std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
  const auto& drawable = rc.canvas.drawables()[command.drawables.first];
  // Both ranges count, since the fringe lies in the stroke range and reaches further out than the
  // fill. Either may be absent and is then passed over.
  for (const auto& range : {drawable.fill_range, drawable.stroke_range}) {
    if (!range) continue;
    for (std::uint32_t i = range->first; i < range->first + range->count; ++i) {
      const auto& v = rc.canvas.vertices()[i];
      b = {std::min(b[0], v.x), std::min(b[1], v.y), std::max(b[2], v.x), std::max(b[3], v.y)};
    }
  }
  return b;
}

// Under the scene's fit, in every window shape the veil covers the whole
// target (to its fringe); up to twice the scene each way it is exactly that
// rectangle, and beyond it (a window taller than 8:9 or wider than 32:9) it
// reaches the target's edges where the scene's rectangle falls short.
TEST(Shapes, TheVeilCoversTheWholeTargetAtEveryShape) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::array<float, 4> expected;  // left, top, right, bottom in pixels
  };
  // Worked for "wide": the fit scale is min(1600 / 1280, 500 / 720) = 0.6944, half the veil is
  // 1280 x 0.6944 = 888.89, and around the centre at 800 it spans -88.89 to 1688.89. For "tall"
  // the scale is 0.3906, half the height is only 281.25 around 800, so the edges 0 and 1600 take
  // over.
  const Case cases[] = {
      {"16:9", 1280, 720, {-640, -360, 1920, 1080}},
      {"wide", 1600, 500, {-88.89f, -250, 1688.89f, 750}},
      {"3:1", 3000, 1000, {-277.78f, -500, 3277.78f, 1500}},
      {"8:9 exactly", 640, 720, {-320, 0, 960, 720}},
      {"tall", 500, 1600, {-250, 0, 750, 1600}},
      {"very tall", 300, 2000, {-150, 0, 450, 2000}},
      {"very wide", 4000, 500, {0, -250, 4000, 750}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    rc.canvas.set_size(c.w, c.h, 1);
    view::apply_view(rc.canvas);
    // Counted after the view is applied, so that whatever the setup recorded is not taken for the
    // veil.
    const std::size_t before = rc.screen_commands().size();
    veil(rc.canvas, kDeep.alpha(1));
    ASSERT_EQ(rc.screen_commands().size(), before + 1);
    const std::array<float, 4> b = fill_bounds(rc, rc.screen_commands().back());
    EXPECT_LE(b[0], 0);
    EXPECT_LE(b[1], 0);
    EXPECT_GE(b[2], static_cast<float>(c.w));
    EXPECT_GE(b[3], static_cast<float>(c.h));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], c.expected[i], 1) << i;
  }
}

// A radius or alpha of zero or less must record nothing, not an invisible command. For the drawn
// case 0.35 x 255 = 89.25 gives the byte 89.
TEST(GlowDisc, FadesFromTheGlowToTransparent) {
  struct Case {
    const char* name;
    float radius, alpha;
    std::size_t commands;
  };
  const Case cases[] = {
      {"radius 0", 0, 0.5f, 0},      {"negative radius", -3, 0.5f, 0}, {"alpha 0", 20, 0, 0},
      {"negative alpha", 20, -1, 0}, {"drawn", 20, 0.35f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    glow_disc(rc.canvas, {300, 300}, c.radius, kGreen, c.alpha);
    ASSERT_EQ(rc.screen_commands().size(), c.commands);
    // Nothing was recorded in these cases, so there is no command to read parameters from.
    if (c.commands == 0) continue;
    const auto commands = rc.screen_commands();
    const auto& params = params_of(commands[0]);
    EXPECT_EQ(alpha_byte(commands[0]), 89);
    EXPECT_EQ(params.outer_col[3], 0);
    EXPECT_EQ(params.feather, 20);  // from radius 0 to the outer radius
  }
}

}  // namespace
}  // namespace ui::theme
