// Path verbs: the stored one-byte form (`PackedVerb`), the decoded form that
// iteration yields (`Verb`, and `Verb3` with depth), and `Solidity`.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vellumine/geometry.hpp"

namespace vellumine::path {

enum class PackedVerb : std::uint8_t {
  MoveTo = 0,    // 1 point
  LineTo = 1,    // 1 point
  BezierTo = 2,  // 3 points: control 1, control 2, end
  Solid = 3,     // marks the current contour solid
  Hole = 4,      // marks the current contour a hole
  Close = 5,     // closes the current contour
};

// "MoveTo", "LineTo", "BezierTo", "Solid", "Hole", "Close".
[[nodiscard]] std::string_view verb_name(PackedVerb verb) noexcept;

// Number of points a verb owns in the coordinate list: 1, 1, 3, 0, 0, 0.
[[nodiscard]] constexpr std::size_t point_count(PackedVerb verb) noexcept {
  switch (verb) {
    case PackedVerb::MoveTo:
    case PackedVerb::LineTo: return 1;
    case PackedVerb::BezierTo: return 3;
    default: return 0;
  }
}

// Winding of a contour: a Solid contour runs counter-clockwise on the screen
// (y down), a Hole clockwise.
enum class Solidity : std::uint8_t { Solid = 1, Hole = 2 };

// "Solid", "Hole".
[[nodiscard]] std::string_view solidity_name(Solidity solidity) noexcept;

struct Point3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Point3&, const Point3&) = default;
};

// A verb with its points in three dimensions; unused points are zero.
struct Verb3 {
  PackedVerb kind = PackedVerb::MoveTo;
  std::array<Point3, 3> points{};
  friend bool operator==(const Verb3&, const Verb3&) = default;
};

// A verb with its points; unused points are zero.
struct Verb {
  PackedVerb kind = PackedVerb::MoveTo;
  std::array<Position, 3> points{};

  // The same verb with z = 0 on every point.
  [[nodiscard]] constexpr Verb3 embed() const noexcept {
    return {kind,
            {Point3{points[0].x, points[0].y, 0}, Point3{points[1].x, points[1].y, 0},
             Point3{points[2].x, points[2].y, 0}}};
  }
  friend bool operator==(const Verb&, const Verb&) = default;
};

}  // namespace vellumine::path
