/*
 * Checks paths from their stored verbs and points up to flattening, expansion and dashing.
 * Builders add verbs and coordinates, cache() flattens them under a transform into contours kept
 * with the path, and expand_fill() or expand_stroke() adds an expansion to that result. dashed()
 * cuts the current flattening, so it needs a cache() call first. A change to the path drops the
 * flattening, and a new transform rebuilds it. Reuse is told from rebuilding by marks left in the
 * cache, by the expansion and by comparing storage addresses.
 */
#include "vellumine/path.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace vellumine::path {
namespace {

using V = PackedVerb;
using cache::Contour;
constexpr float kPi = std::numbers::pi_v<float>;

std::vector<V> verbs_of(const Path& p) { return {p.verbs().begin(), p.verbs().end()}; }

// For points that come out of trigonometry or division, where the last bits may differ. Points
// that must be exact are compared with == instead.
void expect_point(Position got, Position want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

TEST(PathTest, RectAndEllipseLayout) {
  Path p;
  p.rect(1, 2, 10, 20);
  EXPECT_EQ(verbs_of(p), (std::vector<V>{V::MoveTo, V::LineTo, V::LineTo, V::LineTo, V::Close}));
  // The corners run down the left side first, which is counter-clockwise with y down, the
  // direction of a Solid contour.
  EXPECT_EQ(std::vector<Position>(p.coords().begin(), p.coords().end()),
            (std::vector<Position>{{1, 2}, {1, 22}, {11, 22}, {11, 2}}));
  // Close does not move the last position back to the start: it stays at the fourth corner.
  EXPECT_EQ(p.last_pos(), (Position{11, 2}));

  Path e;
  e.ellipse(10, 20, 4, 2);
  EXPECT_EQ(verbs_of(e), (std::vector<V>{V::MoveTo, V::BezierTo, V::BezierTo, V::BezierTo,
                                         V::BezierTo, V::Close}));
  // One start point and three points for each of the four curves. The curves therefore end at
  // indices 3, 6, 9 and 12, and the last end repeats the start.
  ASSERT_EQ(e.coords().size(), 13u);
  EXPECT_EQ(e.coords()[0], (Position{6, 20}));
  // The handle is the vertical radius times 0.5522848, here about 1.105, so the outline leaves the
  // leftmost point downwards.
  EXPECT_EQ(e.coords()[1], (Position{6, 20 + 2 * 0.5522848f}));
  EXPECT_EQ(e.coords()[3], (Position{10, 22}));
  EXPECT_EQ(e.coords()[6], (Position{14, 20}));
  EXPECT_EQ(e.coords()[9], (Position{10, 18}));
  EXPECT_EQ(e.coords()[12], (Position{6, 20}));
  EXPECT_EQ(e.last_pos(), (Position{6, 20}));
}

TEST(PathTest, QuadToStoresCubicAtTwoThirds) {
  Path p;
  p.move_to(0, 0);
  p.quad_to(3, 6, 6, 0);
  ASSERT_EQ(p.coords().size(), 4u);
  // Each cubic handle lies two thirds of the way from an end point to the quadratic's control
  // point: 0 + 2/3 * 3 = 2 and 0 + 2/3 * 6 = 4. From the other end, 6 + 2/3 * (3 - 6) = 4.
  expect_point(p.coords()[1], {2, 4});
  expect_point(p.coords()[2], {4, 4});
  EXPECT_EQ(p.coords()[3], (Position{6, 0}));

  Path fresh;  // starts from (0, 0)
  fresh.quad_to(3, 3, 0, 0);
  // Index 0 is already a handle: the curve takes (0, 0) as its start without storing a MoveTo for
  // it.
  expect_point(fresh.coords()[0], {2, 2});
}

TEST(PathTest, RoundedRect) {
  struct Case {
    const char* name;
    float w, h, r;
    float rx, ry;  // expected clamped radii; NaN when the result is a rect
  };
  // Each radius is limited to half its side and takes that side's sign. For 40 by 20 and radius 50
  // this gives 20 and 10; for width -40 and radius 5 it gives -5 and 5. A tiny radius falls back
  // to the plain rectangle, while a zero width does not.
  for (const Case& c : {
           Case{"small radius is a rect", 40, 20, 0.09f, NAN, NAN},
           Case{"radius clamped to half sizes", 40, 20, 50, 20, 10},
           Case{"negative width gives negative radius", -40, 20, 5, -5, 5},
           Case{"negative zero width", -0.0f, 20, 5, -0.0f, 5},
           Case{"zero width keeps the curved form", 0, 20, 5, 0, 5},
       }) {
    SCOPED_TRACE(c.name);
    Path p;
    p.rounded_rect(100, 200, c.w, c.h, c.r);
    // NaN is unequal to itself, so the marker has to be found with isnan and not with ==.
    if (std::isnan(c.rx)) {
      Path rect;
      rect.rect(100, 200, c.w, c.h);
      EXPECT_EQ(verbs_of(p), verbs_of(rect));
      EXPECT_EQ(p.last_pos(), rect.last_pos());
      continue;
    }
    EXPECT_EQ(verbs_of(p), (std::vector<V>{V::MoveTo, V::LineTo, V::BezierTo, V::LineTo,
                                           V::BezierTo, V::LineTo, V::BezierTo, V::LineTo,
                                           V::BezierTo, V::Close}));
    // One start, four line ends and four curves of three points: 1 + 4 + 12. Indices 4 and 12 are
    // the ends of the first and third corner curves.
    ASSERT_EQ(p.coords().size(), 17u);
    EXPECT_EQ(p.coords()[0], (Position{100, 200 + c.ry}));
    EXPECT_EQ(p.coords()[1], (Position{100, 200 + c.h - c.ry}));
    EXPECT_EQ(p.coords()[4], (Position{100 + c.rx, 200 + c.h}));
    // With the clamped radii this is (120, 200), the middle of the top edge, because the two
    // corners there use up the whole width.
    EXPECT_EQ(p.coords()[12], (Position{100 + c.w - c.rx, 200}));
    EXPECT_EQ(p.coords()[16], (Position{100, 200 + c.ry}));
    EXPECT_EQ(p.last_pos(), (Position{100, 200 + c.ry}));
  }
}

TEST(PathTest, ArcSegmentsAndDirections) {
  struct Case {
    const char* name;
    float a0, a1;
    Solidity dir;
    std::size_t segments;
    Position end;  // centre (0, 0), radius 10
  };
  // Hole sweeps toward growing angles and Solid toward falling ones, whatever the order of the two
  // angles. From 0 to pi/2, Solid therefore goes the long way round, three quarters in three
  // curves. From pi/2 to 0, Hole goes on to 2 pi, also three quarters. Ten pi is cut to one turn
  // of four curves, one and a half quarters take two curves, and a sweep of 0.1 still takes one.
  for (const Case& c : {
           Case{"quarter, hole", 0, kPi / 2, Solidity::Hole, 1, {0, 10}},
           Case{"quarter, solid sweeps -3pi/2", 0, kPi / 2, Solidity::Solid, 3, {0, 10}},
           Case{"ten pi, hole, one turn", 0, 10 * kPi, Solidity::Hole, 4, {10, 0}},
           Case{"ten pi, solid, one turn", 0, 10 * kPi, Solidity::Solid, 4, {10, 0}},
           Case{"small sweep", 0, 0.1f, Solidity::Hole, 1, {10 * std::cos(0.1f), 10 * std::sin(0.1f)}},
           Case{"one and a half quarters rounds up", 0, 3 * kPi / 4, Solidity::Hole, 2,
                {10 * std::cos(3 * kPi / 4), 10 * std::sin(3 * kPi / 4)}},
           Case{"negative sweep, hole, goes forward", kPi / 2, 0, Solidity::Hole, 3, {10, 0}},
       }) {
    SCOPED_TRACE(c.name);
    Path p;
    p.arc(0, 0, 10, c.a0, c.a1, c.dir);
    // The extra verb is the MoveTo to the start of the arc, which an empty path gets in place of a
    // joining line.
    ASSERT_EQ(p.verbs().size(), 1 + c.segments);
    EXPECT_EQ(p.verbs()[0], V::MoveTo);
    for (std::size_t i = 1; i < p.verbs().size(); ++i) EXPECT_EQ(p.verbs()[i], V::BezierTo);
    ASSERT_EQ(p.coords().size(), 1 + 3 * c.segments);
    expect_point(p.coords().back(), c.end);
    expect_point(p.last_pos(), c.end);
  }
}

TEST(PathTest, QuarterArcHandles) {
  Path hole;
  hole.arc(5, 5, 10, 0, kPi / 2, Solidity::Hole);
  // Handle length for one curve: 4/3 * (1 - cos h) / sin h times the radius, where h is half the
  // sweep. With h = pi/4 that is 4/3 * 0.4142 * 10.
  const float k = 4.0f / 3.0f * (1 - std::cos(kPi / 4)) / std::sin(kPi / 4) * 10;  // ~5.523
  ASSERT_EQ(hole.coords().size(), 4u);
  expect_point(hole.coords()[0], {15, 5});
  expect_point(hole.coords()[1], {15, 5 + k});  // leaves along +y
  expect_point(hole.coords()[2], {5 + k, 15});
  expect_point(hole.coords()[3], {5, 15});

  Path solid;
  solid.arc(0, 0, 10, 0, kPi / 2, Solidity::Solid);
  // The first handle points toward decreasing angles (-y at angle 0).
  EXPECT_LT(solid.coords()[1].y, 0);
}

TEST(PathTest, ArcJoinsWithLineAndZeroSweepHasNoNan) {
  Path p;
  p.move_to(0, 0);
  p.arc(0, 0, 10, 0, 1, Solidity::Hole);
  // On a path that already has content, the arc is joined by a line and starts no new contour.
  EXPECT_EQ(p.verbs()[1], V::LineTo);

  // With equal angles the handle formula of the quarter arc would divide 0 by 0. The arc must
  // still store finite points, all at its start, and must not be taken for a full turn in either
  // direction.
  for (Solidity dir : {Solidity::Hole, Solidity::Solid}) {
    Path z;
    z.arc(3, 4, 10, 0.5f, 0.5f, dir);
    ASSERT_EQ(z.verbs().size(), 2u);
    for (Position q : z.coords()) {
      EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.y));
      expect_point(q, z.coords()[0]);
    }
    // Flattened, it is a single point and draws nothing.
    EXPECT_TRUE(z.cache(Transform2D::identity(), 0.25f, 0.01f).contours.empty());
  }
}

