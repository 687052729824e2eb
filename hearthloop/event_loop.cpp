/*
 * Starts SDL's video and event subsystems, turns SDL events into WindowEvents for a handler, and
 * holds the queue of requested redraws. EventLoop::create checks the thread and the
 * once-per-process flag before it touches SDL, and the loop it returns shuts the subsystems down
 * when destroyed. The pump passes SDL events through translate to the handler until SDL's queue is
 * empty or the exit flag in ActiveEventLoop is set. Redraw requests bypass SDL and wait in that
 * same object until they are taken.
 */
#include "hearthloop/event_loop.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

namespace hearthloop {

namespace {

// Captured during static initialisation, which runs on the main thread.
const std::thread::id kMainThread = std::this_thread::get_id();
// Set by the first create call on the main thread and never cleared, so destroying the loop does
// not permit another.
std::atomic<bool> g_loop_created{false};

Key key_of(const SDL_Keysym& sym) {
  switch (sym.sym) {
    case SDLK_ESCAPE: return {NamedKey::Escape, {}};
    case SDLK_SPACE: return {NamedKey::Space, {}};
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return {NamedKey::Enter, {}};
    case SDLK_TAB: return {NamedKey::Tab, {}};
    case SDLK_BACKSPACE: return {NamedKey::Backspace, {}};
    case SDLK_LEFT: return {NamedKey::ArrowLeft, {}};
    case SDLK_RIGHT: return {NamedKey::ArrowRight, {}};
    case SDLK_UP: return {NamedKey::ArrowUp, {}};
    case SDLK_DOWN: return {NamedKey::ArrowDown, {}};
    case SDLK_F11: return {NamedKey::F11, {}};
    default: break;
  }
  // SDL's codes for printable ASCII keys equal their characters. Space was matched above as a
  // named key; codes outside this range that matched no case end as Unidentified with empty text.
  if (sym.sym > 0x20 && sym.sym < 0x7F) {
    char c = static_cast<char>(sym.sym);
    const bool shift = (sym.mod & KMOD_SHIFT) != 0;
    const bool caps = (sym.mod & KMOD_CAPS) != 0;
    // Shift and Caps Lock cancel out for letters: either alone turns 'a' into 'A', both together
    // leave 'a'.
    if (c >= 'a' && c <= 'z' && shift != caps) c = static_cast<char>(c - 'a' + 'A');
    return {NamedKey::Character, std::string(1, c)};
  }
  return {NamedKey::Unidentified, {}};
}

MouseButton button_of(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    default: return MouseButton::Other;
  }
}

// Translates one SDL event; false when it concerns no window.
bool translate(const SDL_Event& e, WindowId& id, WindowEvent& event) {
  // The caller may use id and event only after true; the finger case can set id and still return
  // false.
  switch (e.type) {
    case SDL_WINDOWEVENT:
      id = e.window.windowID;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // Clamped before the cast, because a negative size would wrap to a huge unsigned one: -1
          // would become 4,294,967,295.
          event = Resized{static_cast<std::uint32_t>(std::max(0, e.window.data1)),
                          static_cast<std::uint32_t>(std::max(0, e.window.data2))};
          return true;
        case SDL_WINDOWEVENT_CLOSE: event = CloseRequested{}; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event = Focused{true}; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: event = Focused{false}; return true;
        default: event = OtherEvent{}; return true;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      id = e.key.windowID;
      event = KeyboardInput{key_of(e.key.keysym), e.type == SDL_KEYDOWN, e.key.repeat != 0};
      return true;
    case SDL_MOUSEMOTION:
      // Drops motion that SDL derives from a touch, since the finger event already reports it as
      // Touch.
      if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
      id = e.motion.windowID;
      event = CursorMoved{static_cast<double>(e.motion.x), static_cast<double>(e.motion.y)};
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID) return false;
      id = e.button.windowID;
      event = MouseInput{button_of(e.button.button), e.type == SDL_MOUSEBUTTONDOWN};
      return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions are normalised to the window.
      id = e.tfinger.windowID;
      SDL_Window* window = SDL_GetWindowFromID(id);
      // The window may be gone by the time its event is read, and without its size the position
      // cannot be scaled.
      if (!window) return false;
      int w = 0, h = 0;
      SDL_GetWindowSizeInPixels(window, &w, &h);
      const TouchPhase phase = e.type == SDL_FINGERDOWN   ? TouchPhase::Started
                               : e.type == SDL_FINGERUP   ? TouchPhase::Ended
                                                          : TouchPhase::Moved;
      // A normalised x of 0.25 in a window 800 pixels wide becomes 200.
      event = Touch{phase, static_cast<double>(e.tfinger.x) * w, static_cast<double>(e.tfinger.y) * h,
                    static_cast<std::uint64_t>(e.tfinger.fingerId)};
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void ActiveEventLoop::request_redraw(WindowId id) {
  if (std::find(redraws_.begin(), redraws_.end(), id) == redraws_.end()) redraws_.push_back(id);
}

// Leaves the queue empty, so requests made while the taken redraws are handled belong to the next
// take.
std::vector<WindowId> ActiveEventLoop::take_redraws() { return std::exchange(redraws_, {}); }

std::expected<EventLoop, std::string> EventLoop::create() {
  // Tested before the flag is set, so a call from the wrong thread does not use up the single
  // creation.
  if (std::this_thread::get_id() != kMainThread)
    return std::unexpected(std::string("the event loop must be created on the main thread"));
  if (g_loop_created.exchange(true))
    return std::unexpected(std::string("the event loop can be created only once per process"));
  // A tap must press once: no synthetic mouse events from touches.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return std::unexpected(std::string(SDL_GetError()));
  // Without a display SDL falls back to drivers that show nothing; a window
  // there would run unseen. They serve only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  // An unset and an empty SDL_VIDEODRIVER both count as not asked.
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && *asked)) {
    // No EventLoop owns the subsystems yet, so no destructor would shut them down on this path.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return std::unexpected(std::string("no display to show a window on"));
  }
  EventLoop loop;
  // Set only once start-up has succeeded. Moving the loop into the result hands the flag on, so
  // the emptied local does not quit SDL.
  loop.owns_platform_ = true;
  return loop;
}

// Exactly one of the two objects keeps the duty to shut down. A reference from active() points
// into its own loop object, so take it after the last move.
EventLoop::EventLoop(EventLoop&& other) noexcept
    : owns_platform_(std::exchange(other.owns_platform_, false)), active_(std::move(other.active_)) {}

EventLoop::~EventLoop() {
  if (owns_platform_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void EventLoop::pump(bool wait, const std::vector<WindowId>& windows,
                     const std::function<void(WindowId, const WindowEvent&)>& handle) {
  SDL_Event e;
  // Only the first fetch may block; later ones poll. If waiting fails, nothing is delivered and
  // the pump returns.
  bool have = wait ? SDL_WaitEvent(&e) == 1 : SDL_PollEvent(&e) == 1;
  while (have && !active_.exiting()) {
    if (e.type == SDL_QUIT) {
      // A quit event names no window, so each listed one gets the close request, until a handler
      // asks to exit.
      for (WindowId id : windows) {
        if (active_.exiting()) break;
        handle(id, CloseRequested{});
      }
    } else {
      WindowId id = 0;
      WindowEvent event;
      if (translate(e, id, event)) handle(id, event);
    }
    have = SDL_PollEvent(&e) == 1;
  }
}

}  // namespace hearthloop
