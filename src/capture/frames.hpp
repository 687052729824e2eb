// The recording: a seeded run of the game played by the scripted driver,
// every step drawn off screen on the GPU and stored as a PNG file, and the
// video made from the files by the external program ffmpeg.
//
//   auto frames = capture::frames::record(recording);   // "Wrote N frames to dir"
//   auto video = capture::frames::encode_video(recording.output, *frames);
//
// Threading: everything on the calling thread (the GPU layer may complete a
// read-back mapping on another one and hands it over through a channel).
// The run overlaps work all the same: frame i is drawn on the GPU's own
// threads while the calling thread encodes frame i - 1.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture.hpp"
#include "snapshade/error.hpp"
#include "snapshade/headless.hpp"
#include "view.hpp"

namespace app {
struct App;
}  // namespace app

namespace capture::frames {

// Fixed values of a recording.
inline constexpr std::uint32_t kFrameWidth = 1280;  // pixels
inline constexpr std::uint32_t kFrameHeight = 720;  // pixels
inline constexpr std::uint32_t kFramesPerSecond = 60;
inline constexpr float kStep = 1.0f / 60.0f;  // seconds of game time per frame
// The file writer's buffer in front of the PNG file.
inline constexpr std::size_t kPngBufferBytes = 8192;

// Writes the image as an 8-bit RGBA, non-interlaced PNG file holding only
// IHDR, IDAT and IEND, replacing an existing file: every row SUB-filtered,
// then compressed as one zlib stream by ISA-L's igzip. The settings are
// fixed, so the same pixels always give the same bytes on one machine
// (igzip picks its code by the processor, which may choose other matches
// elsewhere; the pixels read back are the same everywhere). Errors: Write
// (path as displayed, I/O error's text) when the file cannot be created,
// flushed, cut to length or closed; Png when encoding or writing a chunk
// fails (the I/O error's text when the file refused the bytes), and for an
// image without pixels. A partly written file may stay behind, without what
// a longer earlier file held past it.
[[nodiscard]] std::expected<void, snapshade::Error> write_png(const snapshade::Image& image,
                                                              const std::filesystem::path& path);
// The same from borrowed rows (a read-back buffer's, padded or not), which
// give the same bytes as the packed image.
[[nodiscard]] std::expected<void, snapshade::Error> write_png(const snapshade::ImageRows& rows,
                                                              const std::filesystem::path& path);

// How the image data is encoded: igzip's level 0..3 (0 fastest, 3
// smallest) and the row filter, SUB (each byte less the same byte of the
// pixel before it) or none.
struct PngSettings {
  int level = 1;
  bool sub_filter = true;
};
// The settings of every frame file, fixed so files stay byte-stable.
extern const PngSettings kPngSettings;

// The file's bytes in memory (with other settings for comparisons). Png
// when encoding fails.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, snapshade::Error> encode_png(
    const snapshade::Image& image, const PngSettings& settings = kPngSettings);

// How many frames a recording keeps on the GPU at once: one is enough for
// the GPU to draw frame i while frame i - 1 is encoded (frames_benchmark.cpp
// measured one, two and three alike).
inline constexpr std::size_t kFramesInFlight = 1;

// The off-screen drawing surface of a recording: the windowless device,
// 1280 x 720 Rgba8Unorm targets (frames in flight, one by default), a canvas
// on the GPU renderer and the game's fonts in it.
class FrameWriter {
 public:
  FrameWriter(FrameWriter&&) noexcept;
  FrameWriter& operator=(FrameWriter&&) noexcept;
  ~FrameWriter();

  // The device's error text ("no compatible GPU adapter found: ...") or
  // "cannot create canvas: <debug form>". Fonts that fail to load are
  // reported on standard error, and the frames are drawn without text.
  [[nodiscard]] static std::expected<FrameWriter, std::string> make(
      std::size_t frames_in_flight = 1);

  // Draws the App's current frame (capture::render_frame) and stores it as a
  // PNG file at the path, after the frames queued before it. The capture
  // library's error text on failure.
  [[nodiscard]] std::expected<void, std::string> write(app::App& app,
                                                       const std::filesystem::path& path);

  // Renders what the canvas recorded into the next target and stores it as
  // a PNG file at the path, after the frames queued before it.
  [[nodiscard]] std::expected<void, std::string> store(const std::filesystem::path& path);

