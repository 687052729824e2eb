// Window events as the app loop hands them to an application, independent of
// the platform layer underneath.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace hearthloop {

// The platform's id of a window; unique while the window lives.
using WindowId = std::uint32_t;

// Keys with a name; printable keys are Character and carry their text.
enum class NamedKey : std::uint8_t {
  Unidentified,
  Character,  // see Key::text
  Escape,
  Space,
  Enter,
  Tab,
  Backspace,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  F11,
};

// The logical key of a key event: a named key, or the text the key types
// (with Shift and Caps Lock applied, e.g. "P").
struct Key {
  NamedKey named = NamedKey::Unidentified;
  std::string text;  // UTF-8; non-empty only for NamedKey::Character
  friend bool operator==(const Key&, const Key&) = default;
};

struct Resized {
  std::uint32_t width = 0;  // new inner size in physical pixels
  std::uint32_t height = 0;
};
struct CloseRequested {};
struct Focused {
  bool gained = false;  // true: the window gained focus; false: lost it
};
struct KeyboardInput {
  Key key;
  bool pressed = false;  // false: released
  bool repeat = false;   // an auto-repeat of a held key
};
struct CursorMoved {
  double x = 0;  // window position in physical pixels, origin top left
  double y = 0;
};
enum class MouseButton : std::uint8_t { Left, Right, Middle, Other };
struct MouseInput {
  MouseButton button = MouseButton::Left;
  bool pressed = false;
};
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };
struct Touch {
  TouchPhase phase = TouchPhase::Started;
  double x = 0;  // window position in physical pixels
  double y = 0;
  std::uint64_t id = 0;  // finger id
};
struct RedrawRequested {};
struct OtherEvent {};  // anything the loop does not distinguish

using WindowEvent = std::variant<Resized, CloseRequested, Focused, KeyboardInput, CursorMoved,
                                 MouseInput, Touch, RedrawRequested, OtherEvent>;

}  // namespace hearthloop
