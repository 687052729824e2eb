// Test helpers for the window tests on the test display: a shell command's
// output, a scaled time-out for one, and a real window manager (evilwm)
// while an object lives, which a test can stop and let go on as a busy
// machine would leave it without a turn.
//
//   WindowManager manager;            // evilwm has taken the display
//   manager.pause();                  // SIGSTOP: it answers nothing
//   manager.resume();                 // SIGCONT
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/testing/time_scale.hpp"

namespace murkmere::testing {

// Runs a shell command and returns what it printed, trailing newline dropped.
inline std::string shell(const std::string& command) {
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
inline std::string timeout_command(std::chrono::seconds bound) {
  return "timeout " + std::to_string(base::testing::scaled(bound).count());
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
    shell(timeout_command(std::chrono::seconds(10)) + " xdotool search --sync --pid " +
          std::to_string(pid_) + " >/dev/null 2>&1");
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  ~WindowManager() {
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Stops the window manager and lets it go on, as a busy machine would
  // leave it without a turn for a while.
  void pause() { kill(pid_, SIGSTOP); }
  void resume() { kill(pid_, SIGCONT); }
  // False when the window manager could not start (not installed).
  bool running() const {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace murkmere::testing
