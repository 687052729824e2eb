// Index:
//   [Construction]  programs, vertex objects, teardown
//   [Images]        the Renderer image operations and render targets
//   [Frame]         render: reset, commands in order, clean-up
//   [Steps]         blend, depth, uniforms, clears and draws
//   [Batched steps] the passes of fills, strokes and triangles, and how each is drawn
//   [Blur]          the two-pass gaussian filter of an image
#include "vellumine/renderer/opengl/opengl.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "base/number.hpp"
#include "vellumine/renderer/opengl/internal/gl.hpp"
#include "vellumine/renderer/opengl/stencil_settings.hpp"
#include "vellumine/renderer/opengl/uniform_array.hpp"

namespace vellumine::renderer::opengl {

namespace {

// The types with programs. A plain colour (FillColor) has one of its own
// (no glyph or gradient variant: a plain glyph draw takes the gradient's),
// and runs in the gradient program where that is current (`variant_of`).
constexpr std::array<ShaderType, 9> kShaderTypes = {
    ShaderType::FillGradient,      ShaderType::FillImage,   ShaderType::Stencil,
    ShaderType::FillImageGradient, ShaderType::FilterImage, ShaderType::TextureCopyUnclipped,
    ShaderType::FillGradientConic, ShaderType::FillImageGradientConic, ShaderType::FillColor};

// Stencils, blurs and plain texture copies never read the scissor mask, so
// they have no unclipped variant; nor do they draw glyphs, and a plain
// glyph draw takes the gradient's glyph program.
bool reads_scissor(ShaderType type) {
  return type != ShaderType::Stencil && type != ShaderType::FilterImage &&
         type != ShaderType::TextureCopyUnclipped;
}
bool has_glyph_variant(ShaderType type) {
  return reads_scissor(type) && type != ShaderType::FillColor;
}

// The gradient types, which have a variant taking the point at the pixel.
bool has_gradient_at_pixel(ShaderType type) {
  return type == ShaderType::FillGradient || type == ShaderType::FillImageGradient ||
         type == ShaderType::FillGradientConic || type == ShaderType::FillImageGradientConic;
}

GLenum blend_factor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcColor: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::DstColor: return GL_DST_COLOR;
    case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
  }
  return GL_ONE;
}

GLint to_gl_int(float value) { return base::saturating_cast<GLint>(value); }

// A 64-bit digest of 4-byte values (floats by their bits), for telling
// states apart quickly; never 0, which stands for no state.
template <typename T, std::size_t N>
std::uint64_t digest(const std::array<T, N>& values) noexcept {
  static_assert(sizeof(T) == 4 && sizeof(values) == 4 * N);
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  const auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  std::size_t i = 0;
  for (; i + 2 <= N; i += 2) {
    std::uint64_t word;
    std::memcpy(&word, bytes + 4 * i, 8);
    mix(word);
  }
  if (i < N) {
    std::uint32_t last;
    std::memcpy(&last, bytes + 4 * i, 4);
    mix(last);
  }
  return h | 1;
}

GLsizei clamp_size(std::int64_t value) {
  return static_cast<GLsizei>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<GLsizei>::max()));
}

GLint clamp_int(std::int64_t value) {
  return static_cast<GLint>(std::clamp<std::int64_t>(value, std::numeric_limits<GLint>::min(),
                                                     std::numeric_limits<GLint>::max()));
}

}  // namespace

std::string gl_error_record(std::uint32_t code, std::string_view label) {
  std::string_view name = "Unknown error";
  switch (code) {
    case GL_INVALID_ENUM: name = "Invalid enum"; break;
    case GL_INVALID_VALUE: name = "Invalid value"; break;
    case GL_INVALID_OPERATION: name = "Invalid operation"; break;
    case GL_OUT_OF_MEMORY: name = "Out of memory"; break;
    case GL_INVALID_FRAMEBUFFER_OPERATION: name = "Invalid framebuffer operation"; break;
    default: break;
  }
  return fmt::format("({}) Error on {} - {}", code, label, name);
}

// [Construction]

OpenGl::OpenGl(std::shared_ptr<Context> context, bool is_opengles_2_0)
    : context_(std::move(context)), is_opengles_2_0_(is_opengles_2_0) {
  log_ = [](std::string_view record) {
    fmt::print(stderr, "[vellumine::renderer::opengl] ERROR {}\n", record);
  };
}

std::expected<std::unique_ptr<OpenGl>, Error> OpenGl::new_from_function_cstr(
    const Loader& loader) {
  auto context = Context::load(loader);
  if (!context) return std::unexpected(context.error());
  const bool es2 = opengl::is_opengles_2_0((*context)->version());
  return new_from_context(std::move(*context), es2);
}