TEST(PathTest, AppendAndIteration) {
  Path p;
  const std::vector<V> verbs{V::MoveTo, V::BezierTo, V::Solid, V::Close};
  const std::vector<Position> coords{{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  // The four points belong to the first two verbs, one to MoveTo and three to BezierTo. Solid and
  // Close own none.
  p.append(verbs, coords);
  EXPECT_EQ(p.last_pos(), (Position{4, 4}));
  p.append(std::vector<V>{V::Hole}, {});
  // A verb without points leaves the last position where it was.
  EXPECT_EQ(p.last_pos(), (Position{4, 4}));

  PathIter it = p.iter();
  std::vector<Verb> seen;
  while (auto v = it.next()) seen.push_back(*v);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], (Verb{V::MoveTo, {Position{1, 1}, {}, {}}}));
  EXPECT_EQ(seen[1], (Verb{V::BezierTo, {Position{2, 2}, {3, 3}, {4, 4}}}));
  EXPECT_EQ(seen[2].kind, V::Solid);
  EXPECT_EQ(seen[4].kind, V::Hole);
  EXPECT_EQ(seen[1].embed().points[2], (Point3{4, 4, 0}));
  EXPECT_EQ(verb_name(V::BezierTo), "BezierTo");
  EXPECT_EQ(solidity_name(Solidity::Hole), "Hole");

  // A truncated coordinate list ends the walk instead of reading past it.
  Path broken;
  broken.append(std::vector<V>{V::MoveTo, V::BezierTo}, std::vector<Position>{{0, 0}, {1, 1}});
  PathIter bit = broken.iter();
  // MoveTo takes one of the two points. BezierTo needs three and finds one, so the second next()
  // yields nothing.
  EXPECT_TRUE(bit.next().has_value());
  EXPECT_FALSE(bit.next().has_value());
}

