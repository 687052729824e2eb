// The command line: the option grammar, the recording request, the parser's
// messages, the usage text and the file names of recorded frames; and the
// drawing of one game frame shared by the window and the recorder.
//
//   auto launch = capture::parse_arguments(args);   // args without argv[0]
//   if (!launch) print "Error: " + launch.error() ...
//   else if (auto* record = std::get_if<capture::Record>(&*launch)) ...
//
//   capture::render_frame(canvas, app, fonts);   // then flush the canvas
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vellumine {
class Canvas;
}
namespace app {
struct App;
}
namespace view {
struct Fonts;
}

namespace capture {

// A headless recording request.
struct Recording {
  std::filesystem::path output;  // directory of the frames and the video, verbatim
  std::uint64_t seed = 1;        // seed of the run
  float seconds = 10.0f;         // length in game seconds; finite and > 0
  std::uint32_t start_depth = 0;  // depth level the dive starts at; not range-checked

  // The file of frame `index` inside `output` (see capture::frame_path).
  [[nodiscard]] std::filesystem::path frame_path(std::uint64_t index) const;

  friend bool operator==(const Recording&, const Recording&) = default;
};

// What the program is to do.
struct Window {  // no option: windowed play
  friend bool operator==(const Window&, const Window&) = default;
};
struct Help {  // print the usage text
  friend bool operator==(const Help&, const Help&) = default;
};
struct Record {  // make a recording
  Recording recording;
  friend bool operator==(const Record&, const Record&) = default;
};
using Launch = std::variant<Window, Help, Record>;

// The usage text: ten lines joined by line feeds, no line feed after the last.
extern const std::string_view kUsage;

// Writes the usage text and one line feed to out and flushes it. Returns the
// system's text for a failed write or flush ("No space left on device"), so
// that lost output is never taken for success.
[[nodiscard]] std::expected<void, std::string> print_usage(std::FILE* out);

// Reads the process arguments (without the program's own path). Returns the
// launch, or the message of the first error (a fixed text naming the argument
// as typed). An argument that is not valid UTF-8 is refused by name, with its
// bad bytes shown as U+FFFD.
[[nodiscard]] std::expected<Launch, std::string> parse_arguments(
    std::span<const std::string> args);

// Reads the value of --record-seconds: a decimal float rounded to f32, accepted
// only when finite and above zero (tiny subnormals included), and no longer
// than the frame counter holds (frames::frame_count below its saturation).
[[nodiscard]] std::expected<float, std::string> parse_seconds(std::string_view text);

// dir joined with "frame-NNNNN.png", the index zero-padded to at least five
// digits; no separator is added when dir already ends in one.
[[nodiscard]] std::filesystem::path frame_path(const std::filesystem::path& dir,
                                               std::uint64_t index);

// Records one frame of the game on the canvas: the whole target cleared to
// opaque black under the identity transform, then the 1280 x 720 scene fitted
// into it (view::apply_view) and the App drawn (without fonts no interface).
void render_frame(vellumine::Canvas& canvas, app::App& app,
                  const std::optional<view::Fonts>& fonts);

}  // namespace capture
