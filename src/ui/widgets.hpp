// The menus' two widgets: the jellyfish button `Jelly` and the kelp slider
// `Kelp`, generic over what a press does and which value a kelp sets, with
// the geometry their drawing and the App's hit tests share, and the two
// routines that draw them.
//
//   auto jelly = widgets::Jelly<menu::Action>::make({0, 100}, 84, "Dive", menu::Action::Dive);
//   widgets::draw_jelly(canvas, fonts, jelly, hover, time, 1.3f * index);
//
// Drawing keeps nothing: the same arguments record the same commands.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/theme.hpp"

namespace ui::widgets {

using theme::Glow;
using vellumine::Canvas;
using vellumine::Position;

// A jellyfish button.
template <class Action>
struct Jelly {
  std::string label;         // the word on the bell
  Action action;             // what a press does
  Position centre;           // rest position, scene coordinates
  float radius = 0;          // bell size; the bell is 2.5 x radius wide at rest
  std::optional<Glow> glow;  // the colour; none: dim, cannot be pressed

  // A blue jelly.
  [[nodiscard]] static Jelly make(Position centre, float radius, std::string label, Action action) {
    return Jelly{std::move(label), std::move(action), centre, radius, theme::kBlue};
  }
};

// A kelp slider: a stalk from its foot whose lit height is the value.
template <class Slider>
struct Kelp {
  std::string label;  // written under the foot
  Slider slider;      // which value it shows and sets
  Position base;      // foot of the stalk
  float length = 0;   // height of the full stalk (value 1)

  [[nodiscard]] static Kelp make(Position base, float length, std::string label, Slider slider) {
    return Kelp{std::move(label), std::move(slider), base, length};
  }
};

// The bell's bobbing centre at a time for a phase (1.3 x the jelly's index):
// (cx + 6 sin(0.31 t + p), cy + 9 sin(1.7 p + 0.53 t)). The drawing and the
// App's hit test both use it.
[[nodiscard]] Position bobbing_centre(Position centre, float time, float phase) noexcept;

// Whether a point is inside the pressable ellipse of a jelly's bell: half
// width 1.25 x radius, half height radius, around the bobbing centre.
[[nodiscard]] bool in_bell(Position centre, float radius, float time, float phase,
                           Position point) noexcept;

// The index of the first jelly with a glow whose bell holds the point, with
// each jelly's phase 1.3 x its index; none when no such jelly.
template <class Action>
[[nodiscard]] std::optional<std::size_t> jelly_at(const std::vector<Jelly<Action>>& jellies,
                                                  float time, Position point) {
  for (std::size_t i = 0; i < jellies.size(); ++i) {
    const Jelly<Action>& jelly = jellies[i];
    if (jelly.glow &&
        in_bell(jelly.centre, jelly.radius, time, 1.3f * static_cast<float>(i), point)) {
      return i;
    }
  }
  return std::nullopt;
}

// What a jelly looks like at one moment: the numbers its drawing is made of.
struct JellyLook {
  Position bell;       // bobbing centre
  float r = 0;         // radius swollen by 8 % at full hover
  float pulse = 0;     // breathing, 0..1
  Glow colour;         // the glow leaning to gold under the pointer, or dim
  float strength = 0;  // 1 with a glow, 0.35 dim; multiplies every alpha
  float halo_radius = 0;
  float halo_alpha = 0;
  float label_size = 0;  // 0.36 r kept within 15..30
};
[[nodiscard]] JellyLook jelly_look(Position centre, float radius, const std::optional<Glow>& glow,
                                   float hover, float time, float phase) noexcept;

// The point at fraction f (0 foot, 1 top) of a swaying stalk:
// (base.x + 10 f sin(3f + 0.9 t + 0.01 base.x), base.y - f length).
[[nodiscard]] Position kelp_point(Position base, float length, float f, float time) noexcept;

// Whether a press at the point grabs a kelp: |x - base.x| < 45 and
// base.y - length - 30 < y < base.y + 20, all strict.
[[nodiscard]] bool on_kelp(Position base, float length, Position point) noexcept;

// The first kelp a press at the point grabs; none when it misses them all.
template <class Slider>
[[nodiscard]] std::optional<std::size_t> kelp_at(const std::vector<Kelp<Slider>>& kelps,
                                                 Position point) {
  for (std::size_t i = 0; i < kelps.size(); ++i) {
    if (on_kelp(kelps[i].base, kelps[i].length, point)) return i;
  }
  return std::nullopt;
}

// The value a held kelp takes from the pointer's y: (base.y - y) / length
// clamped to 0..1.
[[nodiscard]] float kelp_value(Position base, float length, float y) noexcept;

// Lit segments of a kelp at a value: 16 v rounded half away from zero, at
// least 0 (1 for 1/32, 0 for 0.03).
[[nodiscard]] int lit_segments(float value) noexcept;

// The leaves on n lit segments, at e = 2, 4, .. <= n: side +1 (right) when e
// is a multiple of 4, else -1 (left).
struct Leaf {
  int segment = 0;  // e
  int side = 0;     // -1 or +1
  friend constexpr bool operator==(Leaf, Leaf) = default;
};
[[nodiscard]] std::vector<Leaf> kelp_leaves(int lit);

// The value text: 100 v rounded half away from zero and "%" ("80%").
[[nodiscard]] std::string kelp_percent(float value);

// The drawing behind the templates.
void draw_jelly_parts(Canvas& canvas, const view::Fonts& fonts, std::string_view label,
                      Position centre, float radius, const std::optional<Glow>& glow, float hover,
                      float time, float phase);
void draw_kelp_parts(Canvas& canvas, const view::Fonts& fonts, std::string_view label,
                     Position base, float length, float value, float hover, float time);

// Draws a jelly: halo, seven tentacles, the breathing bell with its rim and
// highlight, and the label. Hover 0..1; phase 1.3 x the index in its list.
template <class Action>
void draw_jelly(Canvas& canvas, const view::Fonts& fonts, const Jelly<Action>& jelly, float hover,
                float time, float phase) {
  draw_jelly_parts(canvas, fonts, jelly.label, jelly.centre, jelly.radius, jelly.glow, hover, time,
                   phase);
}

// Draws a kelp: the dim stalk, its lit part with leaves, the bulb at the
// value's height, the label and the percentage. Value and hover 0..1.
template <class Slider>
void draw_kelp(Canvas& canvas, const view::Fonts& fonts, const Kelp<Slider>& kelp, float value,
               float hover, float time) {
  draw_kelp_parts(canvas, fonts, kelp.label, kelp.base, kelp.length, value, hover, time);
}

}  // namespace ui::widgets
