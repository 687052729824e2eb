/*
 * Turns a view depth and a clock into a layered underwater scene on a canvas spanning x -640 to
 * 640 and y -360 to 360. The depth first becomes an Atmosphere, whose blended colours and weights
 * most of the layers then read, while the clock and per-item hashes place the moving shapes. The
 * Fx methods at the end fix the paint order and skip layers whose weight is negligible. Shapes
 * that share a paint are gathered in one path and filled together, so a layer costs a few fills
 * however many items it has.
 */
#include "fx/backdrop.hpp"

#include <cmath>
#include <vector>

#include "base/number.hpp"
#include "fx/effects.hpp"
#include "fx/fx.hpp"
#include "vellumine/canvas.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/shape.hpp"

namespace fx::backdrop {

using color::bytes;
using color::Rgb;
using color::rgba;
using effects::EffectHash;
using effects::kTau;
using vellumine::Paint;
using vellumine::Path;
using vellumine::Position;
using wispweave::noise::noise1;
using wispweave::noise::noise2;

// The rows of the four tables sit at depths 0, 3, 6, 9, 12 and 15, since Atmosphere::of divides
// the depth by 3. One row index serves all four, so a change of spacing or row count has to be
// made in each of them and in the limits inside palette.
const Table kTop{{bytes(46, 160, 205), bytes(24, 86, 146), bytes(11, 34, 80), bytes(7, 16, 44),
                  bytes(9, 10, 30), bytes(12, 6, 22)}};
const Table kBottom{{bytes(12, 76, 124), bytes(8, 36, 84), bytes(4, 14, 42), bytes(3, 6, 22),
                     bytes(2, 3, 12), bytes(2, 1, 8)}};
const Table kLight{{bytes(190, 165, 110), bytes(120, 110, 100), bytes(52, 62, 84),
                    bytes(38, 44, 58), bytes(26, 24, 34), bytes(24, 16, 30)}};
const Table kAccent{{bytes(90, 190, 140), bytes(240, 120, 140), bytes(110, 230, 255),
                     bytes(170, 190, 200), bytes(255, 130, 60), bytes(180, 110, 255)}};

namespace {

constexpr Rgb kRayLight = bytes(190, 240, 255);
constexpr Rgb kSnow = bytes(190, 215, 235);
constexpr Rgb kBubble = bytes(210, 240, 255);
constexpr Rgb kAlarmRed = bytes(210, 24, 40);
constexpr Rgb kTendril = bytes(10, 0, 8);
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kAirTop = bytes(0, 6, 18);
constexpr Rgb kAirSurface = bytes(2, 14, 34);
constexpr Rgb kSheen = bytes(170, 235, 255);
constexpr Rgb kGlint = bytes(235, 252, 255);
constexpr Rgb kVeil = bytes(14, 26, 54);
constexpr Rgb kDescentTop = bytes(0, 6, 24);
constexpr Rgb kDescentBottom = bytes(0, 2, 10);
constexpr Rgb kStreakDim = bytes(130, 210, 255);
constexpr Rgb kStreakBright = bytes(235, 250, 255);
constexpr Rgb kDescentFlash = bytes(225, 248, 255);

struct Ray {
  float phase;
  float x;
  float width;
};
// The phase shifts each ray's noise in time so that the rays do not drift together, and x is where
// the ray meets the surface line before that drift.
constexpr std::array<Ray, 7> kRays{{
    {7.608389f, -501.4444f, 102.52258f},
    {0.094989896f, -386.1948f, 96.873856f},
    {2.3547854f, -180.10257f, 91.07283f},
    {2.954162f, -9.284729f, 78.79637f},
    {6.452227f, 192.08728f, 85.079575f},
    {3.5682924f, 323.7127f, 90.1681f},
    {3.9300704f, 569.44995f, 65.05443f},
}};

Path scene_rect() {
  Path path;
  path.rect(-640, -360, 1280, 720);
  return path;
}

// fmod with a negative remainder moved up by the modulus.
float wrap(float x, float m) noexcept {
  float r = std::fmod(x, m);
  if (r < 0) r += m;
  return r;
}

// Neither this nor toward clamps, so a factor outside 0 to 1 leaves the range between the inputs.
Rgb scaled(const Rgb& c, float k) noexcept { return {c.r * k, c.g * k, c.b * k}; }
Rgb toward(const Rgb& a, const Rgb& b, float k) noexcept {
  return {a.r + k * (b.r - a.r), a.g + k * (b.g - a.g), a.b + k * (b.b - a.b)};
}

// Both gradient ends have x 0, so the colour varies with y alone. The ends may come in either
// order: draw_alarm runs from 360 up to 100.
Paint vertical(float y0, const Rgb& c0, float a0, float y1, const Rgb& c1, float a1) {
  return Paint::linear_gradient({0, y0}, {0, y1}, rgba(c0, a0), rgba(c1, a1));
}

}  // namespace

float smooth(float x) noexcept {
  const float s = base::clamp(x, 0.0f, 1.0f);
  return s * s * (3 - 2 * s);
}

Rgb palette(const Table& table, float x) noexcept {
  // The saturating cast turns the -1 that floor gives for -0.5 into row 0 instead of a wrapped,
  // huge index.
  const std::uint32_t i = base::saturating_cast<std::uint32_t>(std::floor(x));
  const Rgb& a = table[std::min<std::uint32_t>(i, 5)];
  // Limiting i to 4 before adding 1 keeps the second row inside the table. At x 4.5 the rows are 4
  // and 5; from x 5 on both are row 5, so the fraction no longer matters.
  const Rgb& b = table[std::min<std::uint32_t>(i, 4) + 1];
  // For a negative x the fraction is negative too and clamps to 0, which leaves row 0 unblended.
  const float f = base::clamp(x - std::trunc(x), 0.0f, 1.0f);
  const float w = f * f * (3 - 2 * f);
  return {a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w};
}

Atmosphere Atmosphere::of(float depth) noexcept {
  // b is the fractional table row, held to 0..5. Depth 4.5 gives 1.5, halfway between rows 1 and
  // 2, and fmax also turns a NaN depth into 0.
  const float b = std::fmin(std::fmax(depth, 0.0f) / 3, 5.0f);
  Atmosphere atm;
  atm.top = palette(kTop, b);
  atm.bottom = palette(kBottom, b);
  atm.light = palette(kLight, b);
  atm.accent = palette(kAccent, b);
  // The weights fade over different spans of b. Sunlight is gone at b 1.6 (depth 4.8) and caustics
  // at 1.2 (depth 3.6), which is where dark starts to rise, to reach 1 at 2.6 (depth 7.8).
  atm.sun = smooth(1 - b / 1.6f);
  atm.dark = smooth((b - 1.2f) / 1.4f);
  atm.caustic = smooth(1 - b / 1.2f);
  return atm;
}

float crest(float x, float t) noexcept {
  return -240 + 2.2f * std::sin(0.018f * x + 1.1f * t) + 1.2f * std::sin(0.043f * x - 1.7f * t) +
         1.8f * noise1(88, 0.35f * t + x / 70);
}

void draw_water(vellumine::Canvas& canvas, const Atmosphere& atm) {
  color::fill(canvas, scene_rect(), vertical(-240, atm.top, 1, 360, atm.bottom, 1));
}

void draw_rays(vellumine::Canvas& canvas, const Atmosphere& atm, float t) {
  wispweave::draw::Batch batch = wispweave::draw::Batch::make();
  for (std::uint32_t i = 0; i < kRays.size(); ++i) {
    const Ray& ray = kRays[i];
    // One noise value moves the ray's start and also its slant, so a ray shifted right leans
    // further as well. With n 0 the beam ends 588 * 0.34, about 200 units, to the right of its
    // start.
    const float n = noise1(900 + i, 0.12f * t + ray.phase);
    const Position from{ray.x + 55 * n, -240};
    const Position to{from.x + 588 * (0.34f + 0.12f * n), 348};
    batch.beam({from, ray.width, t, i}, to);
  }
  batch.flush(canvas, rgba(kRayLight, 0.07f * atm.sun));
}

void draw_caustics(vellumine::Canvas& canvas, const Atmosphere& atm, float t) {
  Path path;
  for (std::uint32_t i = 0; i < 36; ++i) {
    // The hash restarts from the item's index on each call, so a patch keeps its values from frame
    // to frame and only t moves it. The values depend on the order of the unit() calls: inserting
    // one shifts those after it. The other layers rely on the same scheme.
    EffectHash hash = EffectHash::make(i, 0x1B51004B);
    const float r1 = hash.unit();
    const float r2 = hash.unit();
    const float r3 = hash.unit();
    const float r4 = hash.unit();
    const float r5 = hash.unit();
    const float r6 = hash.unit();
    const float speed = 5 + 7 * r1;
    const float x = wrap(1280 * r2 + speed * t, 1280) - 640;
    // Squaring r3 crowds the patches toward the top: r3 0.5 lands 140 units below -210, not 280.
    const float y = 560 * r3 * r3 - 210 + 18 * noise2(7, {x / 90, 0.2f * t});
    const float size = 18 + 26 * r6;
    // The half-width pulses between 0.5 and 1.1 of size, each patch at its own rate and phase.
    const float rx = size * (0.5f + 0.6f * (0.5f + 0.5f * std::sin(kTau * r5 + (0.6f + r4) * t)));
    path.ellipse(x, y, rx, 0.16f * rx);
  }
  color::additive(canvas, [&] {
    color::fill(canvas, path, Paint::color(rgba(kRayLight, 0.075f * atm.caustic)));
  });
}

void draw_floor(vellumine::Canvas& canvas, const Atmosphere& atm) {
  // The outline starts and ends at y 364, below the scene's edge at 360, so the flat base stays
  // out of view and only the uneven ridge around y 326 shows.
  Path ground;
  ground.move_to(-644, 364);
  for (int k = 0; k < 54; ++k) {
    const float x = -644 + 24 * static_cast<float>(k);
    ground.line_to(x, 326 + 7 * noise1(61, x / 85) + 2.5f * noise1(62, x / 23));
  }
  ground.line_to(644, 364);
  ground.close();
  color::fill(canvas, ground,
              vertical(320, scaled(atm.light, 0.7f), 1, 360, scaled(atm.light, 0.28f), 1));

  Path pebbles;
  for (std::uint32_t i = 0; i < 22; ++i) {
    EffectHash hash = EffectHash::make(i, 0x2BAB1678);
    const float r1 = hash.unit();
    const float r2 = hash.unit();
    const float r3 = hash.unit();
    const float r4 = hash.unit();
    pebbles.ellipse(1280 * r1 - 640, 332 + 22 * r2, 3 + 6 * r3, 1.5f + 2 * r4);
  }
  color::fill(canvas, pebbles, Paint::color(rgba(scaled(atm.light, 0.4f), 0.8f)));

  Path rim;
  rim.rect(-640, 325, 1280, 2);
  color::fill(canvas, rim, Paint::color(rgba(toward(atm.light, atm.accent, 0.3f), 0.25f)));
}

void draw_snow(vellumine::Canvas& canvas, const Atmosphere& atm, float t) {
  Path faint;
  Path bright;
  for (std::uint32_t i = 0; i < 90; ++i) {
    EffectHash hash = EffectHash::make(i, 0x52B047CC);
    const float r1 = hash.unit();
    const float r2 = hash.unit();
    const float r3 = hash.unit();
    const float r4 = hash.unit();
    const float r5 = hash.unit();
    const float speed = 5 + 11 * r1;
    // Flakes sink 560 units from -240 to 320 and then start again at the top; r2 spreads them over
    // that span so that they do not fall as one row.
    const float y = wrap(speed * t + 560 * r2, 560) - 240;
    // The sway reads y as well as t, so a flake's path bends as it sinks, and the index as noise
    // seed gives each flake its own bend.
    const float x = 1280 * r3 - 640 + 18 * noise1(i, 0.01f * y + 0.3f * t);
    (r5 < 0.35f ? bright : faint).circle(x, y, 0.8f + 1.3f * r4);
  }
  color::fill(canvas, faint, Paint::color(rgba(kSnow, 0.22f * atm.dark)));
  color::fill(canvas, bright, Paint::color(rgba(kSnow, 0.5f * atm.dark)));
}

void draw_bubbles(vellumine::Canvas& canvas, const Atmosphere& atm, float t) {
  Path body;
  Path highlight;
  for (std::uint32_t i = 0; i < 26; ++i) {
    EffectHash hash = EffectHash::make(i, 0xDA6E4963);
    const float r1 = hash.unit();
    const float r2 = hash.unit();
    const float r3 = hash.unit();
    const float r4 = hash.unit();
    const float r5 = hash.unit();
    const float speed = 18 + 22 * r1;
    const float x0 = (0.03f + 0.94f * r2) * 1280 - 640;
    // q counts whole rises and p is the fraction of the current one. At speed 28 a rise takes 560
    // / 28 = 20 seconds, and r3 staggers the starts.
    const float q = speed * t / 560 + r3;
    const float p = q - std::floor(q);
    const float y = 320 - 560 * p;
    const float x = x0 + 9 * std::sin(6 * p + kTau * r4 + 1.3f * t);
    // The radius grows from 0.7 to 1.2 of its base value on the way up, and the highlight scales
    // with it.
    const float r = (1.6f + 2.8f * r5) * (0.7f + 0.5f * p);
    body.circle(x, y, r);
    highlight.circle(x - 0.3f * r, y - 0.3f * r, 0.28f * r);
  }
  color::fill(canvas, body, Paint::color(rgba(toward(kBubble, atm.top, 0.35f), 0.16f)));
  color::fill(canvas, highlight, Paint::color(rgba(kWhite, 0.55f)));
}

void draw_alarm(vellumine::Canvas& canvas, const Look& look, float t) {
  const float level = base::clamp(look.alarm, 0.0f, 1.0f);
  // The pulse swings between 0.3 and 1 times level, so the glow never goes fully out while level
  // is above 0. A higher level also beats faster, from 3 up to 8 radians per second.
  const float a = (0.65f + 0.35f * std::sin((5 * level + 3) * t)) * level;
  const Path rect = scene_rect();
  color::fill(canvas, rect, vertical(360, kAlarmRed, 0.5f * a, 100, kAlarmRed, 0));
  const std::array<vellumine::GradientStop, 3> stops{{
      {0, rgba(kAlarmRed, 0.75f * a)},
      {0.5f, rgba(kAlarmRed, 0.25f * a)},
      {1, rgba(kAlarmRed, 0)},
  }};
  color::fill(canvas, rect, Paint::radial_gradient_stops({look.alarm_x, 360}, 0, 520, stops));

  Path tendrils;
  std::array<Position, 10> points{};
  std::vector<Position> outline;
  for (std::uint32_t i = 0; i < 9; ++i) {
    EffectHash hash = EffectHash::make(i, 0x300588AF);
    const float r1 = hash.unit();
    const float r2 = hash.unit();
    const float r3 = hash.unit();
    // Each tendril is placed at random inside its own ninth of the width, about 142 units, which
    // keeps them from bunching up.
    const float x = (r1 + static_cast<float>(i)) / 9 * 1280 - 640;
    // Falls in a straight line from 1 at alarm_x to 0 at 520 units away, the radius of the radial
    // glow. At level 1 it lifts the height from 50 to 240 before the random factor.
    const float near = base::clamp(1 - std::fabs(x - look.alarm_x) / 520, 0.0f, 1.0f);
    const float height = (0.7f + 0.5f * r2) * (50 + 190 * near) * level;
    const float phase = kTau * r3 + 1.6f * t;
    for (int k = 0; k < 10; ++k) {
      const float u = static_cast<float>(k) / 9;
      // The sway is multiplied by u, so the root at y 360 stays put and the tip moves the most.
      points[static_cast<std::size_t>(k)] = {
          x + 20 * u * std::sin(phase + 4 * static_cast<float>(k) / 9), 360 - height * u};
    }
    wispweave::shape::stroke(
        points, false, [](float u) { return 0.3f + 9 * std::pow(1 - u, 0.8f); }, outline);
    wispweave::draw::append_polygon(tendrils, outline);
  }
  // The square root makes the tendrils show early: level 0.25 already gives half of the full
  // opacity. Unlike the glow, they do not pulse.
  color::fill(canvas, tendrils, Paint::color(rgba(kTendril, 0.8f * std::sqrt(level))));
}

void draw_waves(vellumine::Canvas& canvas, const Atmosphere& atm, float t) {
  // 65 points, 20 units apart, cover both edges of the scene. The air, the sheen and the crest
  // line share them, so the three meet without gaps.
  std::array<Position, 65> crests{};
  for (std::size_t i = 0; i < crests.size(); ++i) {
    const float x = static_cast<float>(i) * 1280 / 64 - 640;
    crests[i] = {x, crest(x, t)};
  }

  Path air;
  air.move_to(-640, -360);
  for (const Position p : crests) air.line_to(p.x, p.y);
  air.line_to(640, -360);
  air.close();
  color::fill(canvas, air, vertical(-360, kAirTop, 0.78f, -240, kAirSurface, 0.5f));

  Path sheen;
  std::array<Position, 67> band{};
  std::copy(crests.begin(), crests.end(), band.begin());
  // The crest runs left to right, so the lower edge has to be added right to left; swapped, the
  // band would cross itself.
  band[65] = {640, -194};
  band[66] = {-640, -194};
  wispweave::draw::append_polygon(sheen, band);
  color::fill(
      canvas, sheen,
      vertical(-240, kSheen, (0.4f + 0.6f * std::fmax(atm.sun, 0.25f)) * 0.22f, -194, kSheen, 0));

  Path line;
  std::vector<Position> outline;
  wispweave::shape::stroke(
      crests, false, [](float) { return 1.3f; }, outline);
  wispweave::draw::append_polygon(line, outline);
  color::fill(canvas, line, Paint::color(rgba(kSheen, 0.35f + 0.35f * std::fmax(atm.sun, 0.3f))));

  Path glints;
  for (std::uint32_t i = 0; i < 9; ++i) {
    EffectHash hash = EffectHash::make(i, 0x99C917C3);
    const float r1 = hash.unit();
    const float r2 = hash.unit();
    const float r3 = hash.unit();
    const float r4 = hash.unit();
    const float x = wrap((8 + 14 * r2) * t + 1280 * r1, 1280) - 640;
    // The negative half of the sine is cut to 0, so a glint rests at its smallest size for half of
    // its cycle and then swells.
    const float s = std::fmax(0.0f, std::sin(kTau * r4 + (0.8f + 1.2f * r3) * t));
    glints.ellipse(x, crest(x, t) + 0.5f, 12 + 26 * s, 0.9f + s);
  }
  color::additive(canvas, [&] { color::fill(canvas, glints, Paint::color(rgba(kGlint, 0.55f))); });
}

void draw_veil(vellumine::Canvas& canvas) {
  color::fill(canvas, scene_rect(), Paint::color(rgba(kVeil, 0.42f)));
}

void draw_descent_streaks(vellumine::Canvas& canvas, float clock, float p) {
  // The streaks swell and fade with a sine arch that peaks at p 0.5. Rounding can make the sine
  // slightly negative at p 1, and pow would return NaN for that, hence the fmax.
  const float intensity = std::pow(std::fmax(0.0f, std::sin(effects::kPi * p)), 0.7f);
  // The speed climbs from 400 to 4000, reached at p of about 0.77, and the length follows from 76
  // to 400.
  const float rush = 400 + 3600 * smooth(1.3f * p);
  const float length = 40 + 0.09f * rush;
  const float widen = intensity + 0.5f;
  Path dim;
  Path bright;
  std::array<Position, 3> points{};
  std::vector<Position> outline;
  for (std::uint32_t i = 0; i < 56; ++i) {
    EffectHash hash = EffectHash::make(i, 0xB5E96237);
    const float r1 = hash.unit();
    const float r2 = hash.unit();
    const float r3 = hash.unit();
    const float r4 = hash.unit();
    const float x = 1280 * r1 - 640;
    const float v = 0.4f + 0.6f * r2;
    // Distance travelled, wrapped every 1220 units. At b 0 the leading end is at y 480, 120 below
    // the scene, so a streak comes in from out of sight.
    const float b = wrap(20 * clock * v + p * rush * v + 1220 * r3, 1220);
    const float n = noise1(i, 0.01f * b);
    // The points run from the trailing end at the bottom to the leading end at the top. The width
    // function depends on that order: it gives a tenth of w at the tail and the full w at the
    // head.
    points = {{{x + 6 * n, 480 - b + length * v},
               {x, 480 - b + 0.5f * length * v},
               {x - 6 * n, 480 - b}}};
    const float w = (1 + 2.4f * r4) * v * widen;
    wispweave::shape::stroke(
        points, false, [w](float u) { return (0.1f + 0.9f * u) * w; }, outline);
    wispweave::draw::append_polygon(v > 0.75f ? bright : dim, outline);
  }
  color::additive(canvas, [&] {
    color::fill(canvas, dim, Paint::color(rgba(kStreakDim, 0.5f * intensity)));
    color::fill(canvas, bright, Paint::color(rgba(kStreakBright, 0.85f * intensity)));
  });
}

}  // namespace fx::backdrop

