// `Fx`, the game's effect state: the particles, rings, glows, trails and
// spirals that tank events raise, the effect clock (held while paused), the
// burst counter every random choice is keyed by, and the jar's flash level;
// with its four render passes: backdrop, particles, surface and descent.
// `Look` is a frame's view depth, alarm and pause state.
//
//   fx::Fx effects;
//   effects.update(1.0f / 60);
//   effects.events(tank_events);
//   effects.render_backdrop(canvas, look);   // behind the tank
//   effects.render_particles(canvas);        // over it, under the shake
//   effects.render_surface(canvas, look);
//
// Threading: the main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fx/effects.hpp"

namespace game::tank {
struct Event;
}
namespace game {
using tank::Event;
}
namespace vellumine {
class Canvas;
}

namespace fx {

// What the backdrop and surface passes draw one frame with.
struct Look {
  float depth = 0;      // view depth in levels, 0 at the surface, continuous
  float alarm = 0;      // attack-warning progress 0..1, 0 without a warning
  float alarm_x = 0;    // scene x of the announced attack's centre
  bool paused = false;  // the game is paused
};

// List caps.
inline constexpr std::size_t kMaxParticles = 700;
inline constexpr std::size_t kMaxRings = 64;
inline constexpr std::size_t kMaxGlows = 16;
inline constexpr std::size_t kMaxTrails = 24;
inline constexpr std::size_t kMaxSpirals = 6;

class Fx {
 public:
  Fx();

  // Advances the clock, then (unless frozen by the last render pass) the
  // flash, every effect, and the trails with their sparkles and arrivals.
  void update(float dt);
  // Raises the effects of each event in order.
  void events(std::span<const game::Event> events);
  // Adds up to recipe.count particles around the origin, stopping at the cap.
  void burst(effects::Point origin, const effects::BurstSpec& recipe);
  // Starts a trail from the gathering point to the jar; nothing when full.
  void mote_to_jar(effects::Point from, effects::Point jar, std::uint32_t value);
  // The clock a render pass draws with: held from the first paused call
  // until an unpaused one. Records the flag for the following updates.
  float clock(bool paused);

  // Glows, rings, particles, spirals and trails; changes nothing.
  void render_particles(vellumine::Canvas& canvas) const;
  // The water, light, scenery, floor, snow, bubbles and alarm behind the tank.
  void render_backdrop(vellumine::Canvas& canvas, const Look& look);
  void draw_backdrop(vellumine::Canvas& canvas, const Look& look);
  // The water surface, and the veil while paused.
  void render_surface(vellumine::Canvas& canvas, const Look& look);
  // A descent at progress 0..1: darkening, rushing streaks and the arrival flash.
  void render_descent(vellumine::Canvas& canvas, float progress) const;

  std::vector<effects::Particle> particles;  // at most 700
  std::vector<effects::Ring> rings;          // at most 64
  std::vector<effects::Glow> glows;          // at most 16
  std::vector<effects::Trail> trails;        // at most 24
  std::vector<effects::Spiral> spirals;      // at most 6
  std::optional<float> frozen_time;          // the clock held while paused
  float time = 0;                            // live clock, seconds
  std::uint32_t counter = 0;                 // burst counter, wraps
  float flash = 0;                           // jar flash 0..1
  bool frozen = false;                       // paused flag of the last render pass

  friend bool operator==(const Fx&, const Fx&) = default;

 private:
  void advance(float dt);
  void advance_trails(float dt);
  void add_ring(effects::Point pos, effects::Tint tint, float life, float r0, float r1, float width,
                float squash);
  void add_glow(effects::Point pos, effects::Tint tint, float life, float radius);
  void add_spiral(effects::Point pos, float size);
  void event(const game::Event& event);
};

}  // namespace fx
