// Runs the built program in window mode on the test display and drives it
// from outside, as a player would: xdotool finds the window and types keys,
// signals end it, the X server's copy of the window's pixels shows what a
// player sees (saved as window-*.png in the test output directory), and the
// profile it leaves behind is read back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/time_scale.hpp"
#include "testing/toast_pixels.hpp"
#include "testing/window_manager.hpp"
#include "vellumine/image.hpp"
#include "vellumine/renderer/opengl/testing/png.hpp"

// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
namespace png = vellumine::renderer::opengl::testing;
using namespace std::chrono_literals;
using base::testing::scaled;
using base::testing::wait_until;
using murkmere::testing::shell;
using murkmere::testing::timeout_command;
using murkmere::testing::WindowManager;

// How long the game may take to start, show its window or end: the game
// under the sanitizers on a busy machine starts in tens of seconds.
constexpr auto kGameBound = 60s;

// The profile of a new player, as the file holds it.
constexpr const char* kDefaultProfile =
    "discovered=0\nseen_shadows=0\nspirits=0\nbest_depth=0\ndives=0\nlight_total=0\n"
    "chosen=\nmaster=0.8\nmusic=0.7\neffects=0.8\nfullscreen=false\n";

// A fresh directory, removed again at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "murkmere-window-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The game, started with the environment changed as given (a value of
// nullopt unsets the variable) and its output going to files in `dir`.
class Game {
 public:
  Game(const fs::path& dir, const std::map<std::string, std::optional<std::string>>& env)
      : err_file_(dir / "stderr.txt") {
    const fs::path out_file = dir / "stdout.txt";
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      // SDL unloads the GL driver when the window closes, so the driver's
      // process-lifetime allocations show at exit with no module left to
      // suppress them by. The game's own code is leak-checked by its unit
      // tests.
      const char* asan = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
      if (chdir(dir.c_str()) != 0) _exit(126);
      dup2(open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      execl(MURKMERE_BINARY, MURKMERE_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  ~Game() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The game's window id, once it is shown; empty when none showed within
  // the (scaled) bound.
  std::string window() const {
    return shell(timeout_command(kGameBound) + " xdotool search --sync --all --onlyvisible --pid " +
                 std::to_string(pid_) + " --name '^Murkmere$' 2>/dev/null | head -n 1");
  }

  // The exit status, or -1 when the game did not end within the (scaled)
  // bound or was killed by a signal.
  int wait() {
    wait_until([&] { return exit_status().has_value(); }, kGameBound);
    return exit_status().value_or(-1);
  }

  // The exit status once the game has ended; nothing while it runs.
  std::optional<int> exit_status() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
  }

  void signal(int number) const { kill(pid_, number); }
  std::string errors() const { return read_file(err_file_); }

 private:
  fs::path err_file_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Types one key into the window.
void key(const std::string& window, const std::string& name) {
  // xdotool complains about the focus when no window manager runs; the key
  // still arrives.
  shell("xdotool key --window " + window + " " + name + " 2>/dev/null");
}

// Escape until the game ends: keys that arrive while the game is still
// starting up, or within 50 ms of its window gaining focus, are dropped.
int quit(Game& game, const std::string& window) {
  wait_until([&] {
    if (game.exit_status()) return true;
    key(window, "Escape");
    return wait_until([&] { return game.exit_status().has_value(); }, 500ms);
  }, kGameBound, 0ms);
  return game.wait();
}

std::string geometry(const std::string& window) {
  return shell("xdotool getwindowgeometry " + window + " | sed -n 's/.*Geometry: //p'");
}

using vellumine::image::RgbaImage;

// The window's pixels as the X server shows them, opaque RGBA; empty when
// they cannot be read (the window is gone or not shown).
RgbaImage window_pixels(const std::string& window) {
  RgbaImage image;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return image;
  // A window that went away gives an X error, which must not end the test.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const ::Window id = std::stoul(window);
  XWindowAttributes attributes{};
  XImage* shot = nullptr;
  if (XGetWindowAttributes(display, id, &attributes) != 0 && attributes.map_state == IsViewable) {
    shot = XGetImage(display, id, 0, 0, static_cast<unsigned>(attributes.width),
                     static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  }
  if (shot != nullptr) {
    image.width = static_cast<std::size_t>(shot->width);
    image.height = static_cast<std::size_t>(shot->height);
    image.pixels.resize(image.width * image.height * 4);
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      return static_cast<std::uint8_t>((pixel & mask) >> __builtin_ctzl(mask));
    };
    for (int y = 0; y < shot->height; ++y) {
      for (int x = 0; x < shot->width; ++x) {
        const unsigned long pixel = XGetPixel(shot, x, y);
        std::uint8_t* out = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
        out[0] = channel(pixel, shot->red_mask);
        out[1] = channel(pixel, shot->green_mask);
        out[2] = channel(pixel, shot->blue_mask);
        out[3] = 255;
      }
    }
    XDestroyImage(shot);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return image;
}

// The mean channel sum of rows [from, to).
double mean_of_rows(const RgbaImage& image, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t y = from; y < to; ++y) {
    for (std::size_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.pixels[(y * image.width + x) * 4];
      sum += p[0] + p[1] + p[2];
    }
  }
  return sum / static_cast<double>((to - from) * image.width);
}

// Whether the title screen's frame fills the window, fitted: the dark sky
// stands along the top (the scene's y -360 to -300, the top twelfth of the
// window) and the water below the surface is brighter (the scene's y -150
// to 0). A frame drawn for a larger window shows only its lower left part
// there, all water, with the sky cut off.
bool title_fits(const RgbaImage& image) {
  if (image.height < 24) return false;
  const std::size_t twelfth = image.height / 12;
  return mean_of_rows(image, 0, twelfth) + 20 < mean_of_rows(image, 3 * twelfth, 6 * twelfth);
}

// Whether the window shows a drawn frame yet (a new window is black).
bool shows_a_frame(const RgbaImage& image) {
  return !image.pixels.empty() && mean_of_rows(image, 0, image.height) > 10;
}

// The profile file's inode: each save replaces the file.
ino_t inode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

fs::path profile_in(const TempDir& data) { return data.path() / "murkmere" / "profile.txt"; }

TEST(Window, OpensTitledAtItsSizeAndEscapeOnTheTitleQuits) {
  TempDir data;
  Game game(data.path(), {{"XDG_DATA_HOME", data.path().string()}});
  const std::string window = game.window();
  ASSERT_FALSE(window.empty()) << game.errors();
  EXPECT_EQ(shell("xdotool getwindowname " + window), "Murkmere");
  EXPECT_EQ(geometry(window), "1280x720");
  EXPECT_EQ(quit(game, window), 0) << game.errors();
  EXPECT_EQ(read_file(profile_in(data)), kDefaultProfile);
}

TEST(Window, WithoutAHomeNothingIsWritten) {
  TempDir dir;
  Game game(dir.path(), {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
  const std::string window = game.window();
  ASSERT_FALSE(window.empty()) << game.errors();
  EXPECT_EQ(quit(game, window), 0) << game.errors();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt") left.push_back(name);
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

// Without a window manager nothing makes a window fullscreen: F11, or a
// profile saved fullscreen under one, leaves the window at 1280 x 720, the
// frame keeps fitting it, the game shows the refusal's toast, standard
// error says so once in the run, however often F11 is pressed again, and
// the profile is saved windowed.
TEST(Window, FullscreenWithoutAWindowManagerStaysWindowedAndFits) {
  struct Case {
    const char* name;
    const char* picture;
    bool saved_fullscreen;
  };
  const Case cases[] = {{"F11", "window-no-wm-f11.png", false},
                        {"a profile saved fullscreen", "window-no-wm-start.png", true}};
  const std::string windowed_line = "\nfullscreen=false\n";
  const std::string refusal = "Fullscreen unavailable, staying in a window: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    if (c.saved_fullscreen) {
      fs::create_directories(profile_in(data).parent_path());
      std::string text = kDefaultProfile;
      text.replace(text.find(windowed_line), windowed_line.size(), "\nfullscreen=true\n");
      std::ofstream(profile_in(data)) << text;
    }
    Game game(data.path(), {{"XDG_DATA_HOME", data.path().string()}});
    const std::string window = game.window();
    ASSERT_FALSE(window.empty()) << game.errors();
    const auto told = [&] {
      const std::string errors = game.errors();
      std::size_t count = 0;
      for (auto at = errors.find(refusal); at != std::string::npos;
           at = errors.find(refusal, at + 1)) {
        ++count;
      }
      return count;
    };
    if (c.saved_fullscreen) {
      EXPECT_TRUE(wait_until([&] { return told() > 0; }, kGameBound)) << game.errors();
    } else {
      // A key during start-up is dropped: F11 until the refusal is told.
      EXPECT_TRUE(wait_until([&] {
        key(window, "F11");
        return wait_until([&] { return told() > 0; }, 5s);
      }, kGameBound, 0ms)) << game.errors();
    }
    EXPECT_EQ(geometry(window), "1280x720");
    RgbaImage frame;
    EXPECT_TRUE(wait_until([&] { return shows_a_frame(frame = window_pixels(window)); }, 30s));
    EXPECT_TRUE(png::write_png(png::test_output_dir() / c.picture, frame));
    EXPECT_EQ(frame.width, 1280u);
    EXPECT_TRUE(title_fits(frame)) << c.picture;
    // The player is told in the game: the refusal's toast comes into view.
    RgbaImage told_frame;
    EXPECT_TRUE(wait_until([&] {
      return murkmere::testing::shows_a_toast(told_frame = window_pixels(window));
    }, 10s)) << murkmere::testing::toast_title_pixels(told_frame);
    const std::string told_picture = std::string(c.picture).replace(std::string(c.picture).find(".png"), 4, "-told.png");
    EXPECT_TRUE(png::write_png(png::test_output_dir() / told_picture, told_frame));

    // Each F11 again tries, is refused in silence and saves the window.
    for (int again = 0; again < 2; ++again) {
      SCOPED_TRACE(again);
      const ino_t before = inode_of(profile_in(data));
      EXPECT_TRUE(wait_until([&] {
        key(window, "F11");
        return wait_until([&] { return inode_of(profile_in(data)) != before; }, 5s);
      }, kGameBound, 0ms));
      EXPECT_EQ(geometry(window), "1280x720");
      EXPECT_NE(read_file(profile_in(data)).find(windowed_line), std::string::npos);
    }
    EXPECT_TRUE(title_fits(window_pixels(window)));
    EXPECT_EQ(quit(game, window), 0) << game.errors();
    EXPECT_EQ(told(), 1u) << game.errors();
    EXPECT_EQ(read_file(profile_in(data)), kDefaultProfile);
  }
}

// Under a window manager F11 makes the window cover the screen, the frame
// fills it, the setting is saved, and the next start opens fullscreen.
TEST(Window, F11IsSavedAndTheNextStartOpensFullscreen) {
  TempDir data;
  const std::string screen = shell("xdotool getdisplaygeometry | tr ' ' x");
  const std::string saved_line = "\nfullscreen=true\n";
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "evilwm is needed (scripts/deps/tests/hearthloop.txt)";
  {
    Game game(data.path(), {{"XDG_DATA_HOME", data.path().string()}});
    const std::string window = game.window();
    ASSERT_FALSE(window.empty()) << game.errors();
    // F11 until the save shows it and keeps showing it: a key during
    // start-up is dropped, or waits and toggles back later. Every toggle
    // saves, so a state that holds for a second is the game's.
    const auto shows = [&] { return read_file(profile_in(data)).find(saved_line) != std::string::npos; };
    std::this_thread::sleep_for(scaled(1s));
    const bool saved = wait_until([&] {
      if (!shows()) key(window, "F11");
      if (!wait_until(shows, 5s)) return false;
      std::this_thread::sleep_for(scaled(1s));
      return shows();
    }, kGameBound, 0ms);
    EXPECT_TRUE(saved) << read_file(profile_in(data));
    std::string size;
    wait_until([&] { return (size = geometry(window)) == screen; }, 30s, 50ms);
    EXPECT_EQ(size, screen);
    // A frame drawn after the switch fills the screen.
    RgbaImage frame;
    wait_until([&] {
      frame = window_pixels(window);
      return std::to_string(frame.width) + "x" + std::to_string(frame.height) == screen &&
             title_fits(frame);
    }, 30s, 50ms);
    EXPECT_TRUE(png::write_png(png::test_output_dir() / "window-wm-f11.png", frame));
    EXPECT_TRUE(title_fits(frame));
    EXPECT_EQ(game.errors().find("Fullscreen unavailable"), std::string::npos) << game.errors();
    EXPECT_EQ(quit(game, window), 0) << game.errors();
  }
  EXPECT_NE(read_file(profile_in(data)).find(saved_line), std::string::npos);
  Game again(data.path(), {{"XDG_DATA_HOME", data.path().string()}});
  const std::string window = again.window();
  ASSERT_FALSE(window.empty()) << again.errors();
  // The window covers the screen once its first frame is up.
  std::string size;
  wait_until([&] { return (size = geometry(window)) == screen; }, 30s, 50ms);
  EXPECT_EQ(size, screen);
  EXPECT_EQ(quit(again, window), 0) << again.errors();
}

// The requests to make a window fullscreen that clients send the window
// manager, seen from a connection of its own: such a request goes to the
// root window for whoever watches its substructure, the manager and this.
class FullscreenRequests {
 public:
  FullscreenRequests() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    state_ = XInternAtom(display_, "_NET_WM_STATE", False);
    fullscreen_ = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
    XSync(display_, False);
  }
  FullscreenRequests(const FullscreenRequests&) = delete;
  FullscreenRequests& operator=(const FullscreenRequests&) = delete;
  ~FullscreenRequests() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  // Whether a request to add fullscreen to `window` has arrived.
  bool asked(const std::string& window) {
    if (display_ == nullptr) return false;
    const ::Window id = std::stoul(window);
    while (XPending(display_) > 0) {
      XEvent event{};
      XNextEvent(display_, &event);
      const XClientMessageEvent& message = event.xclient;
      if (event.type == ClientMessage && message.window == id && message.message_type == state_ &&
          message.format == 32 && message.data.l[0] == 1 &&
          (static_cast<Atom>(message.data.l[1]) == fullscreen_ ||
           static_cast<Atom>(message.data.l[2]) == fullscreen_)) {
        seen_ = true;
      }
    }
    return seen_;
  }

 private:
  Display* display_ = nullptr;
  Atom state_ = None, fullscreen_ = None;
  bool seen_ = false;
};

// A window manager that answers late still grants fullscreen: the game
// waits for it rather than taking its silence for no manager. The manager
// is stopped from before F11 until a second after the game has asked it,
// longer than SDL waits for an answer.
TEST(Window, FullscreenWaitsForABusyWindowManager) {
  TempDir data;
  const std::string screen = shell("xdotool getdisplaygeometry | tr ' ' x");
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "evilwm is needed (scripts/deps/tests/hearthloop.txt)";
  Game game(data.path(), {{"XDG_DATA_HOME", data.path().string()}});
  const std::string window = game.window();
  ASSERT_FALSE(window.empty()) << game.errors();
  FullscreenRequests requests;
  // A key during start-up may be dropped: F11 again until the game asks.
  const bool asked = wait_until([&] {
    manager.pause();
    key(window, "F11");
    const bool now = wait_until([&] { return requests.asked(window); }, 2s);
    if (now) std::this_thread::sleep_for(1s);
    manager.resume();
    return now;
  }, kGameBound, 0ms);
  ASSERT_TRUE(asked) << game.errors();
  const auto shows = [&] {
    return read_file(profile_in(data)).find("\nfullscreen=true\n") != std::string::npos;
  };
  EXPECT_TRUE(wait_until(shows, 30s)) << read_file(profile_in(data)) << game.errors();
  EXPECT_EQ(game.errors().find("Fullscreen unavailable"), std::string::npos) << game.errors();
  std::string size;
  wait_until([&] { return (size = geometry(window)) == screen; }, 30s, 50ms);
  EXPECT_EQ(size, screen);
  EXPECT_EQ(quit(game, window), 0) << game.errors();
}

TEST(Window, TerminationSavesAndExitsZero) {
  TempDir data;
  Game game(data.path(), {{"XDG_DATA_HOME", data.path().string()}});
  ASSERT_FALSE(game.window().empty()) << game.errors();
  game.signal(SIGTERM);
  EXPECT_EQ(game.wait(), 0) << game.errors();
  EXPECT_EQ(read_file(profile_in(data)), kDefaultProfile);
}

TEST(Window, ClosingTheWindowSavesAndExitsZero) {
  TempDir data;
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "evilwm is needed (scripts/deps/tests/hearthloop.txt)";
  Game game(data.path(), {{"XDG_DATA_HOME", data.path().string()}});
  const std::string window = game.window();
  ASSERT_FALSE(window.empty()) << game.errors();
  // The window manager's close key asks the window under the pointer to
  // close (WM_DELETE_WINDOW), as its close button would.
  std::optional<int> status;
  wait_until([&] {
    shell("xdotool mousemove --window " + window + " 200 200 key ctrl+alt+Escape 2>/dev/null");
    return wait_until([&] { return (status = game.exit_status()).has_value(); }, 500ms);
  }, kGameBound, 0ms);
  ASSERT_TRUE(status) << game.errors();
  EXPECT_EQ(*status, 0) << game.errors();
  EXPECT_EQ(read_file(profile_in(data)), kDefaultProfile);
}

}  // namespace
