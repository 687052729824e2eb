// Runs the built program and checks what it prints and how it exits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "capture.hpp"
#include "capture/frames.hpp"
#include "capture/testing/scratch.hpp"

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

// Where and with what environment the child runs.
struct Place {
  std::string directory;             // working directory; empty: this one
  std::vector<std::string> setting;  // NAME=value pairs set in the child
  std::vector<std::string> unset;    // names removed from the child's environment
};

// Runs the program with the arguments; output is small, so reading stdout to
// its end before stderr cannot dead-lock on a full pipe.
Outcome run(const std::vector<std::string>& args, Sink stdout_sink = Sink::Pipe,
            Sink stderr_sink = Sink::Pipe, const Place& place = {}) {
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
    if (!place.directory.empty() && chdir(place.directory.c_str()) != 0) _exit(126);
    for (const std::string& setting : place.setting) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    for (const std::string& name : place.unset) unsetenv(name.c_str());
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
      {{"--record", "d", "--record-seconds", "1e30"}, "--record-seconds is too large, got 1e30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Error: ") + c.message + "\n\n" + kUsage + "\n");
  }
}

// [SECTION] Recording

namespace fs = std::filesystem;

// A fresh directory holding `bin/`, which becomes the child's whole search
// path; removed with everything in it.
class Scratch {
 public:
  Scratch() { fs::create_directory(bin()); }
  [[nodiscard]] const fs::path& path() const { return dir_.path(); }
  [[nodiscard]] fs::path bin() const { return path() / "bin"; }
  // Runs in this directory with only bin/ on the search path, and more settings.
  [[nodiscard]] Place place(std::vector<std::string> more = {}) const {
    more.push_back("PATH=" + bin().string());
    return {path().string(), std::move(more), {}};
  }
  // A stand-in ffmpeg in bin/: logs its arguments, one a line, to args.txt,
  // then runs the shell lines.
  void stub_ffmpeg(const std::string& then) const {
    const fs::path file = bin() / "ffmpeg";
    std::ofstream(file) << "#!/bin/sh\nfor a in \"$@\"; do /bin/echo \"$a\"; done > '"
                        << (path() / "args.txt").string() << "'\n" << then << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  [[nodiscard]] std::string logged_arguments() const {
    return capture::testing::read_file(path() / "args.txt");
  }

 private:
  capture::testing::ScratchDir dir_;
};

TEST(MainRecording, WithoutFfmpegKeepsTheFrames) {
  Scratch scratch;
  const Outcome r = run({"--record", "out", "--record-seconds", "0.05"}, Sink::Pipe, Sink::Pipe,
                        scratch.place());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote 3 frames to out\nffmpeg not found, kept the PNG frames only\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(capture::testing::file_names(scratch.path() / "out"),
            (std::vector<std::string>{"frame-00000.png", "frame-00001.png", "frame-00002.png"}));
}

TEST(MainRecording, RunsFfmpegOverTheDirectoryAsGiven) {
  // No frame, so only the video step's lines and arguments matter.
  struct Case {
    const char* name;
    std::string dir;
    std::string pattern;  // the -i argument
    std::string video;    // the output argument
  };
  const Case cases[] = {
      {"leading dash and percent", "-9%", "./-9%%/frame-%05d.png", "./-9%/trailer.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    scratch.stub_ffmpeg("exit 0");
    const Outcome r = run({"--record", c.dir, "--record-seconds", "0.001"}, Sink::Pipe,
                          Sink::Pipe, scratch.place());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote 0 frames to " + c.dir + "\nWrote " + c.dir + "/trailer.mp4\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_directory(scratch.path() / c.dir));
    EXPECT_EQ(scratch.logged_arguments(),
              "-hide_banner\n-loglevel\nerror\n-y\n-framerate\n60\n-i\n" + c.pattern +
                  "\n-frames:v\n0\n-c:v\nlibx264\n-pix_fmt\nyuv420p\n-crf\n18\n" + c.video + "\n");
  }
}

TEST(MainRecording, FailuresEndWithStatusOne) {
  struct Case {
    const char* name;
    void (*prepare)(const Scratch&);
    std::vector<std::string> settings;
    const char* seconds;
    std::string out;
    std::string err;  // exact, or the start of standard error with `prefix`
    bool prefix = false;
  };
  const Case cases[] = {
      {"output is a file", [](const Scratch& s) { std::ofstream(s.path() / "out") << "x"; }, {},
       "0.05", "", "Error: recording into out failed: cannot create out: Not a directory\n"},
      {"a directory where the first frame goes",
       [](const Scratch& s) { fs::create_directories(s.path() / "out" / "frame-00000.png"); },
       {}, "0.05", "",
       "Error: recording into out failed: failed to write out/frame-00000.png: Is a "
       "directory\n"},
      {"no Vulkan driver", [](const Scratch&) {}, {"VK_ICD_FILENAMES=/nonexistent.json"}, "0.05", "",
       "Error: recording into out failed: no compatible GPU adapter found: ", true},
      {"ffmpeg fails", [](const Scratch& s) { s.stub_ffmpeg("printf '\\n  boom \\n\\n' >&2; exit 3"); },
       {}, "0.001", "Wrote 0 frames to out\n", "Error: ffmpeg failed: boom\n"},
      {"ffmpeg killed", [](const Scratch& s) { s.stub_ffmpeg("kill -9 $$"); }, {}, "0.001",
       "Wrote 0 frames to out\n", "Error: ffmpeg failed: SIGKILL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    c.prepare(scratch);
    const Outcome r = run({"--record", "out", "--record-seconds", c.seconds},
                          Sink::Pipe, Sink::Pipe, scratch.place(c.settings));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    if (c.prefix) {
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(r.err.back(), '\n');
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// The frames of a run into a directory where a longer run left more make a
// video of this run's frames alone, through the real ffmpeg; the longer
// run's later frames stay in place.
TEST(MainRecording, AShorterRunsVideoHoldsOnlyItsOwnFrames) {
  Scratch scratch;
  const fs::path out = scratch.path() / "out";
  fs::create_directory(out);
  // What a 2 s run leaves: 120 frames, here plain grey ones.
  const snapshade::Image grey{1280, 720, 1280, std::vector<std::uint8_t>(1280 * 720 * 4, 128)};
  for (std::uint64_t i = 0; i < 120; ++i) {
    ASSERT_TRUE(capture::frames::write_png(grey, capture::frame_path(out, i)).has_value());
  }
  const Outcome r = run({"--record", "out", "--record-seconds", "1"}, Sink::Pipe, Sink::Pipe,
                        {scratch.path().string(), {"PATH=/usr/bin:/bin"}, {}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote 60 frames to out\nWrote out/trailer.mp4\n");
  EXPECT_EQ(capture::testing::file_names(out).size(), 121u);
  const std::string probe =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of default=nw=1:nk=1 '" + (out / "trailer.mp4").string() + "'";
  std::FILE* pipe = ::popen(probe.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string frames;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) frames += buffer;
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(frames, "60\n");
}

TEST(Main, WithoutADisplayTheEventLoopFails) {
  std::string pattern = (std::filesystem::temp_directory_path() / "murkmere-main-XXXXXX").string();
  const std::filesystem::path data = mkdtemp(pattern.data());
  const Outcome r = run({}, Sink::Pipe, Sink::Pipe,
                        {.directory = {},
                         .setting = {"XDG_DATA_HOME=" + data.string(), "HOME=" + data.string()},
                         .unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}});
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
