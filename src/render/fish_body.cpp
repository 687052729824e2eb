// The body of a fish in body space: proportions, outline and the layered
// drawing, tail first and crest sparkles last. Each layer whose condition
// fails is skipped whole; a layer whose weight is 0 records nothing, since
// faded light falls under the alpha floor.
#include <cmath>
#include <cstdint>

#include "base/number.hpp"
#include "render/fish.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/paint.hpp"

namespace render::fish {

namespace {

using light::circle;
using light::fill_tint;
using light::kTau;
using light::kWhite;
using light::smoothstep;
using light::stroke_tint;
using light::Tint;
using vellumine::Canvas;
using vellumine::Paint;
using vellumine::Path;
using vellumine::Position;

constexpr Tint kBone{0.95f, 0.92f, 0.82f};
constexpr Tint kSteel{0.46f, 0.55f, 0.66f};
constexpr Tint kEmber{1.0f, 0.78f, 0.38f};
constexpr Tint kIce{0.5f, 0.95f, 1.0f};
constexpr Tint kWarm{1.0f, 0.62f, 0.26f};

// round(x) + extra, halves away from zero; a negative or NaN product counts 0.
[[nodiscard]] std::uint32_t count(float x, std::uint32_t extra) noexcept {
  // For example, spines 0.95 arrives here as 5.7, rounds to 6 and with the extra 3 gives 9.
  const auto rounded = base::saturating_cast<std::uint32_t>(std::round(x));
  // Tested before adding, because an unsigned sum would wrap round to a small count.
  return rounded > UINT32_MAX - extra ? UINT32_MAX : rounded + extra;
}

// What every layer shares: the body, its look and the swimming motion.
struct Layers {
  // The references point at the body, the canvas and an outline local to `Body::draw`, so a
  // `Layers` must not outlive that call.
  const Body& body;
  const FishLook& l;
  Canvas& canvas;
  float time;
  // Falls from 0.94 to 0.62 for a hatchling, which makes its flesh see-through.
  float op;         // opacity of the flesh layers
  // This and the amplitude must equal the values `Body::make` uses for `swing`; otherwise the fins
  // drift out of step with the bending body.
  float beat;       // radians of phase per second
  float amplitude;  // swimming effort
  float phi;        // the look's phase
  const Path& outline;

  // (x, y)~: the point moved with the tail.
  [[nodiscard]] Position bent(float x, float y) const noexcept { return {x, y + body.bend(x)}; }
  [[nodiscard]] float top(float x) const noexcept { return body.top_edge(x); }
  // These helpers take points so that results of `bent` can be passed straight in. Parts on the
  // head call the path directly, as the bend is 0 from x = 0.2 forward.
  void move(Path& p, Position a) const { p.move_to(a.x, a.y); }
  void line(Path& p, Position a) const { p.line_to(a.x, a.y); }
  void quad(Path& p, Position c, Position a) const { p.quad_to(c.x, c.y, a.x, a.y); }
  void cubic(Path& p, Position c1, Position c2, Position a) const {
    p.bezier_to(c1.x, c1.y, c2.x, c2.y, a.x, a.y);
  }

