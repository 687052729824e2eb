// Ribbons and streaks: reduction, widths, outlines, pulse windows and the
// front ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wispweave/draw.hpp"
#include "wispweave/ribbon.hpp"
#include "wispweave/space.hpp"

namespace wispweave {
namespace {

using vellumine::path::PackedVerb;

// With 100 points going into 64 slots, slot i takes the point at index i x 99 / 63, rounded. Slots
// 1, 2 and 3 land on 1.57, 3.14 and 4.71, which gives the expected 2, 3 and 5, and slot 63 lands
// on 99, so both ends of the line survive.
TEST(RibbonTest, LongPolylinesAreReducedTo64Points) {
  std::vector<Point> points;
  for (int i = 0; i < 100; ++i) points.push_back({static_cast<float>(i), 0});
  std::array<Point, ribbon::kMaxPoints> out;
  ASSERT_EQ(ribbon::resample(points, out), 64u);
  const float expected[] = {0, 2, 3, 5};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i].x, expected[i]);
  EXPECT_EQ(out[63].x, 99);
  // The cut leaves x from 0 to 63, exactly as many points as there are slots, so the last point
  // must come through unchanged.
  points.resize(64);
  EXPECT_EQ(ribbon::resample(points, out), 64u);
  EXPECT_EQ(out[63].x, 63);
  EXPECT_EQ(ribbon::resample({}, out), 0u);
}

// The shimmer multiplies the swell instead of adding to it. The ends, where the swell is zero,
// therefore stay at zero width even with a non-zero time and phase, as the two-point case shows.
TEST(RibbonTest, HalfWidthsSwellAndShimmer) {
  struct Case {
    const char* name;
    std::size_t i, n;
    float time, phase, expected;
  };
  const Case cases[] = {
      {"first point", 0, 5, 0, 0, 0},
      {"last point", 4, 5, 0, 0, 0},
      {"both of two points", 1, 2, 0.3f, 1, 0},
      // 0.5 x 10 x 1 x (1 + 0.35 sin(1.4 pi)) = 5 x (1 - 0.332870)
      {"middle at rest", 1, 3, 0, 0, 3.335649f},
      // sin(1.4 pi - 1.9 + 1.9) is the same shimmer a time step later.
      {"time moves the shimmer", 1, 3, 1, 1.9f, 3.335649f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(ribbon::half_width(c.i, c.n, 10, c.time, c.phase), c.expected, 1e-5f);
  }
}

TEST(RibbonTest, RingRunsForwardOnOneSideAndBackOnTheOther) {
  const Point points[] = {{0, 0}, {10, 0}, {20, 0}};
  const float widths[] = {1, 2, 3};
  std::array<Point, 6> out;
  ASSERT_EQ(ribbon::ring(points, widths, out), 6u);
  // Point i of n appears twice, at i on one side and at 2n - 1 - i on the other. For the middle
  // point of three those are entries 1 and 4, at plus and minus its half width of 2.
  const Point expected[] = {{0, 1}, {10, 2}, {20, 3}, {20, -3}, {10, -2}, {0, -1}};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].x, expected[i].x);
    EXPECT_EQ(out[i].y, expected[i].y);
  }
  // Each point needs two slots, so five slots hold two whole points and the odd slot stays unused.
  std::array<Point, 5> small;
  EXPECT_EQ(ribbon::ring(points, widths, small), 4u);  // room for two points
  // A single point has no direction to offset from, so nothing is written.
  EXPECT_EQ(ribbon::ring(std::span(points, 1), widths, out), 0u);
  // Coincident neighbours pinch the band to its centre.
  const Point same[] = {{3, 3}, {3, 3}};
  ASSERT_EQ(ribbon::ring(same, widths, out), 4u);
  EXPECT_EQ(out[0].x, 3);
  EXPECT_EQ(out[0].y, 3);
}

