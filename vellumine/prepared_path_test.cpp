/*
 * Checks how a path is decoded, how a transform picks its scale bucket, and when a stored
 * flattening is reused, remade or dropped. Most cases share a 10 by 10 square and read the slot
 * after calling `flattened`. That works on const paths, as their state is mutable. The last case
 * covers the transformed boxes alone.
 */
#include "vellumine/prepared_path.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace vellumine::path {
namespace {

PreparedPath square() {
  Path p;
  p.rect(0, 0, 10, 10);
  return PreparedPath(p);
}

TEST(PreparedPathTest, DecodesVerbsInOrder) {
  Path p;
  p.move_to(1, 2);
  p.bezier_to(3, 4, 5, 6, 7, 8);
  p.close();
  const PreparedPath prepared(p);
  ASSERT_EQ(prepared.verbs().size(), 3u);
  EXPECT_EQ(prepared.verbs()[1], (Verb{PackedVerb::BezierTo, {Position{3, 4}, {5, 6}, {7, 8}}}));
  EXPECT_EQ(prepared.verbs()[2].kind, PackedVerb::Close);
}

TEST(PreparedPathTest, ScaleExponents) {
  struct Case {
    const char* name;
    Transform2D t;
    bool present;
    std::int32_t exponent;
  };
  // The exponent is the ceiling of log2 of the largest scale: 5 gives ceil(2.32) = 3, and 2^-30
  // would give -30 but stops at -24. The offset (5, 5) of the zero-scale row plays no part.
  for (const Case& c : {
           Case{"identity", Transform2D::identity(), true, 0},
           Case{"uniform 3", Transform2D::scaling(3, 3), true, 2},
           Case{"largest axis counts", Transform2D::scaling(0.5f, 5), true, 3},
           Case{"quarter turn", Transform2D{0, 1, -1, 0, 0, 0}, true, 0},
           Case{"tiny clamps", Transform2D::scaling(std::ldexp(1.0f, -30), std::ldexp(1.0f, -30)),
                true, -24},
           Case{"zero scale", {0, 0, 0, 0, 5, 5}, false, 0},
           Case{"infinite", Transform2D::scaling(INFINITY, 1), false, 0},
           Case{"NaN", Transform2D::scaling(NAN, 1), false, 0},
       }) {
    SCOPED_TRACE(c.name);
    // A fresh path for each row, as a slot filled by an earlier row would survive a rejected
    // transform and fail the last check.
    const PreparedPath p = square();
    const auto [present, exponent] = p.state().flattened(p.verbs(), c.t, 0.25f, 0.01f);
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(exponent, c.exponent);
    EXPECT_EQ(p.state().slot().has_value(), c.present);
  }
}

TEST(PreparedPathTest, BucketsAreReusedWithinAFactorOfFour) {
  const PreparedPath p = square();
  PreparedState& state = p.state();
  ASSERT_EQ(state.flattened(p.verbs(), Transform2D::scaling(3, 3), 0.25f, 0.01f),
            (std::pair{true, 2}));
  const PathCache* made = &state.slot()->cache;
  // The box is that of the path itself, not 30 wide, because the points are flattened without the
  // transform.
  EXPECT_EQ(state.slot()->bounds, (Bounds{0, 0, 10, 10}));
  // The identity's own exponent is 0, so getting 2 back shows that the stored bucket answered: 0
  // <= 2 <= 0 + 2.
  EXPECT_EQ(state.flattened(p.verbs(), Transform2D::identity(), 0.25f, 0.01f),
            (std::pair{true, 2}));
  EXPECT_EQ(&state.slot()->cache, made);
  // Here the exponent is -1 and the stored 2 exceeds -1 + 2, so the flattening is remade.
  EXPECT_EQ(state.flattened(p.verbs(), Transform2D::scaling(0.5f, 0.5f), 0.25f, 0.01f),
            (std::pair{true, -1}));
  EXPECT_EQ(state.slot()->exponent, -1);
  // Any change of a tolerance flattens again.
  EXPECT_EQ(state.flattened(p.verbs(), Transform2D::scaling(0.5f, 0.5f), 0.25f, 0.02f),
            (std::pair{true, -1}));
  EXPECT_EQ(state.slot()->dist_tol, 0.02f);
}

TEST(PreparedPathTest, FinerBucketsFlattenFiner) {
  Path p;
  p.circle(0, 0, 10);
  const PreparedPath prepared(p);
  (void)prepared.state().flattened(prepared.verbs(), Transform2D::identity(), 0.25f, 0.01f);
  // Kept as a number, since the next call replaces the slot: scale 16 needs exponent 4, above the
  // stored 0.
  const std::size_t coarse = prepared.state().slot()->cache.points.size();
  (void)prepared.state().flattened(prepared.verbs(), Transform2D::scaling(16, 16), 0.25f, 0.01f);
  EXPECT_GT(prepared.state().slot()->cache.points.size(), coarse);
}

TEST(PreparedPathTest, CopiesStartEmpty) {
  const PreparedPath p = square();
  (void)p.state().flattened(p.verbs(), Transform2D::identity(), 0.25f, 0.01f);
  const PreparedPath copy = p;
  EXPECT_FALSE(copy.state().slot().has_value());
  EXPECT_EQ(copy.verbs().size(), p.verbs().size());
}

TEST(PreparedPathTest, TransformedBounds) {
  const Bounds box{0, 0, 10, 5};
  // The quarter turn takes the corner (10, 5) to about (-5, 10); the tolerance is there because
  // the float angle is not exactly a quarter turn.
  const Bounds turned = transformed_bounds(box, Transform2D::rotation(std::numbers::pi_v<float> / 2));
  EXPECT_NEAR(turned.minx, -5, 1e-5f);
  EXPECT_NEAR(turned.miny, 0, 1e-5f);
  EXPECT_NEAR(turned.maxx, 0, 1e-5f);
  EXPECT_NEAR(turned.maxy, 10, 1e-5f);
  const Bounds far = transformed_bounds({2e6f, 2e6f, 3e6f, 3e6f}, Transform2D::identity());
  // The minimum starts at 1e6, so a box further out cannot raise it, while the maximum still
  // reaches 3e6.
  EXPECT_LE(far.minx, 1e6f);
  EXPECT_EQ(far.maxx, 3e6f);
}

}  // namespace
}  // namespace vellumine::path
