#include "vellumine/renderer/gpu/indices.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vellumine/image.hpp"

namespace vellumine::renderer::gpu {
namespace {

using Indices = std::vector<std::uint32_t>;

TEST(StripIndicesTest, EachTriangleKeepsTheStripsOrderAndWinding) {
  struct Case {
    std::string name;
    VertexRange range;
    Indices expected;
  };
  const Case cases[] = {
      {"too short for a triangle", {4, 2}, {}},
      {"one triangle", {0, 3}, {0, 1, 2}},
      {"two triangles", {0, 4}, {0, 1, 2, 1, 3, 2}},
      {"three triangles from vertex 5", {5, 5}, {5, 6, 7, 6, 8, 7, 7, 8, 9}},
      // Odd triangles swap their last two vertices, as Vulkan draws strips.
      {"four triangles from vertex 10", {10, 6}, {10, 11, 12, 11, 13, 12, 12, 13, 14, 13, 15, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Indices indices{99};
    append_strip_indices(indices, c.range);
    Indices expected{99};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(indices, expected);
  }
}

// Two commands: a concave fill (fill list, fringe strip, cover strip) and
// triangles (a list with a trailing partial triangle); a third drawable is
// named by no command. The full-target quad follows the frame's vertices.
TEST(FrameIndicesTest, RangesFollowInCommandOrderWithTheirTopology) {
  const ImageStore images;
  const std::vector<Vertex> vertices(40);
  const std::vector<Drawable> drawables{
      {VertexRange{0, 6}, VertexRange{6, 4}},
      {std::nullopt, VertexRange{30, 5}},
  };
  Command concave(command::ConcaveFill{Params::stencil(), Params::stencil()});
  concave.drawables = {0, 1};
  concave.triangles = VertexRange{10, 4};
  Command triangles(command::Triangles{Params::stencil()});
  triangles.triangles = VertexRange{14, 7};
  const std::vector<Command> commands{concave, triangles};

  FrameIndices indices;
  // Built twice: the second build starts afresh.
  for (int build = 0; build < 2; ++build) {
    SCOPED_TRACE(build);
    indices.build({images, vertices, drawables, commands});
    EXPECT_EQ(indices.fill(0), (IndexRange{0, 6}));
    EXPECT_EQ(indices.stroke(0), (IndexRange{6, 6}));
    EXPECT_EQ(indices.triangles(0), (IndexRange{12, 6}));
    EXPECT_EQ(indices.triangles(1), (IndexRange{18, 6}));
    EXPECT_EQ(indices.fill(1), (IndexRange{}));
    EXPECT_EQ(indices.stroke(1), (IndexRange{}));
    EXPECT_EQ(indices.full_target(), (IndexRange{24, 6}));
    const Indices expected{0,  1,  2,  3,  4,  5,  6,  7,  8,  7,  9,  8,  10, 11, 12,
                           11, 13, 12, 14, 15, 16, 17, 18, 19, 40, 41, 42, 42, 41, 43};
    EXPECT_EQ(Indices(indices.indices().begin(), indices.indices().end()), expected);
  }
}

}  // namespace
}  // namespace vellumine::renderer::gpu
