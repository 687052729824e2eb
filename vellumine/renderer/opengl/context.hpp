// The OpenGL context handle of the renderer: every GL entry point resolved
// through the window's loader into one table, and the context's version text.
// The renderer and each GL object wrapper share one handle.
//
//   auto context = Context::load([&](const char* name) { return window.get_proc_address(name); });
//   bool es2 = context && is_opengles_2_0((*context)->version());
//
// Threading: belongs to the thread on which the GL context is current.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vellumine/error.hpp"

namespace vellumine::renderer::opengl {

namespace internal {
struct Functions;
}  // namespace internal

// Given a NUL-terminated GL function name, its address; null when absent.
using Loader = std::function<void*(const char*)>;

class Context {
 public:
  // Resolves the entry points and reads GL_VERSION. GeneralError naming the
  // first required entry point the loader lacks, or saying that no context
  // is current when GL_VERSION cannot be read.
  [[nodiscard]] static std::expected<std::shared_ptr<Context>, Error> load(const Loader& loader);

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  // The entry points; optional ones may be null.
  [[nodiscard]] const internal::Functions& gl() const noexcept { return *gl_; }
  // The GL_VERSION text.
  [[nodiscard]] const std::string& version() const noexcept { return version_; }

 private:
  Context();
  std::unique_ptr<internal::Functions> gl_;
  std::string version_;
};

// True when the version text marks an OpenGL ES 2.x context: at least 12
// bytes, beginning with "OpenGL ES 2.".
[[nodiscard]] bool is_opengles_2_0(std::string_view version) noexcept;

}  // namespace vellumine::renderer::opengl