std::expected<std::unique_ptr<OpenGl>, Error> OpenGl::new_from_context(
    std::shared_ptr<Context> context, bool is_opengles_2_0) {
  std::unique_ptr<OpenGl> gl(new OpenGl(context, is_opengles_2_0));
  // Glyph use 0 none, 1 at the interpolated coordinate, 2 from the pixel,
  // 3 none with a gradient at the pixel's centre; each clipped and
  // unclipped.
  for (std::size_t flags = 0; flags < 8; ++flags) {
    for (const ShaderType type : kShaderTypes) {
      const std::size_t use = flags % 4;
      const program::Variant variant{type, use == 1 || use == 2, flags < 4, use == 2, use == 3};
      if (variant.with_glyph_texture && !has_glyph_variant(type)) continue;
      if (variant.gradient_at_pixel && !has_gradient_at_pixel(type)) continue;
      if (!variant.clipped && !reads_scissor(type)) continue;
      auto program = MainProgram::make(context, true, variant);
      if (!program) {
        if (program.error().kind == ErrorKind::ShaderCompileError) {
          const auto* language = reinterpret_cast<const char*>(
              context->gl().GetString(GL_SHADING_LANGUAGE_VERSION));
          fmt::print(stderr,
                     "OpenGL renderer: this context (OpenGL \"{}\", shading language \"{}\") "
                     "does not accept the GLSL ES 1.00 (#version 100) programs\n",
                     context->version(), language != nullptr ? language : "unknown");
        }
        return std::unexpected(program.error());
      }
      gl->programs_[program_slot(variant)] = std::move(*program);
    }
  }

  const internal::Functions& f = context->gl();
  // Samplers keep their units for the program's lifetime.
  for (const auto& program : gl->programs_) {
    if (!program) continue;
    program->bind();
    program->set_tex(0);
    program->set_glyphtex(1);
  }
  f.UseProgram(0);

  if (f.GenVertexArrays != nullptr && f.BindVertexArray != nullptr) {
    f.GenVertexArrays(1, &gl->vertex_array_);
  }
  f.GenBuffers(1, &gl->vertex_buffer_);
  // Fills rebuilt front-facing and strokes in one pass keep their pixels
  // where the rasteriser snaps corners to a 256th of a pixel or finer.
  GLint subpixel_bits = 0;
  f.GetIntegerv(GL_SUBPIXEL_BITS, &subpixel_bits);
  gl->sub_pixel_bits_ = static_cast<std::uint32_t>(std::max(subpixel_bits, 0));
  if (auto texture = gl_texture::GlTexture::make(*context, {1, 1, ImageFlags::None,
                                                            PixelFormat::Rgba8},
                                                 is_opengles_2_0)) {
    gl->transparent_texture_ = texture->id;
  }
  return gl;
}

OpenGl::~OpenGl() {
  const internal::Functions& gl = context_->gl();
  if (vertex_array_ != 0 && gl.DeleteVertexArrays != nullptr) {
    gl.DeleteVertexArrays(1, &vertex_array_);
  }
  if (vertex_buffer_ != 0) gl.DeleteBuffers(1, &vertex_buffer_);
  for (auto& program : programs_) program.reset();
  framebuffers_.clear();
  // Images the canvas did not delete, and the stand-in texture.
  for (const auto& [name, texture] : textures_) texture.remove(*context_);
  textures_.clear();
  if (transparent_texture_ != 0) gl.DeleteTextures(1, &transparent_texture_);
  screen_target_.reset();
}

OpenGl& OpenGl::with_depth_buffer() {
  has_depth_buffer_ = true;
  framebuffers_.clear();
  return *this;
}

void OpenGl::set_screen_target(std::optional<std::uint32_t> fbo) {
  screen_target_.reset();
  if (fbo) screen_target_ = framebuffer::Framebuffer::adopt(context_, *fbo);
}

std::size_t OpenGl::program_slot(const program::Variant& variant) noexcept {
  const std::size_t use = variant.with_glyph_texture ? (variant.glyph_texels_from_pixel ? 2 : 1)
                          : variant.gradient_at_pixel ? 3
                                                      : 0;
  return static_cast<std::size_t>(variant.type) % kShaderTypeSlots + use * kShaderTypeSlots +
         (variant.clipped ? 0 : 4 * kShaderTypeSlots);
}

// A type without a glyph or unclipped variant (or a number no type has)
// falls back to the variant there is.
//
// A plain colour's program is its own, which spends nothing a pixel on a
// paint point or a gradient. Its step may run in the gradient program
// instead (`Step::alternative`), as a gradient of that colour at both ends
// (`paint_of`), wherever that is current: plain and gradient shapes then
// share the fragment stage's state, which a software rasteriser copies
// anew on every program change. Both give the colour exactly. A plain
// glyph draw takes the gradient's glyph program.
program::Variant OpenGl::variant_of(const Params& params) noexcept {
  auto type = static_cast<ShaderType>(params.shader_type);
  if (type == ShaderType::FillColor && params.glyph_texture_type != 0) {
    type = ShaderType::FillGradient;
  }
  const bool known = params.shader_type < kShaderTypeSlots;
  const bool glyph = params.glyph_texture_type != 0 && known && has_glyph_variant(type);
  return {type, glyph, !known || !reads_scissor(type) || params.clips(),
          glyph && params.glyph_texels_from_pixel,
          known && params.paints_gradient_at_pixel() && has_gradient_at_pixel(type)};
}

const program::MainProgram& OpenGl::main_program() const {
  if (current_program_ < programs_.size() && programs_[current_program_]) {
    return *programs_[current_program_];
  }
  return *programs_[program_slot({ShaderType::FillGradient})];
}

void OpenGl::check_error(std::string_view label) const {
  if (!debug_) return;
  const GLenum code = context_->gl().GetError();
  if (code == GL_NO_ERROR) return;
  if (log_) log_(gl_error_record(code, label));
}

// [Images]

std::expected<image::RendererImage, Error> OpenGl::alloc_image(const ImageInfo& info) {
  const std::size_t max = max_image_size();
  if (info.width > max || info.height > max) {
    return std::unexpected(Error(ErrorKind::ImageTooLarge));
  }
  auto texture = gl_texture::GlTexture::make(*context_, info, is_opengles_2_0_);
  if (!texture) return std::unexpected(texture.error());
  textures_[texture->id] = *texture;
  return image::RendererImage{texture->id};
}

std::expected<void, Error> OpenGl::update_image(image::RendererImage image,
                                                const ImageSource& source, std::size_t x,
                                                std::size_t y) {
  const auto it = textures_.find(static_cast<std::uint32_t>(image.handle));
  if (it == textures_.end()) return std::unexpected(Error(ErrorKind::ImageIdNotFound));
  return it->second.update(*context_, source, x, y, is_opengles_2_0_);
}

