// Emblems: stacks of concentric line figures (circles, polygons, stars,
// petal rosettes, spoke wheels), each with its own radius, rotation and line
// width, whose layers draw themselves in one after another, overlapping, as
// one progress value runs from 0 to 1 (each layer starts half a layer's
// duration after the one before). Front ends: `draw::append_emblem`,
// `draw::Batch::emblem` and `space::emblem`.
//
//   const emblem::Layer layers[] = {{emblem::Figure::circle(), 1, 0, 0.05f},
//                                   {emblem::Figure::star(5, 0.4f), 0.8f, 0, 0.04f}};
//   batch.emblem({{x, y}, 40, t, 0}, {layers}, progress);
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "base/number.hpp"
#include "wispweave/point.hpp"
#include "wispweave/shape.hpp"

namespace wispweave::emblem {

// A unit figure. Item i of n sits at direction i 2 pi / n - pi / 2, so the
// first vertex, petal or spoke points straight up and the rest follow
// clockwise on screen.
struct Figure {
  enum class Kind : std::uint32_t {
    Circle = 0,   // one closed line of 64 points on the unit circle
    Polygon = 1,  // one closed line of max(count, 3) vertices
    Star = 2,     // one closed line of 2 max(count, 2) vertices, radius 1 and `value` in turn
    Petals = 3,   // `count` closed petals of 20 points, at most `value` wide
    Spokes = 4,   // `count` open lines from radius `value` (not clamped) to 1
  };
  Kind kind = Kind::Circle;
  std::uint32_t count = 0;  // Polygon: sides; Star: points; Petals, Spokes: count
  float value = 0;          // Star, Spokes: inner radius; Petals: breadth

  [[nodiscard]] static constexpr Figure circle() noexcept { return {Kind::Circle, 0, 0}; }
  [[nodiscard]] static constexpr Figure polygon(std::uint32_t sides) noexcept {
    return {Kind::Polygon, sides, 0};
  }
  [[nodiscard]] static constexpr Figure star(std::uint32_t points, float inner) noexcept {
    return {Kind::Star, points, inner};
  }
  [[nodiscard]] static constexpr Figure petals(std::uint32_t count, float breadth) noexcept {
    return {Kind::Petals, count, breadth};
  }
  [[nodiscard]] static constexpr Figure spokes(std::uint32_t count, float inner) noexcept {
    return {Kind::Spokes, count, inner};
  }

  // The number of unit lines (0 for petals or spokes of count 0).
  [[nodiscard]] std::uint32_t line_count() const noexcept;
  // Whether the unit lines are closed (all but spokes).
  [[nodiscard]] bool closed() const noexcept { return kind != Kind::Spokes; }
  // Fills `out` (emptied first) with unit line `index` < line_count().
  void unit_line(std::uint32_t index, std::vector<Point>& out) const;

  // Calls emit(std::span<const Point>, bool closed) for each unit line drawn
  // to `progress`: whole from 1 on, otherwise its traced prefix as an open
  // line (nothing when the trace is rejected). Every line gets the same
  // progress, so petals and spokes grow together.
  template <class Emit>
  void lines(float progress, Emit&& emit) const {
    std::vector<Point> line, traced;
    lines(progress, line, traced, emit);
  }
  // The same with the caller's scratch lists.
  template <class Emit>
  void lines(float progress, std::vector<Point>& line, std::vector<Point>& traced,
             Emit&& emit) const {
    const std::uint32_t n = line_count();
    for (std::uint32_t i = 0; i < n; ++i) {
      unit_line(i, line);
      if (progress >= 1) {
        emit(std::span<const Point>(line), closed());
      } else if (shape::trace(line, closed(), progress, traced)) {
        emit(std::span<const Point>(traced), false);
      }
    }
  }
};

// One layer: the figure, its unit length and line width as fractions of the
// emblem size, and its rotation in radians.
struct Layer {
  Figure figure;
  float radius = 0;
  float angle = 0;
  float width = 0;
};

// clamp(progress c - 0.5 index, 0, 1) with c = 1 + 0.5 max(count - 1, 0):
// the progress of layer `index` of `count`.
[[nodiscard]] float layer_progress(float progress, std::uint64_t index,
                                   std::uint64_t count) noexcept;

// A stack of layers (borrowed), drawn in list order.
struct Emblem {
  std::span<const Layer> layers;

  // Calls emit(std::span<const Point>, bool closed, float half_width) for
  // every line of every started layer, in scene units around `centre`.
  template <class Emit>
  void centre_lines(Point centre, float size, float progress, Emit&& emit) const {
    if (layers.empty()) return;
    const float p = base::clamp(progress, 0.0f, 1.0f);
    const std::size_t count = layers.size();
    std::vector<Point> line, traced, placed;
    for (std::size_t j = 0; j < count; ++j) {
      const float u = layer_progress(p, j, count);
      if (u <= 0) continue;
      const Layer& layer = layers[j];
      const float r = layer.radius * size;
      const float h = 0.5f * layer.width * size;
      const float c = std::cos(layer.angle), s = std::sin(layer.angle);
      layer.figure.lines(u, line, traced, [&](std::span<const Point> points, bool closed) {
        placed.clear();
        for (const Point q : points) {
          placed.push_back(
              {centre.x + r * (q.x * c - q.y * s), centre.y + r * (q.x * s + q.y * c)});
        }
        emit(std::span<const Point>(placed), closed, h);
      });
    }
  }

  // Calls emit(std::span<const Point>) with the stroke outline of every
  // centre line at its constant half width.
  template <class Emit>
  void outlines(Point centre, float size, float progress, Emit&& emit) const {
    std::vector<Point> outline;
    centre_lines(centre, size, progress, [&](std::span<const Point> points, bool closed, float h) {
      shape::stroke(
          points, closed, [h](float) { return h; }, outline);
      emit(std::span<const Point>(outline));
    });
  }
};

}  // namespace wispweave::emblem
