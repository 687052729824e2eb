/*
 * Builds the game's OpenGL window in three steps, each fed by the one before: the window, a
 * renderer that looks up its GL functions through that window, and a canvas that takes over the
 * renderer. A step that fails ends the chain, so the map holds either a complete pair or nothing.
 * The plain factory passes the loader through unchanged, which keeps both entry points on one
 * path.
 */
#include "create_windows.hpp"

#include <sched.h>
#include <stdlib.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>

#include "vellumine/renderer/opengl/opengl.hpp"

namespace editor {

namespace {

// The processors the process may run on.
unsigned usable_cores() {
#if defined(__linux__)
  // The affinity mask can allow fewer processors than the machine has. If it cannot be read, the
  // hardware count is used.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace

bool asks_for_threaded_gl(bool player_chose, unsigned cores) noexcept {
  // A hardware count of 0, meaning unknown, falls below the threshold, so nothing is asked for.
  return !player_chose && cores >= kThreadedGlCores;
}

void prefer_threaded_gl() {
  // Being set is what counts, so even a value that turns the thread off is left alone.
  if (!asks_for_threaded_gl(std::getenv("mesa_glthread") != nullptr, usable_cores())) return;
#ifdef _WIN32
  _putenv_s("mesa_glthread", "true");
#else
  ::setenv("mesa_glthread", "true", 0);
#endif
}

hearthloop::Windows<vellumine::Canvas> create_windows(hearthloop::ActiveEventLoop& loop) {
  return create_windows_wrapped(loop, [](vellumine::renderer::opengl::Loader loader) { return loader; });
}

hearthloop::Windows<vellumine::Canvas> create_windows_wrapped(hearthloop::ActiveEventLoop& loop,
                                                      const LoaderWrap& wrap) {
  hearthloop::Windows<vellumine::Canvas> windows;
  auto data = hearthloop::WindowData::new_opengl(loop, {"Murkmere", 1280, 720});
  if (!data) {
    std::cerr << "Cannot create window: " << data.error() << '\n';
    loop.exit();
    return windows;
  }
  // The lookup function refers to the window inside `data`, so `data` is moved into the map only
  // after the renderer and canvas exist.
  const hearthloop::WindowData& window = *data;
  auto renderer = vellumine::renderer::opengl::OpenGl::new_from_function_cstr(
      wrap([&window](const char* name) { return window.get_proc_address(name); }));
  if (!renderer) {
    std::cerr << "Cannot create renderer: " << renderer.error().message() << '\n';
    loop.exit();
    return windows;
  }
  auto canvas = vellumine::Canvas::make(std::move(*renderer));
  if (!canvas) {
    std::cerr << "Cannot create canvas: " << canvas.error().message() << '\n';
    loop.exit();
    return windows;
  }
  // Matches the size the window was created with; change the two together.
  canvas->set_size(1280, 720, 1.0f);
  windows.insert(std::move(*data), std::move(*canvas));
  return windows;
}

}  // namespace editor
