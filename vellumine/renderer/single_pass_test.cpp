#include "vellumine/renderer/single_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/testing/time_scale.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/testing/recording_renderer.hpp"

namespace vellumine::renderer::single_pass {
namespace {

using Strip = std::vector<Vertex>;

// A frame of one stencil stroke over the strips, a drawable each.
struct Strips {
  std::vector<Vertex> vertices;
  std::vector<Drawable> drawables;
  std::vector<Command> commands;
  ImageStore images;

  explicit Strips(const std::vector<Strip>& strips) {
    for (const Strip& strip : strips) {
      const auto first = static_cast<std::uint32_t>(vertices.size());
      vertices.insert(vertices.end(), strip.begin(), strip.end());
      drawables.push_back(
          {std::nullopt, VertexRange{first, static_cast<std::uint32_t>(strip.size())}});
    }
    Command command{command::StencilStroke{}};
    command.drawables = {0, static_cast<std::uint32_t>(drawables.size())};
    commands.push_back(command);
  }
  [[nodiscard]] Frame frame() const { return {images, vertices, drawables, commands}; }
};

Strip strip_of(std::initializer_list<std::pair<float, float>> points) {
  Strip strip;
  for (const auto& [x, y] : points) strip.push_back(Vertex::make(x, y, 0.5f, 1));
  return strip;
}

// How many pixel centres two drawn triangles of the strips both cover, as a
// rasteriser draws them: corners snapped to a 256th of a pixel, back faces
// and triangles without area left out, and a centre on an edge given to
// the triangle on one side of it alone (a top-left rule).
std::size_t centres_covered_twice(std::span<const Vertex> vertices,
                                  std::span<const Drawable> drawables) {
  std::map<std::pair<std::int64_t, std::int64_t>, int> covered;
  std::size_t twice = 0;
  for (const Drawable& drawable : drawables) {
    if (!drawable.stroke_range) continue;
    const auto strip = vertices.subspan(drawable.stroke_range->first, drawable.stroke_range->count);
    for (std::size_t i = 0; i + 2 < strip.size(); ++i) {
      std::array<std::array<std::int64_t, 2>, 3> t;
      const std::array<std::size_t, 3> order =
          i % 2 == 0 ? std::array{i, i + 1, i + 2} : std::array{i + 1, i, i + 2};
      for (int k = 0; k < 3; ++k) {
        t[k] = {std::llround(double{strip[order[k]].x} * 256),
                std::llround(double{strip[order[k]].y} * 256)};
      }
      const auto cross = [](const auto& a, const auto& b, std::int64_t px, std::int64_t py) {
        return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
      };
      const std::int64_t turn = cross(t[0], t[1], t[2][0], t[2][1]);
      if (turn >= 0) continue;  // back-facing (the canvas's y points down) or flat
      std::swap(t[1], t[2]);    // now turning the other way: inside is left of each edge
      std::int64_t x0 = t[0][0], x1 = x0, y0 = t[0][1], y1 = y0;
      for (const auto& c : t) {
        x0 = std::min(x0, c[0]), x1 = std::max(x1, c[0]);
        y0 = std::min(y0, c[1]), y1 = std::max(y1, c[1]);
      }
      for (std::int64_t j = (y0 - 128) / 256 - 1; j <= (y1 - 128) / 256 + 1; ++j) {
        for (std::int64_t k = (x0 - 128) / 256 - 1; k <= (x1 - 128) / 256 + 1; ++k) {
          const std::int64_t px = 256 * k + 128, py = 256 * j + 128;
          bool inside = true;
          for (int e = 0; e < 3 && inside; ++e) {
            const auto& a = t[e];
            const auto& b = t[(e + 1) % 3];
            const std::int64_t side = cross(a, b, px, py);
            const std::int64_t dx = b[0] - a[0], dy = b[1] - a[1];
            inside = side > 0 || (side == 0 && (dy < 0 || (dy == 0 && dx > 0)));
          }
          if (inside && ++covered[{k, j}] == 2) ++twice;
        }
      }
    }
  }
  return twice;
}

std::size_t centres_covered_twice(const Strips& strips) {
  return centres_covered_twice(strips.vertices, strips.drawables);
}

TEST(SinglePass, StripsByHand) {
  struct Case {
    const char* name;
    std::vector<Strip> strips;
    bool once;
    bool overlap;  // whether the rasteriser paints a pixel centre twice
  };
  // Front-facing strips (the canvas's y points down): a quad's two
  // triangles, and a triangle apart, sharing the edge (2, 2)-(6, 6) that
  // runs through pixel centres, or a hair off it.
  const auto quad = [](float x0, float y0, float x1, float y1) {
    return strip_of({{x1, y0}, {x0, y0}, {x1, y1}, {x0, y1}});
  };
  const Strip below = strip_of({{6, 2}, {2, 2}, {6, 6}});
  // A triangle whose left edge passes 0.0015 px right of the pixel centre
  // (2.5, 1.5), and snapping moves it over the centre, which a triangle on
  // its left covers.
  const Strip snapped_over = strip_of({{2.5019f, 1.3f}, {2.498f, 3.5f}, {6, 2}});
  const Strip on_its_left = strip_of({{2.504f, 0.5f}, {0.5f, 1.5f}, {2.504f, 2.5f}});
  const Case cases[] = {
      {"a quad, its diagonal through pixel centres", {quad(0.5f, 0.5f, 8.5f, 4.5f)}, true, false},
      {"strips sharing an edge", {below, strip_of({{6, 6}, {2, 2}, {2, 6}})}, true, false},
      {"a corner a hair off the shared edge", {below, strip_of({{6, 6}, {2.00001f, 2}, {2, 6}})},
       false, false},
      {"a corner snapping over a pixel centre", {snapped_over, on_its_left}, false, true},
      {"two quads apart", {quad(0, 0, 4, 4), quad(10, 0, 14, 4)}, true, false},
      {"two quads overlapping", {quad(0, 0, 4, 4), quad(2, 2, 8, 8)}, false, true},
      {"a back face over a front one",
       {strip_of({{6, 0}, {0, 0}, {0, 6}}), strip_of({{0, 0}, {6, 0}, {0, 6}})}, true, false},
      {"a flat triangle along pixel centres",
       {strip_of({{6, 0}, {0, 0}, {0, 6}}), strip_of({{0.5f, 1.5f}, {4.5f, 1.5f}, {2.5f, 1.5f}})},
       false, false},
      {"a flat triangle between pixel centres",
       {strip_of({{6, 0}, {0, 0}, {0, 6}}), strip_of({{0.5f, 1.2f}, {4.5f, 1.2f}, {2.5f, 1.2f}})},
       true, false},
      {"joints alone", {strip_of({{1, 1}, {1, 1}, {5, 5}, {5, 5}})}, true, false},
      {"no strips", {}, true, false},
  };
  SinglePass single;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Strips strips(c.strips);
    EXPECT_EQ(single.paints_once(strips.frame(), strips.commands[0]), c.once);
    EXPECT_EQ(centres_covered_twice(strips) > 0, c.overlap);
  }
}

TEST(SinglePass, RefusesWhatItCannotTest) {
  SinglePass single;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Strips not_finite({strip_of({{0, 0}, {4, 0}, {nan, 4}})});
  EXPECT_FALSE(single.paints_once(not_finite.frame(), not_finite.commands[0]));
  const float side = std::sqrt(static_cast<float>(SinglePass::kMaxPixels)) + 2;
  const Strips too_wide({strip_of({{0, 0}, {side, 0}, {0, side}})});
  EXPECT_FALSE(single.paints_once(too_wide.frame(), too_wide.commands[0]));
  const Strips far_off({strip_of({{1e10f, 0}, {1e10f + 4, 0}, {1e10f, 4}})});
  EXPECT_FALSE(single.paints_once(far_off.frame(), far_off.commands[0]));

  Strips outside({strip_of({{0, 0}, {4, 0}, {0, 4}})});
  outside.drawables[0].stroke_range->count = 4;
  EXPECT_FALSE(single.paints_once(outside.frame(), outside.commands[0]));
  Strips no_drawables({strip_of({{0, 0}, {4, 0}, {0, 4}})});
  no_drawables.commands[0].drawables = {1, 1};
  EXPECT_FALSE(single.paints_once(no_drawables.frame(), no_drawables.commands[0]));
}

// Strokes as the canvas gives them.
class CanvasStrokes : public ::testing::Test {
 protected:
  CanvasStrokes() {
    auto owned = std::make_unique<testing::RecordingRenderer>();
    renderer_ = owned.get();
    canvas_.emplace(*Canvas::make(std::move(owned)));
    canvas_->set_size(400, 400, 1);
  }
  // The frame's stencil strokes: whether each paints once, and whether the
  // rasteriser's rules find a pixel centre painted twice.
  struct Tested {
    bool once;
    std::size_t twice;
  };
  std::vector<Tested> flush() {
    canvas_->flush();
    const auto& recorded = renderer_->frames.back();
    const ImageStore images;
    const Frame frame{images, recorded.vertices, recorded.drawables, recorded.commands};
    std::vector<Tested> tested;
    SinglePass single;
    for (const Command& command : recorded.commands) {
      if (!std::holds_alternative<command::StencilStroke>(command.command_type)) continue;
      tested.push_back({single.paints_once(frame, command),
                        centres_covered_twice(recorded.vertices, frame.drawables_of(command))});
    }
    return tested;
  }
  testing::RecordingRenderer* renderer_ = nullptr;
  std::optional<Canvas> canvas_;
};

TEST_F(CanvasStrokes, KnownStrokes) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> points;
    float width;
    LineCap cap;
    LineJoin join;
    bool once;
  };
  const Case cases[] = {
      {"a line along pixel centres", {{10.5f, 10.5f}, {90.5f, 10.5f}}, 3, LineCap::Butt,
       LineJoin::Miter, true},
      {"a thin slanted line", {{10, 10}, {90, 37}}, 0.5f, LineCap::Butt, LineJoin::Miter, true},
      {"a line 4,000 pixels long", {{10.5f, 5.2f}, {10.5f, 4005.2f}}, 3, LineCap::Butt,
       LineJoin::Miter, true},
      {"round caps and joins", {{10, 10}, {60, 20}, {110, 10}}, 4, LineCap::Round,
       LineJoin::Round, true},
      {"square caps, a bevel", {{10, 10}, {60, 40}, {110, 10}}, 4, LineCap::Square,
       LineJoin::Bevel, true},
      {"a cross", {{10, 10}, {90, 90}, {90, 10}, {10, 90}}, 6, LineCap::Butt, LineJoin::Miter,
       false},
      {"a zigzag wider than its legs", {{10, 10}, {14, 40}, {18, 10}, {22, 40}}, 9, LineCap::Butt,
       LineJoin::Bevel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path path;
    path.move_to(c.points[0].first, c.points[0].second);
    for (std::size_t i = 1; i < c.points.size(); ++i) {
      path.line_to(c.points[i].first, c.points[i].second);
    }
    StrokeSettings settings;
    settings.line_width = c.width;
    settings.line_cap_start = settings.line_cap_end = c.cap;
    settings.line_join = c.join;
    canvas_->stroke_path(path, Paint::color(Color::rgbaf(1, 1, 1, 0.5f)), settings);
    const auto tested = flush();
    ASSERT_EQ(tested.size(), 1u);
    EXPECT_EQ(tested[0].once, c.once);
    if (c.once) {
      EXPECT_EQ(tested[0].twice, 0u);
    } else {
      EXPECT_GT(tested[0].twice, 0u);  // the shape really overlaps
    }
  }
}

