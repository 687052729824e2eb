// Shadow drawing: the per-frame summary every layer is placed by (`Frame`),
// the palette, the wake, tendrils and eel body outlines, the four faces,
// `draw` (aura, halo, wake, appendages, body, face, flash) and the staged,
// breathing `portrait` of a kind for the menus.
//
//   render::shadow::draw(canvas, shadow, clock);
//   render::shadow::portrait(canvas, game::ShadowKind::Maw, {640, 360}, 120, clock);
//
// Offsets are written center + heading * a + normal * b: a ahead of the
// centre, b to its side (+b is +y for a shadow facing +x).
// Threading: the drawing thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/geometry.hpp"
#include "game/shadow.hpp"
#include "render/light.hpp"
#include "vellumine/geometry.hpp"

namespace vellumine {
class Canvas;
}

namespace render::shadow {

// The palette.
inline constexpr light::Tint kDeep{0.035f, 0, 0.05f};
inline constexpr light::Tint kEmber{0.34f, 0.02f, 0.06f};
inline constexpr light::Tint kEyeRed{1.0f, 0.16f, 0.12f};
inline constexpr light::Tint kPale{0.92f, 0.96f, 1.0f};
inline constexpr light::Tint kWarmWhite{1.0f, 0.95f, 0.85f};
inline constexpr light::Tint kGold{1.0f, 0.78f, 0.38f};
inline constexpr light::Tint kRemnantBase{0.16f, 0.02f, 0.1f};
inline constexpr light::Tint kHungererBase{0.72f, 0.7f, 0.78f};

// One shadow's drawing summary for one frame.
struct Frame {
  game::Point center;    // the shadow's position, scene units
  game::Vector heading;  // unit vector it faces; (1, 0) when its facing is shorter than 0.001
  game::Vector normal;   // (-heading.y, heading.x)
  float radius = 0;      // body radius, at least the kind's floor
  float strength = 0;    // health share 0..1 (for a Hungerer, fullness left)
  float phase = 0;       // seconds: time + 50 unit_hash(id)

  [[nodiscard]] static Frame of(const game::Shadow& shadow, float time);
  // center + heading * a + normal * b.
  [[nodiscard]] vellumine::Position at(float a, float b) const noexcept;
};

// Point counts of the outlines.
inline constexpr std::size_t kWakePoints = 12;
inline constexpr std::size_t kTendrilPoints = 9;
inline constexpr std::size_t kEelPoints = 14;

// The wake behind a dash: six radii straight back, swinging out toward its end.
[[nodiscard]] std::array<vellumine::Position, kWakePoints> wake_points(const Frame& frame);
// The wake's half-width at t: 1.3 radius (1 - t).
[[nodiscard]] float wake_width(const Frame& frame, float t) noexcept;

// Tendril count and reach (in radii) of a kind; the Eel of Dusk has none.
struct TendrilLayout {
  std::uint32_t count = 0;
  float reach = 0;
};
[[nodiscard]] TendrilLayout tendril_layout(game::ShadowKind kind) noexcept;
// The unit direction tendril i of count grows in: all around for the Abyss
// Eye, fanned out backward for the other kinds.
[[nodiscard]] game::Vector tendril_direction(const Frame& frame, std::uint32_t id,
                                             game::ShadowKind kind, std::uint32_t i);
// The nine points of tendril i.
[[nodiscard]] std::array<vellumine::Position, kTendrilPoints> tendril_points(const Frame& frame,
                                                                             std::uint32_t id,
                                                                             game::ShadowKind kind,
                                                                             std::uint32_t i);
// A tendril's half-width at t: (1 - t)^1.3 0.16 radius + 0.4.
[[nodiscard]] float tendril_width(const Frame& frame, float t) noexcept;

// The Eel of Dusk's body line, 0.6 radii ahead to 2 radii behind the centre.
[[nodiscard]] std::array<vellumine::Position, kEelPoints> eel_points(const Frame& frame);
// The eel's five fins (root, tip): from body points 2, 4, 6, 8, 10 along the
// frame's normal by (1 - l / 13) 0.9 W, on the -normal side first, alternating.
struct Fin {
  vellumine::Position root;
  vellumine::Position tip;
};
[[nodiscard]] std::array<Fin, 5> eel_fins(const Frame& frame,
                                          const std::array<vellumine::Position, kEelPoints>& body);
// The eel body's half-width at t: W (1 - 0.9 t) (0.6 + 0.4 (1 - t)), W = 0.38 radius.
[[nodiscard]] float eel_width(const Frame& frame, float t) noexcept;

// Fills the wake ribbon in DEEP and adds its red glow ahead of the body.
void dash_wake(vellumine::Canvas& canvas, const Frame& frame);
// Fills each of the kind's tendrils in tint at alpha.
void tendrils(vellumine::Canvas& canvas, const Frame& frame, std::uint32_t id,
              game::ShadowKind kind, const light::Tint& tint, float alpha);
// Fills and outlines the eel body, then strokes its five fins.
void eel_body(vellumine::Canvas& canvas, const Frame& frame, const light::Tint& tint, float life);

// Eye openness at clock p: every 4.3 s the eyes close to 0 and open within
// 0.14 s; 1 otherwise. A negative clock keeps the same rhythm (0..1).
[[nodiscard]] float blink(float p) noexcept;
// The Maw's opening at its phase, 0.45..0.7.
[[nodiscard]] float maw_opening(float phase) noexcept;
// How full a Hungerer looks: smoothstep((0.5, 1), swallowed / 10).
[[nodiscard]] float glut(std::uint32_t swallowed) noexcept;
// Angle of the Hungerer's ray j (0..4), radians from +x toward +y.
[[nodiscard]] float ray_angle(std::uint32_t j) noexcept;
// The Abyss Eye's lid height for openness (clamped to 0..1) and radius.
[[nodiscard]] float lid_height(float eye_open, float radius) noexcept;

// The faces.
void eyes(vellumine::Canvas& canvas, const Frame& frame, float forward, float spread, float size);
void maw(vellumine::Canvas& canvas, const Frame& frame);
void hungerer_face(vellumine::Canvas& canvas, const Frame& frame, std::uint32_t swallowed);
void abyss_eye(vellumine::Canvas& canvas, const Frame& frame, float eye_open);

// Draws one shadow in the canvas's current state (the caller draws only
// living ones). Leaves the composite operation at SourceOver.
void draw(vellumine::Canvas& canvas, const game::Shadow& shadow, float time);

// The staged shadow a kind's portrait shows at that time: the body of seed
// 0x5EED + kind, breathing, at (0, 0); the Abyss Eye's openness 0.5..1.
[[nodiscard]] game::Shadow staged(game::ShadowKind kind, float time);
// Per-kind fitting factor: a body of extent X is drawn at size / (F X).
[[nodiscard]] float fitting_factor(game::ShadowKind kind) noexcept;
// Draws the kind's staged shadow centred at `centre`, its radius size / F.
// The canvas state is as before afterwards.
void portrait(vellumine::Canvas& canvas, game::ShadowKind kind, vellumine::Position centre,
              float size, float time);

}  // namespace render::shadow
