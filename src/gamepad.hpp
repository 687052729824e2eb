// The gamepads of the window game: what every connected pad reads this turn,
// combined into one steering vector and three buttons with their edges.
//
//   auto gamepads = gamepad::Gamepads::start(std::cerr);  // reports a failed service
//   gamepad::Turn turn = gamepads.poll();                  // once per game turn
//   app.gamepad_moved(turn.stick, dt);
//
// The SDL GameController service lives behind `PadSource`, so the combining
// rules run unchanged against a fake source in tests.
//
// Threading: main thread only; SDL's controller subsystem runs threads of its
// own and is only polled here.
#pragma once

#include <memory>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

namespace gamepad {

// One pad's reading in the standard controller layout.
struct PadState {
  bool south = false;  // bottom face button
  bool east = false;   // right face button
  bool start = false;
  bool dpad_up = false;
  bool dpad_down = false;
  bool dpad_left = false;
  bool dpad_right = false;
  float stick_x = 0;  // left stick, -1 (left) .. 1 (right)
  float stick_y = 0;  // left stick, -1 (down) .. 1 (up)
};

// Sticks shorter than this count as centred.
inline constexpr float kDeadZone = 0.2f;

// All pads read as one: the strongest pad vector and the buttons ORed.
struct Combined {
  std::pair<float, float> stick{0.0f, 0.0f};  // scene direction (y down), length <= 1
  bool south = false;
  bool east = false;
  bool start = false;
};

// Combines the pads in order: per pad, the stick (y negated, (0, 0) inside the
// dead zone) plus the d-pad, shortened to length 1; the strictly longest pad
// vector steers (ties keep the earlier pad); South, East and Start are ORed.
[[nodiscard]] Combined combine(std::span<const PadState> pads);

// What changed since the previous turn.
struct Turn {
  std::pair<float, float> stick{0.0f, 0.0f};  // as Combined::stick
  bool south_pressed = false;
  bool south_released = false;
  bool east_pressed = false;
  bool east_released = false;
  bool start_pressed = false;  // Start counts only when it goes down
};

// Where pad readings come from: the SDL service, or a test's fake.
class PadSource {
 public:
  virtual ~PadSource() = default;
  // Brings the pads up to date and reads every connected one, in ascending
  // pad order.
  [[nodiscard]] virtual std::vector<PadState> read() = 0;
};

// The gamepad state the host keeps between turns.
class Gamepads {
 public:
  // Without a source: the stick stays (0, 0) and no button is ever pressed.
  explicit Gamepads(std::unique_ptr<PadSource> source = nullptr) : source_(std::move(source)) {}

  // Starts the SDL GameController service. When it cannot start, writes
  // "Gamepads unavailable: " and SDL's text as one line to `errors` and goes
  // on without pads.
  [[nodiscard]] static Gamepads start(std::ostream& errors);

  // Reads the source and advances one turn.
  [[nodiscard]] Turn poll();

  // Advances one turn with the given readings: the combined stick, and the
  // button edges against the previous turn's combined buttons.
  [[nodiscard]] Turn advance(std::span<const PadState> pads);

  [[nodiscard]] bool has_service() const { return source_ != nullptr; }

 private:
  std::unique_ptr<PadSource> source_;
  Combined last_;
};

}  // namespace gamepad
