/*
 * Fills the GL function table the renderer calls through and tells OpenGL ES 2.x contexts from
 * others by their version text. `load` must finish the table before its first GL call, and a
 * failure on the way discards the half-built context.
 */
#include "vellumine/renderer/opengl/context.hpp"

#include <fmt/format.h>

#include "vellumine/renderer/opengl/internal/gl.hpp"

namespace vellumine::renderer::opengl {

Context::Context() : gl_(std::make_unique<internal::Functions>()) {}
// Defined here because `unique_ptr` needs the complete `Functions` to delete it, and the header
// only forward-declares that type.
Context::~Context() = default;

std::expected<std::shared_ptr<Context>, Error> Context::load(const Loader& loader) {
  std::shared_ptr<Context> context(new Context());
  internal::Functions& gl = *context->gl_;
#define VELLUMINE_GL_LOAD(type, name, required)                                        \
  gl.name = reinterpret_cast<type>(loader("gl" #name));                                \
  if ((required) && gl.name == nullptr) {                                              \
    return std::unexpected(                                                            \
        Error(ErrorKind::GeneralError, "missing OpenGL entry point gl" #name));        \
  }
  // A missing required name returns from `load` inside this expansion, so `GetString` is non-null
  // below.
  VELLUMINE_GL_FUNCTIONS(VELLUMINE_GL_LOAD)
#undef VELLUMINE_GL_LOAD

  const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
  if (version == nullptr) {
    return std::unexpected(Error(ErrorKind::GeneralError,
                                 "no OpenGL context is current: GL_VERSION cannot be read"));
  }
  context->version_ = version;
  return context;
}

// "OpenGL ES 2.0" passes; "OpenGL ES 3.2" and a desktop "4.6.0" do not.
bool is_opengles_2_0(std::string_view version) noexcept {
  return version.size() >= 12 && version.starts_with("OpenGL ES 2.");
}

}  // namespace vellumine::renderer::opengl