TEST(PathTest, CacheRebuildsOnlyWhenTheTransformKeyChanges) {
  Path p;
  p.rect(0, 0, 10, 10);
  const Transform2D t1 = Transform2D::translation(5, 0);
  const Transform2D t2 = Transform2D::scaling(2, 2);

  PathCache* first = &p.cache(t1, 0.25f, 0.01f);
  first->fan.push_back({});  // a mark that survives only while the cache is reused
  EXPECT_EQ(&p.cache(t1, 0.25f, 0.01f), first);
  // A size of 1 shows that the mark is still there: even with other tolerances, the earlier
  // flattening is returned as it is. A caller that changes only the tolerances gets the old
  // points.
  EXPECT_EQ(p.cache(t1, 1.0f, 0.5f).fan.size(), 1u);  // tolerances are not part of the key

  const PathCache& other = p.cache(t2, 0.25f, 0.01f);
  EXPECT_EQ(other.bounds.maxx, 20);
  EXPECT_EQ(p.cache(t1, 0.25f, 0.01f).bounds.minx, 5);  // alternating rebuilds
  // Translation by (5, -0.0) must give the same bounds as t1. Only the result is checked here, not
  // whether the flattening was reused.
  EXPECT_EQ(p.cache(Transform2D{1, 0, 0, 1, 5, -0.0f}, 0.25f, 0.01f).bounds.minx, 5);
}

