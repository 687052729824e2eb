// Opens a real window on the app loop, runs a few turns and closes it.
// Checks that each turn brings one fixed update and one redraw (input, then
// render, then present), and that closing the last window ends the loop.

#include <gtest/gtest.h>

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

TEST(WindowSmoke, EachTurnUpdatesAndRedrawsUntilTheLastWindowCloses) {
  auto loop = hearthloop::EventLoop::create();
  ASSERT_TRUE(loop) << "Failed to create event loop: " << loop.error();
  EXPECT_FALSE(hearthloop::EventLoop::create()) << "a second event loop was allowed";
  std::vector<std::string> log;
  std::string window_error;
  bool window_made = false;
  hearthloop::run<Surface>(
      SmokeApp{&log}, *loop, 60, [&](hearthloop::ActiveEventLoop& active) {
        hearthloop::Windows<Surface> windows;
        auto data = hearthloop::WindowData::new_opengl(active, {"smoke", 320, 200});
        if (!data) {
          window_error = data.error();
          active.exit();
          return windows;
        }
        window_made = data->get_proc_address("glClear") != nullptr;
        windows.insert(std::move(*data), Surface{});
        return windows;
      });
  ASSERT_TRUE(window_made) << "no window with an OpenGL context: " << window_error;
  // The first turn has no redraw yet; each later one redraws (input, render,
  // present) and then updates. The redraw after the fifth update closes.
  std::vector<std::string> expected = {"update"};
  for (int i = 0; i < 4; ++i)
    for (const char* step : {"input", "render", "present", "update"}) expected.push_back(step);
  expected.push_back("input");
  EXPECT_EQ(log, expected);
}

}  // namespace
