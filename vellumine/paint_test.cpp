/*
 * Checks the rules callers of paints and text settings rely on: when a stop list becomes two
 * colours or a shared multi-stop gradient, how alpha scaling reaches the different flavours, and
 * how font axes are stored and hashed. Cases build values through the public factories, then open
 * the variants with std::get, which throws and fails the test if another alternative is held. The
 * tests share only two constant colours, so their order does not matter.
 */
#include "vellumine/paint.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace vellumine::paint {
namespace {

const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

TEST(PaintTest, StopRule) {
  // `multi` picks which of the two branches below applies; `two` stays empty for the multi-stop
  // cases.
  struct Case {
    const char* name;
    std::vector<GradientStop> stops;
    bool multi;
    TwoStop two;  // when not multi
  };
  // Two stops span the range when the first offset is at or below 0 and the second at or above 1,
  // so -1 and 2 still collapse to two colours, while 0.1 to 1 keeps its stop list.
  for (const Case& c : {
           Case{"no stops is black to black", {}, false, {Color::black(), Color::black()}},
           Case{"one stop twice", {{0.3f, kRed}}, false, {kRed, kRed}},
           Case{"two spanning stops", {{0, kRed}, {1, kBlue}}, false, {kRed, kBlue}},
           Case{"two spanning beyond", {{-1, kRed}, {2, kBlue}}, false, {kRed, kBlue}},
           Case{"two not spanning", {{0.1f, kRed}, {1, kBlue}}, true, {}},
           Case{"three stops", {{0, kRed}, {0.5f, kBlue}, {1, kRed}}, true, {}},
       }) {
    SCOPED_TRACE(c.name);
    const Paint p = Paint::conic_gradient_stops({5, 5}, c.stops);
    const auto& colors = std::get<flavor::ConicGradient>(p.flavor).colors;
    if (c.multi) {
      const auto& m = std::get<MultiStopGradient>(colors);
      EXPECT_EQ(m.stops().size(), c.stops.size());
      EXPECT_EQ(m.alpha(), 1);
    } else {
      const auto& two = std::get<TwoStop>(colors);
      EXPECT_EQ(two.start, c.two.start);
      EXPECT_EQ(two.end, c.two.end);
    }
  }
  const std::vector<GradientStop> three{{0, kRed}, {0.5f, kBlue}, {1, kRed}};
  const Paint radial = Paint::radial_gradient_stops({0, 0}, 1, 2, three);
  EXPECT_TRUE(std::holds_alternative<MultiStopGradient>(
      std::get<flavor::RadialGradient>(radial.flavor).colors));
}

TEST(PaintTest, MultiStopOrdering) {
  const GradientStop s{0, kRed};
  const GradientStop t{1, kBlue};
  const MultiStopGradient a({s, t});
  // Equality looks at the stops, not at the shared pointer, so two lists built apart still match.
  const MultiStopGradient a_copy({s, t});  // separately built, equal
  EXPECT_EQ(a, a_copy);
  EXPECT_TRUE(MultiStopGradient({s}, 1) < MultiStopGradient({s, t}, 1));  // prefix first
  EXPECT_TRUE(MultiStopGradient({s, t}, 0.5f) < MultiStopGradient({s, t}, 1));
  EXPECT_TRUE(MultiStopGradient({{-0.0f, kRed}}) < MultiStopGradient({{0.0f, kRed}}));
  EXPECT_NE(MultiStopGradient({{-0.0f, kRed}}), MultiStopGradient({{0.0f, kRed}}));
  // Offsets first, then the colour channels in order.
  EXPECT_TRUE(MultiStopGradient({{0.1f, kBlue}}) < MultiStopGradient({{0.2f, kRed}}));
  // The offsets tie, so the red channel decides: 0 for blue comes before 1 for red.
  EXPECT_TRUE(MultiStopGradient({{0.1f, kBlue}}) < MultiStopGradient({{0.1f, kRed}}));
  // NaN takes a place in the order instead of breaking it.
  const MultiStopGradient nan({{NAN, kRed}});
  // The sign bit places a negative NaN below the finite offsets and a positive one above them; an
  // ordinary float comparison would answer false both ways.
  const MultiStopGradient neg_nan({{-NAN, kRed}});
  EXPECT_EQ(nan, MultiStopGradient({{NAN, kRed}}));
  EXPECT_TRUE(neg_nan < a);
  EXPECT_TRUE(a < nan);
}

TEST(PaintTest, PairsApplyTheMultiplier) {
  // The multiplier shows up in the pairs: 0.5 * 0.5 gives 0.25 for the first stop, and the opaque
  // last stop becomes 0.5.
  const MultiStopGradient g({{0, {1, 1, 1, 0.5f}}, {0.5f, kRed}, {1, kBlue}}, 0.5f);
  const auto pairs = g.pairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first.color.a, 0.25f);
  EXPECT_EQ(pairs[1].second.color.a, 0.5f);
  EXPECT_TRUE(MultiStopGradient({{0, kRed}}).pairs().empty());
}

