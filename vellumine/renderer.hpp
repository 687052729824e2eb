// The recorded frame (`Command`s over one shared `Vertex` list) and the
// `Renderer` interface that every backend (OpenGL, GPU, the test recorder)
// implements. Drawing code talks only to the canvas; the canvas talks to its
// renderer through this class: image operations, size, screenshot, and one
// call per frame with the frame's image store, vertices and commands.
//
//   class MyRenderer final : public vellumine::renderer::Renderer { ... };
//   renderer.render({images, vertices, drawables, commands});
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "vellumine/color.hpp"
#include "vellumine/error.hpp"
#include "vellumine/image.hpp"
#include "vellumine/renderer/params.hpp"
#include "vellumine/renderer/vertex.hpp"
#include "vellumine/state.hpp"
#include "vellumine/style.hpp"

namespace vellumine::renderer {

// A range of the frame's vertex list.
struct VertexRange {
  std::uint32_t first = 0;  // index of the first vertex
  std::uint32_t count = 0;  // number of vertices
  // Whether the range lies inside a list of that many vertices.
  [[nodiscard]] constexpr bool within(std::size_t vertex_count) const noexcept {
    return first <= vertex_count && count <= vertex_count - first;
  }
  friend bool operator==(const VertexRange&, const VertexRange&) = default;
};

// The vertex ranges of one fill or stroke: the fill range is a triangle
// list, the stroke range (a fill's fringe, or a stroke) a triangle strip.
struct Drawable {
  std::optional<VertexRange> fill_range;
  std::optional<VertexRange> stroke_range;
  friend bool operator==(const Drawable&, const Drawable&) = default;
};

// A range of the frame's drawable list.
struct DrawableRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  friend bool operator==(const DrawableRange&, const DrawableRange&) = default;
};

// The screen (the window, or the GPU frame's output texture) or an image.
struct RenderTarget {
  std::optional<ImageId> image;  // none: the screen

  [[nodiscard]] static constexpr RenderTarget screen() noexcept { return {}; }
  [[nodiscard]] static constexpr RenderTarget of_image(ImageId id) noexcept { return {id}; }
  [[nodiscard]] bool is_screen() const noexcept { return !image.has_value(); }
  friend bool operator==(const RenderTarget&, const RenderTarget&) = default;
};

// A gaussian blur of the given sigma.
struct ImageFilter {
  float sigma = 0;
  friend bool operator==(const ImageFilter&, const ImageFilter&) = default;
};

// The command kinds; the variant index is the kind's fixed tag (0..7).
namespace command {
struct SetRenderTarget {
  RenderTarget target;
};
// The rectangle is the command's six `triangles` vertices.
struct ClearRect {
  Color color;
};
struct ConvexFill {
  Params params;
};
struct ConcaveFill {
  Params stencil_params;
  Params fill_params;
};
struct Stroke {
  Params params;
};
struct StencilStroke {
  Params params1;  // threshold -1
  Params params2;  // threshold 1 - 0.5/255
};
struct Triangles {
  Params params;
};
// Draws the command's `image` filtered into `target`.
struct RenderFilteredImage {
  ImageFilter filter;
  ImageId target;
};
}  // namespace command

using CommandType =
    std::variant<command::SetRenderTarget, command::ClearRect, command::ConvexFill,
                 command::ConcaveFill, command::Stroke, command::StencilStroke,
                 command::Triangles, command::RenderFilteredImage>;

// The fixed tag of a command type: 0 SetRenderTarget .. 7 RenderFilteredImage.
[[nodiscard]] inline std::uint8_t command_tag(const CommandType& type) noexcept {
  return static_cast<std::uint8_t>(type.index());
}

// One draw of a recorded frame.
struct Command {
  CommandType command_type;
  DrawableRange drawables;                 // into Frame::drawables
  std::optional<VertexRange> triangles;    // plain triangle list (or a clear's rectangle)
  std::optional<ImageId> image;            // image paint, gradient texture, filter source
  GlyphTexture glyph_texture;              // glyph image sampled as the glyph texture
  CompositeOperationState composite_operation;  // default source-over (1, 1, 7, 7)
  FillRule fill_rule = FillRule::NonZero;
  DepthMode depth_mode = DepthMode::Off;

  // A command of that type with every other field at its default.
  explicit Command(CommandType type) : command_type(std::move(type)) {}
  // The same from one command kind, which is built straight into the
  // command (the parameters of a fill or stroke are not copied twice).
  template <typename Kind>
  requires(!std::is_same_v<std::remove_cvref_t<Kind>, CommandType> &&
           std::is_constructible_v<CommandType, Kind&&>) explicit Command(Kind&& kind)
      : command_type(std::forward<Kind>(kind)) {}
};

// One frame as the canvas hands it over: borrowed for the call only.
struct Frame {
  const ImageStore& images;
  std::span<const Vertex> vertices;
  std::span<const Drawable> drawables;
  std::span<const Command> commands;

  // Whether the command's drawable range lies inside the frame's.
  [[nodiscard]] bool holds_drawables_of(const Command& command) const noexcept {
    const DrawableRange& range = command.drawables;
    return range.first <= drawables.size() && range.count <= drawables.size() - range.first;
  }
  // The drawables of one command; none when its range lies outside the
  // frame's (`holds_drawables_of`).
  [[nodiscard]] std::span<const Drawable> drawables_of(const Command& command) const noexcept {
    if (!holds_drawables_of(command)) return {};
    return drawables.subspan(command.drawables.first, command.drawables.count);
  }
};

// Widens the box by the range's vertices; NaN coordinates are skipped (no
// pixel is drawn for them), and so is a range that is not inside
// `vertices`.
void add_range_bounds(Bounds& bounds, std::span<const Vertex> vertices,
                      const std::optional<VertexRange>& range) noexcept;

// What a canvas needs of its backend. Single-threaded: all calls come from
// the drawing thread.
class Renderer {
 public:
  virtual ~Renderer();

  // A renderer image of that size, format and flags.
  [[nodiscard]] virtual std::expected<image::RendererImage, Error> alloc_image(
      const ImageInfo& info) = 0;
  // Writes the source's pixels into the image with its top-left at (x, y).
  [[nodiscard]] virtual std::expected<void, Error> update_image(image::RendererImage image,
                                                                const ImageSource& source,
                                                                std::size_t x, std::size_t y) = 0;
  // Frees the image (and anything the renderer made for it as a target).
  virtual void delete_image(image::RendererImage image, ImageId id) = 0;
  // The largest image side the renderer supports, in pixels.
  [[nodiscard]] virtual std::size_t max_image_size() const = 0;
  // The screen target's new size in pixels and device pixel ratio.
  virtual void set_size(std::uint32_t width, std::uint32_t height, float device_px_ratio) = 0;
  // The current target's pixels, RGBA8, top row first.
  [[nodiscard]] virtual std::expected<image::RgbaImage, Error> screenshot() = 0;
  // Draws one recorded frame (Canvas::flush) into the current target; errors
  // are the renderer's to report. The OpenGL renderer draws onto its bound
  // framebuffer; the GPU renderer draws into the output texture it was given
  // before the flush, and a frame without commands leaves that texture and
  // its caches untouched.
  virtual void render(const Frame& frame) = 0;
};

}  // namespace vellumine::renderer

namespace vellumine {
using renderer::Command;
using renderer::Drawable;
using renderer::Renderer;
using renderer::RenderTarget;
}  // namespace vellumine
