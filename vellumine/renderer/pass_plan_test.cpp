/*
 * Draws shapes through a `Canvas` onto a recording renderer, hands the recorded frame to a
 * `PassPlan` and compares the answer with what is expected. No pixel is painted: the first test
 * checks the pass list and the job's flags against a table, the second how many core vertices a
 * crossing stroke gets. Both take a plan through `start`, `finish`, `passes` and `end` in that
 * order, while the recorded frame it borrows stays alive.
 */
#include "vellumine/renderer/pass_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/recording_renderer.hpp"

namespace vellumine::renderer::draw {
namespace {

// One pass as the table gives it.
struct Row {
  PassKind kind;
  PassRanges ranges;
  bool cull = true;
  DepthMode depth = DepthMode::Off;
  bool with_cover = false;
  // The mask picks what counts as filled: a winding number of 2 is filled under 0xff, but 2 & 0x01
  // is 0, so under the even-odd mask the pixel lies outside and the fringe may paint it.
  std::uint32_t stencil_mask = 0xff;
  friend bool operator==(const Row&, const Row&) = default;
};

// Lets gtest print readable rows when the lists differ. The enums are scoped and have no stream
// output of their own, hence the casts; the numbers follow declaration order, so "kind 5, ranges
// 7" is StrokeSolid over FrontFills.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{kind " << int(row.kind) << ", ranges " << int(row.ranges) << ", cull "
             << row.cull << ", depth " << int(row.depth) << ", cover " << row.with_cover
             << ", mask " << row.stencil_mask << "}";
}

// Keeps the corners in the order given, which sets the path's starting corner and winding.
// Reordering a list can therefore change which way a fill's triangles face, and so its expected
// passes.
Path polygon(std::initializer_list<Position> corners) {
  Path path;
  bool first = true;
  for (const Position& p : corners) {
    if (first) {
      path.move_to(p.x, p.y);
    } else {
      path.line_to(p.x, p.y);
    }
    first = false;
  }
  path.close();
  return path;
}

StrokeSettings stroke(float width, bool stencil = true) {
  StrokeSettings settings;
  settings.line_width = width;
  settings.stencil_strokes = stencil;
  settings.line_join = LineJoin::Round;
  return settings;
}

// The passes each command kind and setting gets from the plan: a table of
// one command drawn through the canvas (the last of its frame), the plan's
// settings, and the passes with the job's epoch use and zeroing step.
TEST(PassPlan, GivesEachKindAndSettingItsPasses) {
  using K = PassKind;
  using R = PassRanges;
  const PassPlan::Settings fine{.sub_pixel_bits = 8};
  const PassPlan::Settings coarse{.sub_pixel_bits = 4};
  // Keeps the 8 bits of `fine`, so that the two switches alone turn the shortcuts off; `coarse`
  // leaves the switches on and fails the precision test instead.
  PassPlan::Settings no_shortcuts = fine;
  no_shortcuts.front_fills = no_shortcuts.one_pass = false;
  PassPlan::Settings with_depth = fine;
  with_depth.has_depth_buffer = true;
  PassPlan::Settings no_antialias = fine;
  no_antialias.antialias = false;
  const Paint red = Paint::color(Color::rgbaf(1, 0, 0, 0.5f));
  const Paint gradient = Paint::linear_gradient({0, 0}, {40, 0}, Color::rgbaf(1, 0, 0, 1),
                                                Color::rgbaf(0, 0, 1, 1));
  // Concave, its fan facing front as the canvas winds it.
  const Path dart = polygon({{10, 10}, {50, 30}, {10, 50}, {25, 30}});
  // Concave, its fan facing both ways: ears are cut from it.
  const Path notch = polygon({{10, 10}, {50, 10}, {30, 18}, {50, 50}, {10, 50}});
  Path line;
  line.move_to(10, 10);
  line.line_to(60, 12);
  Path zigzag;  // turns back on itself
  // The ends at x = 10 are 4 apart (y = 10 and 14). A stroke of width 6 reaches 3 to each side, so
  // neighbouring runs overlap there; at width 0.5 they overlap only close to the turns.
  zigzag.move_to(10, 10);
  zigzag.line_to(60, 12);
  zigzag.line_to(10, 14);
  zigzag.line_to(60, 16);
  // Captures by value, so each table entry keeps its own path and paint, even where the polygon
  // was a temporary.
  const auto fill = [](const Path& path, const Paint& paint) {
    return [=](Canvas& c) { c.fill_path(path, paint); };
  };
  const auto stroked = [](const Path& path, const Paint& paint, StrokeSettings settings) {
    return [=](Canvas& c) { c.stroke_path(path, paint, settings); };
  };
  // Covered through its own triangles, the smaller area.
  const std::vector<Row> stencil_fill = {
      {K::Zero, R::FillsAndStrokes, false},
      {K::Count, R::Fills, false},
      {K::Fringe, R::Strokes},
      {K::Cover, R::Fills, false},
  };
  // Traced with an epoch of 5: StrokeMark writes 5 under the strips and StrokeCore puts 0 in the
  // cores. StrokeEdge then paints where 5 stands and skips the cores; StrokeSolid skips the 5s and
  // paints each core pixel once, as its first hit turns 0 into 5. With the first two swapped, the
  // marks would overwrite the cores' zeros.
  const std::vector<Row> cored_stroke = {
      {K::StrokeMark, R::Strokes},
      {K::StrokeCore, R::FrontFills},
      {K::StrokeEdge, R::Strokes},
      {K::StrokeSolid, R::Strokes},
  };
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
    PassPlan::Settings settings;
    std::optional<DepthMode> depth;  // set on the command after recording
    std::vector<Row> passes;
    // In the table a case sets at most one of these two flags: `uses_epoch` goes with lists that
    // hold a StrokeSolid pass, `zero_first` with those that begin with Zero.
    bool uses_epoch = false;
    bool zero_first = false;
  };
  // Several cases repeat one shape and change only the settings or the depth mode, so a differing
  // list is down to that change. An empty `depth` keeps the recorded mode.
  const Case cases[] = {
      {"convex fill", fill(polygon({{10, 10}, {50, 10}, {50, 50}}), red), fine, {},
       {{K::Plain, R::FillsAndStrokes}}},
      {"convex fill writing depth", fill(polygon({{10, 10}, {50, 10}, {50, 50}}), red), with_depth,
       DepthMode::TestAndWrite,
       {{K::Plain, R::Fill, true, DepthMode::TestAndWrite},
        {K::Plain, R::Stroke, true, DepthMode::Test}}},
      {"concave fill facing front", fill(dart, red), fine, {},
       {{K::StrokeSolid, R::Fills}, {K::StrokeFringe, R::Strokes}}, true},
      {"concave fill facing front, no fringes", fill(dart, red), no_antialias, {},
       {{K::StrokeSolid, R::Fills}}, true},
      {"concave fill cut into ears", fill(notch, red), fine, {},
       {{K::StrokeSolid, R::FrontFills}, {K::StrokeFringe, R::Strokes}}, true},
      {"concave fill without ears", fill(notch, red), no_shortcuts, {}, stencil_fill, false,
       true},
      {"concave fill at a coarse snapping", fill(notch, red), coarse, {}, stencil_fill, false,
       true},
      // A concave fill's gradient is taken at the pixel's centre: its ears
      // paint it as the cover would.
      {"concave gradient fill facing front", fill(dart, gradient), fine, {},
       {{K::StrokeSolid, R::Fills}, {K::StrokeFringe, R::Strokes}}, true},
      {"concave gradient fill cut into ears", fill(notch, gradient), fine, {},
       {{K::StrokeSolid, R::FrontFills}, {K::StrokeFringe, R::Strokes}}, true},
      // The scissor's mask is taken at the pixel's centre too.
      {"concave gradient fill across its scissor's edge",
       [&](Canvas& c) {
         // The notch spans x from 10 to 50, so a scissor ending at x = 30 cuts through it. It has
         // to be set before the fill it is to clip.
         c.intersect_scissor(0, 0, 30, 60);
         c.fill_path(notch, gradient);
       },
       fine, {}, {{K::StrokeSolid, R::FrontFills}, {K::StrokeFringe, R::Strokes}}, true},
      {"concave gradient fill without ears", fill(notch, gradient), no_shortcuts, {},
       stencil_fill, false, true},
      {"concave fill writing depth: the cover rectangle", fill(dart, red), with_depth,
       DepthMode::TestAndWrite,
       {{K::Zero, R::FillsAndStrokes, false, DepthMode::Off, true},
        {K::Count, R::Fills, false},
        {K::Fringe, R::Strokes, true, DepthMode::Test},
        {K::Cover, R::Cover, true, DepthMode::TestAndWrite}},
       false, true},
      {"even-odd concave fill",
       [&](Canvas& c) { c.fill_path_internal(dart, red.flavor, true, FillRule::EvenOdd); }, fine,
       {},
       {{K::Zero, R::FillsAndStrokes, false},
        {K::Count, R::Fills, false},
        {K::Fringe, R::Strokes, true, DepthMode::Off, false, 0x01},
        {K::Cover, R::Fills, false, DepthMode::Off, false, 0x01}},
       false, true},
      {"stencil stroke painting each pixel once", stroked(line, red, stroke(6)), fine, {},
       {{K::Plain, R::Strokes}}},
      {"the same without one-pass strokes", stroked(line, red, stroke(6)), no_shortcuts, {},
       cored_stroke, true},
      {"the same at a coarse snapping", stroked(line, red, stroke(6)), coarse, {}, cored_stroke,
       true},
      {"stencil stroke over itself", stroked(zigzag, red, stroke(6)), fine, {}, cored_stroke,
       true},
      {"stencil stroke over itself, testing depth", stroked(zigzag, red, stroke(6)), with_depth,
       DepthMode::Test,
       {{K::StrokeMark, R::Strokes},
        {K::StrokeCore, R::FrontFills},
        {K::StrokeEdge, R::Strokes, true, DepthMode::Test},
        {K::StrokeSolid, R::Strokes, true, DepthMode::Test}},
       true},
      {"stencil stroke too thin for a core", stroked(zigzag, red, stroke(0.5f)), fine, {},
       {{K::Plain, R::Strokes}}},
      {"plain stroke", stroked(zigzag, red, stroke(6, false)), fine, {}, {{K::Plain, R::Strokes}}},
      {"clear", [](Canvas& c) { c.clear_rect(0, 0, 10, 10, Color::rgbaf(1, 1, 1, 1)); }, fine, {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<testing::RecordingRenderer>();
    // Taken before the pointer is moved into the canvas, as `owned` is empty afterwards. The
    // canvas must outlive each use of it.
    testing::RecordingRenderer& recorder = *owned;
    auto canvas = Canvas::make(std::move(owned));
    ASSERT_TRUE(canvas);
    canvas->set_size(100, 100, 1);
    c.draw(*canvas);
    canvas->flush();
    ASSERT_FALSE(recorder.frames.empty());
    // A copy, so that the depth mode can be changed below.
    auto recorded = recorder.frames.back();
    ASSERT_FALSE(recorded.commands.empty());
    // A reference into the frame's own commands, not a copy: the plan finds its per-command
    // answers by the command's place in the frame.
    Command& command = recorded.commands.back();
    // Must come before `start`, so that the plan's shortcuts and its passes are decided from the
    // same depth mode.
    if (c.depth) command.depth_mode = *c.depth;
    const ImageStore images;
    const Frame frame{images, recorded.vertices, recorded.drawables, recorded.commands};
    PassPlan plan(false);
    // Numbers the rebuilt vertices straight after the frame's own, as nothing else is appended
    // here.
    plan.start(frame, frame.vertices.size(), c.settings);
    plan.finish();
    BatchJob job;
    std::vector<Row> rows;
    // The span is valid only until the next `passes` call, so the rows are copied out.
    for (const Pass& pass : plan.passes(command, job)) {
      rows.push_back({pass.kind, pass.ranges, pass.cull, pass.depth, pass.with_cover,
                      pass.stencil_mask});
      EXPECT_NE(pass.params, nullptr);
    }
    plan.end();
    EXPECT_EQ(rows, c.passes);
    EXPECT_EQ(job.uses_epoch, c.uses_epoch);
    EXPECT_EQ(job.zero_first, c.zero_first);
    // A clear yields no passes and so no vertices to put a box around.
    if (!rows.empty()) {
      EXPECT_TRUE(job.bounds.minx <= job.bounds.maxx);
    }
  }
}

// A stencil stroke crossing itself once: only the triangles a pixel centre
// of which another one covers get cores (the rest paint each pixel once
// whichever pass takes it), where the one-pass strokes' test is taken;
// without it every triangle with a core keeps it.
TEST(PassPlan, CoresOnlyWhereTheStrokesTrianglesMeet) {
  // Long straight runs of short pieces, the last crossing the first.
  Path loop;
  loop.move_to(10, 50);
  const auto run = [&](Position from, Position to) {
    // Starts at 1 because `from` is already the path's last point; i = 40 gives t = 1 and lands on
    // `to`. A run of 80 becomes 40 pieces of 2 units.
    for (int i = 1; i <= 40; ++i) {
      const float t = static_cast<float>(i) / 40;
      loop.line_to(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    }
  };
  run({10, 50}, {90, 50});
  run({90, 50}, {50, 90});
  // Goes down x = 50 and crosses the first run at (50, 50). At width 6 the crossing covers about
  // 47 to 53 each way, only a few of the 120 pieces.
  run({50, 90}, {50, 10});
  StrokeSettings settings = stroke(6);
  settings.line_join = LineJoin::Miter;
  const auto core_vertices = [&](const PassPlan::Settings& plan_settings) {
    auto owned = std::make_unique<testing::RecordingRenderer>();
    testing::RecordingRenderer& recorder = *owned;
    auto canvas = Canvas::make(std::move(owned));
    EXPECT_TRUE(canvas);
    // gtest's ASSERT macros return void and cannot be used in a lambda that returns a count. The 0
    // returned here also fails the comparisons at the end.
    if (!canvas) return std::size_t{0};
    canvas->set_size(100, 100, 1);
    canvas->stroke_path(loop, Paint::color(Color::rgbaf(1, 0, 0, 0.5f)), settings);
    canvas->flush();
    const auto& recorded = recorder.frames.back();
    const ImageStore images;
    const Frame frame{images, recorded.vertices, recorded.drawables, recorded.commands};
    PassPlan plan(false);
    plan.start(frame, frame.vertices.size(), plan_settings);
    plan.finish();
    BatchJob job;
    // Four passes mean that the stroke kept its cores under both settings, so the counts differ
    // only in how many triangles got one.
    EXPECT_EQ(plan.passes(recorded.commands.back(), job).size(), 4u);
    // The frame holds one stroke and no fill, so all the rebuilt vertices belong to cores.
    const std::size_t cores = plan.front_fills().vertices().size();
    plan.end();
    return cores;
  };
  PassPlan::Settings plan_settings{.sub_pixel_bits = 8};
  const std::size_t meeting = core_vertices(plan_settings);
  plan_settings.one_pass = false;
  const std::size_t every = core_vertices(plan_settings);
  EXPECT_GT(meeting, 0u);
  // With 1000 vertices for every core, at most 249 may remain when only meeting triangles keep
  // theirs.
  EXPECT_LT(meeting * 4, every);
}

}  // namespace
}  // namespace vellumine::renderer::draw
