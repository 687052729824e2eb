// Index:
//   [Construction]  programs, vertex objects, teardown
//   [Images]        the Renderer image operations and render targets
//   [Frame]         render: reset, commands in order, clean-up
//   [Steps]         blend, depth, uniforms, clears and the draw steps
//   [Blur]          the two-pass gaussian filter of an image
#include "vellumine/renderer/opengl/opengl.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "base/number.hpp"
#include "vellumine/renderer/opengl/internal/gl.hpp"
#include "vellumine/renderer/opengl/uniform_array.hpp"

namespace vellumine::renderer::opengl {

namespace {

constexpr std::array<ShaderType, 9> kShaderTypes = {
    ShaderType::FillGradient,      ShaderType::FillImage,   ShaderType::Stencil,
    ShaderType::FillImageGradient, ShaderType::FilterImage, ShaderType::FillColor,
    ShaderType::TextureCopyUnclipped, ShaderType::FillGradientConic,
    ShaderType::FillImageGradientConic};

// The glyph variants never draw stencils, blurs or plain texture copies.
bool has_glyph_variant(ShaderType type) {
  return type != ShaderType::Stencil && type != ShaderType::FilterImage &&
         type != ShaderType::TextureCopyUnclipped;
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
  for (const bool with_glyph : {true, false}) {
    ProgramSet& set =
        with_glyph ? gl->programs_with_glyph_texture_ : gl->programs_without_glyph_texture_;
    for (const ShaderType type : kShaderTypes) {
      if (with_glyph && !has_glyph_variant(type)) continue;
      auto program = MainProgram::make(context, true, type, with_glyph);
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
      set[static_cast<std::size_t>(type)] = std::move(*program);
    }
  }

  const internal::Functions& f = context->gl();
  // Samplers keep their units for the program's lifetime.
  for (ProgramSet* set : {&gl->programs_with_glyph_texture_, &gl->programs_without_glyph_texture_}) {
    for (const auto& program : *set) {
      if (!program) continue;
      program->bind();
      program->set_tex(0);
      program->set_glyphtex(1);
    }
  }
  f.UseProgram(0);

  if (f.GenVertexArrays != nullptr && f.BindVertexArray != nullptr) {
    f.GenVertexArrays(1, &gl->vertex_array_);
  }
  f.GenBuffers(1, &gl->vertex_buffer_);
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
  for (auto& program : programs_with_glyph_texture_) program.reset();
  for (auto& program : programs_without_glyph_texture_) program.reset();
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

const program::MainProgram& OpenGl::main_program() const {
  const ProgramSet& set = current_program_has_glyph_texture_ ? programs_with_glyph_texture_
                                                             : programs_without_glyph_texture_;
  if (current_program_ < set.size() && set[current_program_]) return *set[current_program_];
  return *set[0];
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
  current_program_ = 0;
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
  stroke_epoch_ = 0;
  marks_ = Bounds{};

  // 3. One upload of all vertices.
  if (gl.BindVertexArray != nullptr) gl.BindVertexArray(vertex_array_);
  gl.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(frame.vertices.size_bytes()),
                frame.vertices.data(), GL_STREAM_DRAW);
  gl.EnableVertexAttribArray(0);
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                         reinterpret_cast<const void*>(3 * sizeof(float)));
  apply(pending_, true);
  check_error("render prepare");

  // 4. The commands in order.
  for (const Command& cmd : frame.commands) {
    set_composite_operation(cmd.composite_operation);
    set_depth_mode(cmd.depth_mode);
    if (const auto* target = std::get_if<command::SetRenderTarget>(&cmd.command_type)) {
      set_target(frame.images, target->target);
      main_program().set_view(view_[0], view_[1]);
      continue;
    }
    if (!target_usable_) continue;
    std::visit(
        [&](const auto& type) {
          using T = std::decay_t<decltype(type)>;
          if constexpr (std::is_same_v<T, command::ClearRect>) {
            clear_rect_command(frame, cmd, type.color);
          } else if constexpr (std::is_same_v<T, command::ConvexFill>) {
            convex_fill(frame, cmd, type.params);
          } else if constexpr (std::is_same_v<T, command::ConcaveFill>) {
            concave_fill(frame, cmd, type.stencil_params, type.fill_params);
          } else if constexpr (std::is_same_v<T, command::Stroke>) {
            stroke(frame, cmd, type.params);
          } else if constexpr (std::is_same_v<T, command::StencilStroke>) {
            stencil_stroke(frame, cmd, type.params1, type.params2);
          } else if constexpr (std::is_same_v<T, command::Triangles>) {
            triangles(frame, cmd, type.params, texture_of(frame.images, cmd.image));
          } else if constexpr (std::is_same_v<T, command::RenderFilteredImage>) {
            render_filtered_image(frame, cmd, type.target, type.filter);
          }
        },
        cmd.command_type);
  }

