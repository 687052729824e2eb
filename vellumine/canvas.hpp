// `Canvas`: the retained-command drawing surface. Drawing code changes the
// state (transform, scissor, blending, alpha) and records fills, strokes,
// clears and triangle lists; each appends vertices to one shared list and
// one `Command` to one command list. Work into images that the frame samples
// (the glyph atlas's) goes to a pre-pass drawn first (`PrePass`). `flush`
// hands the frame to the renderer and empties the lists (keeping their
// storage) for the next frame. The
// canvas owns its text parts (fonts, shaping caches, glyph atlases): text is
// measured and drawn through `measure_text` and `fill_text`.
//
//   auto canvas = Canvas::make(std::make_unique<MyRenderer>());
//   canvas->set_size(1280, 720, 1);
//   canvas->clear_rect(0, 0, 1280, 720, Color::black());
//   canvas->fill_path(path, Paint::color(Color::white()));
//   auto font = canvas->add_font_mem(bytes);
//   (void)canvas->fill_text(20, 40, "Depth 3", Paint::color(Color::white()),
//                           TextSettings::make({&*font, 1}, 24));
//   canvas->flush();
//
// Threading: single-threaded; a canvas belongs to the thread that draws.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellumine/color.hpp"
#include "vellumine/error.hpp"
#include "vellumine/geometry.hpp"
#include "vellumine/gradient_store.hpp"
#include "vellumine/image.hpp"
#include "vellumine/paint.hpp"
#include "vellumine/path.hpp"
#include "vellumine/path/cache/emit.hpp"
#include "vellumine/renderer.hpp"
#include "vellumine/state.hpp"
#include "vellumine/text/textlayout.hpp"

namespace gpu {
class CommandBuffer;
class Texture;
}  // namespace gpu

namespace vellumine {

namespace text {
class CanvasText;
}  // namespace text

namespace renderer::gpu {
// Defined with the GPU renderer; its zero value is TopDown.
enum class OutputRows : std::uint8_t;
}  // namespace renderer::gpu

// A depth for every fill vertex from its position: a plain function pointer
// and its context, so that callers need no allocation.
struct DepthFunction {
  float (*function)(const void* context, float x, float y) = nullptr;
  const void* context = nullptr;
  [[nodiscard]] float operator()(float x, float y) const { return function(context, x, y); }
};

class Canvas {
 public:
  // The largest coordinate, in target pixels, that a drawn contour may
  // reach (2^24): a stroke whose outline would reach past it is left out,
  // and a cleared rectangle is clamped to it.
  static constexpr float kMaxCoordinate = path::cache::kMaxCoordinate;

  // A canvas drawing through (and owning) the renderer; never fails today,
  // but callers handle the error result.
  [[nodiscard]] static std::expected<Canvas, Error> make(std::unique_ptr<Renderer> renderer);
  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;
  // Deletes every image through the renderer, then drops the renderer.
  ~Canvas();

  // [Size] Sets the screen size and device pixel ratio (fringe 1/dpr, tolerances
  // 0.25/dpr and 0.01/dpr), tells the renderer and records a switch to the
  // screen.
  void set_size(std::uint32_t width, std::uint32_t height, float device_px_ratio);
  // Size of the current render target; 0 for an image target that is gone.
  [[nodiscard]] std::uint32_t width() const noexcept;
  [[nodiscard]] std::uint32_t height() const noexcept;
  [[nodiscard]] float device_px_ratio() const noexcept { return device_px_ratio_; }
  [[nodiscard]] float fringe_width() const noexcept { return fringe_width_; }
  [[nodiscard]] float tess_tol() const noexcept { return tess_tol_; }
  [[nodiscard]] float dist_tol() const noexcept { return dist_tol_; }

  // [State] Pushes a copy of the current state.
  void save();
  // Pops the current state; the last one is reset to the default instead.
  void restore();
  // Replaces the current state by the default.
  void reset();
  [[nodiscard]] const State& state() const noexcept { return states_.back(); }
  [[nodiscard]] std::size_t save_depth() const noexcept { return states_.size(); }

  // Compose into the current transform so that the new operation applies
  // first, in local coordinates; a positive angle turns +x toward +y.
  void translate(float x, float y);
  void scale(float sx, float sy);
  void rotate(float angle);
  void reset_transform() { states_.back().transform = Transform2D::identity(); }
  void set_transform(const Transform2D& transform) { states_.back().transform = transform; }
  void set_global_alpha(float alpha) { states_.back().alpha = alpha; }
  // Depth given to new vertices of fills, strokes and triangles, and the
  // depth mode of their commands (honoured by renderers with a depth buffer).
  void set_z(float z) { states_.back().z = z; }
  void set_depth_mode(DepthMode mode) { states_.back().depth_mode = mode; }
  // Narrows the scissor to the rectangle in local coordinates (a rotated old
  // scissor is approximated by its bounds); negative sizes clip everything.
  void intersect_scissor(float x, float y, float w, float h);
  void reset_scissor() { states_.back().scissor = Scissor{}; }
  void set_composite_operation(CompositeOperation op);
  // Records a target switch unless the target is already current.
  void set_render_target(RenderTarget target);
  [[nodiscard]] RenderTarget render_target() const noexcept { return current_render_target_; }

