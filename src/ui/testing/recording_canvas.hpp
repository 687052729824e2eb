// Test helper: a 1280 x 720 canvas over the recording renderer with the two
// fonts loaded, and readers for the commands it has recorded so far.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/recording_renderer.hpp"
#include "view.hpp"

namespace ui::testing {

struct RecordingCanvas {
  vellumine::Canvas canvas;
  view::Fonts fonts;
  std::size_t first = 0;  // commands before this one (the target switch) are not the test's

  static RecordingCanvas make() {
    auto canvas =
        vellumine::Canvas::make(std::make_unique<vellumine::testing::RecordingRenderer>());
    canvas->set_size(1280, 720, 1);
    const auto fonts = view::Fonts::load(*canvas);
    const std::size_t first = canvas->commands().size();
    return RecordingCanvas{std::move(*canvas), *fonts, first};
  }

  [[nodiscard]] std::span<const vellumine::renderer::Command> commands() const {
    return canvas.commands().subspan(first);
  }

  // The commands drawn on the screen, leaving out what the glyph atlas
  // records into its own images.
  [[nodiscard]] std::vector<vellumine::renderer::Command> screen_commands() const;
};

// The paint parameters of a command (the fill pass of a concave fill, the
// first pass of a stencil stroke).
[[nodiscard]] inline const vellumine::renderer::params::Params& params_of(
    const vellumine::renderer::Command& command) {
  using namespace vellumine::renderer::command;
  const auto& type = command.command_type;
  if (const auto* c = std::get_if<ConvexFill>(&type)) return c->params;
  if (const auto* c = std::get_if<ConcaveFill>(&type)) return c->fill_params;
  if (const auto* c = std::get_if<Stroke>(&type)) return c->params;
  if (const auto* c = std::get_if<StencilStroke>(&type)) return c->params1;
  return std::get<Triangles>(type).params;
}

// The inner colour's alpha as a byte (premultiplied colours keep alpha).
[[nodiscard]] inline int alpha_byte(const vellumine::renderer::Command& command) {
  return static_cast<int>(params_of(command).inner_col[3] * 255.0f + 0.5f);
}

[[nodiscard]] inline bool is_text(const vellumine::renderer::Command& command) {
  return std::holds_alternative<vellumine::renderer::command::Triangles>(command.command_type) &&
         command.glyph_texture.kind != vellumine::renderer::GlyphTextureKind::None;
}

inline std::vector<vellumine::renderer::Command> RecordingCanvas::screen_commands() const {
  std::vector<vellumine::renderer::Command> out;
  bool on_screen = true;
  for (const vellumine::renderer::Command& command : commands()) {
    if (const auto* target =
            std::get_if<vellumine::renderer::command::SetRenderTarget>(&command.command_type)) {
      on_screen = target->target.is_screen();
      continue;
    }
    if (on_screen) out.push_back(command);
  }
  return out;
}

// Draws on a fresh recording canvas with the scene's origin at its centre
// and gives the screen commands drawn.
template <class Draw>
[[nodiscard]] std::vector<vellumine::renderer::Command> record(Draw&& draw) {
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  draw(rc);
  return rc.screen_commands();
}

// The scene-space box of a command's vertices (fill or stroke outline, or
// the triangles of a text): min x, min y, max x, max y.
[[nodiscard]] inline std::array<float, 4> scene_box(const RecordingCanvas& rc,
                                                    const vellumine::renderer::Command& command) {
  std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
  const auto take = [&](std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t v = 0; v < count; ++v) {
      const auto& vertex = rc.canvas.vertices()[first + v];
      b = {std::fmin(b[0], vertex.x - 640), std::fmin(b[1], vertex.y - 360),
           std::fmax(b[2], vertex.x - 640), std::fmax(b[3], vertex.y - 360)};
    }
  };
  if (command.triangles) take(command.triangles->first, command.triangles->count);
  for (std::uint32_t d = 0; d < command.drawables.count; ++d) {
    const auto& drawable = rc.canvas.drawables()[command.drawables.first + d];
    const auto range = drawable.fill_range ? drawable.fill_range : drawable.stroke_range;
    if (range) take(range->first, range->count);
  }
  return b;
}

// Whether two scene boxes (min x, min y, max x, max y) share any area.
[[nodiscard]] inline bool overlap(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// The band the water line sweeps in scene y: its crest swings up to 5.2
// about y -240, and the line is 1.3 thick on either side.
inline constexpr std::array<float, 4> kWaterLine{-640, -240 - 5.2f - 1.3f, 640, -240 + 5.2f + 1.3f};

}  // namespace ui::testing
