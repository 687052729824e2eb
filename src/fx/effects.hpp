// The effect items that tank events raise (particles, rings, glows, trails
// to the light jar, spirals), the hash stream every random choice of the
// effects and the backdrop draws from, the nine effect tints, and `Layers`,
// which gathers rings and particles of one tint and alpha bucket into one
// path so a frame costs at most one fill per tint and bucket.
//
//   fx::effects::EffectHash hash = fx::effects::EffectHash::make(i, 0x1B51004B);
//   float r1 = hash.unit();  // [0, 1)
//
// Threading: the main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "fx/color.hpp"
#include "vellumine/geometry.hpp"
#include "vellumine/path.hpp"
#include "wispweave/noise.hpp"

namespace vellumine {
class Canvas;
}

namespace fx::effects {

using Point = vellumine::Position;

// A full turn in radians, as f32.
inline constexpr float kTau = 6.28318530717958647692f;
inline constexpr float kPi = 3.14159265358979323846f;

// The effects' 32-bit hash stream, started from an item index and a stream
// constant. The start value is never drawn.
class EffectHash {
 public:
  [[nodiscard]] static constexpr EffectHash make(std::uint32_t index,
                                                 std::uint32_t stream) noexcept {
    return EffectHash(wispweave::noise::lowbias32((index * 0x85EBCA6Bu) ^ stream));
  }
  // A stream started from a state directly (the scenery's rocks).
  [[nodiscard]] static constexpr EffectHash from_state(std::uint32_t state) noexcept {
    return EffectHash(state);
  }
  // The next draw: the top 24 bits of the advanced state, in [0, 1).
  float unit() noexcept {
    state_ = wispweave::noise::lowbias32(state_ + 0x6D2B79F5u);
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  constexpr explicit EffectHash(std::uint32_t state) noexcept : state_(state) {}
  std::uint32_t state_;
};

// One of the nine effect colours.
enum class Tint : std::uint8_t {
  Gold = 0,
  Cyan = 1,
  Orange = 2,
  Red = 3,
  White = 4,
  Grey = 5,
  Black = 6,
  Green = 7,
  Violet = 8,
};
inline constexpr std::size_t kTintCount = 9;

// A tint's colour, whether it is drawn additively and its alpha factor.
struct TintLook {
  color::Rgb rgb;
  bool additive;
  float alpha;
};
// The look of a tint; indices above 8 read as Violet.
[[nodiscard]] const TintLook& look_of(Tint tint) noexcept;

struct Particle {
  Point pos;            // centre, scene units
  Point vel;            // velocity, units per second
  float age = 0;        // seconds lived
  float life = 0;       // seconds to live
  float size = 0;       // radius at birth
  float end_scale = 1;  // factor the radius reaches at the end of life
  float drag = 0;       // velocity loss per second
  float gravity = 0;    // downward acceleration (negative rises)
  float sway = 0;       // sideways drift amplitude, units per second
  float phase = 0;      // phase of the sway, radians
  Tint tint = Tint::Gold;
  bool streak = false;  // a streak along the velocity instead of a disc

  // (1 - t)^1.4 with t = age / life clamped to 0..1; Black and Violet fade
  // in over the first seventh of their life as well.
  [[nodiscard]] float alpha() const noexcept;
  // A circle of the current radius, or the streak's triangle.
  void append(vellumine::Path& path) const;
  friend bool operator==(const Particle&, const Particle&) = default;
};

struct Ring {
  Point pos;
  float age = 0;
  float life = 0;
  float r0 = 0;      // radius at birth
  float r1 = 0;      // radius at death
  float width = 0;   // band width at birth
  float squash = 1;  // vertical scale, 1 is a circle
  Tint tint = Tint::Gold;

  // (1 - t)^1.5 with t = age / life clamped to 0..1.
  [[nodiscard]] float alpha() const noexcept;
  // The annulus as two 36-gons of opposite winding.
  void append(vellumine::Path& path) const;
  friend bool operator==(const Ring&, const Ring&) = default;
};

struct Glow {
  Point pos;
  float age = 0;
  float life = 0;
  float radius = 0;
  Tint tint = Tint::Gold;
  friend bool operator==(const Glow&, const Glow&) = default;
};

// A gathered mote's flight to the light jar along a quadratic curve.
struct Trail {
  Point start;    // where the mote was gathered
  Point end;      // the jar
  Point control;  // the curve's bend
  float age = 0;
  float life = 0;
  std::uint32_t value = 0;  // the mote's light amount

  // The curve's point at t clamped to 0..1.
  [[nodiscard]] Point at(float t) const noexcept;
  // clamp(age / life, 0, 1)^1.7.
  [[nodiscard]] float eased() const noexcept;
  // at(eased()): where the carried mote is drawn.
  [[nodiscard]] Point head() const noexcept;
  friend bool operator==(const Trail&, const Trail&) = default;
};

// Seconds a spiral lives.
inline constexpr float kSpiralLife = 1.7f;

struct Spiral {
  Point pos;
  float age = 0;
  float size = 0;  // swirl radius at full strength
  friend bool operator==(const Spiral&, const Spiral&) = default;
};

struct Range {
  float min = 0;
  float max = 0;
};

// One burst of particles. The defaults are the common set: every direction,
// drag 1.5, no gravity, end scale 0.3, no sway, born at the origin.
struct BurstSpec {
  float dir = 0;       // mean direction of flight, radians
  float spread = kPi;  // half-angle around dir
  std::uint32_t count = 0;
  float drag = 1.5f;
  float gravity = 0;
  float end_scale = 0.3f;
  float sway = 0;
  float radius = 0;  // particles are born in a disc of this radius
  Range speed;
  Range life;
  Range size;
  Tint tint = Tint::Gold;
  bool streak = false;
};

// 9 x 4 paths, one per tint and alpha bucket; built empty for one drawing.
class Layers {
 public:
  [[nodiscard]] static Layers make() { return Layers(); }
  // The path of the tint and bucket min(3, floor(4 clamp(alpha, 0, 1))).
  [[nodiscard]] vellumine::Path& path(Tint tint, float alpha) noexcept;
  // Normal tints (in tint order, buckets 0 to 3) first, then the additive
  // ones under Lighter blending; bucket k at alpha (k + 0.5) / 4 times the
  // tint's factor. Empty paths record nothing.
  void flush(vellumine::Canvas& canvas) const;

 private:
  std::array<vellumine::Path, kTintCount * 4> paths_;
};

// The alpha bucket of an alpha: min(3, floor(4 clamp(alpha, 0, 1))); NaN gives 0.
[[nodiscard]] std::uint32_t bucket(float alpha) noexcept;

// Draws one spiral: three swirling arms, additively, scaled by its envelope.
void render_light(vellumine::Canvas& canvas, const Spiral& spiral);

}  // namespace fx::effects
