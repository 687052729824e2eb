/*
 * Turns a fish's simulation record into a picture in two steps. `FishLook::of` and `Pose::of`
 * condense the record into plain weights, a position, a scale and an angle, and `draw` paints
 * halos in scene units before handing the body to `Body` under a translate, rotate and scale
 * transform. Nothing is kept between frames: motion comes from the look's phase and the `time`
 * argument alone. `portrait_look` builds a look from a table instead of a record, so menu
 * portraits pass through the same `draw`.
 */
#include "render/fish.hpp"

#include <array>
#include <cmath>
#include <cstddef>

#include "base/number.hpp"
#include "game/fish.hpp"
#include "vellumine/canvas.hpp"

namespace render::fish {

namespace {

using light::kTau;
using light::smoothstep;
using light::Tint;
constexpr float kPi = 3.14159265358979323846f;
constexpr Tint kIce{0.5f, 0.95f, 1.0f};

// A float rather than a bool, so the result can weigh sums in the layers. It is exactly 0 or 1,
// which is why `of` may compare it with `== 1.0f`.
[[nodiscard]] float bit(std::uint32_t set, game::Form form) noexcept {
  return (set & game::form_bit(form)) != 0 ? 1.0f : 0.0f;
}

}  // namespace

FishLook FishLook::of(const game::fish::Fish& fish) {
  const game::Adaptations& levels = fish.adaptations;
  const std::uint32_t nodes = game::form::nodes_of(levels, game::stage_of(fish.size));
  FishLook look;
  look.fry = 1.0f - smoothstep(0.8f, 2.0f, fish.size);
  look.adult = smoothstep(9.5f, 11.0f, fish.size);
  look.armor = levels.armor();
  look.fins = levels.fins();
  look.spines = levels.spines();
  look.glow = levels.glow();
  look.jaw = levels.jaw();
  look.jaw_weight = smoothstep(0.38f, 0.5f, look.jaw);
  // A hard switch, unlike the smooth weights above. Its size limit is where `adult` reaches 1, so
  // a leviathan is always drawn fully grown.
  look.leviathan = fish.size >= 11.0f && look.jaw > 0.9f ? 1.0f : 0.0f;
  look.angler = bit(nodes, game::Form::Angler);
  look.lancer = bit(nodes, game::Form::Lancer);
  look.ram = bit(nodes, game::Form::Ram);
  look.glider = bit(nodes, game::Form::Glider);
  look.hunger = fish.hunger;
  look.hurt_flash = fish.struck;
  look.fed_flash = fish.flash;
  // The offset depends on the id, so fish with equal phases need not beat in unison.
  look.phase = fish.phase + 20.0f * unit_hash(fish.id);
  // The top speed as (70 + 90 fins) a b c, grouped so.
  const float a = look.ram == 1.0f ? 1.0f : 1.0f - 0.25f * look.armor;
  const float b = bit(nodes, game::Form::Dart) == 1.0f ? 1.1f : 1.0f;
  const float c = look.lancer == 1.0f ? 1.15f : 1.0f;
  // A ram escapes the armour penalty: with armor 0.8 and fins 0.8 it gets 142, where another form
  // gets 142 * 0.8 = 113.6. The floor of 1 keeps the division below finite.
  const float top = std::fmax((70.0f + 90.0f * look.fins) * a * b * c, 1.0f);
  const float speed =
      std::sqrt(fish.velocity.x * fish.velocity.x + fish.velocity.y * fish.velocity.y);
  look.swim = base::clamp(speed / top, 0.0f, 1.0f);
  look.hunting = fish.intent.kind == game::IntentKind::Hunt;
  return look;
}

float FishLook::hungry() const noexcept { return smoothstep(0.5f, 0.95f, hunger); }

// Each step works on the result of the one before, so the order matters: hunger comes last and
// greys even a leviathan's colour.
Tint FishLook::base_tint() const noexcept {
  const float h = hungry();
  return Tint{1.0f, 0.62f, 0.26f}
      .mix(kIce, 0.75f * glow)
      .mix({0.46f, 0.22f, 0.70f}, 0.85f * jaw_weight)
      .mix({0.46f, 0.55f, 0.66f}, 0.6f * armor)
      .scale(1.0f - 0.25f * armor)
      .mix({0.86f, 0.85f, 0.78f}, leviathan)
      .mix({0.6f, 0.68f, 0.55f}, 0.7f * h)
      .desaturate(0.35f * h);
}

Pose Pose::of(const game::fish::Fish& fish) {
  const float vx = fish.velocity.x;
  const float vy = fish.velocity.y;
  // The floor of 25 keeps a nearly still fish from tipping upright: vx 0 and vy 10 give about 0.38
  // radians, not a quarter turn. Using |vx| makes positive mean nose down on either side.
  const float heading = base::clamp(std::atan2(vy, std::fmax(std::fabs(vx), 25.0f)), -0.45f, 0.45f);
  Pose pose;
  pose.pos = {fish.position.x, fish.position.y};
  // The starving droop is added after the clamp, so the angle can reach 0.75. Multiplying by
  // facing undoes the reversal that the mirrored x scale causes.
  pose.angle = (fish.hunger >= 1.0f ? heading + 0.3f : heading) * fish.facing;
  pose.length = 9.0f + 1.9f * std::fmin(fish.size, 16.0f) + 6.0f * fish.adaptations.jaw();
  // Forward speed sets the width: a fish that has just flipped still drifts backwards and is drawn
  // narrow, 0.65 at -4, then widens. The 0.3 floor stops it collapsing to a line.
  pose.facing_scale = fish.facing * (0.3f + 0.7f * smoothstep(-12.0f, 4.0f, vx * fish.facing));
  return pose;
}

void draw(vellumine::Canvas& canvas, const FishLook& look, const Pose& pose, float time) {
  const Tint base = look.base_tint();
  const float length = pose.length;
  light::glow(canvas, pose.pos, (2.0f + 1.2f * look.glow) * length,
              base.mix(kIce, look.glow).lift(0.2f), 0.06f + 0.14f * look.glow);
  if (look.hunger >= 1.0f) {
    light::glow(canvas, pose.pos, 2.2f * length, Tint{0.6f, 0.68f, 0.55f}.lift(0.3f),
                0.1f + 0.25f * (0.5f + 0.5f * std::sin(kTau * 1.3f * time)));
  }
  const float wiggle = std::sin(70.0f * time) * 0.08f * (look.hurt_flash * look.hurt_flash);
  // The sine is 0 at both ends of the flash, so the gulp swells to 1.1 at 0.5 and leaves no jump.
  const float pulse = 1.0f + 0.1f * std::sin(kPi * look.fed_flash);
  // Only the x scale carries the facing sign, so a fish facing left is mirrored with its belly
  // still down.
  const float sx = (1.0f + 0.1f * look.fins + 0.35f * look.leviathan - 0.15f * look.fry) *
                   pose.facing_scale * length * pulse;
  const float sy = length * pulse;

  canvas.save();
  // Body points are scaled first, then rotated, then moved. Scaling after the rotation would shear
  // a tilted fish, since the two scales differ.
  canvas.translate(pose.pos.x, pose.pos.y);
  canvas.rotate(pose.angle + wiggle);
  canvas.scale(sx, sy);
  const Body body = Body::make(look, base);
  body.draw(canvas, time);
  canvas.restore();
}

FishLook portrait_look(game::Form form, float time) noexcept {
  // Each form's characteristic traits, in form order; every other field 0.
  static constexpr std::array<FishLook, game::kFormCount> kPortraits = {{
      {},                                                          // Grazer
      {.jaw = 0.7f, .jaw_weight = 1, .hunting = true},             // Hunter
      {.adult = 1, .jaw = 1, .jaw_weight = 1, .leviathan = 1},     // Leviathan
      {.glow = 0.9f},                                              // Lantern Fish
      {.armor = 0.9f},                                             // Ironscale
      {.fins = 0.8f},                                              // Dart
      {.armor = 0.75f, .spines = 0.95f},                           // Urchin Fish
      {.glow = 0.45f},                                             // Glimmer
      {.adult = 1, .fins = 1, .glider = 1},                        // Glider
      {.glow = 0.45f, .jaw = 0.7f, .jaw_weight = 1, .angler = 1},  // Angler
      {.fins = 0.8f, .jaw = 0.6f, .jaw_weight = 1, .lancer = 1},   // Lancer
      {.armor = 0.8f, .fins = 0.8f, .ram = 1},                     // Ram
  }};
  const auto index = static_cast<std::size_t>(form);
  // A form outside the table gets the default look instead of reading past the end.
  FishLook look = index < kPortraits.size() ? kPortraits[index] : FishLook{};
  look.phase = time;
  look.swim = 0.35f;
  return look;
}

}  // namespace render::fish

namespace render {

void form_portrait(vellumine::Canvas& canvas, game::Form form, vellumine::Position centre,
                   float size, float time) {
  const fish::FishLook look = fish::portrait_look(form, time);
  fish::Pose pose;
  // The tail reaches further from the body's origin than the snout does, so the origin moves right
  // to balance the picture: size 120 gives length 36 and a shift of 14.4.
  pose.pos = {centre.x + 0.12f * size, centre.y};
  pose.length = 0.3f * size;
  pose.facing_scale = 1;
  pose.angle = 0;
  fish::draw(canvas, look, pose, time);
}

}  // namespace render
