// Spirit drawing: the pose (`SpiritPose`), the two-layer `double_glow`, the
// open and closed eyes, the ribbon point rules and width laws of the Lantern
// Jelly's tentacles, the Wisp's tail and the Nurse Eel's body, `draw_pose`
// with one branch per kind, `draw` for a tank spirit and `portrait` for the
// menus.
//
//   render::spirit::draw(canvas, spirit, clock);
//   render::spirit::portrait(canvas, game::SpiritKind::Wisp, {640, 360}, 80, clock);
//
// Threading: the drawing thread only.
#pragma once

#include <array>
#include <cstddef>

#include "game/spirit.hpp"
#include "render/light.hpp"
#include "vellumine/geometry.hpp"

namespace vellumine {
class Canvas;
}

namespace render::spirit {

// Where and how a spirit is drawn.
struct SpiritPose {
  float x = 0;  // position in the current frame, scene units
  float y = 0;
  float facing = 1;  // +1 looking right, -1 left
  float phase = 0;   // animation time, seconds
  float charge = 0;  // 0..1, how far its work has ripened

  friend bool operator==(const SpiritPose&, const SpiritPose&) = default;
};

// The pose of a tank spirit at the clock: charge from the work timer (Mother
// Pearl 40 s, Nurse Eel 12 s, 0 for the others), facing -1 only when the x
// velocity is below -2, phase time + 10 unit_hash(kind + 7).
[[nodiscard]] SpiritPose pose_of(const game::Spirit& spirit, float time);
// The per-kind phase offset 10 unit_hash(kind + 7), seconds.
[[nodiscard]] float phase_offset(game::SpiritKind kind) noexcept;

// Point counts of the ribbons.
inline constexpr std::size_t kTentaclePoints = 10;
inline constexpr std::size_t kTailPoints = 10;
inline constexpr std::size_t kEelPoints = 16;
// The Nurse Eel's body length.
inline constexpr float kEelLength = 62;

// Tentacle k of a Lantern Jelly at (x, y) with its spread.
[[nodiscard]] std::array<vellumine::Position, kTentaclePoints> tentacle_points(float phase, int k,
                                                                               float x,
                                                                               float spread,
                                                                               float y);
// The Wisp's tail from its body centre (x, y + bob).
[[nodiscard]] std::array<vellumine::Position, kTailPoints> tail_points(float phase, float x,
                                                                       float facing, float y,
                                                                       float bob);
// The Nurse Eel's body, head point (x + 14 facing, y) first.
[[nodiscard]] std::array<vellumine::Position, kEelPoints> eel_points(float phase, float x,
                                                                     float facing, float length,
                                                                     float y);
// Half-widths at h = i / (n - 1).
[[nodiscard]] float tentacle_width(float h) noexcept;  // 0.3 + 1.8 (1 - h)
[[nodiscard]] float tail_width(float h) noexcept;      // 9 (1 - h)^0.8
[[nodiscard]] float eel_width(float h) noexcept;       // 7 (1 - 0.85 h) (1 - 0.4 (1 - h)^8)

// glow(radius, 0.45 strength), then glow(0.4 radius, strength).
void double_glow(vellumine::Canvas& canvas, vellumine::Position centre, float radius,
                 const light::Tint& tint, float strength);
// An open eye of radius `size`: white, the pupil moved by 0.3 size along
// look, and a glint.
void eye(vellumine::Canvas& canvas, vellumine::Position centre, float size,
         vellumine::Position look);
// A closed eye: one downward-sagging curve 2 size wide.
void sleepy_eye(vellumine::Canvas& canvas, vellumine::Position centre, float size,
                const light::Tint& tint);

// The kinds drawn by routines of their own.
void wisp(vellumine::Canvas& canvas, const SpiritPose& pose);
void lantern_jelly(vellumine::Canvas& canvas, const SpiritPose& pose);
void nurse_eel(vellumine::Canvas& canvas, const SpiritPose& pose);

// Draws the spirit of that kind at the pose. The canvas state is as before
// afterwards, apart from the composite operation, which is SourceOver.
void draw_pose(vellumine::Canvas& canvas, game::SpiritKind kind, const SpiritPose& pose);
// Draws a tank spirit at the clock (draw_pose at pose_of).
void draw(vellumine::Canvas& canvas, const game::Spirit& spirit, float time);

// A kind's portrait frame: the extent a portrait of a given size fills and
// the figure's vertical offset.
struct PortraitLook {
  float base_size = 0;
  float offset = 0;
};
[[nodiscard]] PortraitLook portrait_look(game::SpiritKind kind) noexcept;
// The charge a portrait shows: 0.75 + 0.25 sin(2 pi 0.1 time).
[[nodiscard]] float portrait_charge(float time) noexcept;
// Draws the kind facing right at `centre`, scaled to `size`, phase = time.
// The canvas state is as before afterwards.
void portrait(vellumine::Canvas& canvas, game::SpiritKind kind, vellumine::Position centre,
              float size, float time);

}  // namespace render::spirit
