/*
 * Turns the command line into a launch request, prints the usage text, and draws a game frame with
 * the file name it is recorded under. parse_arguments walks the arguments once, handing values to
 * parse_seconds or parse_whole_option, and picks Help, Record or Window. Failures travel back as
 * message strings in std::expected, and nothing is printed or thrown here for a bad option.
 */
#include "capture.hpp"

#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "app/app.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "capture/frames.hpp"
#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace capture {

const std::string_view kUsage =
    "Usage: murkmere [options]\n"
    "\n"
    "Without options the game starts in a window.\n"
    "\n"
    "Recording (no window, no audio, fixed 60 fps timestep, bot plays):\n"
    "  --record <dir>          write every frame as <dir>/frame-NNNNN.png, then "
    "<dir>/trailer.mp4 if ffmpeg exists\n"
    "  --record-seconds <n>    length of the recording in game seconds (default 10)\n"
    "  --seed <n>              seed of the run, the same seed gives the same frames "
    "(default 1)\n"
    "  --start-depth <n>       depth the dive starts at, 0 to 14 (default 0)\n"
    "  --help                  print this text";

namespace {

// Takes the option's name so that --seed and --start-depth share one message. Int sets the type
// the number must fit.
template <typename Int>
std::expected<Int, std::string> parse_whole_option(std::string_view option,
                                                   std::string_view value) {
  if (auto parsed = base::parse_whole<Int>(value)) return *parsed;
  return std::unexpected(fmt::format("{} expects a whole number, got {}", option, value));
}

}  // namespace

std::expected<void, std::string> print_usage(std::FILE* out) {
  // Standard output is buffered: a failure may only show at the flush.
  errno = 0;
  // The chain stops at the first failure, so a short write skips the line feed and the flush, and
  // errno is read before another stream call can change it.
  const bool written = std::fwrite(kUsage.data(), 1, kUsage.size(), out) == kUsage.size() &&
                       std::fputc('\n', out) != EOF && std::fflush(out) == 0;
  if (written) return {};
  const int error = errno;
  // A failure may leave errno at 0, whose system text would describe a success, so a plain message
  // stands in.
  return std::unexpected(error != 0 ? std::generic_category().message(error)
                                    : std::string("write error"));
}

std::expected<float, std::string> parse_seconds(std::string_view text) {
  const std::optional<float> value = base::parse_float(text);
  // Infinity and NaN are refused here, before frame_count sees the value.
  if (!value || !std::isfinite(*value) || *value <= 0.0f) {
    return std::unexpected(fmt::format("--record-seconds expects a positive number, got {}", text));
  }
  // frame_count saturates only what the frame counter cannot hold.
  if (frames::frame_count(*value) == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(fmt::format("--record-seconds is too large, got {}", text));
  }
  return *value;
}

// The first problem from left to right decides the message. A repeated option overwrites the
// earlier value, and --help returns at once, so arguments after it are not looked at.
std::expected<Launch, std::string> parse_arguments(std::span<const std::string> args) {
  std::optional<std::filesystem::path> output;
  Recording recording;
  // The flags record that an option was typed, which its value cannot show: --seed 1 equals the
  // default but still needs --record.
  bool seed_given = false;
  bool seconds_given = false;
  bool depth_given = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checked before the argument is compared or quoted, so that the other messages hold valid
    // UTF-8.
    if (!base::is_valid_utf8(arg))
      return std::unexpected(fmt::format("argument {} is not valid UTF-8", base::replace_invalid_utf8(arg)));
    if (arg == "-h" || arg == "--help") return Help{};

    const bool takes_value = arg == "--record" || arg == "--record-seconds" ||
                             arg == "--seed" || arg == "--start-depth";
    if (!takes_value) return std::unexpected(fmt::format("unknown argument {}", arg));
    if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", arg));
    // Moves past the value, so the loop does not read it as an option. The value is taken as it
    // stands: --record --seed names a directory called --seed.
    const std::string& value = args[++i];
    if (!base::is_valid_utf8(value))
      return std::unexpected(fmt::format("argument {} is not valid UTF-8", base::replace_invalid_utf8(value)));

    if (arg == "--record") {
      output = std::filesystem::path(value);
    } else if (arg == "--record-seconds") {
      auto seconds = parse_seconds(value);
      if (!seconds) return std::unexpected(seconds.error());
      recording.seconds = *seconds;
      seconds_given = true;
    } else if (arg == "--seed") {
      auto seed = parse_whole_option<std::uint64_t>(arg, value);
      if (!seed) return std::unexpected(seed.error());
      recording.seed = *seed;
      seed_given = true;
    } else {
      auto depth = parse_whole_option<std::uint32_t>(arg, value);
      if (!depth) return std::unexpected(depth.error());
      recording.start_depth = *depth;
      depth_given = true;
    }
  }

  // Decided after the loop, so --seed 5 may come before or after --record.
  if (output) {
    recording.output = std::move(*output);
    return Record{std::move(recording)};
  }
  if (seed_given || seconds_given || depth_given)
    return std::unexpected(
        std::string("--record-seconds, --seed and --start-depth need --record <dir>"));
  return Window{};
}

std::filesystem::path frame_path(const std::filesystem::path& dir, std::uint64_t index) {
  // Index 7 gives frame-00007.png and 100000 gives frame-100000.png, so sorting by name matches
  // frame order up to 99999.
  return dir / fmt::format("frame-{:05}.png", index);
}

void render_frame(vellumine::Canvas& canvas, app::App& app,
                  const std::optional<view::Fonts>& fonts) {
  const float width = static_cast<float>(canvas.width());
  const float height = static_cast<float>(canvas.height());
  // The clear is given in canvas pixels; a transform left by the previous frame would shift or
  // scale the cleared area.
  canvas.reset_transform();
  canvas.clear_rect(0, 0, width, height, vellumine::Color::black());
  view::apply_view(canvas);
  app.render(canvas, fonts);
}

std::filesystem::path Recording::frame_path(std::uint64_t index) const {
  return capture::frame_path(output, index);
}

}  // namespace capture
