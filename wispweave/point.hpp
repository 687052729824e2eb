// The effects library's point types: 2D points in scene units (y down) are
// the canvas's `Position`; 3D vectors are three f32.
#pragma once

#include "vellumine/geometry.hpp"

namespace wispweave {

using Point = vellumine::Position;

struct Vec3 {
  float x = 0;
  float y = 0;
  float z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

}  // namespace wispweave