TEST(PathTest, EveryBuilderDropsTheCache) {
  const Transform2D t = Transform2D::identity();
  using Builder = void (*)(Path&);
  struct Case {
    const char* name;
    Builder build;
  };
  // The lambdas capture nothing, so they convert to plain function pointers and fit in one table.
  // A new builder that changes the path belongs here too.
  for (const Case& c : {
           Case{"move_to", [](Path& p) { p.move_to(50, 50); }},
           Case{"line_to", [](Path& p) { p.line_to(50, 50); }},
           Case{"bezier_to", [](Path& p) { p.bezier_to(1, 1, 2, 2, 50, 50); }},
           Case{"quad_to", [](Path& p) { p.quad_to(1, 1, 50, 50); }},
           Case{"close", [](Path& p) { p.close(); }},
           Case{"rect", [](Path& p) { p.rect(0, 0, 50, 50); }},
           Case{"rounded_rect", [](Path& p) { p.rounded_rect(0, 0, 50, 50, 4); }},
           Case{"ellipse", [](Path& p) { p.ellipse(0, 0, 50, 50); }},
           Case{"arc", [](Path& p) { p.arc(0, 0, 50, 0, 1, Solidity::Hole); }},
           Case{"solidity", [](Path& p) { p.set_solidity(Solidity::Solid); }},
           Case{"append", [](Path& p) {
                  p.append(std::vector<V>{V::LineTo}, std::vector<Position>{{50, 50}});
                }},
       }) {
    SCOPED_TRACE(c.name);
    Path p;
    p.move_to(0, 0);
    p.line_to(10, 0);
    p.line_to(10, 10);
    (void)p.cache(t, 0.25f, 0.01f);
    // Without this the check after the builder would also pass on a path that had no flattening to
    // drop.
    ASSERT_TRUE(p.has_cache());
    c.build(p);
    EXPECT_FALSE(p.has_cache());
  }

  // So a path extended after a draw flattens with its new part.
  Path p;
  p.move_to(0, 0);
  p.line_to(10, 0);
  // The line along y = 0 gives a maxy of 0, so the 10 further down can only come from the part
  // added after this flattening.
  EXPECT_EQ(p.cache(t, 0.25f, 0.01f).bounds.maxy, 0);
  p.line_to(10, 10);
  EXPECT_EQ(p.cache(t, 0.25f, 0.01f).bounds.maxy, 10);
}

