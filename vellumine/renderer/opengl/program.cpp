/*
 * Turns a variant description into a linked GL program and then feeds its uniforms. `sources`
 * prepends `#define` lines to the shared shader text, `Shader::make` compiles each stage, and
 * `MainProgram::make` links them and looks up the uniform locations. Failures travel back as
 * `std::expected` errors while the move-only wrappers delete whatever GL objects were already
 * made. Afterwards the caller binds the program and calls the setters, which remember the last
 * config, paint and view blocks in mutable members so that repeated values cost no GL call.
 */
#include "vellumine/renderer/opengl/program.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vellumine/renderer/opengl/internal/gl.hpp"
#include "vellumine/renderer/opengl/shaders.hpp"

namespace vellumine::renderer::opengl::program {

namespace {

std::string shader_log(const internal::Functions& gl, GLuint shader) {
  GLint length = 0;
  gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // At least one byte, so that an empty log still gives GL a real buffer. `written` leaves out the
  // terminating NUL, so the returned string ends at the text.
  std::vector<char> log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  GLsizei written = 0;
  gl.GetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &written, log.data());
  return std::string(log.data(), static_cast<std::size_t>(std::max(written, 0)));
}

std::string program_log(const internal::Functions& gl, GLuint program) {
  GLint length = 0;
  gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  GLsizei written = 0;
  gl.GetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &written, log.data());
  return std::string(log.data(), static_cast<std::size_t>(std::max(written, 0)));
}

// The driver gives no message of its own when an object cannot be made.
std::string creation_failure(std::string_view what, GLenum error) {
  // The code prints in decimal: GL_OUT_OF_MEMORY (0x0505) for a shader reads "cannot create shader
  // (GL error 1285)".
  return fmt::format("cannot create {} (GL error {})", what, error);
}

// GL answers -1 for a name that is not an active uniform, which includes one that is declared but
// unused in the linked program. That becomes nullopt, so the setters can skip it.
std::optional<int> location(const internal::Functions& gl, GLuint program, const char* name) {
  const GLint at = gl.GetUniformLocation(program, name);
  if (at < 0) return std::nullopt;
  return at;
}

}  // namespace

// [Shader]

