#include "vellumine/renderer/fill_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vellumine::renderer {
namespace {

// A concave fill's cover goes through its triangles exactly when they are
// the smaller area, and only where that is safe.
TEST(CoverWithFills, PicksTheSmallerAreaWhereItMay) {
  struct Case {
    const char* name;
    std::vector<Vertex> fills;   // a triangle list
    std::vector<Vertex> cover;   // a strip
    DepthMode depth = DepthMode::Off;
    bool cut_range = false;      // the fill range runs past the vertices
    bool expected;
  };
  const auto quad = [](float x0, float y0, float x1, float y1) {
    return std::vector<Vertex>{Vertex::make(x0, y0, 0.5f, 1), Vertex::make(x0, y1, 0.5f, 1),
                               Vertex::make(x1, y1, 0.5f, 1), Vertex::make(x0, y0, 0.5f, 1),
                               Vertex::make(x1, y1, 0.5f, 1), Vertex::make(x1, y0, 0.5f, 1)};
  };
  const auto strip = [](float x0, float y0, float x1, float y1) {
    return std::vector<Vertex>{Vertex::make(x0, y0, 0.5f, 1), Vertex::make(x0, y1, 0.5f, 1),
                               Vertex::make(x1, y0, 0.5f, 1), Vertex::make(x1, y1, 0.5f, 1)};
  };
  const auto join = [](std::vector<Vertex> a, const std::vector<Vertex>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Vertex> spread = join(quad(0, 0, 2, 2), quad(98, 98, 100, 100));
  const std::vector<Vertex> twice = join(quad(0, 0, 10, 10), quad(0, 0, 10, 10));
  const Case cases[] = {
      {"contours far apart", spread, strip(0, 0, 100, 100), DepthMode::Off, false, true},
      {"a fill winding twice over its box", twice, strip(0, 0, 10, 10), DepthMode::Off, false,
       false},
      {"a fill as large as its box", quad(0, 0, 10, 10), strip(0, 0, 10, 10), DepthMode::Off,
       false, false},
      {"depth tested", spread, strip(0, 0, 100, 100), DepthMode::Test, false, false},
      {"no cover rectangle", spread, {}, DepthMode::Off, false, false},
      {"a range past the vertices", spread, strip(0, 0, 100, 100), DepthMode::Off, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vertex> vertices = join(c.fills, c.cover);
    const auto fill_count = static_cast<std::uint32_t>(c.fills.size());
    std::vector<Drawable> drawables{
        {VertexRange{0, c.cut_range ? fill_count + 100 : fill_count}, std::nullopt}};
    Command command{command::ConcaveFill{}};
    command.drawables = {0, 1};
    command.depth_mode = c.depth;
    if (!c.cover.empty()) {
      command.triangles = VertexRange{fill_count, static_cast<std::uint32_t>(c.cover.size())};
    }
    const ImageStore images;
    const std::vector<Command> commands{command};
    EXPECT_EQ(cover_with_fills({images, vertices, drawables, commands}, command), c.expected);
  }
}

}  // namespace
}  // namespace vellumine::renderer