TEST(PathTest, CopiesDoNotShareTheCache) {
  Path p;
  p.rect(0, 0, 4, 4);
  (void)p.cache(Transform2D::identity(), 0.25f, 0.01f);
  const Path copy = p;
  // The copy takes the verbs but has to flatten for itself.
  EXPECT_FALSE(copy.has_cache());
  EXPECT_EQ(copy.verbs().size(), p.verbs().size());
}

// A path cleared and rebuilt with the same builders is the fresh path, in
// the same storage, and its flattening is rebuilt.
TEST(PathTest, ClearEmptiesThePathAndKeepsItsStorage) {
  Path p;
  // These two calls store 11 verbs and 20 points. The addresses compared at the end stay equal
  // only while the rebuilt path fits into the room they left.
  p.rounded_rect(0, 0, 20, 10, 3);
  p.quad_to(4, 4, 8, 8);
  const Transform2D t = Transform2D::identity();
  (void)p.cache(t, 0.25f, 0.01f);
  const PackedVerb* verbs = p.verbs().data();
  const Position* coords = p.coords().data();

  p.clear();
  EXPECT_TRUE(p.is_empty());
  EXPECT_TRUE(p.coords().empty());
  EXPECT_EQ(p.last_pos(), (Position{0, 0}));
  EXPECT_FALSE(p.has_cache());

  // A quadratic after clear() starts from (0, 0) as on a new path.
  Path fresh;
  // The start position shows in the first handle: from (0, 0) it is (2, 0). Had clear() kept the
  // old last position (8, 8), it would be about (4.67, 2.67).
  fresh.quad_to(3, 0, 6, 6);
  fresh.circle(5, 5, 2);
  p.quad_to(3, 0, 6, 6);
  p.circle(5, 5, 2);
  EXPECT_EQ(verbs_of(p), verbs_of(fresh));
  EXPECT_EQ(std::vector<Position>(p.coords().begin(), p.coords().end()),
            std::vector<Position>(fresh.coords().begin(), fresh.coords().end()));
  EXPECT_EQ(p.verbs().data(), verbs);
  EXPECT_EQ(p.coords().data(), coords);
  EXPECT_EQ(p.cache(t, 0.25f, 0.01f).points.size(), fresh.cache(t, 0.25f, 0.01f).points.size());
  EXPECT_EQ(p.cache(t, 0.25f, 0.01f).bounds, fresh.cache(t, 0.25f, 0.01f).bounds);
}