void OpenGl::delete_image(image::RendererImage image, ImageId id) {
  framebuffers_.erase(id);
  const auto it = textures_.find(static_cast<std::uint32_t>(image.handle));
  if (it == textures_.end()) return;
  it->second.remove(*context_);
  textures_.erase(it);
}

std::size_t OpenGl::max_image_size() const {
  GLint size = 0;
  context_->gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size < 0 ? 8192 : static_cast<std::size_t>(size);
}

void OpenGl::set_size(std::uint32_t width, std::uint32_t height, float) {
  view_ = {static_cast<float>(width), static_cast<float>(height)};
  screen_view_ = view_;
  context_->gl().Viewport(0, 0, clamp_size(width), clamp_size(height));
}

std::expected<image::RgbaImage, Error> OpenGl::screenshot() {
  const auto width = base::saturating_cast<std::uint32_t>(view_[0]);
  const auto height = base::saturating_cast<std::uint32_t>(view_[1]);
  image::RgbaImage out;
  out.width = width;
  out.height = height;
  if (width == 0 || height == 0) return out;
  const std::size_t row = std::size_t{width} * 4;
  // One frame-sized buffer, read into and flipped in place: a second one
  // per frame costs fresh pages each time.
  out.pixels.assign(row * height, 255);
  const internal::Functions& gl = context_->gl();
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, clamp_size(width), clamp_size(height), GL_RGBA, GL_UNSIGNED_BYTE,
                out.pixels.data());
  // GL returns the bottom row first.
  for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(out.pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                     out.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                     out.pixels.begin() + static_cast<std::ptrdiff_t>(bottom * row));
  }
  return out;
}

const framebuffer::Framebuffer* OpenGl::framebuffer_of(ImageId id,
                                                       const image::ImageEntry& entry) {
  auto it = framebuffers_.find(id);
  if (it == framebuffers_.end()) {
    const auto texture = textures_.find(static_cast<std::uint32_t>(entry.image.handle));
    if (texture == textures_.end()) return nullptr;
    it = framebuffers_
             .emplace(id, framebuffer::Framebuffer::make(context_, texture->second,
                                                         has_depth_buffer_))
             .first;
  }
  return it->second ? &*it->second : nullptr;
}

void OpenGl::bind_view(std::uint32_t fbo, float width, float height) {
  context_->gl().BindFramebuffer(GL_FRAMEBUFFER, fbo);
  view_ = {width, height};
  context_->gl().Viewport(0, 0, to_gl_int(width), to_gl_int(height));
}

void OpenGl::set_target(const ImageStore& images, RenderTarget target) {
  zero_stencil_marks();
  current_render_target_ = target;
  if (target.is_screen()) {
    bind_view(screen_target_ ? screen_target_->fbo() : 0, screen_view_[0], screen_view_[1]);
    target_usable_ = true;
    return;
  }
  const image::ImageEntry* entry = images.get(*target.image);
  const framebuffer::Framebuffer* fb = entry ? framebuffer_of(*target.image, *entry) : nullptr;
  if (fb == nullptr) {
    // The binding stays, but nothing may land on it in the image's stead.
    target_usable_ = false;
    return;
  }
  bind_view(fb->fbo(), static_cast<float>(entry->info.width),
            static_cast<float>(entry->info.height));
  target_usable_ = true;
}

std::uint32_t OpenGl::texture_of(const ImageStore& images, std::optional<ImageId> id) const {
  if (!id) return transparent_texture_;
  const image::ImageEntry* entry = images.get(*id);
  return entry ? static_cast<std::uint32_t>(entry->image.handle) : transparent_texture_;
}

std::uint32_t OpenGl::glyph_texture_of(const ImageStore& images, const GlyphTexture& glyph) const {
  if (glyph.kind == GlyphTextureKind::None) return transparent_texture_;
  return texture_of(images, glyph.image);
}

