/*
 * Builds the backdrop's silhouettes for a depth band and paints them, mixing two bands where the
 * view lies between them. draw_scenery gets bands and weights from blend_at, then calls build,
 * which runs a band's recipe on a fresh Builder. The recipe gathers dark shapes, lit shapes and
 * glow spots in scenery_, with outline_ as shared scratch, and finish moves the result out. No
 * shape is kept between frames: motion comes from the clock, while fixed tables and seeds hold the
 * layout still. Scene y grows downward and the floor line is y = 320.
 */
#include "fx/scenery.hpp"

#include <cmath>
#include <ranges>

#include "base/number.hpp"
#include "fx/backdrop.hpp"
#include "fx/color.hpp"
#include "fx/effects.hpp"
#include "game/band.hpp"
#include "vellumine/canvas.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/shape.hpp"

namespace fx::scenery {

using effects::EffectHash;
using effects::kPi;
using wispweave::noise::lowbias32;
using wispweave::noise::noise1;

namespace {

struct Rock {
  float x, radius;
  std::uint32_t seed;
};
struct Vent {
  float x, height;
  std::uint32_t seed;
};
struct Light {
  float x, y, phase;
};
// lean is sideways shift per unit of height: the first stalk, 258 high with lean 0.019, has its
// tip about 4.9 right of its base before any sway.
struct BandStalk {
  float x, height, lean;
};
// top is a scene y, not a height: 136.2 stands 183.8 above the floor line.
struct Pillar {
  float left, right, top;
};

constexpr std::array<Rock, 4> kRocks0{{{-474.414f, 92.31366f, 0},
                                       {-307.05093f, 65.12134f, 1},
                                       {229.01013f, 61.555042f, 2},
                                       {562.3655f, 81.117065f, 3}}};
constexpr std::array<Rock, 3> kRocks1{
    {{-246.15082f, 119.2782f, 100}, {41.137085f, 119.8398f, 101}, {325.06415f, 75.13583f, 102}}};
constexpr std::array<BandStalk, 10> kStalks0{{
    {-601.21954f, 258.06235f, 0.019113526f},
    {-467.58475f, 293.8427f, -0.023962818f},
    {-290.8215f, 175.69139f, 0.04590807f},
    {-228.13202f, 154.30804f, 0.08579434f},
    {-43.403687f, 290.0243f, 0.0088825375f},
    {105.10852f, 282.2075f, -0.004135214f},
    {199.61969f, 241.782f, 0.019470349f},
    {356.6084f, 221.34048f, 0.09429812f},
    {440.1593f, 199.81708f, 0.056652404f},
    {597.33777f, 186.60054f, 0.0123190135f},
}};
constexpr std::array<Light, 7> kLights2{{
    {-423.52805f, 116.36183f, 3.421428f},
    {383.06793f, 157.61867f, 3.8628936f},
    {-515.83594f, 259.77402f, 0.6838167f},
    {349.1361f, 161.22205f, 1.8878471f},
    {263.84247f, 118.32739f, 0.93955886f},
    {-88.37213f, 135.20076f, 2.4095583f},
    {-269.21338f, 183.96936f, 5.5798893f},
}};
constexpr std::array<Light, 5> kLights5{{
    {305.70013f, 136.33253f, 3.0612998f},
    {420.89612f, 160.17328f, 4.760645f},
    {242.2962f, 84.62532f, 4.1591763f},
    {-506.5853f, 166.87375f, 5.9246254f},
    {-61.86615f, 167.32137f, 1.7684444f},
}};
constexpr std::array<Vent, 5> kVents4{{{-494.85822f, 99.60088f, 0},
                                       {-252.74939f, 74.15658f, 1},
                                       {21.221802f, 112.51219f, 2},
                                       {266.3471f, 116.73973f, 3},
                                       {460.338f, 97.445625f, 4}}};
constexpr std::array<Vent, 3> kVents5{
    {{-382.57455f, 148.45935f, 10}, {20.14917f, 143.50476f, 11}, {442.15234f, 113.22772f, 12}}};
constexpr std::array<Pillar, 3> kPillars{{{-482.18076f, -425.9656f, 136.20155f},
                                          {-31.518211f, 39.734764f, 181.5655f},
                                          {391.4159f, 463.95715f, 154.0516f}}};

}  // namespace

// width is a plain function pointer, so the lambdas passed in cannot capture; k carries their
// scale or base width instead. Overwrites outline_.
void Builder::outline_open(std::span<const Point> points, float (*width)(float t, float k),
                           float k) {
  wispweave::shape::stroke(
      points, false, [&](float t) { return width(t, k); }, outline_);
  // The stroke outline runs counter-clockwise on the screen, the rocks,
  // ridges, pillars and chimneys clockwise: appended reversed it winds with
  // them, so that under the non-zero rule overlapping shapes only add.
  wispweave::draw::append_polygon(scenery_.body, std::views::reverse(outline_));
}

void Builder::polygon(std::span<const Point> points) {
  wispweave::draw::append_polygon(scenery_.body, points);
}

void Builder::bud(Point at, float radius) { scenery_.accent.circle(at.x, at.y, radius); }

void Builder::rock(float x, float radius, std::uint32_t seed) {
  // Seeded from the rock's number alone, without the clock, so a boulder keeps its outline from
  // frame to frame.
  EffectHash hash = EffectHash::from_state(lowbias32(lowbias32(seed ^ 0x9E3779B9u) ^ 0xACAB8D40u));
  std::array<Point, 8> points{};
  for (int k = 0; k < 8; ++k) {
    const float rho = radius * (0.7f + 0.4f * hash.unit());
    const float a = static_cast<float>(k) * kPi / 4;
    // The ring is centred on the floor line and flattened to 0.6, so its lower half lies below the
    // floor.
    points[static_cast<std::size_t>(k)] = {x + rho * std::cos(a), 320 + 0.6f * rho * std::sin(a)};
  }
  wispweave::draw::append_smooth(scenery_.body, points);
}

void Builder::vent(float x, float height, std::uint32_t seed) {
  const float top = 320 - height;
  // The foot goes 10 below the floor line, and the mouth is 24 wide against 72 at the foot.
  const std::array<Point, 4> chimney{
      {{x - 36, 330}, {x - 12, top}, {x + 12, top + 4}, {x + 36, 330}}};
  polygon(chimney);
  scenery_.glow_spots.push_back({{x, top - 6}, 46});
  const float n = static_cast<float>(seed);
  for (std::uint32_t j = 0; j < 6; ++j) {
    // Each bubble repeats its climb every 4 clock units, a sixth of a cycle after its neighbour;
    // 0.37 per seed keeps the vents out of step. At time 0 with seed 1, bubble 3 has u = 0.5 +
    // 0.37, so f = 0.87: it is 165.3 above the mouth with radius 0.825.
    const float u = 0.25f * time_ + static_cast<float>(j) / 6 + 0.37f * n;
    const float f = u - std::trunc(u);
    // The drift grows with f, so bubbles leave from the middle of the mouth. The factor 31 exceeds
    // the six bubbles, which gives each one in each vent its own noise seed.
    const Point centre{x + 14 * f * noise1(31 * std::uint64_t{seed} + j, 0.5f * time_),
                       top - 190 * f};
    bud(centre, 2.5f * (1 - f) + 0.5f);
  }
}

void Builder::ridge(float base, float amplitude, std::uint64_t seed, float step) {
  outline_.clear();
  outline_.push_back({-650, 370});
  for (int k = 0;; ++k) {
    // Taken from k rather than summed, so rounding errors do not build up. The step must be
    // positive or the loop would not end; with 64 the last sample is k = 20, x = 630.
    const float x = -650 + step * static_cast<float>(k);
    if (!(x <= 650)) break;
    outline_.push_back({x, 320 - (base + amplitude * (0.5f + 0.5f * noise1(seed, x / 140)))});
  }
  // Both end points lie at y 370, below the floor line, so the closing edge runs under the ridge.
  outline_.push_back({650, 370});
  polygon(outline_);
}

Stalk Builder::stalk(std::uint64_t seed, Point base, float height, float lean, float width) {
  Stalk points{};
  for (int k = 0; k < 8; ++k) {
    const float s = static_cast<float>(k) / 7;
    // Lean and sway are both scaled by s, so the root stays fixed and the tip moves most. Adding s
    // to the noise position makes the bend vary along the stalk instead of shifting it as one
    // piece.
    points[static_cast<std::size_t>(k)] = {
        base.x + lean * s * height + 22 * s * noise1(seed, 1.3f * s + 0.4f * time_),
        base.y - s * height};
  }
  // Tapers toward the tip: a width of 7 gives 7.4 at s = 0 and 1.45 at s = 1.
  outline_open(
      points, [](float s, float w) { return (1 - 0.85f * s) * w + 0.4f; }, width);
  return points;
}

void Builder::abyss(float centre, float scale) {
  std::array<Point, 8> rib{};
  for (int m = -4; m <= 4; ++m) {
    const float x0 = centre + 34 * static_cast<float>(m) * scale;
    // Even ribs curve right and odd ones left. The test is against 0 because the remainder of a
    // negative odd m is -1, not 1.
    const float direction = m % 2 == 0 ? 1.0f : -1.0f;
    for (int k = 0; k < 8; ++k) {
      const float phi = static_cast<float>(k) / 7 * (kPi / 2);
      // A quarter ellipse that leaves the spine upright and ends level: at scale 0.75 the tip is
      // 52.5 to the side, at y 174.5.
      rib[static_cast<std::size_t>(k)] = {x0 + 70 * scale * direction * (1 - std::cos(phi)),
                                          302 - 170 * scale * std::sin(phi)};
    }
    outline_open(
        rib, [](float t, float q) { return (6 - 4 * t) * q; }, scale);
  }
  const std::array<Point, 2> spine{{{centre - 190 * scale, 306}, {centre + 190 * scale, 300}}};
  outline_open(
      spine, [](float, float q) { return 9 * q; }, scale);
}

void Builder::light(Point at, float phase) {
  // One wave from 0 to 1 drives both sizes, so they swell together: the bud from 2 to 3.5, the
  // glow from 16 to 30.
  const float a = 0.5f + 0.5f * std::sin(0.8f * time_ + phase);
  bud(at, 1.5f * a + 2);
  scenery_.glow_spots.push_back({at, 14 * a + 16});
}

Scenery Builder::finish() {
  Scenery out = std::move(scenery_);
  // A moved-from path or vector has no promised contents, so a fresh value is what makes the
  // builder empty.
  scenery_ = Scenery{};
  return out;
}

Scenery build(std::uint32_t band, float time) {
  Builder b(time);
  switch (std::min<std::uint32_t>(band, 5)) {
    case 0:
      for (const Rock& r : kRocks0) b.rock(r.x, r.radius, r.seed);
      // The index serves as the noise seed, so neighbouring stalks sway differently.
      for (std::uint32_t i = 0; i < kStalks0.size(); ++i) {
        const BandStalk& s = kStalks0[i];
        (void)b.stalk(i, {s.x, 324}, s.height, s.lean, 7);
      }
      break;
    case 1:
      for (const Rock& r : kRocks1) b.rock(r.x, r.radius, r.seed);
      for (std::uint32_t g = 0; g < 6; ++g) {
        // One hash stream per clump, read in a fixed order: centre, then lean and height for each
        // stem. An added or reordered draw would change the layout.
        EffectHash hash = EffectHash::make(g, 0xF35CD911);
        // Gives each clump its own sixth of the 1280 width: clump 2 starts its range at x = -213.3
        // and clump 3 at 0.
        const float cx = (hash.unit() + static_cast<float>(g)) / 6 * 1280 - 640;
        for (std::uint32_t j = 0; j < 4; ++j) {
          const float lean = 0.8f * hash.unit() - 0.4f;
          const float height = 90 * hash.unit() + 70;
          // Stems use seeds 200 to 243 and their branches 299 to 342, so no two share a sway.
          const std::uint64_t seed = 200 + 8 * g + j;
          const Stalk stem = b.stalk(seed, {cx + 14 * static_cast<float>(j), 324}, height, lean, 5);
          b.bud(stem[7], 3);
          // Rooted at the stem's fifth point, already displaced by the sway, so the branch stays
          // attached as the stem moves.
          const Stalk branch = b.stalk(seed + 99, stem[4], 0.45f * height, lean + 0.5f, 3);
          b.bud(branch[7], 2.2f);
        }
      }
      break;
    case 2:
      b.ridge(40, 110, 301, 64);
      for (const Light& l : kLights2) b.light({l.x, l.y}, l.phase);
      break;
    case 3:
      b.ridge(20, 60, 401, 80);
      b.abyss(-358.4f, 1);
      b.abyss(256.00003f, 0.75f);
      for (const Pillar& p : kPillars) {
        const float w = p.right - p.left;
        // Runs up the left side, across a jagged top and down the right, the winding that
        // outline_open's reversal relies on.
        const std::array<Point, 6> shape{{{p.left, 330},
                                          {p.left, p.top},
                                          {p.left + 0.4f * w, p.top + 22},
                                          {p.left + 0.7f * w, p.top - 14},
                                          {p.right, p.top + 40},
                                          {p.right, 330}}};
        b.polygon(shape);
      }
      break;
    case 4:
      b.ridge(25, 70, 501, 72);
      for (const Vent& v : kVents4) b.vent(v.x, v.height, v.seed);
      break;
    default:
      b.ridge(45, 120, 601, 56);
      for (const Vent& v : kVents5) b.vent(v.x, v.height, v.seed);
      for (const Light& l : kLights5) b.light({l.x, l.y}, l.phase);
      break;
  }
  return b.finish();
}

Blend blend_at(float depth) noexcept {
  // fmax turns a negative or NaN depth into 0 before the conversion to an unsigned level.
  const std::uint32_t level =
      base::saturating_cast<std::uint32_t>(std::floor(std::fmax(depth, 0.0f)));
  // Adding 1 to the largest level would wrap to 0 and blend with the shallowest band.
  const std::uint32_t next = level == UINT32_MAX ? level : level + 1;
  Blend blend;
  blend.first = game::Band::of_depth(level).value;
  blend.second = game::Band::of_depth(next).value;
  // Both levels share a band, so the defaults of weight 1 and 0 stand and it is drawn once.
  if (blend.first == blend.second) return blend;
  const float g = backdrop::smooth(depth - std::trunc(depth));
  blend.first_weight = 1 - g;
  blend.second_weight = g;
  return blend;
}

}  // namespace fx::scenery

