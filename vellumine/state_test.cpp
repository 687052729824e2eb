/*
 * Checks a fresh drawing state, the blend factors looked up for an operation, and the scissor's
 * conversion to a rectangle. The last two run tables of named cases.
 */
#include "vellumine/state.hpp"

#include <gtest/gtest.h>

namespace vellumine {
namespace {

TEST(StateTest, Defaults) {
  const State s;
  EXPECT_EQ(s.alpha, 1);
  EXPECT_EQ(s.z, 0);
  EXPECT_EQ(s.depth_mode, DepthMode::Off);
  EXPECT_EQ(s.transform, Transform2D::identity());
  EXPECT_FALSE(s.scissor.extent.has_value());
  const auto& c = s.composite_operation;
  // Comparing numbers rather than enumerators makes a renumbering of the blend factors fail here:
  // 1 is One and 7 is OneMinusSrcAlpha.
  EXPECT_EQ(static_cast<int>(c.src_rgb), 1);
  EXPECT_EQ(static_cast<int>(c.src_alpha), 1);
  EXPECT_EQ(static_cast<int>(c.dst_rgb), 7);
  EXPECT_EQ(static_cast<int>(c.dst_alpha), 7);
}

TEST(StateTest, CompositeOperations) {
  using F = BlendFactor;
  struct Case {
    const char* name;
    CompositeOperation op;
    F src, dst;
  };
  for (const Case& c : {
           Case{"source over", CompositeOperation::SourceOver, F::One, F::OneMinusSrcAlpha},
           Case{"lighter", CompositeOperation::Lighter, F::One, F::One},
           Case{"copy", CompositeOperation::Copy, F::One, F::Zero},
           Case{"destination atop", CompositeOperation::DestinationAtop, F::OneMinusDstAlpha,
                F::SrcAlpha},
           Case{"xor", CompositeOperation::Xor, F::OneMinusDstAlpha, F::OneMinusSrcAlpha},
       }) {
    // Adds the case's name to a failure message, since all cases share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompositeOperationState::from(c.op), (CompositeOperationState{c.src, c.src, c.dst, c.dst}));
  }
  // Ties the table's first row to the member defaults, which are written separately in the header
  // and have to be changed together with it.
  EXPECT_EQ(CompositeOperationState::from(CompositeOperation::SourceOver), CompositeOperationState{});
}

TEST(StateTest, ScissorAsRect) {
  struct Case {
    const char* name;
    Scissor scissor;
    std::optional<Rect> expected;
  };
  for (const Case& c : {
           // An empty scissor takes the size passed to as_rect below, 1280 by 720.
           Case{"no scissor is the canvas", {}, Rect{0, 0, 1280, 720}},
           Case{"translation", {Transform2D::translation(100, 80), ScissorExtent{50, 20}},
                Rect{50, 60, 100, 40}},
           Case{"nearly a translation", {Transform2D{1.0001f, 0, 0, 1, 100, 80}, ScissorExtent{50, 20}},
                std::nullopt},
           Case{"rotated", {Transform2D::rotation(0.1f), ScissorExtent{5, 5}}, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    // Compares whole optionals, so a rectangle returned where none is expected fails as well. The
    // 1.0001 scale case would fail if as_rect compared its transform with a tolerance.
    EXPECT_EQ(c.scissor.as_rect(1280, 720), c.expected);
  }
}

}  // namespace
}  // namespace vellumine