// [Frame]
//
// In: the frame's image store, vertices, drawables and commands; state: the
// programs, textures, image framebuffers, the current target and view.
// Out: the commands drawn in order into the current target; the GL state is
// reset at the start and the vertex objects and program unbound at the end.
void OpenGl::render(const Frame& frame) {
  const internal::Functions& gl = context_->gl();

  // 1. The program set stays; its first program is made current with the
  //    view of the current target (it may be an atlas from the last frame).
  current_program_ = program_slot({ShaderType::FillGradient, true});
  main_program().bind();
  main_program().set_view(view_[0], view_[1]);

  // 2. The GL state every command starts from, every part of it set.
  gl.CullFace(GL_BACK);
  gl.FrontFace(GL_CCW);
  gl.Enable(GL_BLEND);
  gl.Disable(GL_SCISSOR_TEST);
  bound_textures_.reset();
  pending_ = DrawState{};
  pending_.blend = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
  pending_.depth_func = GL_LESS;
  pending_.stencil_func = GL_ALWAYS;
  pending_.stencil_mask = 0xffffffff;
  pending_.stencil_write_mask = 0xffffffff;
  pending_.stencil_front = {GL_KEEP, GL_KEEP, GL_KEEP};
  pending_.stencil_back = pending_.stencil_front;
  stroke_marks_.zeroed();
  frame_state_ = pending_;

  // 3. The frame's passes: the concave fills whose triangles face both
  //    ways, rebuilt front-facing where their contours allow, and the
  //    stencil strokes that paint each pixel once, drawn in one pass.
  plan_.start(frame, frame.vertices.size(),
              {.antialias = antialias_,
               .has_depth_buffer = has_depth_buffer_,
               .sub_pixel_bits = sub_pixel_bits_,
               .front_fills = front_fills_on_,
               .one_pass = single_pass_on_});
  plan_.finish();
  const auto rebuilt = plan_.front_fills().vertices();

  // 4. One upload of all vertices: the frame's, then the rebuilt fills'.
  if (gl.BindVertexArray != nullptr) gl.BindVertexArray(vertex_array_);
  gl.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  //    The buffer's storage is kept and written in place (`BufferCapacity`:
  //    storage made anew each frame, its size changing every frame, costs a
  //    software driver fresh pages for megabytes of vertices); it shrinks
  //    after a stretch of far smaller frames.
  const std::size_t bytes = frame.vertices.size_bytes();
  const std::size_t rebuilt_bytes = rebuilt.size_bytes();
  if (vertex_capacity_.fit(bytes + rebuilt_bytes)) {
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_capacity_.bytes()), nullptr,
                  GL_STREAM_DRAW);
  }
  if (bytes > 0) {
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), frame.vertices.data());
  }
  if (rebuilt_bytes > 0) {
    gl.BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(bytes),
                     static_cast<GLsizeiptr>(rebuilt_bytes), rebuilt.data());
  }
  vertices_drawn_ = frame.vertices.size() + rebuilt.size();
  gl.EnableVertexAttribArray(0);
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                         reinterpret_cast<const void*>(3 * sizeof(float)));
  apply(pending_, true);
  drawn_digest_ = kNoDigest;
  check_error("render prepare");

  // 5. The commands: fills, strokes and triangles through the batcher,
  //    which draws apart commands' passes of one state together; every
  //    other kind after the batched ones before it are drawn.
  frame_ = &frame;
  {
    draw::Batcher<OpenGl> batcher(*this, batch_memory_, reorder_ && !has_depth_buffer_);
    for (const Command& cmd : frame.commands) {
      if (const auto* target = std::get_if<command::SetRenderTarget>(&cmd.command_type)) {
        batcher.flush();
        set_target(frame.images, target->target);
        main_program().set_view(view_[0], view_[1]);
        continue;
      }
      if (!target_usable_) continue;
      if (draw::batches(cmd)) {
        batcher.add(cmd);
        continue;
      }
      batcher.flush();
      pending_ = frame_state_;
      set_composite_operation(cmd.composite_operation);
      set_depth_mode(cmd.depth_mode);
      if (const auto* clear = std::get_if<command::ClearRect>(&cmd.command_type)) {
        clear_rect_command(frame, cmd, clear->color);
      } else if (const auto* filter =
                     std::get_if<command::RenderFilteredImage>(&cmd.command_type)) {
        render_filtered_image(frame, cmd, filter->target, filter->filter);
      }
    }
    batcher.flush();
  }
  plan_.end();
  frame_ = nullptr;

  // 6. Clean-up; blending and the framebuffer stay as the last command left them.
  zero_stencil_marks();
  gl.DisableVertexAttribArray(0);
  gl.DisableVertexAttribArray(1);
  if (gl.BindVertexArray != nullptr) gl.BindVertexArray(0);
  gl.Disable(GL_CULL_FACE);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  bound_textures_.reset();
  main_program().unbind();
  check_error("render done");
}

// [Steps]

void OpenGl::set_composite_operation(const CompositeOperationState& op) {
  pending_.blend = {blend_factor(op.src_rgb), blend_factor(op.dst_rgb),
                    blend_factor(op.src_alpha), blend_factor(op.dst_alpha)};
}

void OpenGl::set_depth_mode(DepthMode mode) { set_depth_mode(pending_, mode, has_depth_buffer_); }

void OpenGl::set_depth_mode(DrawState& state, DepthMode mode, bool has_depth_buffer) {
  if (!has_depth_buffer || mode == DepthMode::Off) {
    state.depth_test = false;
    state.depth_mask = false;
    return;
  }
  state.depth_test = true;
  state.depth_func = mode == DepthMode::Write ? GL_ALWAYS : GL_LEQUAL;
  state.depth_mask = mode != DepthMode::Test;
}

void OpenGl::set_program(std::size_t slot) {
  if (slot != current_program_) {
    // Samplers keep their units for the program's lifetime.
    current_program_ = slot;
    const MainProgram& program = main_program();
    program.bind();
    program.set_view(view_[0], view_[1]);
  }
}

void OpenGl::set_uniforms(const Params& params, std::uint32_t image, std::uint32_t glyph) {
  set_program(program_slot(variant_of(params)));
  const uniform_array::UniformArray uniforms = uniforms_of(params);
  set_blocks(uniforms, paint_of(params), digest(uniforms.values));
  check_error("set_uniforms uniforms");
  pending_.textures = {image, glyph};
}

void OpenGl::set_blocks(const uniform_array::UniformArray& uniforms, const program::Paint& paint,
                        std::uint64_t uniform_digest) {
  const MainProgram& program = main_program();
  program.set_config(uniforms.values);
  program.set_paint(paint);
  held_uniforms_[current_program_] = uniform_digest;
}

OpenGl::DrawState OpenGl::effective(DrawState state) noexcept {
  if (!state.depth_test) {
    state.depth_mask = false;
    state.depth_func = 0;
  }
  if (!state.stencil_test) {
    state.stencil_func = 0;
    state.stencil_ref = 0;
    state.stencil_mask = 0;
    state.stencil_write_mask = 0;
    state.stencil_front = {};
    state.stencil_back = {};
  }
  return state;
}