// A dropped path leaves its storage to the next path made on the thread,
// which starts as empty as a new path and flattens the same.
TEST(PathTest, ADroppedPathsStorageGoesToTheNextPath) {
  const Transform2D t = Transform2D::translation(3, 4);
  const PackedVerb* verbs = nullptr;
  const cache::Point* points = nullptr;
  {
    // Made here, so that the pool has room for it when it is dropped.
    Path dropped;
    dropped.rounded_rect(0, 0, 20, 10, 3);
    dropped.circle(40, 5, 6);
    PathCache& c = dropped.cache(t, 0.25f, 0.01f);
    // Expands the path before it is dropped, so that its storage is handed on with an expansion
    // and fill vertices in it. The checks on the next path then show that these were reset.
    c.expand_fill(1, LineJoin::Miter, 2.4f);
    // The addresses outlive the path but are only compared afterwards, not read through.
    verbs = dropped.verbs().data();
    points = c.points.data();
  }
  Path next;
  EXPECT_TRUE(next.is_empty());
  EXPECT_TRUE(next.coords().empty());
  EXPECT_EQ(next.last_pos(), (Position{0, 0}));
  EXPECT_FALSE(next.has_cache());
  next.move_to(0, 0);
  next.quad_to(4, 0, 8, 8);
  next.line_to(0, 8);
  next.close();
  // The same address means that the new path took over the dropped one's list and did not allocate
  // its own.
  EXPECT_EQ(next.verbs().data(), verbs);

  const Path fresh(next);  // a copy: storage of its own
  const PathCache& a = next.cache(t, 0.25f, 0.01f);
  const PathCache& b = fresh.cache(t, 0.25f, 0.01f);
  // The flattened points reuse the old storage as well, while the expansion, the drawn flag and
  // the fill vertices start out empty.
  EXPECT_EQ(a.points.data(), points);
  EXPECT_FALSE(a.expansion.has_value());
  EXPECT_FALSE(a.drawn);
  ASSERT_EQ(a.contours.size(), 1u);
  ASSERT_EQ(b.contours.size(), 1u);
  EXPECT_TRUE(a.contours[0].fill.empty());
  EXPECT_EQ(a.contours[0].point_range, b.contours[0].point_range);
  EXPECT_EQ(a.bounds, b.bounds);
  ASSERT_EQ(a.points.size(), b.points.size());
  // The flattening in reused storage must match the one in new storage point by point, so no old
  // point may be left among them.
  for (std::size_t i = 0; i < a.points.size(); ++i) EXPECT_EQ(a.points[i].pos, b.points[i].pos);
}

// Under a new transform the flattening is rebuilt into the same contours,
// whose vertex lists keep their storage; their contents are rebuilt by the
// next expansion.
TEST(PathTest, CacheKeepsTheContoursListsUnderANewTransform) {
  Path p;
  p.circle(0, 0, 10);
  p.circle(30, 0, 10);
  PathCache& first = p.cache(Transform2D::translation(5, 5), 0.25f, 0.01f);
  first.expand_fill(1, LineJoin::Miter, 2.4f);
  ASSERT_EQ(first.contours.size(), 2u);
  ASSERT_TRUE(first.expansion.has_value());
  std::vector<const Vertex*> fills;
  // Remembers where each contour keeps its fill vertices, in contour order, to compare after the
  // second expansion.
  for (const Contour& c : first.contours) fills.push_back(c.fill.data());

  PathCache& moved = p.cache(Transform2D::translation(6, 5), 0.25f, 0.01f);
  EXPECT_FALSE(moved.expansion.has_value());
  ASSERT_EQ(moved.contours.size(), 2u);
  for (const Contour& c : moved.contours) {
    EXPECT_TRUE(c.fill.empty());
    // Empty but with capacity: the vertices were cleared without giving up their memory.
    EXPECT_GT(c.fill.capacity(), 0u);
  }
  moved.expand_fill(1, LineJoin::Miter, 2.4f);
  std::vector<const Vertex*> again;
  for (const Contour& c : moved.contours) again.push_back(c.fill.data());
  // Each contour keeps its own storage.
  EXPECT_EQ(again, fills);
  EXPECT_FLOAT_EQ(moved.bounds.minx, -4);  // the circle at 0 of radius 10, moved by 6
}

