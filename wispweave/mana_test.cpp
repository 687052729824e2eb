// The mana field: streak draws, the field at rest, stirred and gathered, and
// its two front ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "wispweave/draw.hpp"
#include "wispweave/mana.hpp"
#include "wispweave/space.hpp"

namespace wispweave::mana {
namespace {

using vellumine::path::PackedVerb;

// Counts the MoveTo verbs, so the result is the number of separate outlines in the path; an empty
// path gives 0.
std::size_t contours(const vellumine::Path& path) {
  return static_cast<std::size_t>(std::ranges::count(path.verbs(), PackedVerb::MoveTo));
}

TEST(ManaTest, StreaksDrawTheirCharacterFromTheirLayer) {
  EXPECT_EQ(Mana::spiralled(2).spiral, 1);
  EXPECT_EQ(Mana::spiralled(-1).spiral, 0);
  EXPECT_EQ(Mana::spiralled(0.4f).stir, 0);
  for (std::uint32_t layer = 0; layer < 3; ++layer) {
    const Layer& row = LAYERS[layer];
    for (std::uint32_t i = 0; i < row.streaks; ++i) {
      SCOPED_TRACE(testing::Message() << layer << "/" << i);
      const Streak s = Streak::make(9, layer, row, i);
      // Lane i lies in its own slot of [-0.7, 0.7).
      const float slot = 1.4f / static_cast<float>(row.streaks);
      // The lane sits between 15 and 85 percent of its slot, which leaves at least 0.3 of a slot
      // between neighbours. With 12 streaks a slot is 1.4 / 12 = 0.117, so lane 0 lies from about
      // -0.683 to -0.601. The 1e-6 absorbs float rounding.
      EXPECT_GE(s.lane, (0.15f + static_cast<float>(i)) * slot - 0.7f - 1e-6f);
      EXPECT_LT(s.lane, (0.85f + static_cast<float>(i)) * slot - 0.7f + 1e-6f);
      EXPECT_GE(s.length, row.length.start);
      EXPECT_LT(s.length, row.length.end);
      EXPECT_GE(s.width, row.width.start);
      EXPECT_LT(s.width, row.width.end);
      // Only the magnitude is bounded here, because spin and sway may take either sign.
      EXPECT_GE(std::fabs(s.spin), 1.4f);
      EXPECT_LT(std::fabs(s.spin), 2.6f);
      EXPECT_GE(std::fabs(s.sway), 0.023f);
      EXPECT_LT(std::fabs(s.sway), 0.086f);
      EXPECT_EQ(s.weight, row.weight);
      const Streak again = Streak::make(9, layer, row, i);
      // Compared exactly, without tolerance: the same seed, layer and index must rebuild an
      // identical streak, since nothing is kept between calls.
      EXPECT_EQ(s.centre(3.5f, {0.7f, 0.3f}), again.centre(3.5f, {0.7f, 0.3f}));
    }
  }
}

TEST(ManaTest, InnerLanesAnswerTheSpiralFirst) {
  struct Case {
    const char* name;
    float lane, weight, spiral, expected;
  };
  // The expected values are (3 - 2q) q^2 written out. For the centre lane q = 0.7 gives 1.6 x 0.49
  // = 0.784, while the edge lane's q = 0.3 gives only 2.4 x 0.09 = 0.216.
  const Case cases[] = {
      {"centre lane at 0.5: q 0.7", 0, 1, 0.5f, 1.6f * 0.49f},
      {"edge lane at 0.5: q 0.3", 0.7f, 1, 0.5f, 2.4f * 0.09f},
      {"beyond the edge counts as the edge", -0.9f, 1, 0.5f, 2.4f * 0.09f},
      {"no spiral", 0, 1, 0, 0},
      {"full spiral, edge lane", 0.7f, 1, 1, 1},
      {"full spiral, light layer", 0.3f, 0.22f, 1, 0.22f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed apart from lane and weight, so the expectations rest on those two fields and the
    // spiral argument alone.
    Streak s{};
    s.lane = c.lane;
    s.weight = c.weight;
    EXPECT_NEAR(s.shaped_weight(c.spiral), c.expected, 1e-5f);
  }
}

TEST(ManaTest, AtRestStreaksAreTheirRestingWave) {
  const Streak s = Streak::make(4, 1, LAYERS[1], 5);
  for (const float time : {0.0f, 2.5f, 40.0f}) {
    SCOPED_TRACE(time);
    const auto p = s.centre(time, {});
    for (std::size_t j = 1; j < kPoints; ++j) {
      // 22 points bound 21 equal steps, so a resting streak keeps its full length along x at each
      // of these times.
      EXPECT_NEAR(p[j].x - p[j - 1].x, s.length / 21, 1e-5f);
    }
    for (const Point q : p) EXPECT_LE(std::fabs(q.y - s.lane), s.wave + 0.005f + 1e-6f);
    // The head sweeps from just left of -1 to just right of 1.
    EXPECT_GE(p[0].x, -1 - s.length - 1e-5f);
    EXPECT_LE(p[0].x, 1 + 1e-5f);
    EXPECT_EQ(s.half_width(0, time, {}), 0);
    EXPECT_EQ(s.half_width(1, time, {}), 0);
    // At the middle of the streak the half width may vary by 35 percent either way around width /
    // 2.
    EXPECT_LE(s.half_width(0.5f, time, {}), s.width * 0.5f * 1.35f);
    EXPECT_GE(s.half_width(0.5f, time, {}), s.width * 0.5f * 0.65f);
  }
}

TEST(ManaTest, StirringMovesOnlyPointsNearTheCentre) {
  std::size_t moved = 0;
  for (std::uint32_t i = 0; i < LAYERS[1].streaks; ++i) {
    const Streak s = Streak::make(2, 1, LAYERS[1], i);
    for (const float time : {0.5f, 7.0f, 19.0f}) {
      const auto rest = s.centre(time, {0, 0});
      const auto stirred = s.centre(time, {1, 0});
      for (std::size_t j = 0; j < kPoints; ++j) {
        // The stirring weight is a Gaussian of the resting point's distance from the centre. It
        // falls to 0.002 at a distance of about 1.59; from there on the point must be untouched,
        // bit for bit.
        const float e = std::exp(-(rest[j].x * rest[j].x + rest[j].y * rest[j].y) / 0.405f);
        if (e <= 0.002f) {
          EXPECT_EQ(stirred[j], rest[j]);
        } else if (stirred[j] != rest[j]) {
          ++moved;
        }
      }
    }
  }
  // The loop above would also pass if stirring did nothing, so a minimum number of moved points is
  // required.
  EXPECT_GT(moved, 20u);
}

TEST(ManaTest, GatheredStreaksLieOnTheirSpiral) {
  // Starts at layer 1 because layer 0 has weight 0.22 and is never pulled fully onto its spiral.
  for (std::uint32_t layer = 1; layer < 3; ++layer) {
    for (std::uint32_t i = 0; i < LAYERS[layer].streaks; ++i) {
      SCOPED_TRACE(testing::Message() << layer << "/" << i);
      const Streak s = Streak::make(6, layer, LAYERS[layer], i);
      EXPECT_EQ(s.shaped_weight(1), 1);
      const auto p = s.centre(1.5f, Mana::spiralled(1));
      // Larger than the radii allowed below, which end near 0.45 x 1.05 + 0.016 = 0.49, so the
      // first point passes the ordering check.
      float previous = 10;
      for (std::size_t j = 0; j < kPoints; ++j) {
        // Dividing y by 0.92 undoes the spiral's flattening, so the radius can be compared as on a
        // circle.
        const float r = std::hypot(p[j].x, p[j].y / 0.92f);
        EXPECT_LE(r, s.spiral_radius * 1.05f + 0.016f + 1e-4f);
        EXPECT_GE(r, 0.016f - 1e-5f);
        EXPECT_LE(r, previous + 1e-5f);  // tightening toward the end
        previous = r;
      }
      // The head narrows by 1 - 0.55 t: at t = 1 it is 0 anyway, so look
      // just before it.
      const float t = 0.9f;
      EXPECT_NEAR(s.half_width(t, 1.5f, Mana::spiralled(1)),
                  s.half_width(t, 1.5f, {}) * (1 - 0.55f * t), 1e-6f);
    }
  }
  // The light layer moves 22 % of the way.
  const Streak light = Streak::make(6, 0, LAYERS[0], 3);
  EXPECT_FLOAT_EQ(light.shaped_weight(1), 0.22f);
}

TEST(ManaTest, FrontEndsDrawEachLayerAndFadeAtTheEdge) {
  vellumine::Path body, pulses;
  const draw::Spot spot{{100, 100}, 80, 2.5f, 11};
  // LAYERS has indices 0 to 2, so layer 3 must leave both paths empty.
  draw::append_mana_layer(body, pulses, spot, {0.5f, 0.2f}, 3);
  EXPECT_TRUE(body.verbs().empty());
  EXPECT_TRUE(pulses.verbs().empty());
  struct Case {
    std::size_t layer, bodies, pulses;
  };
  // One outline is expected per streak, and one per pulse in the second path: layer 0 has no
  // pulses, the other two have three each.
  for (const Case c : {Case{0, 7, 0}, Case{1, 12, 3}, Case{2, 7, 3}}) {
    SCOPED_TRACE(c.layer);
    vellumine::Path b, p;
    draw::append_mana_layer(b, p, spot, {0.5f, 0.2f}, c.layer);
    EXPECT_EQ(contours(b), c.bodies);
    EXPECT_EQ(contours(p), c.pulses);
  }

  const space::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.5f, 11};
  std::vector<space::Piece> pieces, again;
  space::mana_field(pieces, plane, {0.5f, 0.2f});
  space::mana_field(again, plane, {0.5f, 0.2f});
  EXPECT_EQ(pieces, again);
  ASSERT_FALSE(pieces.empty());
  // The pulse checks sit in a branch, so this flag proves that the branch was reached.
  bool any_pulse = false;
  for (const space::Piece& p : pieces) {
    EXPECT_LT(std::hypot(p.centre.x, p.centre.y), 1.05f);
    EXPECT_GT(p.look.alpha, 0);
    if (p.look.kind == space::Kind::Pulse) {
      any_pulse = true;
      EXPECT_EQ(p.look.whiten, 0.5f);
      EXPECT_LE(p.look.alpha, 0.95f);
    } else {
      EXPECT_EQ(p.look.kind, space::Kind::Body);
      // 0.85 is the largest alpha in LAYERS; fading can only lower a body piece from there.
      EXPECT_LE(p.look.alpha, 0.85f);
    }
  }
  EXPECT_TRUE(any_pulse);
}

}  // namespace
}  // namespace wispweave::mana