// `applied_` holds GL's own values; the settings of a test that is off are
// left as they are.
void OpenGl::apply(const DrawState& s, bool all) {
  const internal::Functions& gl = context_->gl();
  DrawState& a = applied_;
  const auto toggle = [&](bool& current, bool wanted, GLenum cap) {
    if (!all && current == wanted) return;
    if (wanted) {
      gl.Enable(cap);
    } else {
      gl.Disable(cap);
    }
    current = wanted;
  };
  if (all || a.blend != s.blend) {
    gl.BlendFuncSeparate(s.blend[0], s.blend[1], s.blend[2], s.blend[3]);
    a.blend = s.blend;
  }
  toggle(a.depth_test, s.depth_test, GL_DEPTH_TEST);
  if (all || s.depth_test) {
    if (all || a.depth_func != s.depth_func) gl.DepthFunc(a.depth_func = s.depth_func);
    if (all || a.depth_mask != s.depth_mask) {
      a.depth_mask = s.depth_mask;
      gl.DepthMask(s.depth_mask ? GL_TRUE : GL_FALSE);
    }
  }
  toggle(a.stencil_test, s.stencil_test, GL_STENCIL_TEST);
  if (all || s.stencil_test) apply_stencil(s, all);
  if (all || a.color_mask != s.color_mask) {
    const GLboolean on = s.color_mask ? GL_TRUE : GL_FALSE;
    gl.ColorMask(on, on, on, on);
    a.color_mask = s.color_mask;
  }
  toggle(a.cull, s.cull, GL_CULL_FACE);
  bind_textures(s.textures[0], s.textures[1]);
}

// The stencil settings through `stencil_settings::settle`: only the calls
// whose settings act differently from GL's (everything with `all`).
void OpenGl::apply_stencil(const DrawState& s, bool all) {
  const internal::Functions& gl = context_->gl();
  DrawState& a = applied_;
  stencil_settings::Settings held{a.stencil_func,      a.stencil_ref,   a.stencil_mask,
                                  a.stencil_write_mask, a.stencil_front, a.stencil_back};
  const stencil_settings::Settings wanted{s.stencil_func,       s.stencil_ref,   s.stencil_mask,
                                          s.stencil_write_mask, s.stencil_front, s.stencil_back};
  stencil_settings::Calls calls;
  if (all) {
    held = wanted;
    calls = {true, true, wanted.front == wanted.back, wanted.front != wanted.back,
             wanted.front != wanted.back};
  } else {
    calls = stencil_settings::settle(held, wanted, s.depth_test);
  }
  if (calls.function) {
    gl.StencilFunc(held.function, held.reference, held.mask);
  }
  if (calls.write_mask) {
    gl.StencilMask(held.write_mask);
  }
  if (calls.both_faces) {
    gl.StencilOp(held.front[0], held.front[1], held.front[2]);
  }
  if (calls.front) {
    gl.StencilOpSeparate(GL_FRONT, held.front[0], held.front[1], held.front[2]);
  }
  if (calls.back) {
    gl.StencilOpSeparate(GL_BACK, held.back[0], held.back[1], held.back[2]);
  }
  a.stencil_func = held.function;
  a.stencil_ref = held.reference;
  a.stencil_mask = held.mask;
  a.stencil_write_mask = held.write_mask;
  a.stencil_front = held.front;
  a.stencil_back = held.back;
}

// Units 0 and 1 as the last binding left them; a texture made in between
// (which binds on the active unit) forgets them.
void OpenGl::bind_textures(std::uint32_t image, std::uint32_t glyph) {
  const internal::Functions& gl = context_->gl();
  if (!bound_textures_ || (*bound_textures_)[0] != image) {
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, image);
  }
  if (!bound_textures_ || (*bound_textures_)[1] != glyph) {
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, glyph);
  }
  bound_textures_ = {image, glyph};
}

// A range past the frame's vertices (a broken command) is not drawn.
void OpenGl::draw(std::uint32_t mode, const VertexRange& range, std::size_t vertex_count) {
  if (range.count == 0 || range.first > vertex_count || range.count > vertex_count - range.first) {
    return;
  }
  const DrawState state = effective(pending_);
  apply(state);
  drawn_digest_ = kNoDigest;
  context_->gl().DrawArrays(mode, static_cast<GLint>(range.first),
                            static_cast<GLsizei>(range.count));
}

void OpenGl::clear_rect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                        const Color& color) {
  // A clear writes every colour and stencil bit.
  const internal::Functions& gl = context_->gl();
  if (!applied_.color_mask) {
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    applied_.color_mask = true;
  }
  if ((applied_.stencil_write_mask & 0xff) != 0xff) {
    gl.StencilMask(applied_.stencil_write_mask = 0xff);
  }
  const std::int64_t view_height = base::saturating_cast<std::int32_t>(view_[1]);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(clamp_int(x), clamp_int(view_height - y - height), clamp_size(width),
             clamp_size(height));
  gl.ClearColor(color.r, color.g, color.b, color.a);
  gl.DepthMask(GL_TRUE);
  applied_.depth_mask = true;
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl.Disable(GL_SCISSOR_TEST);
}

// Clears the rectangle spanned by the first two vertices (opposite
// corners), in whichever order they come, with no blending. The target
// holds premultiplied pixels, so the clear colour is premultiplied too.
void OpenGl::clear_rect_command(const Frame& frame, const Command& cmd, const Color& color) {
  if (!cmd.triangles) return;
  const std::size_t first = cmd.triangles->first;
  if (first > frame.vertices.size() || frame.vertices.size() - first < 2) return;
  const Vertex& a = frame.vertices[first];
  const Vertex& b = frame.vertices[first + 1];
  const auto coordinate = [](float v) {
    return std::max<std::int64_t>(0, base::saturating_cast<std::int32_t>(v));
  };
  const std::int64_t x0 = coordinate(std::fmin(a.x, b.x));
  const std::int64_t x1 = coordinate(std::fmax(a.x, b.x));
  const std::int64_t y0 = coordinate(std::fmin(a.y, b.y));
  const std::int64_t y1 = coordinate(std::fmax(a.y, b.y));
  clear_rect(x0, y0, x1 - x0, y1 - y0, color.premultiplied());
}