  // 5. Clean-up; blending and the framebuffer stay as the last command left them.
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

void OpenGl::set_depth_mode(DepthMode mode) {
  if (!has_depth_buffer_ || mode == DepthMode::Off) {
    pending_.depth_test = false;
    pending_.depth_mask = false;
    return;
  }
  pending_.depth_test = true;
  pending_.depth_func = mode == DepthMode::Write ? GL_ALWAYS : GL_LEQUAL;
  pending_.depth_mask = mode != DepthMode::Test;
}

// Fringes test depth like their fill but never write it.
void OpenGl::set_fringe_depth(DepthMode mode) {
  pending_.depth_test =
      has_depth_buffer_ && (mode == DepthMode::Test || mode == DepthMode::TestAndWrite);
  pending_.depth_func = GL_LEQUAL;
  pending_.depth_mask = false;
}

void OpenGl::set_uniforms(const Params& params, std::uint32_t image, std::uint32_t glyph) {
  const bool with_glyph = params.glyph_texture_type != 0;
  if (params.shader_type != current_program_ || with_glyph != current_program_has_glyph_texture_) {
    // Samplers keep their units for the program's lifetime.
    current_program_ = params.shader_type;
    current_program_has_glyph_texture_ = with_glyph;
    const MainProgram& program = main_program();
    program.bind();
    program.set_view(view_[0], view_[1]);
  }
  const auto uniforms = uniform_array::UniformArray::from(params);
  main_program().set_config(uniforms.values);
  check_error("set_uniforms uniforms");
  pending_.textures = {image, glyph};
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
  if (all || s.stencil_test) {
    if (all || a.stencil_func != s.stencil_func || a.stencil_ref != s.stencil_ref ||
        a.stencil_mask != s.stencil_mask) {
      gl.StencilFunc(s.stencil_func, s.stencil_ref, s.stencil_mask);
      a.stencil_func = s.stencil_func;
      a.stencil_ref = s.stencil_ref;
      a.stencil_mask = s.stencil_mask;
    }
    if (all || a.stencil_write_mask != s.stencil_write_mask) {
      gl.StencilMask(a.stencil_write_mask = s.stencil_write_mask);
    }
    // One call where both faces take the same operations.
    if (s.stencil_front == s.stencil_back &&
        (all || a.stencil_front != s.stencil_front || a.stencil_back != s.stencil_back)) {
      gl.StencilOp(s.stencil_front[0], s.stencil_front[1], s.stencil_front[2]);
      a.stencil_front = a.stencil_back = s.stencil_front;
    }
    if (all || a.stencil_front != s.stencil_front) {
      gl.StencilOpSeparate(GL_FRONT, s.stencil_front[0], s.stencil_front[1], s.stencil_front[2]);
      a.stencil_front = s.stencil_front;
    }
    if (all || a.stencil_back != s.stencil_back) {
      gl.StencilOpSeparate(GL_BACK, s.stencil_back[0], s.stencil_back[1], s.stencil_back[2]);
      a.stencil_back = s.stencil_back;
    }
  }
  if (all || a.color_mask != s.color_mask) {
    const GLboolean on = s.color_mask ? GL_TRUE : GL_FALSE;
    gl.ColorMask(on, on, on, on);
    a.color_mask = s.color_mask;
  }
  toggle(a.cull, s.cull, GL_CULL_FACE);
  bind_textures(s.textures[0], s.textures[1]);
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
  apply(effective(pending_));
  context_->gl().DrawArrays(mode, static_cast<GLint>(range.first),
                            static_cast<GLsizei>(range.count));
}

// The drawables of a command, none when its range lies outside the frame's.
static std::span<const Drawable> drawables_of(const Frame& frame, const Command& cmd) {
  const auto& range = cmd.drawables;
  if (range.first > frame.drawables.size() || range.count > frame.drawables.size() - range.first) {
    return {};
  }
  return frame.drawables.subspan(range.first, range.count);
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

void OpenGl::convex_fill(const Frame& frame, const Command& cmd, const Params& params) {
  set_uniforms(params, texture_of(frame.images, cmd.image),
               glyph_texture_of(frame.images, cmd.glyph_texture));
  const std::size_t n = frame.vertices.size();
  for (const Drawable& drawable : drawables_of(frame, cmd)) {
    if (drawable.fill_range) {
      set_depth_mode(cmd.depth_mode);
      draw(GL_TRIANGLES, *drawable.fill_range, n);
    }
    if (drawable.stroke_range) {
      set_fringe_depth(cmd.depth_mode);
      draw(GL_TRIANGLE_STRIP, *drawable.stroke_range, n);
    }
  }
  check_error("convex_fill");
}

namespace {

void set_stencil(auto& state, std::uint32_t func, std::uint32_t mask, std::uint32_t pass) {
  state.stencil_func = func;
  state.stencil_ref = 0;
  state.stencil_mask = mask;
  state.stencil_front = {GL_KEEP, GL_KEEP, pass};
  state.stencil_back = state.stencil_front;
}

}  // namespace

// Stencil, then cover: the stencil counts each pixel's winding number; the
// fringes go only outside the filled area; the cover pass paints the
// covered pixels once and zeroes their stencil, through the cover rectangle
// or the fill's own triangles, whichever is smaller.
void OpenGl::concave_fill(const Frame& frame, const Command& cmd, const Params& stencil,
                          const Params& fill) {
  const std::size_t n = frame.vertices.size();
  const auto drawables = drawables_of(frame, cmd);
  const bool by_fills = cover_with_fills(frame, cmd);
  DrawState& state = pending_;
  // The winding count starts from 0 under the fill, its fringes and cover:
  // strokes' marks there go first.
  if (stroke_epoch_ != 0) {
    Bounds box;
    for (const Drawable& drawable : drawables) {
      add_range_bounds(box, frame.vertices, drawable.fill_range);
      add_range_bounds(box, frame.vertices, drawable.stroke_range);
    }
    add_range_bounds(box, frame.vertices, cmd.triangles);
    box.add(box.minx - 1, box.miny - 1);
    box.add(box.maxx + 1, box.maxy + 1);
    if (marks_.overlaps(box)) {
      // Marks to 0 under every draw of the fill, both windings.
      state.stencil_test = true;
      state.stencil_write_mask = 0xff;
      set_stencil(state, GL_ALWAYS, 0xff, GL_ZERO);
      state.stencil_front = {GL_ZERO, GL_ZERO, GL_ZERO};
      state.stencil_back = state.stencil_front;
      state.color_mask = false;
      state.depth_test = false;
      state.depth_mask = false;
      state.cull = false;
      set_uniforms(stencil, transparent_texture_, transparent_texture_);
      for (const Drawable& drawable : drawables) {
        if (drawable.fill_range) draw(GL_TRIANGLES, *drawable.fill_range, n);
        if (drawable.stroke_range) draw(GL_TRIANGLE_STRIP, *drawable.stroke_range, n);
      }
      if (cmd.triangles && !by_fills) {
        draw(GL_TRIANGLE_STRIP, *cmd.triangles, n);
      }
    }
  }

  state.stencil_test = true;
  state.stencil_write_mask = 0xff;
  set_stencil(state, GL_ALWAYS, 0xff, GL_INCR_WRAP);
  state.stencil_back = {GL_KEEP, GL_KEEP, GL_DECR_WRAP};
  state.color_mask = false;
  set_uniforms(stencil, transparent_texture_, transparent_texture_);
  state.depth_test = false;
  state.depth_mask = false;
  state.cull = false;
  for (const Drawable& drawable : drawables) {
    if (drawable.fill_range) draw(GL_TRIANGLES, *drawable.fill_range, n);
  }
  state.cull = true;
  state.color_mask = true;

  set_uniforms(fill, texture_of(frame.images, cmd.image),
               glyph_texture_of(frame.images, cmd.glyph_texture));
  const GLuint mask = cmd.fill_rule == FillRule::EvenOdd ? 0x01 : 0xff;
  if (antialias_) {
    set_fringe_depth(cmd.depth_mode);
    set_stencil(state, GL_EQUAL, mask, GL_KEEP);
    for (const Drawable& drawable : drawables) {
      if (drawable.stroke_range) draw(GL_TRIANGLE_STRIP, *drawable.stroke_range, n);
    }
  }

  set_depth_mode(cmd.depth_mode);
  set_stencil(state, GL_NOTEQUAL, mask, GL_ZERO);
  state.stencil_front = {GL_ZERO, GL_ZERO, GL_ZERO};
  state.stencil_back = state.stencil_front;
  if (cmd.triangles && !by_fills) {
    draw(GL_TRIANGLE_STRIP, *cmd.triangles, n);
  } else if (cmd.triangles || cmd.depth_mode != DepthMode::Off) {
    state.cull = false;
    for (const Drawable& drawable : drawables) {
      if (drawable.fill_range) draw(GL_TRIANGLES, *drawable.fill_range, n);
    }
    state.cull = true;
  }
  state.stencil_test = false;
  check_error("concave_fill");
}

void OpenGl::stroke(const Frame& frame, const Command& cmd, const Params& params) {
  set_uniforms(params, texture_of(frame.images, cmd.image),
               glyph_texture_of(frame.images, cmd.glyph_texture));
  const std::size_t n = frame.vertices.size();
  for (const Drawable& drawable : drawables_of(frame, cmd)) {
    if (drawable.stroke_range) draw(GL_TRIANGLE_STRIP, *drawable.stroke_range, n);
  }
  check_error("stroke");
}

// A stroke that blends no pixel twice: fully covered pixels first, each
// marked with the stroke's epoch where it holds an older value, then the
// anti-aliased edge where the first pass drew nothing.
void OpenGl::stencil_stroke(const Frame& frame, const Command& cmd, const Params& first,
                            const Params& second) {
  const auto drawables = drawables_of(frame, cmd);
  const std::size_t n = frame.vertices.size();
  Bounds box;
  for (const Drawable& drawable : drawables) {
    add_range_bounds(box, frame.vertices, drawable.stroke_range);
  }
  if (stroke_epoch_ == 0xff) zero_stencil_marks();
  const auto epoch = static_cast<std::int32_t>(++stroke_epoch_);
  marks_.add(box.minx - 1, box.miny - 1);
  marks_.add(box.maxx + 1, box.maxy + 1);
  const auto draw_strokes = [&] {
    for (const Drawable& drawable : drawables) {
      if (drawable.stroke_range) draw(GL_TRIANGLE_STRIP, *drawable.stroke_range, n);
    }
  };
  const std::uint32_t image = texture_of(frame.images, cmd.image);
  const std::uint32_t glyph = glyph_texture_of(frame.images, cmd.glyph_texture);
  DrawState& state = pending_;

  state.stencil_test = true;
  state.stencil_write_mask = 0xff;
  set_stencil(state, GL_GREATER, 0xff, GL_REPLACE);
  state.stencil_ref = epoch;
  set_uniforms(second, image, glyph);
  draw_strokes();

  set_uniforms(first, image, glyph);
  set_fringe_depth(cmd.depth_mode);
  set_stencil(state, GL_NOTEQUAL, 0xff, GL_KEEP);
  state.stencil_ref = epoch;
  draw_strokes();

  state.stencil_test = false;
  check_error("stencil_stroke");
}

void OpenGl::zero_stencil_marks() {
  if (stroke_epoch_ == 0) return;
  // A whole-target clear, which a software rasteriser takes as no draw.
  const internal::Functions& gl = context_->gl();
  if ((applied_.stencil_write_mask & 0xff) != 0xff) {
    gl.StencilMask(applied_.stencil_write_mask = 0xff);
  }
  gl.Clear(GL_STENCIL_BUFFER_BIT);
  stroke_epoch_ = 0;
  marks_ = Bounds{};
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