std::expected<Shader, Error> Shader::make(std::shared_ptr<Context> context,
                                          std::string_view source, ShaderKind kind) {
  const internal::Functions& gl = context->gl();
  const GLuint id =
      gl.CreateShader(kind == ShaderKind::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  if (id == 0) {
    return std::unexpected(Error(ErrorKind::GeneralError, creation_failure("shader", gl.GetError())));
  }
  // From here the wrapper owns the id, so the error return below also deletes the shader.
  // `context` is empty after the move, which is why `gl` was fetched first.
  Shader shader(std::move(context), id);
  const GLchar* text = source.data();
  // The length is passed explicitly because a string_view need not end in NUL.
  const auto length = static_cast<GLint>(source.size());
  gl.ShaderSource(id, 1, &text, &length);
  gl.CompileShader(id);
  GLint status = GL_FALSE;
  gl.GetShaderiv(id, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) {
    const char* stage = kind == ShaderKind::Vertex ? "Vertex stage" : "Fragment stage";
    std::string text_log = fmt::format("{}: {}", stage, shader_log(gl, id));
    fmt::print(stderr, "OpenGL renderer: shader compilation failed: {}\n", text_log);
    return std::unexpected(Error(ErrorKind::ShaderCompileError, std::move(text_log)));
  }
  return shader;
}

// Zeroing the source's id matters twice: its destructor must not delete the shader now owned here,
// nor reach through its emptied `context_`.
Shader::Shader(Shader&& other) noexcept
    : context_(std::move(other.context_)), id_(std::exchange(other.id_, 0)) {}

Shader& Shader::operator=(Shader&& other) noexcept {
  if (this != &other) {
    // The old shader goes first, through the context it was made with, before `context_` is
    // replaced.
    if (id_ != 0) context_->gl().DeleteShader(id_);
    context_ = std::move(other.context_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Shader::~Shader() {
  if (id_ != 0) context_->gl().DeleteShader(id_);
}

// [Program]

std::expected<Program, Error> Program::make(std::shared_ptr<Context> context) {
  const internal::Functions& gl = context->gl();
  const GLuint id = gl.CreateProgram();
  if (id == 0) {
    return std::unexpected(
        Error(ErrorKind::GeneralError, creation_failure("program", gl.GetError())));
  }
  return Program(std::move(context), id);
}

Program::Program(Program&& other) noexcept
    : context_(std::move(other.context_)), id_(std::exchange(other.id_, 0)) {}

Program& Program::operator=(Program&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) context_->gl().DeleteProgram(id_);
    context_ = std::move(other.context_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Program::~Program() {
  if (id_ != 0) context_->gl().DeleteProgram(id_);
}

// [MainProgram]

bool paints_through_vertex(ShaderType type) noexcept {
  // A type not listed falls to false, and its sources then lack PAINT_THROUGH_VERTEX. A new paint
  // type has to be added here.
  switch (type) {
    case ShaderType::FillGradient:
    case ShaderType::FillImage:
    case ShaderType::FillImageGradient:
    case ShaderType::FillColor:
    case ShaderType::FillGradientConic:
    case ShaderType::FillImageGradientConic:
      return true;
    default:
      return false;
  }
}

Sources sources(bool antialias, const Variant& variant) {
  // GLSL requires `#version` ahead of everything but comments and white space, so the defines are
  // appended to it. Both stages start with this same text and so agree on the macros that shape
  // their varyings.
  std::string common = "#version 100\n";
  if (antialias) common += "#define EDGE_AA 1\n";
  if (paints_through_vertex(variant.type)) common += "#define PAINT_THROUGH_VERTEX 1\n";
  // An image pattern is sampled at the pixel's centre (shaders.cpp), and so
  // is a gradient that asks for it, which reads its outer colour too.
  if (variant.type == ShaderType::FillImage) common += "#define PAINT_AT_PIXEL 1\n";
  if (variant.gradient_at_pixel) common += "#define PAINT_AT_PIXEL 1\n#define PAINT_OUTER 1\n";
  Sources out;
  out.vertex = common;
  out.vertex += shaders::vertex();
  // The selector goes to the fragment stage alone: FillGradient and FillColor with equal flags get
  // identical vertex text. It is the enumerator's number, so reordering ShaderType changes the
  // generated source.
  out.fragment =
      common + fmt::format("#define SELECT_SHADER {}\n", static_cast<unsigned>(variant.type));
  if (variant.with_glyph_texture) {
    out.fragment += "#define ENABLE_GLYPH_TEXTURE 1\n";
    if (variant.glyph_texels_from_pixel) out.fragment += "#define GLYPH_TEXELS_FROM_PIXEL 1\n";
  }
  if (variant.clipped) out.fragment += "#define CLIP_TO_SCISSOR 1\n";
  out.fragment += shaders::fragment();
  return out;
}

std::expected<MainProgram, Error> MainProgram::make(std::shared_ptr<Context> context,
                                                    bool antialias, const Variant& variant) {
  const Sources text = sources(antialias, variant);
  auto vertex = Shader::make(context, text.vertex, ShaderKind::Vertex);
  if (!vertex) return std::unexpected(vertex.error());
  auto fragment = Shader::make(context, text.fragment, ShaderKind::Fragment);
  if (!fragment) return std::unexpected(fragment.error());

  auto program = Program::make(context);
  if (!program) return std::unexpected(program.error());
  const internal::Functions& gl = context->gl();
  const GLuint id = program->id();
  gl.AttachShader(id, vertex->id());
  gl.AttachShader(id, fragment->id());
  // Attribute bindings take effect at link time, so they must precede LinkProgram. Fixed slots 0
  // and 1 let one vertex layout serve each variant.
  gl.BindAttribLocation(id, 0, "vertex");
  gl.BindAttribLocation(id, 1, "tcoord");
  gl.LinkProgram(id);
  GLint status = GL_FALSE;
  gl.GetProgramiv(id, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    // The log is read before returning, since the return destroys `program` and its log with it.
    std::string log = program_log(gl, id);
    fmt::print(stderr, "OpenGL renderer: program link failed: {}\n", log);
    return std::unexpected(Error(ErrorKind::ShaderLinkError, std::move(log)));
  }
  // Linked programs no longer need their shaders; the wrappers delete them.
  gl.DetachShader(id, vertex->id());
  // A deleted shader lives on while attached to a program; detaching both lets the wrappers'
  // deletes free them when this function returns.
  gl.DetachShader(id, fragment->id());

  // Only viewSize is mandatory. The other uniforms may be absent from a variant, and their setters
  // then do nothing.
  const auto view = location(gl, id, "viewSize");
  if (!view) return std::unexpected(Error(ErrorKind::GeneralError, "missing viewSize uniform"));
  const auto tex = location(gl, id, "tex");
  const auto glyphtex = location(gl, id, "glyphtex");
  const auto frag = location(gl, id, "frag");
  const auto paint = location(gl, id, "paint");
  return MainProgram(std::move(context), std::move(*program), *view, tex, glyphtex, frag, paint);
}

// Uniform calls write to the current program, so bind before using any setter. Otherwise the value
// lands in another program while the cache here records it as set.
void MainProgram::bind() const { context_->gl().UseProgram(program_.id()); }

void MainProgram::unbind() const { context_->gl().UseProgram(0); }

// Takes the unit's index, 0 for GL_TEXTURE0, not the enum. It is sent on each call, with no cache.
void MainProgram::set_tex(int unit) const {
  if (tex_location_) context_->gl().Uniform1i(*tex_location_, unit);
}

void MainProgram::set_glyphtex(int unit) const {
  if (glyphtex_location_) context_->gl().Uniform1i(*glyphtex_location_, unit);
}

void MainProgram::set_config(std::span<const float> values) const {
  if (!frag_location_) return;
  if (values.size() == std::tuple_size_v<std::array<float, 56>>) {
    // Comparing bytes rather than floats means 0.0 and -0.0 count as different, while a NaN with
    // the same bits counts as equal.
    if (config_ && std::memcmp(config_->data(), values.data(), values.size_bytes()) == 0) return;
    config_.emplace();
    std::memcpy(config_->data(), values.data(), values.size_bytes());
  } else {
    // A shorter upload overwrites only the leading vec4s, so the remembered block no longer
    // matches. After full block A, then 8 floats, sending A again must reach GL, and the empty
    // cache ensures it.
    config_.reset();
  }
  // The count is in vec4s: 56 floats give 14. A remainder of up to three floats is dropped by the
  // division.
  context_->gl().Uniform4fv(*frag_location_, static_cast<GLsizei>(values.size() / 4),
                            values.data());
}

void MainProgram::set_paint(const Paint& paint) const {
  if (!paint_location_) return;
  // Paint has a fixed size of 24 floats, 6 vec4s, so there is no partial upload to invalidate this
  // cache.
  if (paint_ && std::memcmp(paint_->data(), paint.data(), sizeof paint) == 0) return;
  paint_ = paint;
  context_->gl().Uniform4fv(*paint_location_, static_cast<GLsizei>(paint.size() / 4),
                            paint.data());
}

void MainProgram::set_view(float width, float height) const {
  const std::array<float, 2> view = {width, height};
  // `view_` starts empty, so the first call always uploads. No location check is needed, as `make`
  // refuses a program without viewSize.
  if (view_ && std::memcmp(view_->data(), view.data(), sizeof view) == 0) return;
  view_ = view;
  context_->gl().Uniform2fv(view_location_, 1, view.data());
}

}  // namespace vellumine::renderer::opengl::program
