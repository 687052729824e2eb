// Fish drawing: a fish's look (`FishLook`: growth, adaptations, the traits
// of its forms, hunger, flashes, phase, swimming effort) and pose (`Pose`),
// both rebuilt each frame from its record; the body in body space (`Body`:
// colours, proportions, outline, the layered drawing); `fish::draw`, which
// places a body on the scene with its halo; and `form_portrait`, a form's
// picture for the menus drawn through the same code.
//
//   const auto look = render::fish::FishLook::of(fish);
//   render::fish::draw(canvas, look, render::fish::Pose::of(fish), clock);
//   render::form_portrait(canvas, game::Form::Angler, {640, 360}, 120, clock);
//
// Body space: x runs from the tail root at -0.82 to the snout at 1.0, y
// points down to the belly, y = 0 is the midline.
// Threading: the drawing thread only.
#pragma once

#include <cstdint>

#include "game/form.hpp"
#include "render/light.hpp"
#include "vellumine/geometry.hpp"
#include "vellumine/path.hpp"

namespace vellumine {
class Canvas;
}
namespace game::fish {
struct Fish;
}

namespace render::fish {

// What a fish looks like. Trait fields hold 0 or 1 and weigh the layers.
struct FishLook {
  float fry = 0;    // 1 for a hatchling, fading to 0 by size 2
  float adult = 0;  // 0 until size 9.5, 1 from size 11
  float armor = 0;  // the five adaptation levels, 0..1
  float fins = 0;
  float spines = 0;
  float glow = 0;
  float jaw = 0;
  float jaw_weight = 0;  // how strongly the hunter's jaw shows, 0..1
  float leviathan = 0;   // 1 for size >= 11 and jaw > 0.9
  float angler = 0;      // 1 when the form is reached at the fish's stage
  float lancer = 0;
  float ram = 0;
  float glider = 0;
  float hunger = 0;      // 0..1, 1 = starving
  float hurt_flash = 0;  // 0..1, 1 when struck
  float fed_flash = 0;   // 0..1, 1 when it ate
  float phase = 0;       // seconds of swimming plus a per-fish offset
  float swim = 0;        // speed as a share of the top speed, 0..1
  bool hunting = false;  // chasing another fish

  // The look of a living fish.
  [[nodiscard]] static FishLook of(const game::fish::Fish& fish);
  // Visible hunger: smoothstep((0.5, 0.95), hunger).
  [[nodiscard]] float hungry() const noexcept;
  // The body colour: warm orange turned by glow, jaw, armour, leviathan and hunger.
  [[nodiscard]] light::Tint base_tint() const noexcept;
};

// Where a fish is drawn.
struct Pose {
  vellumine::Position pos;  // centre, scene units
  float length = 0;         // scene units per body-space unit
  float facing_scale = 1;   // sign: facing (+1 right); size 0.3..1 while turning
  float angle = 0;          // radians

  [[nodiscard]] static Pose of(const game::fish::Fish& fish);
};

// How many of the repeated parts a look's body draws (each count rounds half
// away from zero; a negative or NaN level counts 0). Layers whose condition
// fails draw none of theirs, whatever the count.
struct PartCounts {
  std::uint32_t spines = 0;          // round(6 spines) + 3
  std::uint32_t belly_spikes = 0;    // 3 when spines > 0.45
  std::uint32_t armour_columns = 0;  // round(3 armor) + 2
  std::uint32_t scales = 0;          // 3 on even columns, 2 on odd ones
  std::uint32_t spots = 0;           // round(5 glow) + 3
  std::uint32_t teeth = 0;           // round(2 jaw) + 3, upper and lower each
};
[[nodiscard]] PartCounts part_counts(const FishLook& look) noexcept;

// One fish's body in body space, for one drawing.
struct Body {
  const FishLook& look;
  light::Tint tint;    // base body colour
  light::Tint accent;  // outlines, rays and fin edges
  float height = 0;    // half-height behind the head
  float head_height = 0;
  float swing = 0;  // the tail's sideways swing, about -0.5..0.5

  [[nodiscard]] static Body make(const FishLook& look, const light::Tint& tint);
  // The closed body outline, bent with the tail behind x = 0.2.
  [[nodiscard]] vellumine::Path outline() const;
  // y of the back at x (an unbent half-ellipse; 0 at x >= 1 and x <= -0.84).
  [[nodiscard]] float top_edge(float x) const noexcept;
  // The tail's sideways offset at x: 0.35 swing max(0, 0.2 - x)^2.
  [[nodiscard]] float bend(float x) const noexcept;
  // Draws every layer, tail to crest sparkles, in the canvas's current
  // (body-space) transform. `time`: game clock, seconds.
  void draw(vellumine::Canvas& canvas, float time) const;
};

// Draws the fish at its pose: halo, starvation pulse, then the body with
// the hurt shudder and the fed gulp. The canvas state is as before after,
// apart from the composite operation, which is SourceOver.
void draw(vellumine::Canvas& canvas, const FishLook& look, const Pose& pose, float time);

// The look a form's portrait shows at that time (swim 0.35).
[[nodiscard]] FishLook portrait_look(game::Form form, float time) noexcept;

}  // namespace render::fish

namespace render {

// Draws the form's picture centred near (x, y) at `size` (its pose length is
// 0.3 size), facing right, through fish::draw.
void form_portrait(vellumine::Canvas& canvas, game::Form form, vellumine::Position centre,
                   float size, float time);

}  // namespace render
