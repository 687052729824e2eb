#include "create_windows.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "vellumine/renderer/opengl/opengl.hpp"

namespace editor {

void prefer_threaded_gl() {
#ifdef _WIN32
  if (std::getenv("mesa_glthread") == nullptr) _putenv_s("mesa_glthread", "true");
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
  canvas->set_size(1280, 720, 1.0f);
  windows.insert(std::move(*data), std::move(*canvas));
  return windows;
}

}  // namespace editor
