/*
 * Flattens vertex ranges into one growing vector of triangle-list indices and records where each
 * range landed. `build` starts the vector afresh, sends every range through the two append helpers
 * and closes with the full-target quad. `add_rebuilt` then extends the same vector behind the
 * quad, so it relies on a preceding `build` for the frame, and ranges already handed out stay
 * valid because nothing before them moves.
 */
#include "vellumine/renderer/gpu/indices.hpp"

#include <variant>

namespace vellumine::renderer::gpu {

namespace {

void append_list_indices(std::vector<std::uint32_t>& indices, const VertexRange& range) {
  // A trailing partial triangle draws nothing, as in a plain list draw.
  const std::uint32_t count = range.count - range.count % 3;
  const std::size_t at = indices.size();
  indices.resize(at + count);
  // Taken after the resize, which may reallocate.
  std::uint32_t* out = indices.data() + at;
  for (std::uint32_t i = 0; i < count; ++i) out[i] = range.first + i;
}

}  // namespace

void append_strip_indices(std::vector<std::uint32_t>& indices, const VertexRange& range) {
  // Also keeps the unsigned `count - 2` below from wrapping.
  if (range.count < 3) return;
  // Sized once and written in place: frames append hundreds of thousands.
  const std::size_t at = indices.size();
  indices.resize(at + std::size_t{range.count - 2} * 3);
  std::uint32_t* out = indices.data() + at;
  // Two triangles a step, even then odd: (v, v + 1, v + 2), (v + 1, v + 3, v + 2).
  const std::uint32_t triangles = range.count - 2;
  std::uint32_t v = range.first;
  // Stops before an unpaired last triangle. Five vertices from 5 make three triangles: one step
  // writes 5 6 7, 6 8 7 and leaves v at 7, and the tail below writes 7 8 9.
  for (std::uint32_t i = 0; i + 1 < triangles; i += 2, v += 2, out += 6) {
    out[0] = v;
    out[1] = v + 1;
    out[2] = v + 2;
    out[3] = v + 1;
    out[4] = v + 3;
    out[5] = v + 2;
  }
  if (triangles % 2 != 0) {
    out[0] = v;
    out[1] = v + 1;
    out[2] = v + 2;
  }
}

std::array<Vertex, kFullTargetVertices> full_target_quad(float extent, float width,
                                                        float height) noexcept {
  // v falls from 1 at y = 0 to 0 at y = height, and goes negative beyond: extent 100 over height
  // 50 gives -1.
  const float u = extent / width, v = 1 - extent / height;
  return {Vertex{0, 0, 0, 0, 1}, Vertex{extent, 0, 0, u, 1}, Vertex{0, extent, 0, 0, v},
          Vertex{extent, extent, 0, u, v}};
}

void FrameIndices::build(const Frame& frame,
                         std::span<const std::optional<VertexRange>> rebuilt) {
  indices_.clear();
  drawables_.assign(frame.drawables.size(), DrawableIndices{});
  commands_.assign(frame.commands.size(), IndexRange{});
  const auto append = [this](const VertexRange& range, bool strip) {
    // Read before appending, so the growth gives the count, which is 0 for a range too short for a
    // triangle.
    const auto first = static_cast<std::uint32_t>(indices_.size());
    if (strip) {
      append_strip_indices(indices_, range);
    } else {
      append_list_indices(indices_, range);
    }
    return IndexRange{first, static_cast<std::uint32_t>(indices_.size()) - first};
  };
  for (std::size_t c = 0; c < frame.commands.size(); ++c) {
    const Command& command = frame.commands[c];
    const std::uint32_t drawables =
        frame.holds_drawables_of(command) ? command.drawables.count : 0;
    for (std::uint32_t i = 0; i < drawables; ++i) {
      const std::size_t d = command.drawables.first + i;
      const Drawable& drawable = frame.drawables[d];
      // A drawable named twice is appended twice, and the later range is kept.
      if (drawable.fill_range) drawables_[d].fill = append(*drawable.fill_range, false);
      if (drawable.stroke_range) drawables_[d].stroke = append(*drawable.stroke_range, true);
    }
    if (command.triangles) {
      const bool strip = std::holds_alternative<command::ConcaveFill>(command.command_type);
      commands_[c] = append(*command.triangles, strip);
    }
  }
  rebuilt_.assign(rebuilt.size(), IndexRange{});
  for (std::size_t r = 0; r < rebuilt.size(); ++r) {
    if (rebuilt[r]) rebuilt_[r] = append(*rebuilt[r], false);
  }
  // The quad's four vertices must directly follow the frame's own.
  const auto quad = static_cast<std::uint32_t>(frame.vertices.size());
  full_target_ = IndexRange{static_cast<std::uint32_t>(indices_.size()), 6};
  indices_.insert(indices_.end(), {quad, quad + 1, quad + 2, quad + 2, quad + 1, quad + 3});
}

void FrameIndices::add_rebuilt(std::span<const std::optional<VertexRange>> rebuilt) {
  for (std::size_t r = rebuilt_.size(); r < rebuilt.size(); ++r) {
    IndexRange range;
    if (rebuilt[r]) {
      range.first = static_cast<std::uint32_t>(indices_.size());
      append_list_indices(indices_, *rebuilt[r]);
      range.count = static_cast<std::uint32_t>(indices_.size()) - range.first;
    }
    // Empty entries are pushed too, so positions keep matching `rebuilt`.
    rebuilt_.push_back(range);
  }
}

}  // namespace vellumine::renderer::gpu
