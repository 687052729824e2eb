// `OpenGl`: the canvas's OpenGL renderer. It keeps every canvas image as a
// GL texture, makes images render targets through framebuffer objects, and
// draws each recorded frame with the GLSL ES 1.00 canvas programs (every
// variant compiled at construction), sending GL state calls only for what
// differs from the state last set. Every GL entry point comes from the
// loader handed in; no GL library is linked.
//
//   auto renderer = OpenGl::new_from_function_cstr(
//       [&](const char* name) { return window.get_proc_address(name); });
//   if (!renderer) fmt::print(stderr, "Cannot create renderer: {}\n", renderer.error().message());
//
// Threading: every call on the thread whose GL context is current; a helper
// thread of its own shares each frame's stroke tests
// (`single_pass::FrameStrokeChecker`, through the pass plan) and never calls
// GL.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumine/error.hpp"
#include "vellumine/renderer.hpp"
#include "vellumine/renderer/batcher.hpp"
#include "vellumine/renderer/buffer_capacity.hpp"
#include "vellumine/renderer/opengl/context.hpp"
#include "vellumine/renderer/opengl/framebuffer.hpp"
#include "vellumine/renderer/opengl/gl_texture.hpp"
#include "vellumine/renderer/opengl/program.hpp"
#include "vellumine/renderer/opengl/uniform_array.hpp"
#include "vellumine/renderer/pass_plan.hpp"

namespace vellumine::renderer::opengl {

class OpenGl final : public Renderer {
 public:
  // Where GL error records of the debug check go (standard error unless set).
  using LogSink = std::function<void(std::string_view record)>;

  // With a context current: resolves the entry points through the loader,
  // reads GL_VERSION (OpenGL ES 2.x when it begins "OpenGL ES 2.") and
  // builds the renderer. The errors of Context::load and new_from_context.
  [[nodiscard]] static std::expected<std::unique_ptr<OpenGl>, Error> new_from_function_cstr(
      const Loader& loader);
  // Compiles every program on the context. The first program error
  // (ShaderCompileError, ShaderLinkError, GeneralError); logs reach
  // standard error; nothing is left behind.
  [[nodiscard]] static std::expected<std::unique_ptr<OpenGl>, Error> new_from_context(
      std::shared_ptr<Context> context, bool is_opengles_2_0);

  OpenGl(const OpenGl&) = delete;
  OpenGl& operator=(const OpenGl&) = delete;
  ~OpenGl() override;

  // Image targets get depth and stencil from now on; their framebuffers are
  // made again at next use. Call before drawing.
  OpenGl& with_depth_buffer();
  // The framebuffer that stands for the screen (owned from now on), or the
  // default framebuffer; takes effect at the next switch to the screen.
  void set_screen_target(std::optional<std::uint32_t> fbo);
  // GL error check after each drawing step (off at construction).
  void set_debug(bool debug) noexcept { debug_ = debug; }
  // Fringe pass of concave fills (on at construction).
  void set_antialias(bool antialias) noexcept { antialias_ = antialias; }
  void set_log_sink(LogSink sink) { log_ = std::move(sink); }
  // Whether apart commands' passes may be drawn together (on at
  // construction; targets with a depth buffer keep the commands' order).
  // Off, every command is drawn whole before the next: the same pixels.
  void set_reorder(bool reorder) noexcept { reorder_ = reorder; }
  // Whether a non-zero fill whose triangles face both ways is drawn through
  // front-facing triangles cut from its contours where they have them (on
  // at construction), marked as a stencil stroke marks, rather than by
  // counting windings in the stencil. Off or on: the same pixels (where
  // those triangles would paint other bytes than the cover, they mark and
  // the cover paints, `paints_front_facing_exactly`).
  void set_front_fills(bool front_fills) noexcept { front_fills_on_ = front_fills; }
  // Whether a stencil stroke whose strips paint no pixel twice
  // (`single_pass`) is drawn in one pass, as a plain stroke (on at
  // construction). Off or on: the same pixels. Both this and front fills
  // need a rasteriser that snaps to a 256th of a pixel or finer
  // (GL_SUBPIXEL_BITS of 8 or more); with a coarser one, neither is used.
  void set_single_pass(bool single_pass) noexcept { single_pass_on_ = single_pass; }

