#include "vellumine/renderer/front_fills.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/pass_plan.hpp"
#include "vellumine/renderer/testing/concave_fills.hpp"
#include "vellumine/testing/game_scene.hpp"
#include "vellumine/testing/random_scene.hpp"
#include "vellumine/testing/recording_renderer.hpp"

namespace vellumine::renderer::front_fills {
namespace {

using testing::Contour;
using testing::fan_of;
using Fill = testing::ConcaveFill;

// The contour the other way round.
Contour reversed(Contour contour) {
  std::reverse(contour.begin(), contour.end());
  return contour;
}

Contour shifted(Contour contour, float dx, float dy) {
  for (auto& [x, y] : contour) x += dx, y += dy;
  return contour;
}

// A star of `points` spikes around (cx, cy), wound as the canvas winds fills.
Contour star(int points, float cx, float cy, float outer, float inner) {
  Contour contour;
  for (int i = 0; i < 2 * points; ++i) {
    const double angle = -std::numbers::pi * i / points;
    const double r = i % 2 == 0 ? outer : inner;
    contour.emplace_back(static_cast<float>(cx + r * std::cos(angle)),
                         static_cast<float>(cy + r * std::sin(angle)));
  }
  return contour;
}

// Strictly inside the triangle, whichever way it turns.
bool strictly_inside(const Vertex& a, const Vertex& b, const Vertex& c, float x, float y) {
  const Vertex p = Vertex::make(x, y, 0, 0);
  const float ab = twice_turn(a, b, p), bc = twice_turn(b, c, p), ca = twice_turn(c, a, p);
  return (ab < 0 && bc < 0 && ca < 0) || (ab > 0 && bc > 0 && ca > 0);
}

// Checks, next to each pixel centre of the contours' box (a thousandth of a
// pixel off, so that none lies on an edge), that the points under a
// rebuilt triangle are exactly those of non-zero winding under the fans,
// and that every rebuilt triangle faces front.
void expect_same_pixels(const Fill& fill, FrontFills& fills,
                        const std::vector<std::optional<VertexRange>>& ranges) {
  const std::size_t base = fill.vertices.size();
  const auto vertex = [&](std::uint32_t i) -> const Vertex& {
    return i < base ? fill.vertices[i] : fills.vertices()[i - base];
  };
  float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
  for (const Drawable& d : fill.drawables) {
    for (std::uint32_t i = 0; i < d.fill_range->count; ++i) {
      const Vertex& v = fill.vertices[d.fill_range->first + i];
      minx = std::min(minx, v.x), maxx = std::max(maxx, v.x);
      miny = std::min(miny, v.y), maxy = std::max(maxy, v.y);
    }
  }
  ASSERT_EQ(ranges.size(), fill.drawables.size());
  for (const auto& range : ranges) {
    ASSERT_TRUE(range);
    for (std::uint32_t i = 0; i < range->count; i += 3) {
      EXPECT_LT(twice_turn(vertex(range->first + i), vertex(range->first + i + 1),
                           vertex(range->first + i + 2)),
                0);
    }
  }
  int differing = 0, filled = 0;
  for (float y = std::floor(miny) + 0.5013f; y < maxy; ++y) {
    for (float x = std::floor(minx) + 0.5011f; x < maxx; ++x) {
      int winding = 0;
      for (const Drawable& d : fill.drawables) {
        for (std::uint32_t i = 0; i < d.fill_range->count; i += 3) {
          const Vertex* t = &fill.vertices[d.fill_range->first + i];
          if (strictly_inside(t[0], t[1], t[2], x, y)) winding += faces_front(t[0], t[1], t[2]) ? 1 : -1;
        }
      }
      bool covered = false;
      for (const auto& range : ranges) {
        for (std::uint32_t i = 0; i < range->count && !covered; i += 3) {
          covered = strictly_inside(vertex(range->first + i), vertex(range->first + i + 1),
                                    vertex(range->first + i + 2), x, y);
        }
      }
      filled += winding != 0;
      differing += (winding != 0) != covered;
    }
  }
  EXPECT_GT(filled, 0);
  EXPECT_EQ(differing, 0);
}

// Contours the canvas fills whose fans face both ways or the other way, a
// drawable each or one after another in a range: each is rebuilt into
// front-facing ears under which lie exactly the points its winding fills.
TEST(FrontFills, CutsConcaveContoursIntoFrontFacingEars) {
  const Contour l_shape = reversed({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}});
  Contour comb = {{0, 0}};  // teeth down from a bar, fanned from a corner
  for (int i = 0; i < 6; ++i) {
    comb.emplace_back(4.0f * i + 1, 2);
    comb.emplace_back(4.0f * i + 1, 12);
    comb.emplace_back(4.0f * i + 3, 12);
    comb.emplace_back(4.0f * i + 3, 2);
  }
  comb.emplace_back(24, 0);
  const Contour sand = testing::sand();
  // A fish's forked tail.
  const Contour tail = {{438.38f, 230.53f}, {435.27f, 231.68f}, {431.44f, 233.98f},
                        {428.73f, 236.38f}, {426.99f, 238.22f}, {425.90f, 239.50f},
                        {424.17f, 240.23f}, {421.21f, 239.65f}, {417.67f, 238.26f},
                        {415.02f, 237.81f}, {416.39f, 240.01f}, {418.59f, 243.24f},
                        {421.51f, 246.18f}, {425.62f, 248.00f}, {430.21f, 248.03f},
                        {434.18f, 247.12f}, {437.26f, 246.45f}, {439.26f, 246.59f},
                        {440.61f, 246.99f}};
  Contour spiral;  // a thick spiral arm, out along one edge and back along the other
  for (int i = 0; i <= 60; ++i) {
    const double a = 0.2 * i, r = 5 + 2.0 * i;
    spiral.emplace_back(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)));
  }
  for (int i = 60; i >= 0; --i) {
    const double a = 0.2 * i, r = 9 + 2.0 * i;
    spiral.emplace_back(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)));
  }
  Contour collinear = reversed({{0, 0}, {5, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 7}, {4, 10}, {0, 10}});
  // Crossing contours: split into loops at their crossings.
  const Contour bow_tie = {{0.25f, 0.1f}, {10.25f, 10.1f}, {10.25f, 0.1f}, {0.25f, 10.1f}};
  const Contour tendril = testing::tendril();
  Contour figure_eight;  // two lobes of the two windings, crossing once
  for (int i = 0; i < 40; ++i) {
    const double a = 2 * std::numbers::pi * (i + 0.5) / 40;
    figure_eight.emplace_back(static_cast<float>(20.37 + 18 * std::sin(a)),
                              static_cast<float>(10.23 + 8 * std::sin(2 * a)));
  }
  const struct {
    const char* name;
    std::vector<Contour> contours;
    bool one_range = false;  // all the contours' fans in one drawable's range
  } cases[] = {
      {"an L", {l_shape}},
      {"a comb", {comb}},
      {"sand", {sand}},
      {"a forked tail", {tail}},
      {"a star", {star(5, 50, 50, 40, 15)}},
      {"a spiral", {spiral}},
      {"corners on straight edges", {collinear}},
      {"two apart", {l_shape, star(4, 40, 40, 10, 3)}},
      {"two overlapping", {l_shape, star(6, 5, 5, 8, 3)}},
      {"a bow tie", {bow_tie}},
      {"a tendril", {tendril}},
      {"a figure of eight", {figure_eight}},
      {"a figure of eight beside an L", {figure_eight, shifted(l_shape, 50, 0)}},
      {"an L and a figure of eight in one range", {shifted(l_shape, 50, 0), figure_eight}, true},
      {"the other winding, alone", {reversed(l_shape)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Vertex>> fans;
    for (const Contour& contour : c.contours) {
      if (c.one_range && !fans.empty()) {
        const std::vector<Vertex> fan = fan_of(contour);
        fans.back().insert(fans.back().end(), fan.begin(), fan.end());
      } else {
        fans.push_back(fan_of(contour));
      }
    }
    const Fill fill(fans);
    ASSERT_FALSE(fills_front_facing(fill.frame(), fill.commands[0]));
    FrontFills fills;
    fills.start(fill.vertices.size());
    const auto first = fills.rebuild(fill.frame(), fill.commands[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 0u);
    const std::vector<std::optional<VertexRange>> ranges(fills.ranges().begin(),
                                                         fills.ranges().end());
    expect_same_pixels(fill, fills, ranges);
  }
}

// Random contours, many crossing themselves, one or two to a fill: every
// fill rebuilt fills exactly the points its winding fills, and a good share
// of them are rebuilt, crossing ones among them.
TEST(FrontFills, RandomFillsRebuiltFillWhatTheirWindingFills) {
  std::mt19937 random(20261217);
  const auto uniform = [&](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() % 100003) / 100003.0f;
  };
  const auto contour = [&] {
    Contour c;
    const int corners = 4 + static_cast<int>(random() % 21);
    float angle = 0;
    for (int i = 0; i < corners; ++i) {
      // Mostly around one way, now and then back: crossings.
      angle += uniform(-0.6f, 1.4f) * 6.2831853f / static_cast<float>(corners);
      const float r = uniform(3, 18);
      c.emplace_back(20 + r * std::cos(angle), 20 - r * std::sin(angle));
    }
    return c;
  };
  int tried = 0, rebuilt = 0, crossing = 0;
  for (int round = 0; round < 600; ++round) {
    std::vector<std::vector<Vertex>> fans{fan_of(contour())};
    if (round % 3 != 2) {
      const std::vector<Vertex> fan = fan_of(shifted(contour(), uniform(-30, 30), uniform(-30, 30)));
      if (round % 3 == 0) {
        fans.push_back(fan);
      } else {
        fans[0].insert(fans[0].end(), fan.begin(), fan.end());  // two fans in one range
      }
    }
    const Fill fill(fans);
    if (fills_front_facing(fill.frame(), fill.commands[0])) continue;
    ++tried;
    FrontFills fills;
    fills.start(fill.vertices.size());
    if (!fills.rebuild(fill.frame(), fill.commands[0])) continue;
    SCOPED_TRACE(round);
    ++rebuilt;
    const std::vector<std::optional<VertexRange>> ranges(fills.ranges().begin(),
                                                         fills.ranges().end());
    // New corners: a crossing's.
    std::size_t own = 0, made = 0;
    for (const auto& range : ranges) {
      if (range->first < fill.vertices.size()) continue;
      for (std::uint32_t i = 0; i < range->count; ++i) {
        const Vertex& v = fills.vertices()[range->first - fill.vertices.size() + i];
        const bool found = std::any_of(fill.vertices.begin(), fill.vertices.end(),
                                       [&](const Vertex& w) { return w == v; });
        (found ? own : made) += 1;
      }
    }
    crossing += made > 0;
    expect_same_pixels(fill, fills, ranges);
  }
  EXPECT_GT(rebuilt, tried / 4) << rebuilt << " of " << tried;
  EXPECT_GT(crossing, rebuilt / 10) << crossing << " of " << rebuilt;
}

// What keeps the stencil: every such fill is left as it was, and a later
// fill is rebuilt after it as if it had not been tried.
TEST(FrontFills, LeavesToTheStencilWhatEarsCannotDraw) {
  const Contour square = reversed({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const Contour l_shape = reversed({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}});
  const Contour hole = reversed({{3, 3}, {3, 7}, {7, 7}, {7, 3}});  // the other winding
  // Crossing edges through pixel centres.
  const Contour bow_tie = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  const Contour apart_bow_tie = {{0.25f, 0.1f}, {10.25f, 10.1f}, {10.25f, 0.1f}, {0.25f, 10.1f}};
  // A square over the bow tie, whose lobe of the other winding it undoes.
  const Contour over_lobes = reversed({{-1, -1}, {12, -1}, {12, 12}, {-1, 12}});
  std::vector<Vertex> with_nan = fan_of(l_shape);
  with_nan[7].x = std::numeric_limits<float>::quiet_NaN();
  Contour too_long;
  for (std::size_t i = 0; i < FrontFills::kMaxCorners + 1; ++i) {
    const double a = -2 * std::numbers::pi * static_cast<double>(i) / 257;
    const double r = i % 2 == 0 ? 100 : 20;
    too_long.emplace_back(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)));
  }
  std::vector<Vertex> many_apart;  // 300 quads of the other winding, in one range
  for (int i = 0; i < 300; ++i) {
    const float x = 3.0f * static_cast<float>(i % 20), y = 3.0f * static_cast<float>(i / 20);
    const std::vector<Vertex> quad = fan_of({{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}});
    many_apart.insert(many_apart.end(), quad.begin(), quad.end());
  }
  const struct {
    const char* name;
    std::vector<std::vector<Vertex>> fans;
    FillRule rule = FillRule::NonZero;
    DepthMode depth = DepthMode::Off;
    bool cover = true;
  } cases[] = {
      {"a hole", {fan_of(square), fan_of(hole)}},
      {"crossing edges through pixel centres", {fan_of(bow_tie)}},
      {"a lobe of the other winding under another contour",
       {fan_of(apart_bow_tie), fan_of(over_lobes)}},
      {"even-odd", {fan_of(l_shape)}, FillRule::EvenOdd},
      {"depth", {fan_of(l_shape)}, FillRule::NonZero, DepthMode::Test},
      {"no cover rectangle", {fan_of(l_shape)}, FillRule::NonZero, DepthMode::Off, false},
      {"a NaN corner", {with_nan}},
      {"a fan of 257 corners", {fan_of(too_long)}},
      {"300 contours of the other winding, each tested against every other",
       {many_apart}},
      {"an L, then a hole", {fan_of(l_shape), fan_of(hole)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fill fill(c.fans);
    fill.commands[0].fill_rule = c.rule;
    fill.commands[0].depth_mode = c.depth;
    if (!c.cover) fill.commands[0].triangles.reset();
    FrontFills fills;
    fills.start(fill.vertices.size());
    EXPECT_FALSE(fills.rebuild(fill.frame(), fill.commands[0]));
    EXPECT_TRUE(fills.vertices().empty());
    EXPECT_TRUE(fills.ranges().empty());
    // A fill rebuilt next starts where nothing was kept.
    const Fill next({fan_of(l_shape)});
    EXPECT_EQ(fills.rebuild(next.frame(), next.commands[0]), std::optional<std::size_t>{0});
    ASSERT_EQ(fills.ranges().size(), 1u);
    EXPECT_EQ(fills.ranges()[0]->first, fill.vertices.size());
  }
}

// A fill cut into ears whose ears would not paint the cover's bytes (a
// paint point interpolated over other triangles rounds apart) keeps its
// ears to mark its pixels, and its cover paints them: three passes of its
// own paint, none of the stencil program's; one whose paint comes from the
// pixel alone (a plain colour, an image, a gradient at the pixel's centre)
// paints through its ears, across its scissor's edge too (the mask is
// taken at the pixel's centre). The ears'
// marks are the winding count's pixels whatever the paint.
TEST(FrontFills, PaintsThatRoundApartOverEarsMarkThenCover) {
  using draw::PassKind;
  const Contour l_shape = reversed({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}});
  const Contour square = {{0, 0}, {0, 6}, {6, 6}, {6, 0}};
  const std::vector<PassKind> ears = {PassKind::StrokeSolid, PassKind::StrokeFringe};
  const std::vector<PassKind> marked = {PassKind::StrokeMark, PassKind::StrokeFringe,
                                        PassKind::EpochCover};
  const struct {
    const char* name;
    std::vector<std::vector<Vertex>> fans;
    ShaderType paint;
    bool at_pixel;  // `Params::gradient_at_pixel`
    bool meets_scissor;
    std::vector<PassKind> passes;
  } cases[] = {
      {"a plain colour", {fan_of(l_shape)}, ShaderType::FillColor, false, false, ears},
      {"a gradient", {fan_of(l_shape)}, ShaderType::FillGradient, false, false, marked},
      {"a gradient at the pixel's centre", {fan_of(l_shape)}, ShaderType::FillGradient, true,
       false, ears},
      {"a multi-stop conic gradient", {fan_of(l_shape)}, ShaderType::FillImageGradientConic,
       false, false, marked},
      {"a multi-stop conic gradient at the pixel's centre", {fan_of(l_shape)},
       ShaderType::FillImageGradientConic, true, false, ears},
      {"an image", {fan_of(l_shape)}, ShaderType::FillImage, false, false, ears},
      {"a plain colour meeting its scissor's edge", {fan_of(l_shape)}, ShaderType::FillColor,
       false, true, ears},
      {"a gradient at the pixel's centre meeting its scissor's edge", {fan_of(l_shape)},
       ShaderType::FillGradient, true, true, ears},
      {"a gradient meeting its scissor's edge", {fan_of(l_shape)}, ShaderType::FillGradient,
       false, true, marked},
      {"a gradient over front-facing triangles", {fan_of(square)}, ShaderType::FillGradient,
       false, false, marked},
      {"a gradient at the pixel's centre over front-facing triangles", {fan_of(square)},
       ShaderType::FillGradient, true, false, ears},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fill fill(c.fans);
    // Fringes beside the fill, so that every pass is planned.
    fill.drawables[0].stroke_range = fill.drawables[0].fill_range;
    auto& params = std::get<command::ConcaveFill>(fill.commands[0].command_type).fill_params;
    params.shader_type = static_cast<std::uint8_t>(c.paint);
    params.gradient_at_pixel = c.at_pixel;
    if (c.meets_scissor) {
      params.scissor_mat = {1, 0, 0, 0, 0, 1, 0, 0, -5, -5, 0, 0};
      params.scissor_ext = {4, 4};
    }
    const Frame frame = fill.frame();  // borrowed by the plan
    draw::PassPlan plan(false);
    draw::PassPlan::Settings settings;
    settings.sub_pixel_bits = draw::PassPlan::Settings::kFineSnapping;
    plan.start(frame, fill.vertices.size(), settings);
    plan.finish();
    draw::BatchJob job;
    std::vector<PassKind> kinds;
    for (const draw::Pass& pass : plan.passes(fill.commands[0], job)) kinds.push_back(pass.kind);
    plan.end();
    EXPECT_EQ(kinds, c.passes);
    EXPECT_TRUE(job.uses_epoch);
    EXPECT_FALSE(job.zero_first);
    // The cover's box is the job's: no apart command shares its epoch there.
    if (c.passes == marked) {
      EXPECT_LE(job.bounds.minx, -1e3f);
    }
  }
}

// Seeded scenes of concave fills of every paint (plain colours, linear,
// radial and box gradients, two-colour and multi-stop conic gradients,
// image patterns of mipmapped, nearest and repeating images), inside their
// scissor and across its edge, as the canvas records them: every fill cut
// into ears paints through its ears (two passes of its own paint, no
// cover), as its paint and scissor mask at a pixel come from the pixel
// alone, and of each paint some do, clipped or not. That the ears then
// paint the plain order's bytes is each renderer's own test of the same
// scenes.
TEST(FrontFills, EarsPaintEveryPaintTakenAtThePixel) {
  using draw::PassKind;
  const std::vector<PassKind> ears = {PassKind::StrokeSolid};
  const std::vector<PassKind> marked = {PassKind::StrokeMark, PassKind::EpochCover};
  std::map<ShaderType, std::size_t> painted;
  std::size_t clipped = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto owned = std::make_unique<vellumine::testing::RecordingRenderer>();
    vellumine::testing::RecordingRenderer& recorder = *owned;
    auto canvas = Canvas::make(std::move(owned));
    ASSERT_TRUE(canvas);
    canvas->set_size(640, 360, 1);
    const auto fonts = vellumine::testing::GameSceneFonts::load(*canvas);
    ASSERT_TRUE(fonts);
    const auto images = vellumine::testing::RandomSceneImages::load(*canvas);
    ASSERT_TRUE(images);
    vellumine::testing::RandomScene scene{seed, 300, 640, 360};
    scene.concave_fills_only = true;
    ASSERT_TRUE(vellumine::testing::draw_random_scene(*canvas, *fonts, scene, &*images));
    canvas->flush();
    ASSERT_FALSE(recorder.frames.empty());
    const auto& recorded = recorder.frames.back();
    const ImageStore store;
    const Frame frame{store, recorded.vertices, recorded.drawables, recorded.commands};
    draw::PassPlan plan(false);
    draw::PassPlan::Settings settings;
    settings.sub_pixel_bits = draw::PassPlan::Settings::kFineSnapping;
    plan.start(frame, recorded.vertices.size(), settings);
    plan.finish();
    for (const Command& command : recorded.commands) {
      const auto* fill = std::get_if<command::ConcaveFill>(&command.command_type);
      if (fill == nullptr || command.fill_rule != FillRule::NonZero) continue;
      draw::BatchJob job;
      std::vector<PassKind> kinds;
      for (const draw::Pass& pass : plan.passes(command, job)) kinds.push_back(pass.kind);
      // A fill without antialiasing has no fringes.
      std::erase(kinds, PassKind::StrokeFringe);
      const auto type = static_cast<ShaderType>(fill->fill_params.shader_type);
      if (kinds == ears) {
        ++painted[type];
        clipped += fill->fill_params.clips() ? 1 : 0;
      }
      EXPECT_NE(kinds, marked) << "paint " << int(type);
    }
    plan.end();
  }
  for (const ShaderType type :
       {ShaderType::FillColor, ShaderType::FillGradient, ShaderType::FillImageGradient,
        ShaderType::FillGradientConic, ShaderType::FillImageGradientConic,
        ShaderType::FillImage}) {
    EXPECT_GT(painted[type], 0u) << "paint " << int(type);
  }
  EXPECT_GT(clipped, 0u);
}

}  // namespace
}  // namespace vellumine::renderer::front_fills
