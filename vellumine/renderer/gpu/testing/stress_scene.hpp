// A busy text-free frame for renderer comparisons and benchmarks: hundreds
// of overlapping translucent fills, additive blending, scissors under
// rotation, drawing into an image and showing it, and thin strokes.
#pragma once

#include <cmath>
#include <cstdint>

#include "vellumine/canvas.hpp"

namespace vellumine::renderer::gpu::testing {

// Draws the scene over the canvas's whole width x height. `layer` is an
// RGBA image of 128 x 128 with FLIP_Y, drawn into and shown; `t` moves the
// shapes (seconds).
inline void draw_stress_scene(Canvas& canvas, ImageId layer, float t) {
  const auto w = static_cast<float>(canvas.width());
  const auto h = static_cast<float>(canvas.height());
  canvas.clear_rect(0, 0, w, h, Color::rgbaf(0.02f, 0.05f, 0.1f, 1));

  // Hundreds of overlapping translucent discs and rounded boxes.
  for (int i = 0; i < 300; ++i) {
    const float k = static_cast<float>(i);
    const float x = std::fmod(k * 97.0f + t * 40.0f, w);
    const float y = std::fmod(k * 53.0f + t * 25.0f, h);
    Path path;
    if (i % 3 == 0) {
      path.rounded_rect(x - 20, y - 12, 40 + std::fmod(k, 30.0f), 24, 6);
    } else {
      path.circle(x, y, 8 + std::fmod(k * 7.0f, 40.0f));
    }
    const Color color = Color::rgbaf(std::fmod(k * 0.13f, 1.0f), std::fmod(k * 0.29f, 1.0f),
                                     std::fmod(k * 0.41f, 1.0f), 0.25f);
    canvas.fill_path(path, Paint::color(color));
  }

  // Additive glows with radial gradients.
  canvas.set_composite_operation(CompositeOperation::Lighter);
  for (int i = 0; i < 40; ++i) {
    const float k = static_cast<float>(i);
    const float x = std::fmod(k * 131.0f, w), y = std::fmod(k * 71.0f + t * 10.0f, h);
    Path path;
    path.circle(x, y, 60);
    canvas.fill_path(path, Paint::radial_gradient({x, y}, 0, 60, Color::rgbaf(0.3f, 0.25f, 0.1f, 0.6f),
                                                  Color::rgbaf(0, 0, 0, 0)));
  }
  canvas.set_composite_operation(CompositeOperation::SourceOver);

  // Scissors under rotation.
  for (int i = 0; i < 6; ++i) {
    const float k = static_cast<float>(i);
    canvas.save();
    canvas.translate(160 + k * 180, h * 0.5f);
    canvas.rotate(0.3f * k + t);
    canvas.intersect_scissor(-60, -40, 120, 80);
    Path path;
    path.rect(-100, -100, 200, 200);
    canvas.fill_path(path, Paint::linear_gradient({-60, 0}, {60, 0}, Color::rgbaf(1, 0.4f, 0.2f, 0.8f),
                                                  Color::rgbaf(0.2f, 0.4f, 1, 0.8f)));
    canvas.restore();
  }

  // Into the image and back.
  canvas.set_render_target(RenderTarget::of_image(layer));
  canvas.clear_rect(0, 0, 128, 128, Color::rgbaf(0, 0, 0, 0));
  Path star;
  for (int i = 0; i < 5; ++i) {
    const float a = -1.5707964f + static_cast<float>(i) * 2.5132742f;
    const float x = 64 + 56 * std::cos(a), y = 64 + 56 * std::sin(a);
    if (i == 0) star.move_to(x, y); else star.line_to(x, y);
  }
  star.close();
  canvas.fill_path(star, Paint::color(Color::rgbaf(1, 0.9f, 0.3f, 0.9f)));
  canvas.set_render_target(RenderTarget::screen());
  for (int i = 0; i < 4; ++i) {
    const float x = 100 + static_cast<float>(i) * 300, y = h - 180;
    Path path;
    path.rect(x, y, 128, 128);
    canvas.fill_path(path, Paint::image_tint(layer, {x, y}, {128, 128}, 0, Color::rgbaf(1, 1, 1, 1)));
  }

  // Thin strokes.
  StrokeSettings thin;
  thin.line_width = 0.6f;
  for (int i = 0; i < 120; ++i) {
    const float k = static_cast<float>(i);
    Path path;
    path.move_to(std::fmod(k * 37.0f, w), 0);
    path.bezier_to(w * 0.3f, h * 0.5f + k, w * 0.7f, h * 0.5f - k, std::fmod(k * 61.0f, w), h);
    canvas.stroke_path(path, Paint::color(Color::rgbaf(0.7f, 0.9f, 1, 0.5f)), thin);
  }
}

}  // namespace vellumine::renderer::gpu::testing