// The nine samples are 0.0225 apart and centred on the progress, so at 0.5 they run from 0.5 -
// 0.09 to 0.5 + 0.09. The width is zero at both outer samples and peaks at 1.2 times the base
// width of 10 in the middle one.
TEST(RibbonTest, PulseSamplesFollowTheirWindowAndFade) {
  const auto mid = ribbon::pulse_samples(0.5f, 10);
  EXPECT_NEAR(mid.at[0], 0.41f, 1e-6f);
  EXPECT_NEAR(mid.at[8], 0.59f, 1e-6f);
  EXPECT_EQ(mid.half_widths[0], 0);
  EXPECT_EQ(mid.half_widths[8], 0);
  EXPECT_NEAR(mid.half_widths[4], 12, 1e-5f);
  EXPECT_NEAR(mid.half_widths[1], 12 * 0.3158f, 1e-3f);
  const auto start = ribbon::pulse_samples(0, 10);
  for (std::size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(start.half_widths[k], 0);
    // Positions before the start of the line are held at 0: samples 0 to 4 collapse there and
    // sample 5 is the first to move on, at 0.0225. The widths are all zero at progress 0, so the
    // pulse fades in rather than popping up.
    EXPECT_EQ(start.at[k], k <= 4 ? 0 : 0.0225f * static_cast<float>(k) - 0.09f);
  }
}