// The dashes are kept with the path and cut again only when something they
// depend on changes.
TEST(PathTest, DashedIsReusedUntilItsInputsChange) {
  Path p;
  p.move_to(0, 0);
  p.line_to(30, 0);
  const Transform2D t = Transform2D::identity();
  const std::vector<float> pattern{10, 5};
  (void)p.cache(t, 0.25f, 0.01f);
  PathCache* dashed = p.dashed(pattern, 0, 1);
  ASSERT_NE(dashed, nullptr);
  ASSERT_EQ(dashed->contours.size(), 2u);  // [0, 10] and [15, 25]
  // The expansion also serves as a mark: it is lost when the dashes are cut again.
  dashed->expand_stroke(1, 1, LineCap::Butt, LineCap::Butt, LineJoin::Miter, 10, 0.25f);
  ASSERT_TRUE(dashed->expansion.has_value());

  // Unchanged: the same cut with its expansion.
  EXPECT_EQ(p.dashed(std::vector<float>{10, 5}, 0, 1), dashed);
  EXPECT_TRUE(dashed->expansion.has_value());

  struct Case {
    const char* name;
    std::vector<float> values;
    float offset;
    float scale;
    std::size_t dashes;
    float first_end;
  };
  // Each row differs from the call before it in one input or more, which forces a new cut; the
  // order of the rows matters. On the line of length 30, {4, 6} gives dashes at 0, 10 and 20.
  // Offset 5 starts halfway into a dash, giving [0, 5], [10, 20] and [25, 30]. Scale 2 turns the
  // pattern into 20 on and 10 off, which leaves one dash.
  for (const Case& k : {Case{"pattern", {4, 6}, 0, 1, 3, 4}, Case{"offset", {10, 5}, 5, 1, 3, 5},
                        Case{"scale", {10, 5}, 0, 2, 1, 20},
                        Case{"back to the first", {10, 5}, 0, 1, 2, 10}}) {
    SCOPED_TRACE(k.name);
    PathCache* cut = p.dashed(k.values, k.offset, k.scale);
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(cut->expansion.has_value());
    ASSERT_EQ(cut->contours.size(), k.dashes);
    EXPECT_FLOAT_EQ(cut->contour_points(cut->contours[0]).back().pos.x, k.first_end);
  }

  // A changed path cuts its new flattening.
  p.line_to(30, 30);
  // The builder dropped the flattening, and dashed() does not make one itself: it returns null
  // until cache() has run again.
  EXPECT_EQ(p.dashed(pattern, 0, 1), nullptr);  // no flattening yet
  (void)p.cache(t, 0.25f, 0.01f);
  ASSERT_NE(p.dashed(pattern, 0, 1), nullptr);
  EXPECT_EQ(p.dashed(pattern, 0, 1)->contours.size(), 4u);  // 60 long: 0, 15, 30, 45

  // Invalid patterns give none, and a valid one afterwards cuts again.
  EXPECT_EQ(p.dashed({}, 0, 1), nullptr);
  EXPECT_EQ(p.dashed(std::vector<float>{-1, 2}, 0, 1), nullptr);
  // A scale of 0 would shrink the whole pattern to nothing, so it counts as invalid too.
  EXPECT_EQ(p.dashed(pattern, 0, 0), nullptr);
  ASSERT_NE(p.dashed(pattern, 0, 1), nullptr);
  EXPECT_EQ(p.dashed(pattern, 0, 1)->contours.size(), 4u);

  // A new flattening keeps the scaled pattern: the same invalid one still
  // gives none, the same valid one cuts the new points.
  EXPECT_EQ(p.dashed(std::vector<float>{-1, 2}, 0, 1), nullptr);
  (void)p.cache(Transform2D::scaling(2, 2), 0.25f, 0.01f);
  EXPECT_EQ(p.dashed(std::vector<float>{-1, 2}, 0, 1), nullptr);
  ASSERT_NE(p.dashed(pattern, 0, 1), nullptr);
  // The transform doubles the path but not the pattern, which follows only the scale argument. A
  // period of 15 on a length of 120 gives eight dashes.
  EXPECT_EQ(p.dashed(pattern, 0, 1)->contours.size(), 8u);  // 120 long
  (void)p.cache(t, 0.25f, 0.01f);
  PathCache* recut = p.dashed(pattern, 0, 1);
  ASSERT_NE(recut, nullptr);
  EXPECT_EQ(recut->contours.size(), 4u);
  // The fourth dash runs from 45 to 55 along the path. The first leg takes up 30 of that, so the
  // dash ends 25 down the second.
  EXPECT_FLOAT_EQ(recut->contour_points(recut->contours[3]).back().pos.y, 25);  // at 55 of 60
}

}  // namespace
}  // namespace vellumine::path
