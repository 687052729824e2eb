// Test helpers for the game on the real window: the window as the Editor
// presents through it, reading the drawn frame back from the canvas's
// renderer before the swap when asked (into a given optional), and a key
// and the quit request pushed into SDL's queue.
#pragma once

#include <SDL.h>

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "editor.hpp"
#include "hearthloop/window.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/image.hpp"

namespace murkmere::testing {

class ReadbackWindow final : public editor::RealWindow {
 public:
  // `into` null: nothing is read back.
  ReadbackWindow(hearthloop::WindowData& data, vellumine::Canvas& canvas,
                 std::optional<vellumine::image::RgbaImage>* into)
      : RealWindow(data), canvas_(canvas), into_(into) {}
  std::expected<void, std::string> swap_buffers() override {
    if (into_) {
      if (auto shot = canvas_.renderer().screenshot()) *into_ = std::move(*shot);
    }
    return data_.swap_buffers();
  }

 private:
  vellumine::Canvas& canvas_;
  std::optional<vellumine::image::RgbaImage>* into_;
};

// A key's press and release, pushed into SDL's queue for a window, as a
// player's key arrives.
inline void push_key(hearthloop::WindowId window, int key) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  }
}

// The platform's quit request, which closes the window: a run that lost its
// way still ends.
inline void push_quit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

}  // namespace murkmere::testing
