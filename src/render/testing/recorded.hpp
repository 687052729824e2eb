// Test helpers for creature drawing: a canvas on the recording renderer and
// a one-letter summary of each recorded command, so a test can state the
// layers a drawing must record in order.
//
//   auto canvas = render::testing::recording_canvas();
//   render::light::glow(canvas, {50, 50}, 10, tint, 0.5f);
//   EXPECT_EQ(render::testing::summary(canvas), "A");
//
// Letters: f solid fill, F gradient fill, s stroke (all source-over); a, A, S
// the same drawn additively (Lighter); ? anything else.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <variant>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/recording_renderer.hpp"

namespace render::testing {

// A 400 x 400 canvas (device pixel ratio 1) on the recording renderer, its
// start-up commands dropped.
[[nodiscard]] inline vellumine::Canvas recording_canvas(std::uint32_t width = 400,
                                                        std::uint32_t height = 400) {
  auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::testing::RecordingRenderer>());
  canvas->set_size(width, height, 1);
  canvas->flush();
  return std::move(*canvas);
}

[[nodiscard]] inline bool is_lighter(const vellumine::Command& command) {
  return command.composite_operation ==
         vellumine::CompositeOperationState::from(vellumine::CompositeOperation::Lighter);
}
[[nodiscard]] inline bool is_source_over(const vellumine::Command& command) {
  return command.composite_operation == vellumine::CompositeOperationState{};
}

// The colour parameters of a fill or stroke command; none for other kinds.
[[nodiscard]] inline const vellumine::renderer::Params* paint_params(
    const vellumine::Command& command) {
  namespace cmd = vellumine::renderer::command;
  if (const auto* c = std::get_if<cmd::ConvexFill>(&command.command_type)) return &c->params;
  if (const auto* c = std::get_if<cmd::ConcaveFill>(&command.command_type)) return &c->fill_params;
  if (const auto* c = std::get_if<cmd::Stroke>(&command.command_type)) return &c->params;
  if (const auto* c = std::get_if<cmd::StencilStroke>(&command.command_type)) return &c->params1;
  return nullptr;
}

[[nodiscard]] inline bool is_stroke(const vellumine::Command& command) {
  namespace cmd = vellumine::renderer::command;
  return std::holds_alternative<cmd::Stroke>(command.command_type) ||
         std::holds_alternative<cmd::StencilStroke>(command.command_type);
}

[[nodiscard]] inline char letter(const vellumine::Command& command) {
  const vellumine::renderer::Params* params = paint_params(command);
  if (params == nullptr) return '?';
  const bool lighter = is_lighter(command);
  if (!lighter && !is_source_over(command)) return '?';
  if (is_stroke(command)) return lighter ? 'S' : 's';
  const bool solid =
      params->shader_type == static_cast<std::uint8_t>(vellumine::renderer::ShaderType::FillColor);
  if (solid) return lighter ? 'a' : 'f';
  return lighter ? 'A' : 'F';
}

// One letter per command recorded so far.
[[nodiscard]] inline std::string summary(const vellumine::Canvas& canvas) {
  std::string text;
  for (const vellumine::Command& command : canvas.commands()) text += letter(command);
  return text;
}

}  // namespace render::testing

namespace render::testing {

// Whether two canvases recorded the same frame: byte-identical vertices,
// drawables and commands (kind, parameters, ranges, images, blending).
[[nodiscard]] inline bool same_frame(const vellumine::Canvas& a, const vellumine::Canvas& b) {
  const auto va = a.vertices();
  const auto vb = b.vertices();
  if (va.size() != vb.size() ||
      (!va.empty() && std::memcmp(va.data(), vb.data(), va.size_bytes()) != 0)) {
    return false;
  }
  if (!std::equal(a.drawables().begin(), a.drawables().end(), b.drawables().begin(),
                  b.drawables().end())) {
    return false;
  }
  const auto ca = a.commands();
  const auto cb = b.commands();
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    const vellumine::Command& x = ca[i];
    const vellumine::Command& y = cb[i];
    if (x.command_type.index() != y.command_type.index()) return false;
    const auto* px = paint_params(x);
    const auto* py = paint_params(y);
    if ((px == nullptr) != (py == nullptr)) return false;
    if (px != nullptr && !(*px == *py)) return false;
    if (x.drawables != y.drawables || x.triangles != y.triangles || x.image != y.image ||
        x.composite_operation != y.composite_operation || x.fill_rule != y.fill_rule ||
        x.depth_mode != y.depth_mode) {
      return false;
    }
  }
  return true;
}

}  // namespace render::testing

namespace render::testing {

// The bounds of the vertices (fills and fringes) one recorded command drew,
// in canvas pixels.
struct VertexBox {
  float min_x = std::numeric_limits<float>::max();
  float max_x = std::numeric_limits<float>::lowest();
  float min_y = std::numeric_limits<float>::max();
  float max_y = std::numeric_limits<float>::lowest();

  [[nodiscard]] vellumine::Position centre() const {
    return {(min_x + max_x) / 2, (min_y + max_y) / 2};
  }
  [[nodiscard]] float half_width() const { return (max_x - min_x) / 2; }
};

[[nodiscard]] inline VertexBox vertex_box(const vellumine::Canvas& canvas, std::size_t index) {
  VertexBox box;
  for (const vellumine::Drawable& d : canvas.frame().drawables_of(canvas.commands()[index])) {
    for (const auto& range : {d.fill_range, d.stroke_range}) {
      if (!range) continue;
      for (std::uint32_t i = 0; i < range->count; ++i) {
        const vellumine::Vertex& v = canvas.vertices()[range->first + i];
        box.min_x = std::min(box.min_x, v.x);
        box.max_x = std::max(box.max_x, v.x);
        box.min_y = std::min(box.min_y, v.y);
        box.max_y = std::max(box.max_y, v.y);
      }
    }
  }
  return box;
}

}  // namespace render::testing