// The parameter runs over indices, not over length: t x (n - 1) picks the segment and the place
// within it. For three points 0.75 gives 1.5, halfway along the second segment, at (15, 5). The
// middle vertex sits at 0.5 although the second segment is longer than the first.
TEST(RibbonTest, PointAlongWalksTheIndexRange) {
  const Point three[] = {{0, 0}, {10, 0}, {20, 10}};
  struct Case {
    const char* name;
    std::span<const Point> points;
    float t;
    Point expected;
  };
  const Case cases[] = {
      {"no points", {}, 0.5f, {0, 0}},
      {"one point", std::span(three, 1), 0.9f, {0, 0}},
      {"start", three, 0, {0, 0}},
      {"end", three, 1, {20, 10}},
      {"middle vertex", three, 0.5f, {10, 0}},
      {"a quarter", three, 0.25f, {5, 0}},
      {"three quarters", three, 0.75f, {15, 5}},
      {"clamped", three, 3, {20, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point p = ribbon::point_along(c.points, c.t);
    EXPECT_FLOAT_EQ(p.x, c.expected.x);
    EXPECT_FLOAT_EQ(p.y, c.expected.y);
  }
}

// Sample i of n lies at i / (n - 1), and its weight depends on its distance from the centre
// divided by the half window. Of 11 samples, number 4 is 0.1 / 0.15 = 2/3 of the way out and keeps
// a quarter of the peak of 1.6, while number 3 is beyond the window.
TEST(RibbonTest, PulseWindowsWeighAndSpanTheirSamples) {
  const ribbon::Pulse pulse{0.5f, 0.15f};
  EXPECT_FLOAT_EQ(pulse.bell(5, 11), 1.6f);
  EXPECT_NEAR(pulse.bell(4, 11), 0.4f, 1e-5f);
  EXPECT_NEAR(pulse.bell(6, 11), 0.4f, 1e-5f);
  EXPECT_EQ(pulse.bell(3, 11), 0);
  EXPECT_EQ((ribbon::Pulse{0.5f, 0.25f}.bell(1, 5)), 0);  // c = 1 exactly: the edge
  const auto span = pulse.span(11);
  ASSERT_TRUE(span);
  // Samples 4 to 6 have weight. The span adds one weightless sample on each side, so that the band
  // can taper to nothing, and its second value is exclusive: 3 up to but not including 8.
  EXPECT_EQ(span->first, 3u);
  EXPECT_EQ(span->second, 8u);
  EXPECT_FALSE(pulse.span(0));
  EXPECT_FALSE((ribbon::Pulse{2, 0.1f}.span(11)));     // no sample has weight
  const auto edge = ribbon::Pulse{0, 0.15f}.span(11);  // no margin before index 0
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->first, 0u);
  EXPECT_EQ(edge->second, 3u);
  // The last argument is the share of pulses to keep. Its two extremes must hold for each index,
  // whatever the hash of seed and index gives.
  for (std::uint32_t i = 0; i < 200; ++i) {
    EXPECT_FALSE(ribbon::pulse_chosen(7, i, 0));
    EXPECT_TRUE(ribbon::pulse_chosen(7, i, 1));
  }
}

// The window found by walking every sample, as a reference for small counts.
std::optional<std::pair<std::uint64_t, std::uint64_t>> scanned_span(const ribbon::Pulse& pulse,
                                                                    std::uint64_t count) {
  // f stops at the first sample with weight. The negated comparison also steps over NaN weights,
  // so a NaN centre or half window ends as no span.
  std::uint64_t f = 0;
  while (f < count && !(pulse.bell(f, count) > 0)) ++f;
  if (f == count) return std::nullopt;
  // a stops one past the last sample of that run. With weight on 4 to 6 of 11 samples, f is 4 and
  // a is 7, so the result is 3 and 8.
  std::uint64_t a = f;
  while (a < count && pulse.bell(a, count) > 0) ++a;
  const std::uint64_t start = f > 0 ? f - 1 : 0;
  const std::uint64_t end = std::min(count, a + 1);
  // A band needs at least two samples. With a count of 1 the start is 0 and the end at most 1,
  // which is refused.
  if (!(start + 1 < end)) return std::nullopt;
  return std::pair{start, end};
}

TEST(RibbonTest, PulseSpansMatchAWalkOverEverySample) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    ribbon::Pulse pulse;
  } cases[] = {
      {"middle", {0.5f, 0.15f}},
      {"narrow", {0.37f, 0.01f}},
      {"wide", {0.5f, 0.9f}},
      {"at the start", {0, 0.2f}},
      {"at the end", {1, 0.2f}},
      {"past the end", {1.1f, 0.2f}},
      {"before the start", {-0.1f, 0.05f}},
      {"negative half", {0.3f, -0.2f}},
      {"zero half", {0.5f, 0}},
      {"infinite half", {0.5f, inf}},
      {"nan half", {0.5f, nan}},
      {"nan centre", {nan, 0.2f}},
      {"infinite centre", {-inf, 0.2f}},
      {"window edge on a sample", {0.5f, 0.25f}},
  };
  for (const auto& c : cases) {
    // Starting at 0 covers the empty and single-sample lines, and going up one by one shifts the
    // samples across the window edges, where rounding could make the two methods disagree.
    for (std::uint64_t count = 0; count <= 70; ++count) {
      SCOPED_TRACE(std::string(c.name) + ", count " + std::to_string(count));
      EXPECT_EQ(c.pulse.span(count), scanned_span(c.pulse, count));
    }
  }
  // Counts far beyond any walk still answer at once.
  const auto huge = ribbon::Pulse{0.5f, 0.25f}.span(std::uint64_t{1} << 62);
  ASSERT_TRUE(huge);
  // The window covers 0.25 to 0.75 of the range, so it begins near 2^60 and ends near 3 x 2^60.
  // The lower bound is left loose by a factor of two.
  EXPECT_GT(huge->first, std::uint64_t{1} << 59);
  EXPECT_LE(huge->second, std::uint64_t{3} << 60);
  EXPECT_TRUE((ribbon::Pulse{0.5f, 0.1f}.span(~std::uint64_t{0})));
}

// Each sample is x, y and half width. A lone sample has no direction, so it is offset along y: (5,
// 6) with half width 2 becomes (5, 8) and (5, 4).
TEST(RibbonTest, StreaksAreClosedBands) {
  vellumine::Path path;
  draw::append_samples(path, {});
  EXPECT_TRUE(path.verbs().empty());
  const std::array<float, 3> one[] = {{5, 6, 2}};
  draw::append_samples(path, one);
  ASSERT_EQ(path.coords().size(), 2u);
  EXPECT_EQ(path.coords()[0], (Point{5, 8}));
  EXPECT_EQ(path.coords()[1], (Point{5, 4}));
  EXPECT_EQ(path.verbs().back(), PackedVerb::Close);
  vellumine::Path line;
  const std::array<float, 3> two[] = {{0, 0, 1}, {10, 0, 3}, {10, 0, 2}};
  draw::append_samples(line, two);
  const auto c = line.coords();
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0], (Point{0, 1}));
  EXPECT_EQ(c[1], (Point{10, 3}));
  EXPECT_EQ(c[2], (Point{10, 2}));  // the last two coincide: their normal
  EXPECT_EQ(c[5], (Point{0, -1}));
}