// [Batched steps]
//
// Each fill, stroke and triangle command becomes the plan's passes
// (renderer/pass_plan.hpp), each drawn as a step under its GL state; the
// shared batcher decides which command's next step goes next
// (renderer/batcher.hpp).

namespace {

void set_stencil(auto& state, std::uint32_t func, std::uint32_t mask, std::uint32_t pass) {
  state.stencil_test = true;
  state.stencil_write_mask = 0xff;
  state.stencil_func = func;
  state.stencil_ref = 0;
  state.stencil_mask = mask;
  state.stencil_front = {GL_KEEP, GL_KEEP, pass};
  state.stencil_back = state.stencil_front;
}

// The error check's label of a batched command's steps.
std::string_view check_label(const Command& cmd) {
  const auto& type = cmd.command_type;
  if (std::holds_alternative<command::ConvexFill>(type)) return "convex_fill";
  if (std::holds_alternative<command::ConcaveFill>(type)) return "concave_fill";
  if (std::holds_alternative<command::Stroke>(type)) return "stroke";
  if (std::holds_alternative<command::StencilStroke>(type)) return "stencil_stroke";
  return "triangles";
}

}  // namespace

// Every kind starts from the command's blend, depth and textures and culls
// as the pass says; the stencil-only kinds write no colour and bind the
// transparent stand-in. The epoch kinds take their stencil from the
// epoch (`state_of`).
OpenGl::DrawState OpenGl::pass_state(const Command& cmd, const draw::Pass& pass) const {
  using Kind = draw::PassKind;
  DrawState state = frame_state_;
  state.blend = {blend_factor(cmd.composite_operation.src_rgb),
                 blend_factor(cmd.composite_operation.dst_rgb),
                 blend_factor(cmd.composite_operation.src_alpha),
                 blend_factor(cmd.composite_operation.dst_alpha)};
  set_depth_mode(state, pass.depth, has_depth_buffer_);
  state.cull = pass.cull;
  state.textures = {texture_of(frame_->images, cmd.image),
                    glyph_texture_of(frame_->images, cmd.glyph_texture)};
  const auto stencil_only = [&] {
    state.color_mask = false;
    state.textures = {transparent_texture_, transparent_texture_};
  };
  switch (pass.kind) {
    case Kind::Plain:
    case Kind::StrokeSolid:
    case Kind::StrokeFringe:
    case Kind::EpochCover:
      break;
    case Kind::StrokeMark:
      stencil_only();
      break;
    case Kind::StrokeCore:
      set_stencil(state, GL_NOTEQUAL, 0xff, GL_REPLACE);
      stencil_only();
      break;
    case Kind::StrokeEdge:
      set_stencil(state, GL_NOTEQUAL, 0xff, GL_KEEP);
      state.stencil_write_mask = 0x00;
      break;
    case Kind::Zero:
      set_stencil(state, GL_ALWAYS, 0xff, GL_ZERO);
      state.stencil_front = {GL_ZERO, GL_ZERO, GL_ZERO};
      state.stencil_back = state.stencil_front;
      stencil_only();
      break;
    case Kind::Count:
      set_stencil(state, GL_ALWAYS, 0xff, GL_INCR_WRAP);
      state.stencil_back = {GL_KEEP, GL_KEEP, GL_DECR_WRAP};
      stencil_only();
      break;
    case Kind::Fringe:
      // Zeroing what passes keeps the test's answer (the fill rule's bits
      // are 0 there) and the cover's operation, which zeroes every pixel
      // after it: with the non-zero rule it writes nothing.
      set_stencil(state, GL_EQUAL, pass.stencil_mask, GL_ZERO);
      break;
    case Kind::Cover:
      set_stencil(state, GL_NOTEQUAL, pass.stencil_mask, GL_ZERO);
      state.stencil_front = {GL_ZERO, GL_ZERO, GL_ZERO};
      state.stencil_back = state.stencil_front;
      break;
  }
  return state;
}

void OpenGl::build_steps(const Command& cmd, draw::BatchJob& job, std::vector<Step>& steps) {
  for (const draw::Pass& pass : plan_.passes(cmd, job)) {
    Step step;
    step.pass = pass;
    step.state = effective(pass_state(cmd, pass));
    const program::Variant variant = variant_of(*pass.params);
    step.program = static_cast<std::uint32_t>(program_slot(variant));
    step.alternative = step.program;
    if (variant.type == ShaderType::FillColor) {
      // The gradient program its parameters ask for (the canvas's: the one
      // taking the point at the pixel, which its gradients take too).
      program::Variant gradient = variant;
      gradient.type = ShaderType::FillGradient;
      gradient.gradient_at_pixel = pass.params->paints_gradient_at_pixel();
      step.alternative = static_cast<std::uint32_t>(program_slot(gradient));
    }
    step.reference = step.state.stencil_ref;
    step.state_digest = state_digest(effective(state_of(step, 0)));
    step.uniform_digest = digest(uniforms_of(*pass.params).values);
    steps.push_back(step);
  }
}