  [[nodiscard]] bool is_opengles_2_0() const noexcept { return is_opengles_2_0_; }
  [[nodiscard]] bool has_depth_buffer() const noexcept { return has_depth_buffer_; }
  // Width and height in pixels of the current render target.
  [[nodiscard]] std::array<float, 2> view() const noexcept { return view_; }
  [[nodiscard]] const Context& context() const noexcept { return *context_; }

  // [Renderer]
  // A zeroed texture; ImageTooLarge past max_image_size, GeneralError when
  // GL makes no texture.
  [[nodiscard]] std::expected<image::RendererImage, Error> alloc_image(
      const ImageInfo& info) override;
  [[nodiscard]] std::expected<void, Error> update_image(image::RendererImage image,
                                                        const ImageSource& source, std::size_t x,
                                                        std::size_t y) override;
  void delete_image(image::RendererImage image, ImageId id) override;
  // GL_MAX_TEXTURE_SIZE; 8192 when the driver reports a negative number.
  [[nodiscard]] std::size_t max_image_size() const override;
  void set_size(std::uint32_t width, std::uint32_t height, float device_px_ratio) override;
  // The bound framebuffer's pixels at the view size, top row first.
  [[nodiscard]] std::expected<image::RgbaImage, Error> screenshot() override;
  // Draws the frame's commands into the current target, apart commands'
  // passes of one state together: the pixels of the commands' order.
  void render(const Frame& frame) override;

 private:
  using MainProgram = program::MainProgram;
  // Every program variant, by `program_slot`.
  static constexpr std::size_t kShaderTypeSlots = 10;
  using ProgramSet = std::array<std::optional<MainProgram>, 8 * kShaderTypeSlots>;
  [[nodiscard]] static std::size_t program_slot(const program::Variant& variant) noexcept;
  // The variant that draws the parameters.
  [[nodiscard]] static program::Variant variant_of(const Params& params) noexcept;

  OpenGl(std::shared_ptr<Context> context, bool is_opengles_2_0);

  [[nodiscard]] const MainProgram& main_program() const;
  void check_error(std::string_view label) const;
  // The GL texture of an image (the transparent stand-in when not live).
  [[nodiscard]] std::uint32_t texture_of(const ImageStore& images,
                                         std::optional<ImageId> id) const;
  [[nodiscard]] std::uint32_t glyph_texture_of(const ImageStore& images,
                                               const GlyphTexture& glyph) const;
  // The stored framebuffer of an image target, made on first use.
  [[nodiscard]] const framebuffer::Framebuffer* framebuffer_of(ImageId id,
                                                               const image::ImageEntry& entry);

  struct DrawState;
  struct Step;
  template <typename>
  friend class draw::Batcher;

  void set_composite_operation(const CompositeOperationState& op);
  void set_depth_mode(DepthMode mode);
  static void set_depth_mode(DrawState& state, DepthMode mode, bool has_depth_buffer);
  // Binds the program of the parameters and sets their uniforms; the
  // textures go into the pending state.
  void set_uniforms(const Params& params, std::uint32_t image, std::uint32_t glyph);
  // Binds the program in the slot (with the view) unless current.
  void set_program(std::size_t slot);
  // Sets the current program's uniforms and paint (what differs from what
  // it holds) and records the uniforms' digest, as `digest` gives it.
  void set_blocks(const uniform_array::UniformArray& uniforms, const program::Paint& paint,
                  std::uint64_t uniform_digest);
  void bind_textures(std::uint32_t image, std::uint32_t glyph);
  void set_target(const ImageStore& images, RenderTarget target);
  void bind_view(std::uint32_t fbo, float width, float height);
  void clear_rect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                  const Color& color);
  void clear_rect_command(const Frame& frame, const Command& cmd, const Color& color);
  // Draws under the pending state, applied first.
  void draw(std::uint32_t mode, const VertexRange& range, std::size_t vertex_count);
  void triangles(const Frame& frame, const Command& cmd, const Params& params,
                 std::uint32_t image);
  void render_filtered_image(const Frame& frame, const Command& cmd, ImageId target,
                             const ImageFilter& filter);

