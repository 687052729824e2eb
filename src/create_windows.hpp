// The window factory of window mode: the one game window "Murkmere",
// 1280 x 720, with its OpenGL context, renderer and canvas.
//
//   hearthloop::run<vellumine::Canvas>(std::move(editor), *loop, 60, create_windows);
#pragma once

#include <functional>

#include "hearthloop/event_loop.hpp"
#include "hearthloop/window.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/opengl/context.hpp"

namespace editor {

// Asks Mesa's OpenGL drivers to do their own work (state checks, vertex
// stages, triangle binning) on a thread of their own where that helps,
// unless the environment already chooses ("mesa_glthread", the player's
// own setting): under a software rasteriser that work is most of a turn,
// and the game's thread then only queues its calls, which pays where the
// rasteriser's threads leave cores for it (`asks_for_threaded_gl`). Other
// drivers ignore the variable; Mesa notes the override on standard error
// when it makes the context. Call before the event loop is made, while the
// process has one thread.
void prefer_threaded_gl();

// Processors from which the driver's thread pays for itself: on fewer, it
// takes them from the rasteriser's threads.
inline constexpr unsigned kThreadedGlCores = 4;
// Whether the window asks for the driver's thread: never over the player's
// own setting, and only on `kThreadedGlCores` processors or more.
[[nodiscard]] bool asks_for_threaded_gl(bool player_chose, unsigned cores) noexcept;

// Builds the game window. On a failure prints "Cannot create window: ",
// "Cannot create renderer: " or "Cannot create canvas: " with the reason on
// standard error, asks the loop to exit and returns an empty map.
[[nodiscard]] hearthloop::Windows<vellumine::Canvas> create_windows(hearthloop::ActiveEventLoop& loop);

// The same window, its renderer's GL entry points taken through
// `wrap(loader)` (benchmarks count the GL calls through it).
using LoaderWrap = std::function<vellumine::renderer::opengl::Loader(vellumine::renderer::opengl::Loader)>;
[[nodiscard]] hearthloop::Windows<vellumine::Canvas> create_windows_wrapped(hearthloop::ActiveEventLoop& loop,
                                                                    const LoaderWrap& wrap);

}  // namespace editor