// A paint's transform, colours and gradient box reach the programs through
// the vertex stage (`program::Paint`); the uniforms keep what the fragment
// stage reads itself: the stroke and scissor settings, the texture and
// glyph kinds. The paint's fields are zeroed there, and so is what the plain
// colour program never reads (the texture kind, the blur), so that shapes of
// any paint (a shoal's bodies, fins and eyes) share their uniforms and draw
// without a change of the fragment stage between them.
uniform_array::UniformArray OpenGl::uniforms_of(const Params& params) noexcept {
  uniform_array::UniformArray uniforms = uniform_array::UniformArray::from(params);
  auto& v = uniforms.values;
  if (program::paints_through_vertex(static_cast<ShaderType>(params.shader_type))) {
    std::fill(v.begin() + 12, v.begin() + 32, 0.0f);  // paint transform, both colours
    std::fill(v.begin() + 36, v.begin() + 40, 0.0f);  // extent, radius, feather
  }
  if (params.shader_type == static_cast<std::uint8_t>(ShaderType::FillColor)) {
    v[42] = 0;                                 // texture kind
    v[43] = static_cast<float>(ShaderType::FillGradient);  // the program that draws it
    // The blur; a glyph draw's texel sampling (floats 48-55) stays.
    const bool texels = params.glyph_texture_type != 0 && params.glyph_texels_from_pixel;
    std::fill(v.begin() + 45, v.begin() + (texels ? 48 : 56), 0.0f);
  }
  return uniforms;
}

program::Paint OpenGl::paint_of(const Params& params) noexcept {
  program::Paint paint{};
  if (params.shader_type == static_cast<std::uint8_t>(ShaderType::FillColor)) {
    // The gradient of the colour at both ends: a zero transform puts every
    // point at the centre of a box of half size 1 and feather 1, whose
    // gradient position is 0 there, and the mix gives the inner colour
    // exactly.
    std::copy_n(params.inner_col.begin(), 4, paint.begin() + 12);
    std::copy_n(params.inner_col.begin(), 4, paint.begin() + 16);
    paint[20] = paint[21] = 1;  // extent
    paint[23] = 1;              // feather
    return paint;
  }
  std::copy_n(params.paint_mat.begin(), 12, paint.begin());
  std::copy_n(params.inner_col.begin(), 4, paint.begin() + 12);
  std::copy_n(params.outer_col.begin(), 4, paint.begin() + 16);
  paint[20] = params.extent[0];
  paint[21] = params.extent[1];
  paint[22] = params.radius;
  paint[23] = params.feather;
  return paint;
}

// An epoch pass tests for pixels not marked with the epoch yet; the solid
// pass marks what it paints, the fringe writes nothing. Both differ only in
// the write mask.
//
// A cover of marked pixels paints where the epoch is and leaves the epoch
// less one behind, through the fill's own triangles (which overlap) and
// through the rectangle alike: no value under a command's box exceeds its
// epoch (every stencil value stays below the next stroke's epoch, and an
// epoch is shared only by commands whose boxes are apart), so the marked
// pixels are those above the epoch less one, and each is painted once.
// The pixels it does not paint take the epoch less one too. What it leaves
// is an earlier epoch to every later stroke, inside the command's box, as
// what a cover that zeroes its marks (`cover_zeroes`) or keeps them
// leaves; and it writes with the operations and mask of the mark and
// solid passes, which the next command's first pass then keeps.
OpenGl::DrawState OpenGl::state_of(const Step& step, std::uint32_t epoch) noexcept {
  DrawState state = step.state;
  const draw::EpochRole role = draw::epoch_role(step.pass.kind);
  if (role == draw::EpochRole::None) return state;
  if (role == draw::EpochRole::Covers) {
    set_stencil(state, GL_LESS, 0xff, GL_REPLACE);
    state.stencil_front[0] = GL_REPLACE;
    state.stencil_back = state.stencil_front;
  } else {
    set_stencil(state, GL_NOTEQUAL, 0xff, GL_REPLACE);
    state.stencil_write_mask = role == draw::EpochRole::Marks ? 0xff : 0x00;
  }
  state.stencil_ref = reference_of(step, epoch);
  return state;
}

std::int32_t OpenGl::reference_of(const Step& step, std::uint32_t epoch) noexcept {
  const draw::EpochRole role = draw::epoch_role(step.pass.kind);
  if (role == draw::EpochRole::None) return step.reference;
  const auto reference = static_cast<std::int32_t>(epoch);
  return role == draw::EpochRole::Covers ? reference - 1 : reference;
}

// The fields one by one: the struct's padding holds no defined bytes.
std::uint64_t OpenGl::state_digest(const DrawState& state) noexcept {
  const std::array<std::uint32_t, 21> fields = {
      state.blend[0], state.blend[1], state.blend[2], state.blend[3],
      state.depth_test, state.depth_mask, state.depth_func,
      state.stencil_test, state.stencil_func, state.stencil_mask, state.stencil_write_mask,
      state.stencil_front[0], state.stencil_front[1], state.stencil_front[2],
      state.stencil_back[0], state.stencil_back[1], state.stencil_back[2],
      state.color_mask, state.cull, state.textures[0], state.textures[1]};
  return digest(fields);
}

// Every step asks this of every job free to go, so it compares digests:
// two unequal states of one digest only cost a state change, as `emit`
// sets what the step needs in full.
unsigned OpenGl::kept_state(const draw::BatchJob&, const Step& step,
                            std::uint32_t epoch) const noexcept {
  if ((step.program != current_program_ && step.alternative != current_program_) ||
      step.state_digest != drawn_digest_ || reference_of(step, epoch) != drawn_reference_) {
    return 0;
  }
  return step.uniform_digest == held_uniforms_[current_program_] ? 2 : 1;
}