  // [Pre-pass] Work into images that the frame's other commands sample (the
  // glyph atlases' rasterising) is recorded into the frame's pre-pass, which
  // `flush` draws ahead of the frame's other commands: each target's
  // pre-pass commands in one stretch after one switch, the targets in the
  // order the pre-pass first switched to them, within a target its clears
  // first and then its other commands, each kind in recording order. The
  // pre-pass has a current target of its own (the screen at a frame's
  // start) and the main recording keeps its own; the state stack is shared.
  // After the pre-pass the frame switches back to the target it began in.
  // The order is a function of what was recorded, so the pixels are those
  // of the recorded order when the recording keeps to its rules:
  //  - a pre-pass command reads no pre-pass target (only the main commands
  //    sample them) and no main command writes one;
  //  - a main command recorded before a pre-pass command samples no pixel
  //    that the pre-pass command writes;
  //  - a pre-pass clear covers no pixel that an earlier pre-pass command of
  //    its target drew.
  // `update_image` is not recorded: it reaches the renderer at once, ahead
  // of the whole frame, the pre-pass included, so its pixels are those of
  // the recorded order when
  //  - no command of the frame recorded before the update (pre-pass or
  //    main) writes or samples a pixel that the update writes.
  // The glyph atlas copies colour glyphs into their cells that way; it
  // records no clear of an image it reuses, which would run after them.
  // A scope is open from `open()` (or construction with `open`) to its end;
  // scopes nest, and an inner one's end closes nothing but itself.
  class PrePass {
   public:
    explicit PrePass(Canvas& canvas, bool open_now = true) : canvas_(canvas) {
      if (open_now) open();
    }
    ~PrePass() {
      if (open_) canvas_.leave_pre_pass();
    }
    PrePass(const PrePass&) = delete;
    PrePass& operator=(const PrePass&) = delete;
    // Opens the scope unless it is open.
    void open() {
      if (!open_) canvas_.enter_pre_pass();
      open_ = true;
    }

   private:
    Canvas& canvas_;
    bool open_ = false;
  };
  // The pre-pass recorded so far, in recording order (`flush` orders it).
  [[nodiscard]] std::span<const Command> pre_pass_commands() const noexcept {
    return pre_pass_depth_ > 0 ? commands_ : pre_pass_;
  }

  // [Drawing] A fill with the paint, non-zero rule.
  void fill_path(const Path& path, const Paint& paint);
  // With a depth function every fill is stencilled, covered by a grid over
  // its bounds, and each vertex takes its z from the function.
  void fill_path_internal(const Path& path, const PaintFlavor& flavor, bool anti_alias,
                          FillRule rule, std::optional<DepthFunction> depth = std::nullopt);
  // A stroke with the paint and settings. A contour whose outline would
  // reach past kMaxCoordinate (or whose width is not finite) is left out;
  // with none left nothing is recorded.
  void stroke_path(const Path& path, const Paint& paint, const StrokeSettings& settings);
  void stroke_path_internal(const Path& path, const PaintFlavor& flavor, bool anti_alias,
                            const StrokeSettings& settings);
  // Clears a rectangle in target pixels, ignoring transform and scissor; its
  // corners are clamped to +-kMaxCoordinate (NaN to 0), and it clears the
  // pixels whose centres lie in it, left and top edges in.
  void clear_rect(float x, float y, float w, float h, Color color);
  // Records a triangle list (already in target pixels) painted with the
  // flavour placed by `transform`, sampling the glyph texture if any. With
  // a glyph texture the triangles are glyph quads: on whole canvas units
  // under `transform`, one texel a unit, and a pixel takes the texel of the
  // unit its centre lies in (`Params::sample_glyph_texels`).
  void render_triangles(std::span<const Vertex> vertices, const Transform2D& transform,
                        const PaintFlavor& flavor, renderer::GlyphTexture glyph_texture);

  // [Images]
  [[nodiscard]] std::expected<ImageId, Error> create_image(const ImageInfo& info);
  [[nodiscard]] std::expected<void, Error> update_image(ImageId id, const ImageSource& source,
                                                        std::size_t x, std::size_t y);
  void delete_image(ImageId id);
  [[nodiscard]] ImageStore& images() noexcept { return images_; }
  [[nodiscard]] const ImageStore& images() const noexcept { return images_; }
  [[nodiscard]] GradientStore& gradients() noexcept { return gradients_; }
  [[nodiscard]] Renderer& renderer() noexcept { return *renderer_; }

