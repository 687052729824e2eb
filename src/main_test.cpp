// Runs the built program and checks what it prints and how it exits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture.hpp"

namespace {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

// Where the child's standard output or error goes instead of a pipe.
enum class Sink : std::uint8_t {
  Pipe,      // captured
  FullDisk,  // /dev/full: every write fails with ENOSPC
  Closed,    // no open descriptor: EBADF
};

// Runs the program with the arguments; output is small, so reading stdout to
// its end before stderr cannot dead-lock on a full pipe.
// Environment changes for the child: a value, or nothing to unset.
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

Outcome run(const std::vector<std::string>& args, Sink stdout_sink = Sink::Pipe,
            Sink stderr_sink = Sink::Pipe, const Env& env = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    const auto redirect = [](int fd, Sink sink) {
      if (sink == Sink::FullDisk) dup2(open("/dev/full", O_WRONLY), fd);
      if (sink == Sink::Closed) close(fd);
    };
    redirect(1, stdout_sink);
    redirect(2, stderr_sink);
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::vector<char*> argv{const_cast<char*>(MURKMERE_BINARY)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(MURKMERE_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome result;
  result.out = drain(out[0]);
  result.err = drain(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;  // -1: killed by a signal
  return result;
}

const std::string kUsage(capture::kUsage);

TEST(Main, HelpPrintsTheUsageText) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const Outcome r = run({flag, "--bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Main, UsageTextThatCannotBeWrittenIsAFailure) {
  struct Case {
    const char* name;
    Sink sink;
    const char* reason;
  };
  const Case cases[] = {
      {"full disk", Sink::FullDisk, "No space left on device"},
      {"closed output", Sink::Closed, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run({"--help"}, c.sink);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("Error: could not write the usage text: ") + c.reason + "\n");
  }
}

TEST(Main, AnErrorThatCannotBeReportedStillExitsWithOne) {
  // Nothing can be told when standard error fails too; the program must not
  // crash over it.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Sink out;
  };
  const Case cases[] = {
      {"argument error", {"--bogus"}, Sink::Pipe},
      {"usage text", {"--help"}, Sink::FullDisk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(c.args, c.out, Sink::FullDisk);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Main, ArgumentErrorsPrintMessageAndUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--Help"}, "unknown argument --Help"},
      {{"-help"}, "unknown argument -help"},
      {{"--record=out"}, "unknown argument --record=out"},
      {{"--bogus", "--help"}, "unknown argument --bogus"},
      {{"--record"}, "--record needs a value"},
      {{"--seed", "5"}, "--record-seconds, --seed and --start-depth need --record <dir>"},
      {{"--record", "d", "--record-seconds", "0x10"},
       "--record-seconds expects a positive number, got 0x10"},
      {{"--record", "d", "--record-seconds", " 2"},
       "--record-seconds expects a positive number, got  2"},
      {{"--record", "d", "--seed", "-1"}, "--seed expects a whole number, got -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Error: ") + c.message + "\n\n" + kUsage + "\n");
  }
}

TEST(Main, WithoutADisplayTheEventLoopFails) {
  std::string pattern = (std::filesystem::temp_directory_path() / "murkmere-main-XXXXXX").string();
  const std::filesystem::path data = mkdtemp(pattern.data());
  const Outcome r = run({}, Sink::Pipe, Sink::Pipe,
                        {{"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"SDL_VIDEODRIVER", std::nullopt},
                         {"XDG_DATA_HOME", data.string()},
                         {"HOME", data.string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // System libraries may have warned before; the game's line comes last.
  const std::string line = "Failed to create event loop: no display to show a window on\n";
  EXPECT_TRUE(r.err.ends_with(line)) << r.err;
  // The profile is loaded only once the loop stands: nothing was touched.
  EXPECT_TRUE(std::filesystem::is_empty(data));
  std::filesystem::remove_all(data);
}

}  // namespace
