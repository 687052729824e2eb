#include "vellumine/testing/glyph_fills.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vellumine::testing {

namespace {

constexpr float kGrid = 4096;
// The atlas's offsets, in sixteenths of a pixel (and none).
constexpr std::array<std::array<float, 2>, 9> kOffsets{
    {{0, 0}, {-7, -1}, {-1, -5}, {3, -7}, {5, -3}, {7, 1}, {1, 5}, {-3, 7}, {-5, 3}}};
using Contour = std::vector<std::array<float, 2>>;

float snap(float v) { return std::round(v * kGrid) / kGrid; }

// Draws contours given where they land (snapped to the grid), through the
// offset's translate: Lighter without anti-aliasing as the atlas adds its
// passes, or a translucent paint with fringes.
void fill(Canvas& canvas, const std::vector<Contour>& contours, std::array<float, 2> offset,
          bool lighter) {
  const float ox = offset[0] / 16, oy = offset[1] / 16;
  Path path;
  for (const Contour& contour : contours) {
    for (std::size_t i = 0; i < contour.size(); ++i) {
      const float x = snap(contour[i][0]) - ox, y = snap(contour[i][1]) - oy;
      if (i == 0) {
        path.move_to(x, y);
      } else {
        path.line_to(x, y);
      }
    }
    path.close();
  }
  canvas.save();
  canvas.translate(ox, oy);
  if (lighter) {
    canvas.set_composite_operation(CompositeOperation::Lighter);
    canvas.fill_path_internal(path, paint::flavor::Color{Color::rgbaf(0.125f, 0.125f, 0.125f, 1)},
                              false, FillRule::NonZero);
    canvas.set_composite_operation(CompositeOperation::SourceOver);
  } else {
    canvas.fill_path(path, Paint::color(Color::rgbaf(0.9f, 0.6f, 0.2f, 0.7f)));
  }
  canvas.restore();
}

}  // namespace

void draw_glyph_like_fills(Canvas& canvas, const GlyphLikeFills& fills) {
  const std::uint64_t seed = fills.seed;
  const float width = fills.width, height = fills.height;
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 7;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
  };
  canvas.clear_rect(0, 0, width, height, Color::rgbaf(0, 0, 0, 1));
  if (seed == 0) {
    // A glyph's "x" at (504, 44) in its atlas image, its four corners where
    // they land with its offset (-1, -5) sixteenths, moved by whole pixels
    // (the same sub-pixel places): its inner corner turns by 0.0022 on the
    // canvas and by -0.0076 on a 256th-of-a-pixel grid, beside the centre
    // (44.5, 63.5).
    fill(canvas,
         {{{504.268555f - 460, 43.798096f + 20},
           {506.083496f - 460, 41.462646f + 20},
           {508.588135f - 460, 43.495605f + 20},
           {506.543213f - 460, 40.869873f + 20}}},
         {-1, -5}, true);
  }
  for (int s = 0; s < fills.shapes; ++s) {
    const float cx = 12 + next() * (width - 24), cy = 12 + next() * (height - 24);
    const float radius = 3 + next() * 14;
    std::vector<Contour> contours;
    // The outer contour: a blob of key points, each edge a short curve
    // or, now and then, a corner of almost no turn on a line through a
    // pixel centre.
    Contour outer;
    const int keys = 5 + static_cast<int>(next() * 12);
    std::vector<std::array<float, 2>> key(static_cast<std::size_t>(keys));
    for (int k = 0; k < keys; ++k) {
      const float angle = 6.2831853f * (static_cast<float>(k) + 0.3f * next()) /
                          static_cast<float>(keys);
      const float r = radius * (0.35f + 0.65f * next());
      key[static_cast<std::size_t>(k)] = {cx + r * std::cos(angle), cy + r * std::sin(angle)};
    }
    for (int k = 0; k < keys; ++k) {
      const auto a = key[static_cast<std::size_t>(k)];
      const auto b = key[static_cast<std::size_t>((k + 1) % keys)];
      outer.push_back(a);
      const float kind = next();
      if (kind < 0.45f) {
        // Through the pixel centre nearest the edge's middle: a, the
        // centre moved by a few grid steps, then on along a to it.
        const float mx = std::floor((a[0] + b[0]) / 2) + 0.5f;
        const float my = std::floor((a[1] + b[1]) / 2) + 0.5f;
        const float dx = mx - a[0], dy = my - a[1];
        const float length = std::hypot(dx, dy);
        if (length < 0.5f) continue;
        const float jitter = std::round((next() - 0.5f) * 8) / kGrid;
        const float along = std::round((next() - 0.5f) * 8) / kGrid;
        outer.push_back({mx - dy / length * jitter + dx / length * along,
                         my + dx / length * jitter + dy / length * along});
        const float on = 0.3f + next();
        outer.push_back({mx + dx * on, my + dy * on});
      } else if (kind < 0.85f) {
        // A flattened bend: a few points of a quadratic through a
        // control point beside the edge.
        const float bend = (next() - 0.5f) * 0.6f;
        const float qx = (a[0] + b[0]) / 2 - (b[1] - a[1]) * bend;
        const float qy = (a[1] + b[1]) / 2 + (b[0] - a[0]) * bend;
        const int steps = 1 + static_cast<int>(next() * 5);
        for (int i = 1; i < steps; ++i) {
          const float t = static_cast<float>(i) / static_cast<float>(steps);
          const float u = 1 - t;
          outer.push_back({u * u * a[0] + 2 * u * t * qx + t * t * b[0],
                           u * u * a[1] + 2 * u * t * qy + t * t * b[1]});
        }
      } else if (kind < 0.93f) {
        outer.push_back(a);  // a point repeated
      } else {
        outer.push_back({a[0] + 1 / kGrid, a[1]});  // a segment a grid step long
      }
    }
    contours.push_back(std::move(outer));
    // A hole (wound the other way) or a separate part.
    const float more = next();
    if (more < 0.3f) {
      Contour hole;
      const float r = radius * 0.2f;
      for (int i = 0; i < 10; ++i) {
        const float angle = -6.2831853f * static_cast<float>(i) / 10;
        hole.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
      }
      contours.push_back(std::move(hole));
    } else if (more < 0.6f) {
      const float r = 1 + next() * 3;
      const float px = cx + radius + r + 1, py = cy - radius * 0.5f;
      contours.push_back({{px - r, py}, {px, py - r}, {px + r, py}, {px, py + r}});
    }
    fill(canvas, contours,
         kOffsets[static_cast<std::size_t>(next() * 9) % kOffsets.size()], next() < 0.75f);
  }
}

}  // namespace vellumine::testing