namespace fx::backdrop {

// Input: the atmosphere, view depth and clock. Output: for each of the one
// or two bands with weight above 0.01, its body, accents and glows.
void draw_scenery(vellumine::Canvas& canvas, const Atmosphere& atm, float depth, float t) {
  const scenery::Blend blend = scenery::blend_at(depth);
  const color::Rgb body{atm.bottom.r * 0.55f, atm.bottom.g * 0.55f, atm.bottom.b * 0.55f};
  const auto draw = [&](std::uint32_t band, float w) {
    // Skips the building as well as the drawing of a band too faint to matter, which includes the
    // second one at weight 0; written so that NaN is refused too.
    if (!(w > 0.01f)) return;
    const scenery::Scenery s = scenery::build(band, t);
    const color::Rgb accent = palette(kAccent, static_cast<float>(band));
    color::fill(canvas, s.body, vellumine::Paint::color(color::rgba(body, w)));
    color::fill(canvas, s.accent, vellumine::Paint::color(color::rgba(accent, 0.7f * w)));
    // Bands 0, 1 and 3 have no glow spots, so they open no additive pass.
    if (s.glow_spots.empty()) return;
    color::additive(canvas, [&] {
      for (const scenery::GlowSpot& g : s.glow_spots) {
        color::glow_disc(canvas, g.centre, g.radius, accent, 0.5f * w);
      }
    });
  };
  draw(blend.first, blend.first_weight);
  draw(blend.second, blend.second_weight);
}

}  // namespace fx::backdrop
