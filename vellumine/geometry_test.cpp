/*
 * Checks the geometry values against results worked out by hand, with weight on the conventions
 * that callers rely on: which operand of a product applies first, what a singular transform or a
 * tiny vector gives, and how edges and NaN count in boxes. Values that f32 holds exactly are
 * mostly compared with ==, and results that pass through trigonometry or an inverse get a
 * tolerance. Tables of named cases use SCOPED_TRACE, so a failure tells which row broke.
 */
#include "vellumine/geometry.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace vellumine::geometry {
namespace {

// Compares field by field, so a failure names the coefficient that is off. The default tolerance
// leaves room for f32 rounding in rotations and inverses.
void expect_near(const Transform2D& t, const Transform2D& u, float tol = 1e-5f) {
  EXPECT_NEAR(t.a, u.a, tol);
  EXPECT_NEAR(t.b, u.b, tol);
  EXPECT_NEAR(t.c, u.c, tol);
  EXPECT_NEAR(t.d, u.d, tol);
  EXPECT_NEAR(t.e, u.e, tol);
  EXPECT_NEAR(t.f, u.f, tol);
}

TEST(Transform2DTest, MultiplicationAppliesLeftOperandFirst) {
  const Transform2D t = Transform2D::translation(10, 0) * Transform2D::scaling(2, 3);
  // Translating first takes (1, 1) to (11, 1) and then to (22, 3); scaling first takes it to (2,
  // 3) and then to (12, 3).
  EXPECT_EQ(t.transform_point({1, 1}), (Position{22, 3}));
  const Transform2D u = Transform2D::scaling(2, 3) * Transform2D::translation(10, 0);
  EXPECT_EQ(u.transform_point({1, 1}), (Position{12, 3}));
}

TEST(Transform2DTest, InverseUndoesAndSingularGivesIdentity) {
  const Transform2D t = Transform2D::rotation(0.7f) * Transform2D::translation(5, -3) *
                        Transform2D::scaling(2, 0.5f);
  expect_near(t * t.inverse(), Transform2D::identity());

  struct Case {
    const char* name;
    Transform2D t;
  };
  // The last row is invertible on paper, but its determinant 1e-4 * 1e-3 = 1e-7 lies under the
  // limit. The rows with offsets show that the identity replaces the whole transform, translation
  // included.
  for (const Case& c : {Case{"all zero", {0, 0, 0, 0, 0, 0}},
                        Case{"scale 0", {0, 0, 0, 1, 4, 5}},
                        Case{"det below 1e-6", {1e-4f, 0, 0, 1e-3f, 1, 1}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.t.inverse(), Transform2D::identity());
    const Transform2D p{2, 0, 0, 2, 7, 8};
    EXPECT_EQ(p / c.t, p);  // dividing by a singular transform changes nothing
  }
}

TEST(Transform2DTest, DivisionExpressesInOtherFrame) {
  const Transform2D p = Transform2D::translation(100, 50);
  const Transform2D q = Transform2D::scaling(2, 2);
  // p / q maps a point of p's frame into q's frame.
  const Position r = (p / q).transform_point({0, 0});
  // The origin goes to (100, 50) under p, and the inverse of q halves that.
  EXPECT_EQ(r, (Position{50, 25}));
}

TEST(Transform2DTest, CacheKeyIsFnv1aOfTheBitPatterns) {
  // The FNV-1a of 24 zero bytes.
  std::uint64_t zero = 0xcbf29ce484222325ull;
  // XOR with a zero byte leaves the hash as it is, so what remains of FNV-1a is one multiplication
  // per byte: 6 floats * 4 bytes = 24.
  for (int i = 0; i < 24; ++i) zero *= 0x100000001b3ull;
  EXPECT_EQ((Transform2D{0, 0, 0, 0, 0, 0}.cache_key()), zero);

  const Transform2D id = Transform2D::identity();
  EXPECT_EQ(id.cache_key(), Transform2D::identity().cache_key());
  // The key is stricter than operator==, for which 0 and -0 are equal.
  EXPECT_NE(id.cache_key(), (Transform2D{1, 0, 0, 1, -0.0f, 0}.cache_key()));
  EXPECT_NE(id.cache_key(), (Transform2D{1, 0, 0, 1, 0, 1e-30f}.cache_key()));
}

TEST(Transform2DTest, AverageScaleAndSkews) {
  // (3 + 5) / 2 = 4; the offsets of 9 must have no influence.
  EXPECT_FLOAT_EQ((Transform2D{3, 0, 0, 5, 9, 9}.average_scale()), 4.0f);
  EXPECT_FLOAT_EQ(Transform2D::rotation(1.2f).average_scale(), 1.0f);

  Transform2D t{1, 2, 3, 4, 5, 6};
  t.skew_x(std::numbers::pi_v<float> / 4);  // tan = 1
  // With tan = 1, skew_x adds b, d and f to a, c and e: 1 + 2, 3 + 4, 5 + 6. skew_y adds the other
  // way round.
  expect_near(t, {3, 2, 7, 4, 11, 6});
  Transform2D u{1, 2, 3, 4, 5, 6};
  u.skew_y(std::numbers::pi_v<float> / 4);
  expect_near(u, {1, 3, 3, 7, 5, 11});
}

TEST(Transform2DTest, Mat3x4Columns) {
  const auto m = Transform2D{1, 2, 3, 4, 5, 6}.to_mat3x4();
  EXPECT_EQ(m, (std::array<float, 12>{1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 1, 0}));
}

TEST(GeometryTest, SegmentDistance) {
  struct Case {
    const char* name;
    Position p, s, e;
    float expected;
  };
  // Expected values are squared distances: past the end, the nearest point is (10, 0), hence 3 * 3
  // + 4 * 4 = 25.
  for (const Case& c : {
           Case{"above the middle", {5, 3}, {0, 0}, {10, 0}, 9},
           Case{"past the end", {13, 4}, {0, 0}, {10, 0}, 25},
           Case{"before the start", {-3, 0}, {0, 0}, {10, 0}, 9},
           Case{"degenerate segment", {3, 4}, {0, 0}, {0, 0}, 25},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.p.segment_distance(c.s, c.e), c.expected);
  }
}

TEST(GeometryTest, NormalizeReturnsLengthAndKeepsTinyVectors) {
  Vector v{3, 4};
  EXPECT_FLOAT_EQ(v.normalize(), 5);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);
  Vector zero{0, 0};
  EXPECT_EQ(zero.normalize(), 0);
  EXPECT_EQ(zero, (Vector{0, 0}));
  Vector tiny{1e-7f, 0};
  tiny.normalize();
  // Exact comparison: below the limit the components must stay untouched, not merely close.
  EXPECT_EQ(tiny.x, 1e-7f);
}

TEST(GeometryTest, RectIntersect) {
  struct Case {
    const char* name;
    Rect a, b, expected;
  };
  // Touching rectangles keep the extent of the shared edge: zero width but height 5.
  for (const Case& c : {
           Case{"overlap", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
           Case{"inside", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
           Case{"disjoint gives zero size at the larger corner", {0, 0, 10, 10},
                {20, 20, 5, 5}, {20, 20, 0, 0}},
           Case{"touching edge", {0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.intersect(c.b), c.expected);
  }
}

TEST(GeometryTest, BoundsContainIncludesEdgesAndSkipsNan) {
  const Bounds b{0, 0, 10, 5};
  EXPECT_TRUE(b.contains(0, 0));
  EXPECT_TRUE(b.contains(10, 5));
  EXPECT_FALSE(b.contains(10.001f, 5));
  EXPECT_FALSE(b.contains(std::nanf(""), 1));

  Bounds grown;
  grown.add(std::nanf(""), 3);
  // The NaN x must not disturb minx, while the valid y of the same call still moves both vertical
  // bounds.
  EXPECT_EQ(grown.minx, 1e6f);
  EXPECT_EQ(grown.miny, 3);
  EXPECT_EQ(grown.maxy, 3);
}

TEST(GeometryTest, BoundsOverlapIncludesTouchingEdgesAndNan) {
  const Bounds b{0, 0, 10, 5};
  // A comparison with NaN is false, so a NaN minx cannot separate the boxes on that side and the y
  // ranges decide: 20..30 misses 0..5, 1..2 meets it. The default box starts at 1e6, right of
  // every box here.
  const struct {
    Bounds other;
    bool overlaps;
  } cases[] = {
      {{2, 1, 3, 2}, true},                  // inside
      {{-5, -5, 20, 20}, true},              // around
      {{10, 5, 12, 8}, true},                // corner to corner
      {{10.5f, 0, 12, 5}, false},            // right
      {{0, -3, 10, -0.5f}, false},           // above
      {{-4, 6, -1, 9}, false},               // left and below
      {{std::nanf(""), 20, 30, 30}, false},  // apart in y
      {{std::nanf(""), 1, 30, 2}, true},     // NaN where they could meet
      {Bounds{}, false},                     // the empty box
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.overlaps(c.other), c.overlaps) << c.other.minx << " " << c.other.miny;
    // Overlap has to be symmetric, so each row is also tried with the boxes swapped.
    EXPECT_EQ(c.other.overlaps(b), c.overlaps) << c.other.minx << " " << c.other.miny;
  }
}

}  // namespace
}  // namespace vellumine::geometry