  // [Batcher backend] (renderer/batcher.hpp) for the frame being drawn:
  // each of the plan's passes (renderer/pass_plan.hpp) as a step.
  void build_steps(const Command& cmd, draw::BatchJob& job, std::vector<Step>& steps);
  [[nodiscard]] draw::StrokeMarks& marks() noexcept { return stroke_marks_; }
  [[nodiscard]] const draw::StrokeMarks& marks() const noexcept { return stroke_marks_; }
  void zero_target_stencil() { zero_stencil_marks(); }
  // 1: the program, textures and draw state drawn last; 2: the fragment
  // stage's uniforms too, so that the fragment stage's state stays (a new
  // paint goes through the vertex stage, which a software rasteriser sets
  // cheaply).
  static constexpr unsigned kAllKept = 2;
  // Wide enough for the shoal's neighbours to meet (the choice compares
  // digests, so a step's cost grows slowly with it).
  static constexpr std::size_t kWindow = 256;
  [[nodiscard]] unsigned kept_state(const draw::BatchJob& job, const Step& step,
                                    std::uint32_t epoch) const noexcept;
  void emit(const draw::BatchJob& job, const Step& step);

  std::shared_ptr<Context> context_;
  ProgramSet programs_;
  std::map<ImageId, std::expected<framebuffer::Framebuffer, Error>> framebuffers_;
  std::map<std::uint32_t, gl_texture::GlTexture> textures_;  // by GL name
  std::array<float, 2> view_{0, 0};
  std::array<float, 2> screen_view_{0, 0};
  std::optional<framebuffer::Framebuffer> screen_target_;
  RenderTarget current_render_target_;
  // False while the current target is an image whose framebuffer could not
  // be made: draws are skipped rather than landing on the previous target.
  bool target_usable_ = true;
  std::uint32_t vertex_array_ = 0;   // 0: none (the context lacks them)
  std::uint32_t vertex_buffer_ = 0;  // 0: none
  BufferCapacity vertex_capacity_;   // of its storage
  std::uint32_t transparent_texture_ = 0;  // 1 x 1, zero: stands in for missing images
  // The textures of units 0 and 1 during a frame; none when unknown.
  std::optional<std::array<std::uint32_t, 2>> bound_textures_;
  bool debug_ = false;
  bool antialias_ = true;
  bool reorder_ = true;
  bool front_fills_on_ = true;
  bool single_pass_on_ = true;
  std::uint32_t sub_pixel_bits_ = 0;  // GL_SUBPIXEL_BITS
  bool is_opengles_2_0_ = false;
  bool has_depth_buffer_ = false;
  std::size_t current_program_ = 0;  // its slot
  LogSink log_;

  // [Draw state]
  // The GL state a draw is made under. The steps set the pending state; each
  // draw applies it first, calling GL only for what differs from the state
  // last applied. Stencil and depth settings are left out while their tests
  // are off. The program is bound with its uniforms (see `set_uniforms`).
  struct DrawState {
    friend bool operator==(const DrawState&, const DrawState&) = default;
    std::array<std::uint32_t, 4> blend{};  // source and destination factors, colour then alpha
    bool depth_test = false;
    bool depth_mask = false;
    std::uint32_t depth_func = 0;
    bool stencil_test = false;
    std::uint32_t stencil_func = 0;
    std::int32_t stencil_ref = 0;
    std::uint32_t stencil_mask = 0;        // of the test
    std::uint32_t stencil_write_mask = 0;
    std::array<std::uint32_t, 3> stencil_front{};  // fail, depth fail, pass
    std::array<std::uint32_t, 3> stencil_back{};
    bool color_mask = true;
    bool cull = true;
    std::array<std::uint32_t, 2> textures{};
  };
  // The state with the settings its tests leave unused cleared.
  [[nodiscard]] static DrawState effective(DrawState state) noexcept;
  // Makes GL's state the given one, calling only what differs (everything
  // with `all`).
  void apply(const DrawState& state, bool all = false);
  void apply_stencil(const DrawState& state, bool all);