// Equal inputs must give equal coordinates, while another seed must change the pulses but not the
// number of body verbs.
TEST(RibbonTest, RibbonsNeedTwoPointsAndDependOnlyOnTheirInputs) {
  auto batch = draw::Batch::make();
  const Point one[] = {{1, 1}};
  batch.ribbon({}, 8, 0, 1);
  batch.ribbon(one, 8, 0, 1);
  EXPECT_TRUE(batch.layer(draw::Layer::Body).verbs().empty());
  EXPECT_TRUE(batch.layer(draw::Layer::Pulse).verbs().empty());
  std::vector<Point> points;
  for (int i = 0; i < 40; ++i) points.push_back({4.0f * static_cast<float>(i), 0});
  // Each call starts from a fresh batch, so equal results cannot come from geometry shared between
  // calls.
  const auto drawn = [&](std::uint32_t seed) {
    auto b = draw::Batch::make();
    b.ribbon(points, 8, 0.4f, seed);
    return b;
  };
  const auto a = drawn(3), b = drawn(3), other = drawn(4);
  EXPECT_TRUE(
      std::ranges::equal(a.layer(draw::Layer::Body).coords(), b.layer(draw::Layer::Body).coords()));
  EXPECT_TRUE(std::ranges::equal(a.layer(draw::Layer::Pulse).coords(),
                                 b.layer(draw::Layer::Pulse).coords()));
  EXPECT_FALSE(std::ranges::equal(a.layer(draw::Layer::Pulse).coords(),
                                  other.layer(draw::Layer::Pulse).coords()));
  // 80 outline points as quadratics: the same count whatever the seed.
  EXPECT_EQ(a.layer(draw::Layer::Body).verbs().size(),
            other.layer(draw::Layer::Body).verbs().size());
  EXPECT_TRUE(a.glows.empty());
}

TEST(RibbonTest, ProjectedRibbonsLayPiecesAlongTheLine) {
  std::vector<space::Piece> pieces;
  const Vec3 two[] = {{0, 0, 0}, {1, 0, 0}};
  space::ribbon(pieces, std::span(two, 1), 1, {0, 0, 1}, 0, 1);
  EXPECT_TRUE(pieces.empty());
  space::ribbon(pieces, two, 1, {0, 0, 1}, 0, 1);
  // Both points of a two-point line are ends with zero half width, so no body piece may appear.
  // The loop also accepts an empty list, since pulses are not required here.
  for (const auto& p : pieces) EXPECT_EQ(p.look.kind, space::Kind::Pulse);  // zero-width body
  pieces.clear();
  std::vector<Vec3> line;
  for (int i = 0; i < 10; ++i) line.push_back({static_cast<float>(i), 0, 0});
  space::ribbon(pieces, line, 1, {0, 0, 1}, 0, 1);
  // Pulse pieces share the list, so the body is counted by its look: ten points make nine
  // segments, one piece each.
  const auto body = std::count_if(pieces.begin(), pieces.end(), [](const space::Piece& p) {
    return p.look == space::Look{1, 0, space::Kind::Body};
  });
  EXPECT_EQ(body, 9);
  // Body pieces come first, so this one covers x from 0 to 1. Its centre is 0.5, and `along` is
  // half the segment rather than all of it.
  const space::Piece& first = pieces[0];
  EXPECT_FLOAT_EQ(first.centre.x, 0.5f);
  EXPECT_FLOAT_EQ(first.along.x, 0.5f);
  // Across the line within the facing plane, the depth along the facing.
  EXPECT_EQ(first.side.x, 0);
  EXPECT_EQ(first.side.z, 0);
  // The line starts at zero width, yet its first piece must already have some. The sign of the
  // side vector is left open.
  EXPECT_GT(std::fabs(first.side.y), 0);
  EXPECT_EQ(first.depth.x, 0);
  EXPECT_FLOAT_EQ(first.depth.z, std::fabs(first.side.y));
}

}  // namespace
}  // namespace wispweave