// Random curves and polylines of every cap and join, some on the pixel grid
// so that edges run through pixel centres: none that paints once has a
// pixel centre painted twice under the rasteriser's rules.
TEST_F(CanvasStrokes, NoneThatPaintsOnceCoversACentreTwice) {
  std::mt19937 random(61);
  std::uniform_real_distribution<float> place(20, 380);
  std::uniform_real_distribution<float> step(-40, 40);
  std::uniform_int_distribution<int> kind(0, 2);
  std::size_t once = 0, overlapping = 0, strokes = 0;
  for (int round = 0; round < 40; ++round) {
    for (int s = 0; s < 12; ++s) {
      const bool on_grid = s % 3 == 0;
      const auto snap = [&](float v) { return on_grid ? std::round(v * 2) / 2 : v; };
      Path path;
      float x = snap(place(random)), y = snap(place(random));
      path.move_to(x, y);
      const int segments = 1 + s % 4;
      for (int k = 0; k < segments; ++k) {
        const float nx = snap(x + step(random)), ny = snap(y + step(random));
        if (s % 2 == 0) {
          path.line_to(nx, ny);
        } else {
          path.bezier_to(x + step(random), y + step(random), nx + step(random),
                         ny + step(random), nx, ny);
        }
        x = nx, y = ny;
      }
      if (s % 5 == 4) path.close();
      StrokeSettings settings;
      settings.line_width = on_grid ? static_cast<float>(1 + s % 4) : 0.3f + 0.7f * static_cast<float>(s);
      settings.line_cap_start = settings.line_cap_end = static_cast<LineCap>(kind(random));
      settings.line_join = static_cast<LineJoin>(kind(random));
      canvas_->stroke_path(path, Paint::color(Color::rgbaf(1, 1, 1, 0.5f)), settings);
    }
    for (const Tested& t : flush()) {
      ++strokes;
      if (t.once) {
        ++once;
        EXPECT_EQ(t.twice, 0u);
      }
      if (t.twice > 0) ++overlapping;
    }
  }
  EXPECT_EQ(strokes, 480u);
  EXPECT_GT(once, strokes / 4);         // many pass
  EXPECT_GT(overlapping, strokes / 10);  // and the rest are not all false alarms
}