  // Stencil strokes mark their pixels with an epoch (1 to 255), which apart
  // strokes share; no pass returns them to 0: every other stencil value
  // stays below the next stroke's epoch. A concave fill that may meet a mark
  // zeroes the stencil under its draws first; the whole target's stencil
  // goes back to 0 when the epochs or mark boxes run out and when the target
  // is left, so each target ends its frame with a clear stencil.
  void zero_stencil_marks();
  draw::StrokeMarks stroke_marks_;

  // One pass of a command (`draw::Pass`) with the GL state it draws under.
  struct Step {
    // What the batcher's choice (`kept_state`) reads comes first, in one
    // cache line: digests of the state under any epoch (its stencil
    // reference aside) and of the uniforms.
    std::uint64_t state_digest = 0;
    std::uint64_t uniform_digest = 0;
    std::uint32_t program = 0;    // slot of the program that draws it
    // A program that draws it alike, taken where it is current: a plain
    // colour's gradient program; `program` otherwise.
    std::uint32_t alternative = 0;
    std::int32_t reference = 0;   // the state's stencil reference, unless it uses the epoch
    draw::Pass pass;              // its kind, ranges and parameters
    DrawState state;  // effective; stencil settings from the epoch where the pass uses it
  };
  // The pass's GL state: the command's blend, depth and textures, then what
  // its kind sets.
  [[nodiscard]] DrawState pass_state(const Command& cmd, const draw::Pass& pass) const;
  // The uniforms a step uploads for the parameters.
  [[nodiscard]] static uniform_array::UniformArray uniforms_of(const Params& params) noexcept;
  // The vertex-stage paint block a step sets (the programs that read none
  // ignore it; a type without a program falls back to one that reads it).
  [[nodiscard]] static program::Paint paint_of(const Params& params) noexcept;
  // The step's state under the epoch.
  [[nodiscard]] static DrawState state_of(const Step& step, std::uint32_t epoch) noexcept;
  // Its stencil reference under the epoch.
  [[nodiscard]] static std::int32_t reference_of(const Step& step, std::uint32_t epoch) noexcept;
  [[nodiscard]] static std::uint64_t state_digest(const DrawState& state) noexcept;

  const Frame* frame_ = nullptr;  // during render
  // The frame's passes and shortcuts; the rebuilt fills are drawn from the
  // vertices after the frame's own.
  draw::PassPlan plan_;
  std::size_t vertices_drawn_ = 0;  // the frame's and the rebuilt fills'
  // The last batched step's state digest (reference aside) and stencil
  // reference; kNoDigest after any other draw.
  static constexpr std::uint64_t kNoDigest = 0;
  std::uint64_t drawn_digest_ = kNoDigest;
  std::int32_t drawn_reference_ = 0;
  // The digests of the uniforms each program holds, by slot.
  std::array<std::uint64_t, std::tuple_size_v<ProgramSet>> held_uniforms_{};
  DrawState frame_state_;         // what each command starts from
  draw::BatchMemory<Step> batch_memory_;

  DrawState pending_;
  DrawState applied_;  // GL's own, set in full at each frame start
};

// The debug check's record: "(1282) Error on concave_fill - Invalid operation".
[[nodiscard]] std::string gl_error_record(std::uint32_t code, std::string_view label);

}  // namespace vellumine::renderer::opengl
