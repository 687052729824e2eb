/*
 * Turns the controllers SDL reports into one steering vector and a set of button edges per turn.
 * start() installs an SdlPads source, or none when SDL fails; poll() reads it and passes the
 * readings to advance(), which folds them with combine() and compares the result with last_. Each
 * call to advance() replaces last_, so an edge is reported by one call only and the host should
 * poll once per turn.
 */
#include "gamepad.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace gamepad {

namespace {

float length(std::pair<float, float> v) { return std::hypot(v.first, v.second); }

// As numbers, opposite d-pad directions subtract to 0.
float button(bool pressed) { return pressed ? 1.0f : 0.0f; }

// A raw axis in -32768..32767 as -1..1.
float axis(Sint16 raw) { return std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f); }

// The controllers SDL sees, opened while attached. Keyed by instance id,
// which grows with every attachment, so the map's order is the pads' order.
class SdlPads final : public PadSource {
 public:
  SdlPads() = default;
  // A copy would close the same controllers and quit the subsystem a second time.
  SdlPads(const SdlPads&) = delete;
  SdlPads& operator=(const SdlPads&) = delete;
  // Controllers are closed first, while their subsystem still runs. The quit pairs with the
  // successful init in Gamepads::start.
  ~SdlPads() override {
    for (auto& [id, controller] : open_) SDL_GameControllerClose(controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  std::vector<PadState> read() override {
    // The loop's event pump has taken the controller events off the queue
    // (and dropped them); this brings the pads' states up to date.
    SDL_GameControllerUpdate();
    // Unplugged pads go before new ones are opened. erase returns the next valid iterator, so only
    // the other branch advances.
    for (auto it = open_.begin(); it != open_.end();) {
      if (SDL_GameControllerGetAttached(it->second)) {
        ++it;
      } else {
        SDL_GameControllerClose(it->second);
        it = open_.erase(it);
      }
    }
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
      if (!SDL_IsGameController(index)) continue;
      // Device indices shift as pads come and go, so the instance id decides whether a pad is
      // already open. A negative id means the index is no longer valid.
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
      if (id < 0 || open_.contains(id)) continue;
      // A pad that fails to open is not stored, so the next read tries it again.
      if (SDL_GameController* controller = SDL_GameControllerOpen(index)) open_.emplace(id, controller);
    }
    std::vector<PadState> pads;
    pads.reserve(open_.size());
    for (auto& [id, c] : open_) {
      const auto held = [c](SDL_GameControllerButton b) {
        return SDL_GameControllerGetButton(c, b) != 0;
      };
      PadState pad;
      pad.south = held(SDL_CONTROLLER_BUTTON_A);
      pad.east = held(SDL_CONTROLLER_BUTTON_B);
      pad.start = held(SDL_CONTROLLER_BUTTON_START);
      pad.dpad_up = held(SDL_CONTROLLER_BUTTON_DPAD_UP);
      pad.dpad_down = held(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      pad.dpad_left = held(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
      pad.dpad_right = held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
      // axis() clamps because -32768 / 32767 is slightly below -1.
      pad.stick_x = axis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
      // SDL's Y points down; a pad reading's points up.
      pad.stick_y = -axis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
      pads.push_back(pad);
    }
    return pads;
  }

 private:
  std::map<SDL_JoystickID, SDL_GameController*> open_;
};

}  // namespace

Combined combine(std::span<const PadState> pads) {
  Combined combined;
  float strongest = 0;
  for (const PadState& pad : pads) {
    const std::pair<float, float> dpad{button(pad.dpad_right) - button(pad.dpad_left),
                                       button(pad.dpad_down) - button(pad.dpad_up)};
    std::pair<float, float> stick{pad.stick_x, -pad.stick_y};
    // Only the stick has a dead zone, and a length of exactly 0.2 passes.
    if (length(stick) < kDeadZone) stick = {0.0f, 0.0f};
    std::pair<float, float> v{stick.first + dpad.first, stick.second + dpad.second};
    const float len = length(v);
    // Stick 0.5 plus d-pad 1 gives 1.5, shortened to 1. Shorter vectors keep their length, and a
    // zero vector is never divided.
    if (len > 1.0f) v = {v.first / len, v.second / len};
    const float steer = std::min(len, 1.0f);
    // Strictly greater, from a start of 0: idle pads leave the stick at (0, 0), and the cap at 1
    // makes full-strength pads tie, so the earlier one steers.
    if (steer > strongest) {
      strongest = steer;
      combined.stick = v;
    }
    combined.south = combined.south || pad.south;
    combined.east = combined.east || pad.east;
    combined.start = combined.start || pad.start;
  }
  return combined;
}

Gamepads Gamepads::start(std::ostream& errors) {
  // South is the bottom face button on every pad, whatever its label says.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    errors << "Gamepads unavailable: " << SDL_GetError() << '\n';
    return Gamepads();
  }
  return Gamepads(std::make_unique<SdlPads>());
}

Turn Gamepads::poll() {
  // Still runs a turn with no pads, so callers get a neutral Turn without checking for a source.
  if (!source_) return advance({});
  const std::vector<PadState> pads = source_->read();
  return advance(pads);
}

Turn Gamepads::advance(std::span<const PadState> pads) {
  const Combined now = combine(pads);
  Turn turn;
  turn.stick = now.stick;
  // Edges come from the combined buttons: a second pad pressing South while the first holds it
  // adds no press, and unplugging the only pad that holds it counts as a release.
  turn.south_pressed = now.south && !last_.south;
  turn.south_released = !now.south && last_.south;
  turn.east_pressed = now.east && !last_.east;
  turn.east_released = !now.east && last_.east;
  turn.start_pressed = now.start && !last_.start;
  // Must follow the comparisons above, which need the previous turn's buttons.
  last_ = now;
  return turn;
}

}  // namespace gamepad
