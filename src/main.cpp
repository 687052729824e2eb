// The program's entry: reads the command line once and prints the usage text,
// reports an argument error, records, or opens the game window.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/memory.hpp"
#include "capture.hpp"
#include "capture/frames.hpp"
#include "create_windows.hpp"
#include "editor.hpp"
#include "hearthloop/app_loop.hpp"

namespace {

// Writes a message to standard error. A failure is ignored: there is nowhere
// left to report it, and the exit status already tells the failure.
void report(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

// Writes a line of progress to standard output; a failure there does not
// undo the recording it tells of.
void say(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
  (void)std::fflush(stdout);
}

// A recording and then its video; the exit status.
int run_recording(const capture::Recording& recording) {
  const std::string dir = recording.output.string();
  const auto frames = capture::frames::record(recording);
  if (!frames) {
    report(fmt::format("Error: recording into {} failed: {}\n", dir, frames.error()));
    return 1;
  }
  say(fmt::format("Wrote {} frames to {}\n", *frames, dir));
  const auto video = capture::frames::encode_video(recording.output, *frames);
  if (!video) {
    report(fmt::format("Error: ffmpeg failed: {}\n", video.error()));
    return 1;
  }
  if (!*video) {
    say("ffmpeg not found, kept the PNG frames only\n");
    return 0;
  }
  say(fmt::format("Wrote {}\n", (*video)->string()));
  return 0;
}

// Window mode: the event loop first (it starts the platform's video), then
// the host with its profile, audio and pads, then the loop at 60 turns per
// second until the window closes or the game quits. The GL driver's work
// goes to a thread of its own first, while the process has only this one.
int run_window() {
  editor::prefer_threaded_gl();
  // The music's songs free tens of megabytes at every change: in a few
  // heaps the trims it asks for give them back (src/audio/README.md).
  base::share_heaps();
  auto loop = hearthloop::EventLoop::create();
  if (!loop) {
    report(fmt::format("Failed to create event loop: {}\n", loop.error()));
    return 1;
  }
  {
    editor::Editor host = editor::Editor::create(editor::synthesised_audio);
    hearthloop::run<vellumine::Canvas>(std::move(host), *loop, 60, editor::create_windows);
  }
  return 0;
}

int run_main(std::vector<std::string> args) {
  auto launch = capture::parse_arguments(args);
  if (!launch) {
    report(fmt::format("Error: {}\n\n{}\n", launch.error(), capture::kUsage));
    return 1;
  }
  if (std::holds_alternative<capture::Help>(*launch)) {
    if (auto printed = capture::print_usage(stdout); !printed) {
      report(fmt::format("Error: could not write the usage text: {}\n", printed.error()));
      return 1;
    }
    return 0;
  }
  if (const auto* record = std::get_if<capture::Record>(&*launch)) {
    return run_recording(record->recording);
  }
  return run_window();
}

}  // namespace

int main(int argc, char** argv) {
  return run_main(std::vector<std::string>(argv + 1, argv + argc));
}