  // Draws the App's current frame and sends it to the GPU with its path.
  // When every target holds a frame, the oldest one is read back and stored
  // at its own path while the GPU draws this one. The text of the oldest
  // frame's failure; the frames after it stay queued.
  [[nodiscard]] std::expected<void, std::string> queue(app::App& app,
                                                       const std::filesystem::path& path);
  // Stores every queued frame in order; the first failure's text ends it.
  [[nodiscard]] std::expected<void, std::string> finish();
  [[nodiscard]] std::size_t queued() const noexcept { return paths_.size(); }

  // The frame as it would be stored, without writing it. With no frame
  // queued.
  [[nodiscard]] std::expected<snapshade::Image, snapshade::Error> render();

  // The seconds spent encoding and writing frame files so far.
  [[nodiscard]] double png_seconds() const noexcept { return png_seconds_; }

  [[nodiscard]] vellumine::Canvas& canvas() noexcept { return *canvas_; }
  [[nodiscard]] const std::optional<view::Fonts>& fonts() const noexcept { return fonts_; }

 private:
  FrameWriter(snapshade::Headless headless, snapshade::FramesInFlight frames,
              std::unique_ptr<vellumine::Canvas> canvas, std::optional<view::Fonts> fonts);

  // Flushes the canvas into the next target and submits it.
  void flush();
  // Flushes the canvas into the next target and queues its read-back with
  // the path; when the targets were all full, the oldest frame is stored.
  [[nodiscard]] std::expected<void, std::string> enqueue(const std::filesystem::path& path);
  // Writes read-back rows as the PNG file at the path, timed.
  [[nodiscard]] std::expected<void, snapshade::Error> store_rows(const snapshade::ImageRows& rows,
                                                                 const std::filesystem::path& path);

  // Destroyed in reverse: the canvas first, then the targets, then the
  // device.
  snapshade::Headless headless_;
  snapshade::FramesInFlight frames_;
  std::unique_ptr<vellumine::Canvas> canvas_;
  std::optional<view::Fonts> fonts_;
  std::deque<std::filesystem::path> paths_;  // of the frames in flight, oldest first
  double png_seconds_ = 0;
};

// The number of frames of a length: seconds x 60 in f32, rounded half away
// from zero, saturated into u64 (NaN and negatives give 0). 10 s give 600.
[[nodiscard]] std::uint64_t frame_count(float seconds) noexcept;

// Makes the recording: keeps freed memory, creates the output directory
// (with its parents), builds the writer, starts the driver and writes frame
// i after step i, so the first file already shows one step of play. The number of frames, or
// the first failure's text: "cannot create <dir>: <I/O error>", the
// writer's, or a frame's (frames already written stay).
[[nodiscard]] std::expected<std::uint64_t, std::string> record(const Recording& recording);

// ffmpeg's arguments for the first `frames` frames in dir: files past them,
// left by a longer earlier run, are not read. A '%' of dir is written "%%"
// in the input pattern, and a relative dir that begins with '-' or holds a
// ':' is given as "./dir", so that ffmpeg reads it as none of a pattern, an
// option or a protocol.
[[nodiscard]] std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& dir,
                                                        std::uint64_t frames);

// Runs ffmpeg from the search path over the first `frames` frames in dir.
// The video's path (dir joined with "trailer.mp4", as given); none when
// there is no ffmpeg; the start failure's text, or ffmpeg's standard error
// (invalid UTF-8 replaced, White_Space trimmed) when it does not exit with
// 0, after the signal's name ("SIGKILL: ...", or "SIGKILL" alone) when a
// signal ended it.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string> encode_video(
    const std::filesystem::path& dir, std::uint64_t frames);

// How a program run ended and what it printed.
struct ProgramRun {
  int exit_status = -1;  // 0..255 when it exited; -1 when a signal ended it
  int signal = 0;        // the signal that ended it, else 0
  std::string out;       // standard output
  std::string err;       // standard error

  [[nodiscard]] bool succeeded() const noexcept { return exit_status == 0; }
};

// Runs a program found on the search path with the arguments (without the
// program's name), standard input from /dev/null, standard output and error
// collected together, and waits for it. None when no such program exists
// (ENOENT, or EACCES from a search-path directory it may not enter when no
// file by that name is found); any other start failure's text.
[[nodiscard]] std::expected<std::optional<ProgramRun>, std::string> run_program(
    const std::string& program, const std::vector<std::string>& args);

}  // namespace capture::frames