namespace fx {

void Fx::render_backdrop(vellumine::Canvas& canvas, const Look& look) {
  draw_backdrop(canvas, look);
}

// Input: the look and the clock (held while paused). Output: the layers
// behind the tank, back to front; weightless layers are skipped.
void Fx::draw_backdrop(vellumine::Canvas& canvas, const Look& look) {
  using namespace backdrop;
  const float t = clock(look.paused);
  const Atmosphere atm = Atmosphere::of(look.depth);
  draw_water(canvas, atm);
  // The weights reach these tests before they are quite 0: at depth 4.5 sun is 0.0112 and the rays
  // are still drawn, at 4.8 they are not.
  if (atm.sun > 0.01f) draw_rays(canvas, atm, t);
  if (atm.caustic > 0.01f) draw_caustics(canvas, atm, t);
  // The scenery also gets the raw depth, which the blended atmosphere does not hold. The floor
  // comes after it, so the ground covers whatever reaches below its ridge.
  draw_scenery(canvas, atm, look.depth, t);
  draw_floor(canvas, atm);
  if (atm.dark > 0.01f) draw_snow(canvas, atm, t);
  draw_bubbles(canvas, atm, t);
  if (look.alarm > 0.01f) draw_alarm(canvas, look, t);
}

void Fx::render_surface(vellumine::Canvas& canvas, const Look& look) {
  // The clock is read just as in draw_backdrop, so the surface holds still together with the
  // layers behind it during a pause.
  const float t = clock(look.paused);
  backdrop::draw_waves(canvas, backdrop::Atmosphere::of(look.depth), t);
  if (look.paused) backdrop::draw_veil(canvas);
}

// Input: descent progress (seconds / 4). Output: darkening, streaks at the
// live clock and the arrival flash; nothing at progress 0.
void Fx::render_descent(vellumine::Canvas& canvas, float progress) const {
  using namespace backdrop;
  const float p = base::clamp(progress, 0.0f, 1.0f);
  if (!(p > 0)) return;
  // The darkening is complete at p of about 0.71 and lifts again from 0.88 to 1, so the end of the
  // descent leaves the scene clear.
  const float g = 0.45f * smooth(1.4f * p) * (1 - smooth((p - 0.88f) / 0.12f));
  color::fill(canvas, scene_rect(), vertical(-360, kDescentTop, g, 360, kDescentBottom, 0.4f * g));
  draw_descent_streaks(canvas, time, p);
  // The flash rises from 0.78 to 0.90, holds until 0.92 and is gone at 1, which hides the moment
  // the darkening lifts.
  const float l = smooth((p - 0.78f) / 0.12f) * (1 - smooth((p - 0.92f) / 0.08f));
  if (l > 0) color::fill(canvas, scene_rect(), Paint::color(rgba(kDescentFlash, 0.92f * l)));
}

}  // namespace fx