  void tail() const;
  void dorsal_fin() const;
  void spines() const;
  void belly_fin() const;
  void flesh() const;
  void armour() const;
  void spots() const;
  void spear() const;
  void mouth() const;
  struct Eye {
    Position centre;
    float radius;
  };
  Eye eye() const;
  void lid_and_brow(Eye eye) const;
  void pectoral_fin() const;
  void lure() const;
  void leviathan_marks() const;
  void flashes() const;
  void crest() const;
};

void Layers::tail() const {
  // The pivot rides on the bent tail root, so the fin stays attached while the body swings.
  const Position pivot{-0.82f, body.bend(-0.82f)};
  // The fin's angle trails the body's swing by 0.9 radians and the flex of its tips by 2.2, so the
  // beat seems to travel backwards. With the amplitude at its greatest, 0.5, the fin turns up to
  // 0.8 radians.
  const float theta = 1.6f * amplitude * std::sin(beat * phi - 0.9f);
  const float f = 0.6f * l.adult * amplitude * std::sin(beat * phi - 2.2f);
  const float cos_t = std::cos(theta);
  const float sin_t = std::sin(theta);
  // Maps fin coordinates to body space: u is negative towards the tips, v points to the belly, and
  // both turn by theta about the pivot.
  const auto at = [&](float u, float v) {
    return Position{pivot.x + (u * cos_t - v * sin_t), pivot.y + (u * sin_t + v * cos_t)};
  };
  const float tl = 0.42f + 0.75f * l.fins + 0.35f * l.adult + 0.1f * l.leviathan;
  const float tw = 0.32f + 0.22f * l.fins + 0.12f * l.adult - 0.05f * l.jaw_weight;
  // The notch's share of the fin length. A hunter's jaw lowers it from 0.55 to 0.35, which cuts
  // the fork deeper.
  const float n = 0.55f + 0.1f * l.fins - 0.2f * l.jaw_weight;
  const Position upper_tip{-tl, f - tw};
  // The notch takes half the flex of the tips, so the fin curves instead of sliding sideways as a
  // whole.
  const Position notch{-n * tl, 0.5f * f};
  const Position lower_tip{-(1.0f - 0.1f * l.jaw_weight) * tl, tw + f};

  Path fin;
  // The fin starts 0.05 ahead of the pivot, inside the body, and `flesh` later paints over the
  // joint.
  move(fin, at(0.05f, -0.12f));
  quad(fin, at(-0.45f * tl, -0.95f * tw), at(upper_tip.x, upper_tip.y));
  quad(fin, at(-0.7f * tl, -0.1f * tw), at(notch.x, notch.y));
  quad(fin, at(-0.7f * tl, 0.1f * tw), at(lower_tip.x, lower_tip.y));
  quad(fin, at(-0.45f * tl, 0.95f * tw), at(0.05f, 0.12f));
  fin.close();
  // The gradient runs along the turned fin axis, so the fade towards the tips follows the beat.
  canvas.fill_path(fin,
                   Paint::linear_gradient(pivot, at(-tl, 0), body.tint.lift(0.15f).color(0.8f * op),
                                          body.accent.color(0.28f * op)));
  stroke_tint(canvas, fin, body.accent, 0.35f, 0.03f);

  // Rays from the root toward the tips, ending at 0.85 of the way from the pivot.
  const Position rays[3][2] = {
      {{0, -0.06f}, upper_tip}, {{0, 0}, {-1.1f * n * tl, 0.5f * f}}, {{0, 0.06f}, lower_tip}};
  // The middle ray aims at 1.1 times the notch's distance, and 0.85 of that is 0.935, so it stops
  // just inside the notch.
  for (const auto& ray : rays) {
    Path path;
    move(path, at(ray[0].x, ray[0].y));
    line(path, at(0.85f * ray[1].x, 0.85f * ray[1].y));
    stroke_tint(canvas, path, body.accent, 0.22f, 0.025f);
  }
}

void Layers::dorsal_fin() const {
  const float x0 = 0.32f - 0.1f * l.jaw_weight;
  const float xb = -0.5f - 0.15f * l.fins;
  const float dh = 0.14f + 0.28f * l.adult + 0.42f * l.fins - 0.08f * l.fry;
  // Grown fish get a second, later wave on top of the first, which makes a long fin tip trail more
  // softly.
  const float xt = -0.08f - 0.35f * l.adult - 0.3f * l.fins +
                   0.3f * amplitude * std::sin(beat * phi - 1.4f) +
                   0.4f * l.adult * amplitude * std::sin(beat * phi - 2.6f);
  Path fin;
  // Both ends of the base sit 0.05 below the back line, where the flesh drawn later hides them.
  move(fin, bent(x0, top(x0) + 0.05f));
  // The tip can sweep behind the rear of the base: with fins and adult at 1 it rests at -0.73
  // while the base ends at -0.65. Its height is then taken at the base, since the back line drops
  // to the midline near the tail root and would pull the tip down.
  quad(fin, bent(x0 - 0.1f, top(x0) - 0.9f * dh), bent(xt, top(std::fmax(xt, xb)) - dh));
  quad(fin, bent(xb + 0.15f, top(xb) - 0.2f * dh), bent(xb, top(xb) + 0.05f));
  fin.close();
  fill_tint(canvas, fin, body.tint.lift(0.25f), 0.55f * op);
  stroke_tint(canvas, fin, body.accent, 0.4f, 0.03f);
}

void Layers::spines() const {
  const float sh = 0.1f + 0.4f * l.spines;
  // At least 3, so dividing by n - 1 below never divides by zero.
  const std::uint32_t n = part_counts(l).spines;
  Path path;
  for (std::uint32_t i = 0; i < n; ++i) {
    const float fi = static_cast<float>(i);
    // Spreads the spines evenly from x = 0.42 to -0.63, whatever their number.
    const float x = 0.42f - 1.05f * fi / static_cast<float>(n - 1);
    const float t = top(x);
    move(path, bent(x + 0.07f, t + 0.06f));
    // Spines further back are shorter and lean more: the ninth has 0.68 of the height `sh` and a
    // lean of 0.67, against 1 and 0.35 for the first.
    quad(path, bent(x, t - 0.3f * sh),
         bent(x - (0.35f + 0.04f * fi) * sh, t - (1.0f - 0.04f * fi) * sh));
    quad(path, bent(x - 0.06f, t), bent(x - 0.07f, t + 0.06f));
    path.close();
  }
  // Belly spikes: the back mirrored onto the belly.
  for (std::uint32_t k = 0; k < part_counts(l).belly_spikes; ++k) {
    const float x = 0.1f - 0.28f * static_cast<float>(k);
    // `top` is negative above the midline, so negating it gives a belly line, drawn in slightly to
    // bury the roots of the spikes.
    const float b = -0.95f * top(x);
    move(path, bent(x + 0.06f, b - 0.05f));
    line(path, bent(x - 0.24f * sh, b + 0.6f * sh));
    line(path, bent(x - 0.06f, b - 0.05f));
    path.close();
  }
  const Tint spine = kBone.mix(body.tint, 0.25f);
  fill_tint(canvas, path, spine, 0.9f);
  stroke_tint(canvas, path, spine.lift(0.5f), 0.5f, 0.02f);
}

void Layers::belly_fin() const {
  const float h = body.height;
  // The same sum is the condition in `Body::draw` for drawing this fin at all, so change both
  // together.
  const float vh = 0.18f * l.adult + 0.35f * l.fins;
  const float xv = -0.55f + 0.4f * amplitude * std::sin(beat * phi - 1.8f);
  Path fin;
  move(fin, bent(-0.15f, 0.85f * h));
  quad(fin, bent(-0.3f, h + 0.8f * vh), bent(xv, 0.8f * h + vh));
  quad(fin, bent(-0.5f, 0.75f * h), bent(-0.55f, 0.55f * h));
  fin.close();
  fill_tint(canvas, fin, body.tint.lift(0.25f), 0.45f * op);
}

// Body fill, belly sheen, backbone, gill line and outline.
void Layers::flesh() const {
  const float h = body.height;
  const float hh = body.head_height;
  // The gradient's centre lies above the midline and towards the head, so the body looks lit from
  // the upper front and darkens towards belly and tail.
  canvas.fill_path(outline, Paint::radial_gradient({0.25f, -0.35f * h}, 0.05f, 1.25f,
                                                   body.tint.lift(0.32f).color(op),
                                                   body.tint.scale(0.42f).color(op)));
  // Only the centre follows the bend; the ellipse itself stays level.
  const Position sheen = bent(0.1f, 0.5f * h);
  Path belly;
  belly.ellipse(sheen.x, sheen.y, 0.6f, 0.3f * h);
  fill_tint(canvas, belly, body.tint.lift(0.6f), 0.22f * op);
  // The backbone shows through the translucent flesh of young fish and fades as they grow.
  if (l.fry > 0.05f) {
    Path spine;
    spine.move_to(0.55f, 0);
    quad(spine, bent(-0.1f, 0.06f), bent(-0.75f, 0));
    stroke_tint(canvas, spine, body.accent, 0.35f * l.fry, 0.05f);
  }
  Path gill;
  gill.move_to(0.42f, -0.55f * hh);
  gill.quad_to(0.3f, 0, 0.42f, 0.55f * hh);
  stroke_tint(canvas, gill, body.tint.scale(0.5f), 0.35f + 0.4f * l.armor,
              0.035f + 0.04f * l.armor);
  stroke_tint(canvas, outline, body.accent, 0.55f, 0.05f);
}

void Layers::armour() const {
  const float h = body.height;
  const float hh = body.head_height;
  const Tint plate = kSteel.lift(0.35f).mix(kBone, 0.6f * l.leviathan);
  // At least 2 columns, so the division by `fm` below is sound.
  const std::uint32_t m = part_counts(l).armour_columns;
  const float fm = static_cast<float>(m);
  Path scales;
  for (std::uint32_t j = 0; j < m; ++j) {
    // The step shrinks as columns are added, which keeps them on the flank: 2 columns stand at 0.3
    // and -0.175, while 5 are 0.22 apart and end at -0.58.
    const float x = 0.3f - static_cast<float>(j) * (0.85f / fm + 0.05f);
    // Scales are largest at x = -0.2 and shrink towards both ends; the column spread on the next
    // line narrows in the same way around 0.08.
    const float r = (1.0f - 0.3f * std::fabs(x + 0.2f)) * (0.2f + 0.06f * l.armor);
    const float g = 1.4f * h * (1.0f - 0.5f * std::fabs(x - 0.08f));
    static constexpr float kEven[] = {-0.45f, 0.0f, 0.45f};
    static constexpr float kOdd[] = {-0.22f, 0.22f};
    // One open curve bulging towards the tail, centred at the share `o` of the column's spread.
    const auto arc = [&](float o) {
      const float c = o * g;
      move(scales, bent(x, c - r));
      quad(scales, bent(x - 1.2f * r, c), bent(x, c + r));
    };
    // Odd columns place their two scales near the gaps of the even ones, which gives the
    // overlapping pattern. `part_counts` repeats this 3 and 2 rule, so keep them in step.
    if (j % 2 == 0) {
      for (float o : kEven) arc(o);
    } else {
      for (float o : kOdd) arc(o);
    }
  }
  stroke_tint(canvas, scales, plate, 0.75f * l.armor, 0.04f + 0.03f * l.armor);

  Path head;
  head.move_to(0.62f, -0.82f * hh);
  head.quad_to(0.3f, -0.2f * hh, 0.44f, 0.6f * hh);
  head.quad_to(0.85f, 0, 0.62f, -0.82f * hh);
  // A ram's head plate is far more solid: at armor 0.8 the opacity rises from 0.28 to 0.73.
  fill_tint(canvas, head, plate.scale(0.8f), 0.35f * l.armor + 0.45f * l.ram);
  if (l.ram > 0.5f) {
    Path horn;
    horn.move_to(0.7f, -0.7f * hh);
    horn.quad_to(1.0f, -1.1f * hh, 1.12f, -0.55f * hh);
    horn.quad_to(0.95f, -0.55f * hh, 0.86f, -0.4f * hh);
    horn.close();
    fill_tint(canvas, horn, kBone.mix(kSteel, 0.4f), 0.9f);
  }
}

// The light organs along the flank, each with two glows and a bright core.
void Layers::spots() const {
  const float h = body.height;
  const std::uint32_t n = part_counts(l).spots;
  const float rs = 0.05f + 0.05f * l.glow;
  const Tint st = kIce.mix(kWarm, 0.2f * (1.0f - l.glow)).lift(0.3f);
  for (std::uint32_t k = 0; k < n; ++k) {
    const float fk = static_cast<float>(k);
    // Dividing by n, not n - 1, keeps t below 1, so the last organ stops short of the tail root:
    // with 8 organs it sits at x = -0.6.
    const float t = fk / static_cast<float>(n);
    // Alternating depths make two staggered rows, both on the belly side of the midline.
    const float r = k % 2 == 0 ? 0.2f : 0.48f;
    const Position c = bent(0.45f - 1.2f * t, (1.0f - 0.4f * t) * r * h);
    // Brightness runs between 0.6 and 1. Each organ is 0.37 seconds ahead of the one before it, so
    // the pulse travels from tail to head. It follows the clock, not the phase, so it does not
    // depend on swimming.
    const float pk = 0.6f + 0.4f * (0.5f + 0.5f * std::sin(kTau * 0.6f * (time + 0.37f * fk)));
    light::glow(canvas, c, 2.6f * rs, st, 0.2025f * pk * l.glow);
    light::glow(canvas, c, 1.04f * rs, st, 0.45f * pk * l.glow);
    const Path core = circle(c, 0.6f * rs);
    light::additive(canvas, [&](Canvas& cv) { fill_tint(cv, core, st.lift(0.5f), pk * l.glow); });
  }
}

void Layers::spear() const {
  Path path;
  // The base starts behind the snout at x = 1, so the spear looks rooted in the head rather than
  // touching it.
  path.move_to(0.92f, -0.06f);
  path.line_to(1.7f, 0.02f);
  path.line_to(0.92f, 0.07f);
  path.close();
  fill_tint(canvas, path, kBone, 0.95f);
  stroke_tint(canvas, path, body.accent, 0.6f, 0.02f);
}

void Layers::mouth() const {
  // Fades in the toothed mouth as the jaw grows, half way at jaw 0.31. Below 0.02 the small mouth
  // at the end is drawn instead, so a fish never shows both.
  const float j = smoothstep(0.12f, 0.5f, l.jaw);
  if (j >= 0.02f) {
    // How far the mouth gapes: fixed at 0.4 while hunting, otherwise a slow breathing between 0.18
    // and 0.24 driven by the phase.
    const float o = l.hunting ? 0.4f : 0.18f + 0.06f * (0.5f + 0.5f * std::sin(kTau * 0.4f * phi));
    // Height of the lower jaw's tip. A full jaw that is hunting puts it at 0.14 + 0.4 = 0.54.
    const float g = 0.14f + o * j;
    Path mouth;
    mouth.move_to(1.04f, 0);
    mouth.quad_to(0.8f, 0.1f, 0.6f, 0.12f);
    mouth.quad_to(0.8f, 0.18f + 0.7f * o * j, 0.96f, g);
    mouth.close();
    fill_tint(canvas, mouth, {0.08f, 0.02f, 0.12f}, 0.95f * j);

    const std::uint32_t t = part_counts(l).teeth;
    const float ft = static_cast<float>(t);
    const float z = 0.05f + 0.05f * l.jaw;
    Path teeth;
    for (std::uint32_t k = 0; k < t; ++k) {
      // Position along the jaw, 0 at the front and 1 at the corner. The half step and the 0.85
      // keep teeth off both ends: 5 teeth run from 0.085 to 0.765.
      const float u = 0.85f * (static_cast<float>(k) + 0.5f) / ft;
      // Upper teeth stand on the straight line from the lip (1.04, 0) to the corner (0.6, 0.12)
      // and point down.
      const float ux = 1.04f - 0.44f * u;
      const float uy = 0.12f * u;
      teeth.move_to(ux + 0.45f * z, uy + 0.02f);
      teeth.line_to(ux, uy + 1.3f * z);
      teeth.line_to(ux - 0.45f * z, uy + 0.02f);
      teeth.close();
      // Lower teeth follow the line from the jaw tip (0.96, g) to the same corner and point up, so
      // they move with the gape.
      const float lx = 0.96f - 0.36f * u;
      const float ly = g + (0.12f - g) * u;
      teeth.move_to(lx + 0.4f * z, ly - 0.01f);
      teeth.line_to(lx, ly - 1.1f * z);
      teeth.line_to(lx - 0.4f * z, ly - 0.01f);
      teeth.close();
    }
    fill_tint(canvas, teeth, kBone, j);
    // Stroked after the teeth, so the lip line runs over their roots.
    stroke_tint(canvas, mouth, body.accent, 0.5f * j, 0.03f);
    return;
  }
  const float h = l.hungry();
  // Hungry fish with little jaw hold the mouth open in a small round gasp that grows with hunger.
  if (h > 0.3f) {
    Path gasp;
    gasp.ellipse(0.95f, 0.1f, 0.05f, 0.04f + 0.04f * h);
    fill_tint(canvas, gasp, {0.02f, 0.01f, 0.04f}, 0.7f);
  } else {
    Path closed;
    closed.move_to(0.97f, 0.1f);
    closed.quad_to(0.9f, 0.16f, 0.83f, 0.12f);
    stroke_tint(canvas, closed, body.tint.scale(0.35f), 0.8f, 0.035f);
  }
}

// Draws the eye; returns its circle for the lid and brow.
Layers::Eye Layers::eye() const {
  const Position e{0.52f + 0.04f * l.jaw, -0.22f * body.head_height - 0.04f * l.jaw};
  // A hatchling's eye has twice the usual radius, 0.3 against 0.15, while a leviathan's is smaller
  // at 0.13 with full jaw weight.
  const float r = 0.15f + 0.15f * l.fry + 0.01f * l.jaw_weight - 0.03f * l.leviathan;
  const Path ball = circle(e, r);
  // Tested before the hunter's eye, because a leviathan's jaw above 0.9 also gives it full jaw
  // weight and would otherwise turn its eye amber.
  if (l.leviathan > 0.5f) {
    fill_tint(canvas, ball, {0.72f, 0.92f, 0.96f}, 0.95f);
    light::glow(canvas, e, 2.5f * r, kIce, 0.5f);
    Path slit;
    slit.ellipse(e.x + 0.2f * r, e.y, 0.12f * r, 0.6f * r);
    fill_tint(canvas, slit, {0.2f, 0.4f, 0.5f}, 0.8f);
  } else {
    fill_tint(canvas, ball, {0.96f, 0.97f, 1.0f}, 0.97f);
    // The pupil sits forward of the centre and slightly low, so the fish looks where it is
    // heading.
    const Position p{e.x + 0.28f * r, e.y + 0.05f * r};
    if (l.jaw_weight > 0.5f) {
      constexpr Tint kAmber{1.0f, 0.68f, 0.12f};
      fill_tint(canvas, circle(p, 0.62f * r), kAmber, l.jaw_weight);
      light::glow(canvas, p, 1.6f * r, kAmber, 0.35f * l.jaw_weight);
      Path slit;
      slit.ellipse(p.x, p.y, 0.14f * r, 0.55f * r);
      fill_tint(canvas, slit, {0.02f, 0.01f, 0.04f}, 1.0f);
    } else {
      fill_tint(canvas, circle(p, (0.55f + 0.08f * l.fry) * r), {0.04f, 0.05f, 0.12f}, 1.0f);
      fill_tint(canvas, circle({p.x - 0.18f * r, p.y - 0.22f * r}, 0.2f * r), kWhite, 0.95f);
    }
  }
  stroke_tint(canvas, ball, body.tint.scale(0.3f), 0.7f, 0.03f);
  return {e, r};
}

void Layers::lid_and_brow(Eye eye) const {
  const Position e = eye.centre;
  const float r = eye.radius;
  // The lid blends two moods: `a` is the hunter's scowl and `d` the droop of hunger. `b` and `f`
  // say how far the rear and front edges come down, in eye radii from the top of the eye. A full
  // scowl gives 0.18 and 0.99, sloping down to the snout; full hunger alone gives 0.99 and 0.81,
  // sloping the other way.
  const float a = 0.9f * l.jaw_weight;
  const float d = 0.9f * smoothstep(0.6f, 1.0f, l.hunger);
  const float b = 0.2f * a + 1.1f * d;
  const float f = 1.1f * a + 0.9f * d;
  // Written as a negation so that a NaN sum also leaves the eye without a lid.
  if (!(b + f > 0.05f)) return;
  Path lid;
  lid.move_to(e.x - 1.25f * r, e.y - 1.75f * r);
  lid.line_to(e.x + 1.25f * r, e.y - 1.75f * r);
  lid.line_to(e.x + 1.25f * r, e.y - r + f * r);
  lid.line_to(e.x - 1.25f * r, e.y - r + b * r);
  lid.close();
  fill_tint(canvas, lid, body.tint.scale(0.62f), 1.0f);
  Path brow;
  brow.move_to(e.x - 1.125f * r, e.y - r + b * r);
  brow.line_to(e.x + 1.125f * r, e.y - r + f * r);
  stroke_tint(canvas, brow, body.accent.scale(0.8f), 0.8f, 0.04f);
}

void Layers::pectoral_fin() const {
  const float h = body.height;
  const float pf = 0.2f + 0.22f * l.fins + 0.08f * l.adult + 0.4f * l.glider;
  // This fin paddles at its own rate, rising with effort from 5 to 9 radians per second of phase,
  // apart from the tail beat.
  const float w = std::sin(phi * (5.0f + 4.0f * l.swim));
  const Position root{0.3f, 0.3f * h};
  Path fin;
  move(fin, root);
  // The stroke moves only the tip: its drop below the root varies between 0.1 and 0.8 of the fin
  // length.
  fin.quad_to(0.3f - 0.3f * pf, 0.3f * h - 0.35f * pf, 0.3f - 1.1f * pf,
              0.3f * h + (0.45f + 0.35f * w) * pf);
  fin.quad_to(0.3f - 0.5f * pf, 0.3f * h + 0.55f * pf, root.x, root.y);
  fin.close();
  fill_tint(canvas, fin, body.tint.lift(0.4f), 0.6f * op);
  stroke_tint(canvas, fin, body.accent, 0.5f, 0.025f);
}

// The angler's lure: a stalk over the forehead and a bobbing bulb of light.
void Layers::lure() const {
  const float hh = body.head_height;
  // The angler form shows the lure at full strength even when its glow is too low, as in its
  // portrait at 0.45, where the smoothstep alone gives 0. `Body::draw` tests the same expression
  // before calling.
  const float s = std::fmax(smoothstep(0.5f, 0.75f, l.glow), l.angler);
  // The bulb sways along x between 1.12 and 1.28. The clock takes part as well as the phase, so it
  // keeps moving when the phase stands still.
  const Position bulb{1.2f + 0.08f * std::sin(0.3f * phi + 1.7f * time), -1.35f * hh - 0.12f * s};
  Path stalk;
  stalk.move_to(0.6f, -0.9f * hh);
  stalk.quad_to(0.9f, -1.75f * hh, bulb.x, bulb.y);
  stroke_tint(canvas, stalk, body.accent, 0.7f * s, 0.04f);
  const float q = 0.75f + 0.25f * (0.5f + 0.5f * std::sin(kTau * 1.1f * time));
  const Tint light_tint = kIce.lift(0.3f);
  light::glow(canvas, bulb, 0.8f, light_tint, 0.3375f * q * s);
  light::glow(canvas, bulb, 0.32f, light_tint, 0.75f * q * s);
  const Path core = circle(bulb, 0.09f);
  light::additive(canvas, [&](Canvas& c) { fill_tint(c, core, kWhite, s); });
}

void Layers::leviathan_marks() const {
  const float h = body.height;
  struct Whisker {
    float delay, y1, y2;
  };
  // The second whisker hangs lower and lags one radian behind the first, so the pair does not move
  // as one.
  for (const Whisker wh : {Whisker{1.0f, 0.525f, 0.75f}, Whisker{2.0f, 0.735f, 1.05f}}) {
    const float w = 0.8f * amplitude * std::sin(beat * phi - wh.delay);
    Path path;
    path.move_to(0.95f, 0.12f);
    path.bezier_to(1.15f, 0.35f, 0.8f + w, wh.y1, 0.35f + w, wh.y2 + 0.3f * w);
    stroke_tint(canvas, path, kBone, 0.55f, 0.035f);
  }
  Path scars;
  scars.move_to(0, -0.55f * h);
  scars.line_to(-0.25f, -0.05f * h);
  scars.move_to(-0.12f, -0.6f * h);
  scars.line_to(-0.32f, -0.25f * h);
  stroke_tint(canvas, scars, {0.3f, 0.28f, 0.3f}, 0.6f, 0.03f);
  Path barnacles;
  const auto barnacle = [&](float x, float r) {
    // Set 0.08 below the back line, so the barnacles sit in the skin, and bent so that they ride
    // with the body.
    const Position c = bent(x, top(x) + 0.08f);
    barnacles.ellipse(c.x, c.y, r, r);
  };
  barnacle(-0.05f, 0.05f);
  barnacle(-0.2f, 0.035f);
  barnacle(0.12f, 0.03f);
  fill_tint(canvas, barnacles, kBone.lift(0.3f), 0.7f);
}

// The fed flash: the body lit with ember and a burst of light at the mouth.
void Layers::flashes() const {
  light::additive(canvas, [&](Canvas& c) { fill_tint(c, outline, kEmber, 0.35f * l.fed_flash); });
  light::glow(canvas, {0.95f, 0.05f}, 0.8f, kEmber.lift(0.3f), 0.8f * l.fed_flash);
}

void Layers::crest() const {
  const Tint ct = kEmber.mix(kIce, l.leviathan).lift(0.3f);
  struct Spark {
    float x, lift, size;
  };
  constexpr Spark kSparks[] = {{0.2f, 0.18f, 0.136f}, {0.42f, 0.3f, 0.16f}, {0.64f, 0.18f, 0.136f}};
  for (int k = 0; k < 3; ++k) {
    const Spark& s = kSparks[k];
    // Each sparkle twinkles between 0.6 and 1 of the adult weight over two seconds, 0.4 seconds
    // apart, so they do not flash together.
    const float alpha =
        l.adult * (0.6f + 0.4f * (0.5f + 0.5f * std::sin(kTau * 0.5f *
                                                         (time + 0.4f * static_cast<float>(k)))));
    // The sparkles need no bending, since all three stand at x = 0.2 or further forward.
    light::sparkle(canvas, {s.x, top(s.x) - s.lift}, s.size, ct, alpha);
  }
  light::glow(canvas, {0.42f, top(0.42f) - 0.2f}, 0.6f, ct, 0.18f * l.adult);
}

}  // namespace

// The drawing loops take their counts from here too, so a reported count cannot differ from what a
// layer loops over.
PartCounts part_counts(const FishLook& look) noexcept {
  PartCounts counts;
  counts.spines = count(6.0f * look.spines, 3);
  // A NaN level fails the comparison and gives no belly spikes.
  counts.belly_spikes = look.spines > 0.45f ? 3 : 0;
  counts.armour_columns = count(3.0f * look.armor, 2);
  const std::uint64_t m = counts.armour_columns;
  // Columns count from 0, so the even ones are the larger half: 5 columns give 3 * 3 + 2 * 2 = 13
  // scales. The 64-bit `m` keeps m + 1 and the products from wrapping before the cast.
  counts.scales = static_cast<std::uint32_t>(3 * ((m + 1) / 2) + 2 * (m / 2));
  counts.spots = count(5.0f * look.glow, 3);
  counts.teeth = count(2.0f * look.jaw, 3);
  return counts;
}

// The body keeps a reference to `look`, so the look must outlive it; a temporary would leave it
// dangling.
Body Body::make(const FishLook& look, const Tint& tint) {
  const float height =
      0.55f + 0.16f * look.fry + 0.12f * look.armor - 0.1f * look.fins - 0.12f * look.leviathan;
  // Hatchlings beat at 12 radians per second of phase, a leviathan at 4. `Body::draw` repeats this
  // formula and the next for the fins, so they have to change together.
  const float beat = 7.0f + 5.0f * look.fry - 3.0f * look.leviathan;
  const float amplitude = 0.12f + 0.3f * look.swim + 0.08f * look.fry;
  return Body{
      look,
      tint,
      tint.lift(0.5f)
          .mix({1.0f, 0.5f, 0.92f}, 0.7f * look.jaw_weight * (1.0f - look.leviathan))
          .mix(kIce, 0.5f * look.leviathan),
      height,
      height * (1.0f + 0.3f * look.jaw + 0.1f * look.fry),
      std::sin(beat * look.phase) * amplitude,
  };
}

float Body::bend(float x) const noexcept {
  // Squaring makes both the offset and its slope 0 at x = 0.2, so no kink shows where the stiff
  // head meets the bending tail. At the tail root a swing of 0.5 gives about 0.18.
  const float m = std::fmax(0.0f, 0.2f - x);
  return 0.35f * swing * (m * m);
}

Path Body::outline() const {
  const float h = height;
  const float hh = head_height;
  Path path;
  // Runs from the snout along the back to the tail root, then forward under the belly. Control
  // points behind x = 0.2 are each bent at their own x, so the curves follow the swing and the
  // fins placed by `bent` stay on the body.
  path.move_to(1.0f, 0.04f);
  path.bezier_to(1.0f, -0.68f * hh, 0.6f, -hh, 0.05f, -h + bend(0.05f));
  path.bezier_to(-0.45f, -h + bend(-0.45f), -0.65f, -0.32f * h + bend(-0.65f), -0.82f,
                 -0.2f * h + bend(-0.82f));
  path.line_to(-0.82f, 0.2f * h + bend(-0.82f));
  path.bezier_to(-0.65f, 0.36f * h + bend(-0.65f), -0.45f, 1.02f * h + bend(-0.45f), 0.0f,
                 h + bend(0.0f));
  path.bezier_to(0.58f, 1.02f * h, 1.0f, 0.62f * hh, 1.0f, 0.04f);
  path.close();
  return path;
}

float Body::top_edge(float x) const noexcept {
  // The clamp keeps the square root's argument from going negative beyond either end. At x = 0.54,
  // a is 0.5 and the result is about -0.83 head heights.
  const float a = base::clamp((x - 0.08f) / 0.92f, -1.0f, 1.0f);
  // The head's height can exceed the body's, so the edge may step at x = 0.08: with jaw 1 the
  // front side is 30% higher.
  const float h = x > 0.08f ? head_height : height;
  return -0.96f * h * std::sqrt(1.0f - a * a);
}

void Body::draw(Canvas& canvas, float time) const {
  const FishLook& l = look;
  const Path body_outline = outline();
  // Values are matched to the fields of `Layers` by position, so reordering the struct would
  // silently swap floats here.
  const Layers layers{*this,
                      l,
                      canvas,
                      time,
                      0.94f - 0.32f * l.fry,
                      7.0f + 5.0f * l.fry - 3.0f * l.leviathan,
                      0.12f + 0.3f * l.swim + 0.08f * l.fry,
                      l.phase,
                      body_outline};
  // Later layers cover earlier ones. Tail, dorsal fin, spines and belly fin come before the flesh
  // so that it hides their roots; scales, lights and face come after it, or it would paint them
  // over.
  layers.tail();
  layers.dorsal_fin();
  if (l.spines >= 0.06f) layers.spines();
  if (0.18f * l.adult + 0.35f * l.fins >= 0.05f) layers.belly_fin();
  layers.flesh();
  if (l.armor >= 0.05f) layers.armour();
  if (l.glow >= 0.05f) layers.spots();
  if (l.lancer >= 0.5f) layers.spear();
  layers.mouth();
  // The eye is drawn while the argument is evaluated, so the lid lands on top of it.
  layers.lid_and_brow(layers.eye());
  layers.pectoral_fin();
  if (std::fmax(smoothstep(0.5f, 0.75f, l.glow), l.angler) >= 0.02f) layers.lure();
  if (l.leviathan >= 0.5f) layers.leviathan_marks();
  // The red hurt tint comes after the face and fins, so it colours whatever lies within the
  // outline, while fins reaching beyond it keep their colour.
  if (l.hurt_flash > 0.01f)
    fill_tint(canvas, body_outline, {1.0f, 0.25f, 0.2f}, 0.55f * l.hurt_flash);
  if (l.fed_flash > 0.01f) layers.flashes();
  if (l.adult >= 0.05f) layers.crest();
}

}  // namespace render::fish