  // [Text] Adds a font (face 0) to the canvas's text context.
  [[nodiscard]] std::expected<FontId, Error> add_font_mem(std::span<const std::uint8_t> data);
  // Lays the text out at the current render scale; metrics in canvas units.
  [[nodiscard]] std::expected<text::TextMetrics, Error> measure_text(
      float x, float y, std::string_view text, const TextSettings& settings);
  // Draws the text: through the glyph atlas up to size 92, as outlines above.
  // Control characters draw nothing. On a shaping error nothing is recorded.
  [[nodiscard]] std::expected<text::TextMetrics, Error> fill_text(float x, float y,
                                                                  std::string_view text,
                                                                  const Paint& paint,
                                                                  const TextSettings& settings);
  // The text parts: context, fonts and atlases.
  [[nodiscard]] text::CanvasText& text() noexcept { return *text_; }

  // [Frame] The frame recorded so far, without its pre-pass (drawn ahead of
  // it at `flush`); inside a pre-pass scope, the pre-pass.
  [[nodiscard]] std::span<const Command> commands() const noexcept { return commands_; }
  [[nodiscard]] std::span<const Vertex> vertices() const noexcept { return verts_; }
  [[nodiscard]] std::span<const Drawable> drawables() const noexcept { return drawables_; }
  [[nodiscard]] renderer::Frame frame() const noexcept {
    return {images_, verts_, drawables_, commands_};
  }
  // Frame end: puts the pre-pass ahead of the frame's commands, hands the
  // frame to the renderer, empties the lists, releases
  // the gradient textures the frame did not use and drops the per-frame
  // glyph atlas.
  void flush();
  // The GPU frame end, for a canvas drawing through a `GpuRenderer`: draws
  // the frame into the output texture and ends it as `flush` does. Returns
  // the finished command buffer for the caller to submit (before the next
  // frame's `update_image`, which reaches the queue at once and would run
  // ahead of it); none when the
  // frame had no commands (the output is then left as it was). `rows`: the
  // order the caller reads the output's rows in (top-down by default).
  // Defined with the GPU renderer; callers include
  // "vellumine/renderer/gpu/gpu_renderer.hpp".
  [[nodiscard]] std::optional<::gpu::CommandBuffer> flush_to_output(
      const ::gpu::Texture& output, renderer::gpu::OutputRows rows = {});

 private:
  explicit Canvas(std::unique_ptr<Renderer> renderer);

  [[nodiscard]] bool outside_canvas(const Bounds& bounds) const noexcept;
  // The image a command samples for the flavour: the pattern's image or a
  // multi-stop gradient's texture (none if that cannot be made).
  [[nodiscard]] std::optional<ImageId> command_image(const PaintFlavor& flavor);
  void render_unclipped_image_blit(const Rect& rect, const Transform2D& transform,
                                   const PaintFlavor& flavor);
  void apply_state_z(std::size_t first_vertex);
  // The box a concave fill's cover spans, before the fringe widens it: the
  // path's bounds and every vertex of its fill triangles, whose inset
  // corners may lie outside the path at a sharp turn.
  [[nodiscard]] Bounds cover_box(const Bounds& path_bounds,
                                 const std::optional<renderer::VertexRange>& fills) const noexcept;
  renderer::VertexRange cover_grid(const Bounds& bounds, float fringe);
  renderer::DrawableRange push_drawable(const Drawable& drawable);
  // The pre-pass's scopes: the first swaps the pre-pass's list and current
  // target in for the main ones, the last swaps them back.
  void enter_pre_pass();
  void leave_pre_pass();
  // Before the frame is handed on: the ordered pre-pass, a switch back to
  // the target the frame began in, then the main commands, in `commands_`.
  void put_pre_pass_first();

  std::unique_ptr<Renderer> renderer_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  float device_px_ratio_ = 1;
  float fringe_width_ = 1;
  float tess_tol_ = 0.25f;
  float dist_tol_ = 0.01f;
  std::vector<State> states_;
  std::vector<Command> commands_;
  path::cache::emit::VertexList verts_;
  std::vector<Drawable> drawables_;
  ImageStore images_;
  GradientStore gradients_;
  RenderTarget current_render_target_;
  // The pre-pass (while in a scope, the main list is here instead), its
  // current target (likewise), the scopes open, and the target the frame
  // began in.
  std::vector<Command> pre_pass_;
  RenderTarget pre_pass_target_;
  std::uint32_t pre_pass_depth_ = 0;
  RenderTarget frame_target_;
  // put_pre_pass_first's list and each pre-pass command's target, kept for
  // their storage.
  std::vector<Command> ordered_;
  std::vector<std::uint32_t> pre_pass_groups_;
  std::unique_ptr<text::CanvasText> text_;
};

}  // namespace vellumine