TEST(PaintTest, SetColorReleasesTheSharedStopList) {
  // Offsets 0.1 and 0.9 do not span 0 to 1, so there is a real stop list to share; with 0 and 1
  // the paint would hold a TwoStop and std::get below would throw.
  Paint a = Paint::conic_gradient_stops({0, 0}, {{0.1f, kRed}, {0.9f, kBlue}});
  const Paint b = a;
  const auto& shared = std::get<MultiStopGradient>(std::get<flavor::ConicGradient>(b.flavor).colors);
  EXPECT_EQ(shared.use_count(), 2);
  a.anti_alias = false;
  a.set_color(kRed);
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_FALSE(a.anti_alias);
  EXPECT_EQ(shared.stops().size(), 2u);  // b still draws it
}

TEST(PaintTest, ScaleAlpha) {
  PaintFlavor c = flavor::Color{{1, 1, 1, 0.5f}};
  scale_alpha(c, 0.5f);
  EXPECT_EQ(std::get<flavor::Color>(c).color.a, 0.25f);

  // A two-colour gradient has no multiplier, so both of its alphas change: 1 to 0.5 and 0.5 to
  // 0.25.
  PaintFlavor lin = Paint::linear_gradient({0, 0}, {1, 0}, {1, 1, 1, 1}, {0, 0, 0, 0.5f}).flavor;
  scale_alpha(lin, 0.5f);
  const auto& two = std::get<TwoStop>(std::get<flavor::LinearGradient>(lin).colors);
  EXPECT_EQ(two.start.a, 0.5f);
  EXPECT_EQ(two.end.a, 0.25f);

  // Scaling a multi-stop gradient changes its multiplier, 1 * 0.25, and leaves the list alone,
  // since other paints may share it.
  PaintFlavor multi = Paint::conic_gradient_stops({0, 0}, {{0.2f, kRed}, {0.8f, kBlue}}).flavor;
  scale_alpha(multi, 0.25f);
  const MultiStopGradient* m = multi_stop(multi);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->alpha(), 0.25f);
  EXPECT_EQ(m->stops()[0].color.a, 1);  // stops untouched

  PaintFlavor img = Paint::image_tint({1, 1}, {0, 0}, {64, 32}, 0, {1, 1, 1, 1}).flavor;
  scale_alpha(img, 0.5f);
  EXPECT_EQ(std::get<flavor::Image>(img).tint.a, 0.5f);
  EXPECT_EQ(multi_stop(img), nullptr);
}

TEST(PaintTest, ImageTintAxes) {
  const auto flat = std::get<flavor::Image>(Paint::image_tint({1, 1}, {3, 4}, {64, 32}, 0, kRed).flavor);
  EXPECT_EQ(flat.u, (Position{64, 0}));
  EXPECT_EQ(flat.v, (Position{-0.0f, 32}));
  EXPECT_EQ(flat.origin, (Position{3, 4}));
  // A quarter turn sends u to about (0, 64) and v to about (-32, 0); rounding in the angle and its
  // sine calls for a tolerance.
  const auto turned = std::get<flavor::Image>(
      Paint::image_tint({1, 1}, {0, 0}, {64, 32}, std::acos(-1.0f) / 2, kRed).flavor);
  EXPECT_NEAR(turned.u.y, 64, 1e-4f);
  EXPECT_NEAR(turned.v.x, -32, 1e-4f);
}

