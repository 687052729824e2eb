// Opens a real window on the app loop, runs a few turns and closes it.
// Checks that each turn brings one fixed update and one redraw (input, then
// render, then present), and that closing the last window ends the loop.

#include <cstdio>
#include <string>
#include <vector>

#include "hearthloop/app_loop.hpp"

namespace {

struct Surface {
  int frames = 0;
};

struct SmokeApp {
  std::vector<std::string>* log;
  int turns = 0;
  void update(float dt) {
    log->push_back(dt == 0.016666666f ? "update" : "update with a wrong step");
    ++turns;
  }
  void render(Surface& s) {
    ++s.frames;
    log->push_back("render");
  }
  void present(Surface&, hearthloop::WindowData& data) {
    log->push_back(data.swap_buffers() ? "present" : "present failed");
  }
  void input(hearthloop::WindowId id, const hearthloop::WindowEvent& event,
             hearthloop::ActiveEventLoop& loop, std::monostate&,
             hearthloop::Windows<Surface>& windows) {
    if (std::holds_alternative<hearthloop::RedrawRequested>(event)) log->push_back("input");
    if (turns >= 5 || std::holds_alternative<hearthloop::CloseRequested>(event)) {
      windows.remove(id);
      if (windows.empty()) loop.exit();
    }
  }
};

}  // namespace

int main() {
  auto loop = hearthloop::EventLoop::create();
  if (!loop) {
    std::fprintf(stderr, "Failed to create event loop: %s\n", loop.error().c_str());
    return 1;
  }
  if (hearthloop::EventLoop::create()) {
    std::fprintf(stderr, "a second event loop was allowed\n");
    return 1;
  }
  std::vector<std::string> log;
  bool window_made = false;
  hearthloop::run<Surface>(
      SmokeApp{&log}, *loop, 60, [&](hearthloop::ActiveEventLoop& active) {
        hearthloop::Windows<Surface> windows;
        auto data = hearthloop::WindowData::new_opengl(active, {"smoke", 320, 200});
        if (!data) {
          std::fprintf(stderr, "Cannot create window: %s\n", data.error().c_str());
          active.exit();
          return windows;
        }
        window_made = data->get_proc_address("glClear") != nullptr;
        windows.insert(std::move(*data), Surface{});
        return windows;
      });
  if (!window_made) {
    std::fprintf(stderr, "no window with an OpenGL context\n");
    return 1;
  }
  // The first turn has no redraw yet; each later one redraws (input, render,
  // present) and then updates. The redraw after the fifth update closes.
  std::vector<std::string> expected = {"update"};
  for (int i = 0; i < 4; ++i)
    for (const char* step : {"input", "render", "present", "update"}) expected.push_back(step);
  expected.push_back("input");
  if (log != expected) {
    std::fprintf(stderr, "unexpected calls:");
    for (const auto& line : log) std::fprintf(stderr, " %s", line.c_str());
    std::fprintf(stderr, "\n");
    return 1;
  }
  std::printf("window smoke test passed\n");
  return 0;
}
