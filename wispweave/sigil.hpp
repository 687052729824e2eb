// The sigil: a fixed rune of two rings, a triangle and three spokes with
// seven round nodes, which draws itself in as a progress value runs from 0 to
// 1 (part k between k/6 and (k+1)/6; the nodes grow from 1/6 on and pulse).
// Front ends: `draw::append_sigil`, `draw::Batch::sigil` and `space::sigil`.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "wispweave/point.hpp"

namespace wispweave::sigil {

// One stroke of a sigil: a ring of `sides` vertices from the top, or a
// polyline of unit points (borrowed).
struct Part {
  enum class Kind : std::uint8_t { Ring = 0, Polyline = 1 };
  Kind kind = Kind::Ring;
  std::uint32_t radius_milli = 0;  // Ring: radius in thousandths of the sigil size
  std::uint32_t sides = 0;         // Ring: vertex count
  bool closed = false;             // Polyline: runs back to its first point
  std::span<const Point> points;   // Polyline: unit points

  // Unit vertex `index`: a ring's index is not reduced (index = sides gives
  // vertex 0 again, up to rounding); a polyline's wraps. A ring of no sides
  // has its one vertex at the top; an empty polyline gives (0, 0).
  [[nodiscard]] Point vertex(std::uint64_t index) const noexcept;
  // Fills `out` (emptied first) with the part traced to `progress`, placed at
  // centre + size x vertex; true exactly when progress > 0.
  bool trace(Point centre, float size, float progress, std::vector<Point>& out) const;
};

namespace internal {
inline constexpr Point kTriangle[] = {{0, -0.952f}, {0.881f, 0.5f}, {-0.881f, 0.5f}};
inline constexpr Point kSpokeUpright[] = {{0, -1}, {0, 1}};
inline constexpr Point kSpokeFalling[] = {{-0.952f, -0.5f}, {0.952f, 0.5f}};
inline constexpr Point kSpokeRising[] = {{0.952f, -0.5f}, {-0.952f, 0.5f}};
}  // namespace internal

// The six parts in drawing order.
inline constexpr std::array<Part, 6> PARTS = {{
    {Part::Kind::Ring, 1000, 48, false, {}},
    {Part::Kind::Ring, 619, 40, false, {}},
    {Part::Kind::Polyline, 0, 0, true, internal::kTriangle},
    {Part::Kind::Polyline, 0, 0, false, internal::kSpokeUpright},
    {Part::Kind::Polyline, 0, 0, false, internal::kSpokeFalling},
    {Part::Kind::Polyline, 0, 0, false, internal::kSpokeRising},
}};

// The seven node points: the six spoke ends and the centre.
inline constexpr std::array<Point, 7> NODES = {
    {{0, -1}, {-0.952f, -0.5f}, {0.952f, -0.5f}, {-0.952f, 0.5f}, {0.952f, 0.5f}, {0, 1}, {0, 0}}};

// clamp(6 progress - index, 0, 1).
[[nodiscard]] float part_progress(float progress, std::uint64_t index) noexcept;
// clamp(1.2 progress - 0.2, 0, 1).
[[nodiscard]] float node_progress(float progress) noexcept;
// node_progress x 0.081 x size x (0.85 + 0.15 sin(3.1 time)).
[[nodiscard]] float node_radius(float size, float progress, float time) noexcept;

}  // namespace wispweave::sigil