TEST(PaintTest, WithDashCopiesValues) {
  const std::vector<float> dashes{4, 2};
  const StrokeSettings s = StrokeSettings::with_dash(StrokeSettings{}, dashes);
  EXPECT_EQ(s.dash_array, dashes);
  EXPECT_EQ(s.miter_limit, 10);
}

}  // namespace
}  // namespace vellumine::paint

namespace vellumine::text {
namespace {

// Tags in storage order, which shows whether an axis was replaced, appended or moved.
std::vector<std::uint32_t> tags(const TextSettings& s) {
  std::vector<std::uint32_t> out;
  for (const auto& axis : s.variations.axes()) out.push_back(axis.tag);
  return out;
}

TEST(TextSettingsTest, MakeKeepsEightFonts) {
  std::vector<FontId> ids;
  for (std::uint32_t i = 1; i <= 10; ++i) ids.push_back({i, 1});
  const TextSettings s = TextSettings::make(ids, 24);
  EXPECT_EQ(s.fonts[7], (FontId{8, 1}));
  EXPECT_EQ(s.font_size, 24);
  EXPECT_EQ(s.baseline, Baseline::Alphabetic);
  EXPECT_EQ(s.align, Align::Left);
  EXPECT_EQ(s.letter_spacing, 0);
  EXPECT_FALSE(TextSettings::make({}, 10).fonts[0].has_value());
}

TEST(TextSettingsTest, Variations) {
  TextSettings s;
  s.set_font_weight(700);
  s.set_font_slant(-5);
  // 0.4 is below the 0.5 limit, so the axis is present yet reads as false; a missing axis reads as
  // nullopt instead.
  s.set_font_variation(axis_tag("ital"), 0.4f);
  EXPECT_EQ(s.font_weight(), 700);
  EXPECT_EQ(s.font_italic(), false);
  s.set_font_weight(400);  // replaces in place
  EXPECT_EQ(tags(s), (std::vector{axis_tag("wght"), axis_tag("slnt"), axis_tag("ital")}));
  s.clear_font_weight();  // the last axis moves into the gap
  EXPECT_EQ(tags(s), (std::vector{axis_tag("ital"), axis_tag("slnt")}));
  s.clear_font_weight();  // absent: nothing
  EXPECT_EQ(s.variations.axes().size(), 2u);

  TextSettings italic = TextSettings{}.with_font_italic(true);
  EXPECT_EQ(italic.font_italic(), true);
  EXPECT_EQ(italic.font_slant(), -12);
  italic.set_font_italic(false);
  EXPECT_EQ(italic.font_slant(), 0);
  italic.clear_font_italic();
  EXPECT_TRUE(italic.variations.axes().empty());
  EXPECT_EQ(TextSettings{}.font_italic(), std::nullopt);

}

TEST(FontVariationsHash, NoAxesAndAnyOrderGiveTheFixedValues) {
  EXPECT_EQ(FontVariations{}.hash(), 0xd1fba762150c532cull);
  FontVariations a, b;
  a.set(axis_tag("wght"), 700);
  a.set(axis_tag("slnt"), -5);
  b.set(axis_tag("slnt"), -5);
  b.set(axis_tag("wght"), 700);
  // The two sets hold their axes in opposite orders, so equal hashes depend on sorting by tag
  // first.
  EXPECT_EQ(a.hash(), b.hash());
  b.set(axis_tag("wght"), 701);
  EXPECT_NE(a.hash(), b.hash());
}

TEST(TextSettingsDeathTest, FifthAxisStops) {
  TextSettings s;
  s.set_font_variation(axis_tag("aaaa"), 1);
  s.set_font_variation(axis_tag("bbbb"), 1);
  s.set_font_variation(axis_tag("cccc"), 1);
  // Three places are taken, so "ital" fills the fourth and "slnt" is the fifth that stops the
  // program. The pattern is a regular expression, hence the escaped brackets.
  EXPECT_DEATH(s.set_font_italic(true), "FontVariations: too many axes \\(max 4\\)");
}

}  // namespace
}  // namespace vellumine::text
