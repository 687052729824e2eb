// Test helper: one screen drawing recorded on the recording renderer with
// the canvas moved to the scene's centre, and readers for where each
// recorded command lies in scene coordinates.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/screens.hpp"
#include "ui/testing/recording_canvas.hpp"

namespace ui::testing {

struct ScreenRecording {
  RecordingCanvas rc;
  std::vector<vellumine::renderer::Command> commands;  // on the screen only
  std::size_t depth_before = 0;                        // the canvas state stack around the draw
  std::size_t depth_after = 0;
};

// Records `draw(canvas, fonts)` after a flush, so that only its commands
// are kept.
template <class Draw>
ScreenRecording record_screen(Draw&& draw) {
  ScreenRecording out{RecordingCanvas::make(), {}, 0, 0};
  out.rc.canvas.translate(640, 360);
  out.rc.canvas.flush();
  out.rc.first = out.rc.canvas.commands().size();
  out.depth_before = out.rc.canvas.save_depth();
  draw(out.rc.canvas, out.rc.fonts);
  out.depth_after = out.rc.canvas.save_depth();
  out.commands = out.rc.screen_commands();
  return out;
}

[[nodiscard]] inline bool is_stroke(const vellumine::renderer::Command& command) {
  using namespace vellumine::renderer::command;
  return std::holds_alternative<StencilStroke>(command.command_type) ||
         std::holds_alternative<Stroke>(command.command_type);
}

// The straight colour of a command's paint as bytes (r, g, b, a), undoing
// the premultiplication.
[[nodiscard]] inline std::array<int, 4> straight_bytes(
    const vellumine::renderer::Command& command) {
  const auto& c = params_of(command).inner_col;
  const auto channel = [&](float v) {
    return c[3] > 0 ? static_cast<int>(std::lround(v / c[3] * 255.0f)) : 0;
  };
  return {channel(c[0]), channel(c[1]), channel(c[2]), static_cast<int>(std::lround(c[3] * 255))};
}

}  // namespace ui::testing