// A frame's tests shared with the helper thread give each stroke the answer
// of its own test, frame after frame, and leave every other command (a
// fill, a stroke with depth) at 0; so do they with no helper, and for a
// frame too small to share. Each stroke tested has the sharing triangles
// of its own `sharing` test (none where it paints once, none given where
// that cannot tell); a command not tested has none.
TEST_F(CanvasStrokes, FrameCheckerAnswersAsEachStrokesOwnTest) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(20, 380);
  std::uniform_real_distribution<float> step(-30, 30);
  FrameStrokeChecker shared;
  FrameStrokeChecker inline_only(false);
  SinglePass single;
  for (const int strokes : {300, 5, 120}) {
    SCOPED_TRACE(strokes);
    for (int s = 0; s < strokes; ++s) {
      Path path;
      float x = place(random), y = place(random);
      path.move_to(x, y);
      for (int k = 0; k < 1 + s % 3; ++k) {
        x += step(random), y += step(random);
        path.line_to(x, y);
      }
      StrokeSettings settings;
      settings.line_width = 1.0f + static_cast<float>(s % 5);
      settings.line_join = static_cast<LineJoin>(s % 3);
      canvas_->stroke_path(path, Paint::color(Color::rgbaf(1, 1, 1, 0.5f)), settings);
      if (s % 10 == 0) canvas_->fill_path(path, Paint::color(Color::rgbaf(0, 1, 0, 0.5f)));
    }
    canvas_->flush();
    auto recorded = renderer_->frames.back();
    // One stroke drawn with depth, which is never tested.
    std::size_t with_depth = recorded.commands.size();
    for (std::size_t i = 0; i < recorded.commands.size(); ++i) {
      if (std::holds_alternative<command::StencilStroke>(recorded.commands[i].command_type)) {
        recorded.commands[i].depth_mode = DepthMode::Test;
        with_depth = i;
        break;
      }
    }
    ASSERT_LT(with_depth, recorded.commands.size());
    const ImageStore images;
    const Frame frame{images, recorded.vertices, recorded.drawables, recorded.commands};
    std::vector<std::uint8_t> expected(frame.commands.size(), 0);
    std::vector<std::optional<std::vector<std::uint8_t>>> expected_sharing(frame.commands.size());
    std::size_t once = 0, sharing = 0;
    for (std::size_t i = 0; i < frame.commands.size(); ++i) {
      const Command& command = frame.commands[i];
      if (i != with_depth && std::holds_alternative<command::StencilStroke>(command.command_type)) {
        expected[i] = single.paints_once(frame, command) ? 1 : 0;
        once += expected[i];
        std::vector<std::uint8_t> triangles;
        if (!single.sharing(frame, command, triangles)) triangles.clear();
        if (std::find(triangles.begin(), triangles.end(), 1) != triangles.end()) {
          ++sharing;
          EXPECT_EQ(expected[i], 0) << "command " << i;
        }
        expected_sharing[i] = std::move(triangles);
      }
    }
    EXPECT_GT(once, 0u);
    EXPECT_GT(sharing, 0u);
    for (FrameStrokeChecker* checker : {&shared, &inline_only}) {
      std::vector<std::uint8_t> answers(frame.commands.size(), 0);
      checker->start(frame, answers);
      checker->finish();
      EXPECT_EQ(answers, expected);
      for (std::size_t i = 0; i < frame.commands.size(); ++i) {
        const std::vector<std::uint8_t>* got = checker->sharing_of(i);
        ASSERT_EQ(got != nullptr, expected_sharing[i].has_value()) << "command " << i;
        if (got != nullptr) {
          EXPECT_EQ(*got, *expected_sharing[i]) << "command " << i;
        }
      }
    }
  }
}

