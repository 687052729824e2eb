// Runs the built program in window mode on the test display and drives it
// from outside, as a player would: xdotool finds the window and types keys,
// signals end it, and the profile it leaves behind is read back.

#include <gtest/gtest.h>

#include <fcntl.h>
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::scaled;
using base::testing::wait_until;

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

// Runs a shell command and returns what it printed, trailing newline dropped.
std::string shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// "timeout <seconds>", the scaled bound in whole seconds: a command after it
// is ended when the bound has passed.
std::string timeout_command(std::chrono::seconds bound) {
  return "timeout " + std::to_string(scaled(bound).count());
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

// A window manager on the test display while it lives: borderless
// fullscreen is the window manager's to grant.
class WindowManager {
 public:
  WindowManager() {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("evilwm", "evilwm", "-fn", "fixed", static_cast<char*>(nullptr));
      _exit(127);
    }
    // It has taken the display once its check window (which carries its
    // pid) is there.
    shell(timeout_command(10s) + " xdotool search --sync --pid " + std::to_string(pid_) +
          " >/dev/null 2>&1");
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  ~WindowManager() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // False when the window manager could not start (not installed).
  bool running() const {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

TEST(Window, F11IsSavedAndTheNextStartOpensFullscreen) {
  TempDir data;
  const std::string screen = shell("xdotool getdisplaygeometry | tr ' ' x");
  const std::string saved_line = "\nfullscreen=true\n";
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
    EXPECT_EQ(quit(game, window), 0) << game.errors();
  }
  EXPECT_NE(read_file(profile_in(data)).find(saved_line), std::string::npos);
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "evilwm is needed (scripts/deps/tests/hearthloop.txt)";
  Game again(data.path(), {{"XDG_DATA_HOME", data.path().string()}});
  const std::string window = again.window();
  ASSERT_FALSE(window.empty()) << again.errors();
  // The window covers the screen once its first frame is up.
  std::string size;
  wait_until([&] { return (size = geometry(window)) == screen; }, 30s, 50ms);
  EXPECT_EQ(size, screen);
  EXPECT_EQ(quit(again, window), 0) << again.errors();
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
