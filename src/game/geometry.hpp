#pragma once
// Points and vectors of the scene (two f32 each; y grows downwards) and the
// small geometry helpers the simulation uses everywhere.
//
//   game::Point p{10, 20};
//   game::Vector v = game::geometry::normalized(p - game::Point{0, 0});

#include <cmath>

namespace game::geometry {

// A point or a vector of the scene: two f32, scene units.
struct Vec2 {
  float x = 0;
  float y = 0;

  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
  friend constexpr Vec2 operator/(Vec2 a, float k) { return {a.x / k, a.y / k}; }
  constexpr Vec2& operator+=(Vec2 b) {
    x += b.x;
    y += b.y;
    return *this;
  }
  constexpr Vec2& operator-=(Vec2 b) {
    x -= b.x;
    y -= b.y;
    return *this;
  }
  friend constexpr bool operator==(Vec2, Vec2) = default;
};

using Point = Vec2;
using Vector = Vec2;

// Euclidean length of v (square root of the dot product).
[[nodiscard]] inline float length(Vector v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Length of b - a.
[[nodiscard]] inline float distance(Point a, Point b) { return length(b - a); }

// v divided by its length, or the zero vector when the length is below 0.0001.
[[nodiscard]] inline Vector normalized(Vector v) {
  float len = length(v);
  if (!(len >= 0.0001f)) return {0, 0};
  return v / len;
}

// current + (desired - current) * t, with t clamped to 0..1.
[[nodiscard]] inline Vector steer(Vector current, Vector desired, float t) {
  t = std::fmin(std::fmax(t, 0.0f), 1.0f);
  return current + (desired - current) * t;
}

}  // namespace game::geometry

namespace game {
using geometry::Point;
using geometry::Vec2;
using geometry::Vector;
}  // namespace game