// A caller that has taken every run before the helper takes the frame
// finishes without waiting for the helper, which is held before it takes
// the frame; released, the helper leaves that frame alone and shares the
// next one.
TEST_F(CanvasStrokes, FrameCheckerFinishesWithoutAHelperThatHasNotTakenTheFrame) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  FrameStrokeChecker checker([released] { released.wait(); });
  SinglePass single;
  for (int s = 0; s < 40; ++s) {
    Path path;
    path.move_to(20 + 9 * static_cast<float>(s), 30);
    path.line_to(30 + 9 * static_cast<float>(s), 200 + static_cast<float>(s % 7) * 20);
    canvas_->stroke_path(path, Paint::color(Color::rgbaf(1, 1, 1, 0.5f)), StrokeSettings{});
  }
  canvas_->flush();
  const auto& recorded = renderer_->frames.back();
  const ImageStore images;
  const Frame frame{images, recorded.vertices, recorded.drawables, recorded.commands};
  std::vector<std::uint8_t> expected(frame.commands.size(), 0);
  for (std::size_t i = 0; i < frame.commands.size(); ++i) {
    if (std::holds_alternative<command::StencilStroke>(frame.commands[i].command_type)) {
      expected[i] = single.paints_once(frame, frame.commands[i]) ? 1 : 0;
    }
  }
  ASSERT_GE(std::count(expected.begin(), expected.end(), 1), FrameStrokeChecker::kShared);

  std::vector<std::uint8_t> answers(frame.commands.size(), 0);
  checker.start(frame, answers);
  auto finished = std::async(std::launch::async, [&checker] { checker.finish(); });
  const bool alone = finished.wait_for(base::testing::scaled(std::chrono::seconds(20))) ==
                     std::future_status::ready;
  release.set_value();
  finished.wait();
  EXPECT_TRUE(alone) << "finish waited for a helper that had not taken the frame";
  EXPECT_EQ(answers, expected);

  std::vector<std::uint8_t> next(frame.commands.size(), 0);
  checker.start(frame, next);
  checker.finish();
  EXPECT_EQ(next, expected);
}

}  // namespace
}  // namespace vellumine::renderer::single_pass