void OpenGl::emit(const draw::BatchJob& job, const Step& step) {
  using Ranges = draw::PassRanges;
  const Command& cmd = *job.command;
  const Frame& frame = *frame_;
  const std::size_t n = frame.vertices.size();
  const auto drawables = frame.drawables_of(cmd);
  const draw::Pass& pass = step.pass;
  set_program(step.alternative == current_program_ ? step.alternative : step.program);
  set_blocks(uniforms_of(*pass.params), paint_of(*pass.params), step.uniform_digest);
  pending_ = state_of(step, job.epoch);
  switch (pass.ranges) {
    case Ranges::Fills:
      for (const Drawable& drawable : drawables) {
        if (drawable.fill_range) draw(GL_TRIANGLES, *drawable.fill_range, n);
      }
      break;
    case Ranges::Strokes:
      for (const Drawable& drawable : drawables) {
        if (drawable.stroke_range) draw(GL_TRIANGLE_STRIP, *drawable.stroke_range, n);
      }
      break;
    case Ranges::FillsAndStrokes:
      for (const Drawable& drawable : drawables) {
        if (drawable.fill_range) draw(GL_TRIANGLES, *drawable.fill_range, n);
        if (drawable.stroke_range) draw(GL_TRIANGLE_STRIP, *drawable.stroke_range, n);
      }
      if (pass.with_cover && cmd.triangles) draw(GL_TRIANGLE_STRIP, *cmd.triangles, n);
      break;
    case Ranges::Fill:
      if (pass.index < drawables.size() && drawables[pass.index].fill_range) {
        draw(GL_TRIANGLES, *drawables[pass.index].fill_range, n);
      }
      break;
    case Ranges::Stroke:
      if (pass.index < drawables.size() && drawables[pass.index].stroke_range) {
        draw(GL_TRIANGLE_STRIP, *drawables[pass.index].stroke_range, n);
      }
      break;
    case Ranges::Triangles:
      if (cmd.triangles) draw(GL_TRIANGLES, *cmd.triangles, n);
      break;
    case Ranges::Cover:
      if (cmd.triangles) draw(GL_TRIANGLE_STRIP, *cmd.triangles, n);
      break;
    case Ranges::FrontFills: {
      const auto ranges = plan_.front_fills().ranges();
      for (std::size_t i = 0; i < drawables.size() && pass.index + i < ranges.size(); ++i) {
        if (ranges[pass.index + i]) draw(GL_TRIANGLES, *ranges[pass.index + i], vertices_drawn_);
      }
      break;
    }
  }
  drawn_digest_ = step.state_digest;
  drawn_reference_ = reference_of(step, job.epoch);
  check_error(check_label(cmd));
}

void OpenGl::zero_stencil_marks() {
  if (stroke_marks_.epoch() == 0) return;
  // A whole-target clear, which a software rasteriser takes as no draw.
  const internal::Functions& gl = context_->gl();
  if ((applied_.stencil_write_mask & 0xff) != 0xff) {
    gl.StencilMask(applied_.stencil_write_mask = 0xff);
  }
  gl.Clear(GL_STENCIL_BUFFER_BIT);
  stroke_marks_.zeroed();
}

void OpenGl::triangles(const Frame& frame, const Command& cmd, const Params& params,
                       std::uint32_t image) {
  set_uniforms(params, image, glyph_texture_of(frame.images, cmd.glyph_texture));
  if (cmd.triangles) draw(GL_TRIANGLES, *cmd.triangles, frame.vertices.size());
  check_error("triangles");
}

// [Blur]
//
// Horizontal pass from the source into a temporary texture of the source's
// size, vertical pass from there into the target; both targets are cleared
// to transparent over the source size first. A missing source, or a target
// or temporary framebuffer that cannot be made, skips the command. The
// temporary texture is the renderer's own and never enters the store.
void OpenGl::render_filtered_image(const Frame& frame, const Command& cmd, ImageId target,
                                   const ImageFilter& filter) {
  // The current target's marks go before anything else binds a framebuffer.
  zero_stencil_marks();
  if (!cmd.image) return;
  const image::ImageEntry* source = frame.images.get(*cmd.image);
  const image::ImageEntry* target_entry = frame.images.get(target);
  if (source == nullptr || target_entry == nullptr) return;
  if (framebuffer_of(target, *target_entry) == nullptr) return;

  // Four channels even for a gray source: the first pass writes the
  // converted (replicated) colour, which one channel could not hold.
  ImageInfo temporary_info = source->info;
  temporary_info.format = PixelFormat::Rgba8;
  auto temporary = gl_texture::GlTexture::make(*context_, temporary_info, is_opengles_2_0_);
  bound_textures_.reset();
  if (!temporary) return;
  auto temporary_target = framebuffer::Framebuffer::make(context_, *temporary, has_depth_buffer_);
  if (!temporary_target) {
    temporary->remove(*context_);
    return;
  }

  const RenderTarget previous = current_render_target_;
  const auto width = static_cast<float>(source->info.width);
  const auto height = static_cast<float>(source->info.height);
  const auto w = static_cast<std::int64_t>(source->info.width);
  const auto h = static_cast<std::int64_t>(source->info.height);
  Params params = Params::blur(frame.images, *cmd.image, width, height, filter.sigma, true);

  bind_view(temporary_target->fbo(), width, height);
  main_program().set_view(view_[0], view_[1]);
  clear_rect(0, 0, w, h, Color::rgbaf(0, 0, 0, 0));
  triangles(frame, cmd, params, static_cast<std::uint32_t>(source->image.handle));

  set_target(frame.images, RenderTarget::of_image(target));
  main_program().set_view(view_[0], view_[1]);
  clear_rect(0, 0, w, h, Color::rgbaf(0, 0, 0, 0));
  params.image_blur_filter_direction = {0, 1};
  params.tex_type = 0;
  triangles(frame, cmd, params, temporary->id);

  temporary_target = std::unexpected(Error());
  temporary->remove(*context_);
  bound_textures_.reset();
  set_target(frame.images, previous);
  main_program().set_view(view_[0], view_[1]);
}

}  // namespace vellumine::renderer::opengl
