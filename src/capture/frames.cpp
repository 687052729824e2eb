#include "capture/frames.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spng.h>
#include <zlib.h>

#include "base/memory.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "capture/driver.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"

extern char** environ;

namespace capture::frames {

// Chosen by frames_benchmark.cpp on a game frame, then fixed so that the same
// pixels always give the same bytes: zlib level 1 with run-length matching
// after the SUB filter took 12 ms for 240 KiB, against 14 ms for 250 KiB
// with the default strategy, 43 ms for 236 KiB trying every filter, and
// 31 ms for 201 KiB at level 6.
const PngSettings kPngSettings{.level = 1, .filters = SPNG_FILTER_CHOICE_SUB, .strategy = Z_RLE};

namespace {

// [SECTION] PNG file

std::string error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The file behind an 8,192-byte buffer. Remembers the first failure's errno.
class BufferedFile {
 public:
  explicit BufferedFile(int fd) noexcept : fd_(fd) {}
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile() {
    if (fd_ >= 0) (void)::close(fd_);
  }

  // Appends bytes, writing the buffer out each time it fills.
  [[nodiscard]] bool append(const std::uint8_t* data, std::size_t size) noexcept {
    while (size > 0) {
      const std::size_t n = std::min(size, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, data, n);
      used_ += n;
      data += n;
      size -= n;
      if (used_ == buffer_.size() && !flush()) return false;
    }
    return true;
  }

  // Writes out what the buffer holds.
  [[nodiscard]] bool flush() noexcept {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail(n < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    written_ += used_;
    used_ = 0;
    return true;
  }

  // Cuts off what a longer earlier regular file holds past the bytes
  // written. Done at the end rather than by truncating at open: ext4 writes
  // a file truncated to nothing back to disk as it is closed, on the
  // caller's thread.
  [[nodiscard]] bool cut() noexcept {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
      fail(errno);
      return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_size <= static_cast<off_t>(written_)) return true;
    if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
      fail(errno);
      return false;
    }
    return true;
  }

  // Closes the file; false (with the error kept) when the close fails.
  [[nodiscard]] bool close() noexcept {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
      fail(errno);
      return false;
    }
    return true;
  }

  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  void fail(int error) noexcept {
    if (error_ == 0) error_ = error;
  }

  int fd_ = -1;
  int error_ = 0;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;  // bytes written out so far
  std::array<std::uint8_t, kPngBufferBytes> buffer_{};
};

int write_to_file(spng_ctx*, void* user, void* data, std::size_t length) {
  auto* file = static_cast<BufferedFile*>(user);
  return file->append(static_cast<const std::uint8_t*>(data), length) ? 0 : SPNG_IO_ERROR;
}

struct SpngContext {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  SpngContext() = default;
  SpngContext(const SpngContext&) = delete;
  SpngContext& operator=(const SpngContext&) = delete;
  ~SpngContext() { spng_ctx_free(ctx); }
};

snapshade::Error write_error(const std::filesystem::path& path, int error) {
  return {.kind = snapshade::Error::Kind::Write, .detail = error_text(error), .path = path.string()};
}

snapshade::Error png_error(std::string detail) {
  return {.kind = snapshade::Error::Kind::Png, .detail = std::move(detail)};
}

// Encodes the rows through the context's stream: header, image data, end.
// Fed row by row, so that rows may lie apart (a read-back buffer's padded
// rows); the bytes are those of encoding the packed image at once.
int encode_into(const snapshade::ImageRows& rows, const PngSettings& settings, spng_rw_fn* write,
                void* user) {
  SpngContext png;
  if (png.ctx == nullptr) return SPNG_EMEM;
  spng_ihdr ihdr{};
  ihdr.width = rows.width;
  ihdr.height = rows.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  ihdr.interlace_method = SPNG_INTERLACE_NONE;
  int status = spng_set_png_stream(png.ctx, write, user);
  if (status == 0) status = spng_set_option(png.ctx, SPNG_IMG_COMPRESSION_LEVEL, settings.level);
  if (status == 0) status = spng_set_option(png.ctx, SPNG_FILTER_CHOICE, settings.filters);
  if (status == 0) {
    status = spng_set_option(png.ctx, SPNG_IMG_COMPRESSION_STRATEGY, settings.strategy);
  }
  if (status == 0) status = spng_set_ihdr(png.ctx, &ihdr);
  if (status == 0) {
    status = spng_encode_image(png.ctx, nullptr, 0, SPNG_FMT_PNG,
                               SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  }
  const std::size_t row_bytes = std::size_t{rows.width} * 4;
  for (std::uint32_t y = 0; status == 0 && y < rows.height; ++y) {
    status = spng_encode_row(png.ctx, rows.row(y), row_bytes);
  }
  // The last row ends the image and, being finalized, the file.
  return status == SPNG_EOI ? 0 : status;
}

int append_to_vector(spng_ctx*, void* user, void* data, std::size_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(user);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + length);
  return 0;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, snapshade::Error> encode_png(
    const snapshade::Image& image, const PngSettings& settings) {
  std::vector<std::uint8_t> bytes;
  if (const int status = encode_into(snapshade::rows_of(image), settings, append_to_vector, &bytes);
      status != 0) {
    return std::unexpected(png_error(spng_strerror(status)));
  }
  return bytes;
}

std::expected<void, snapshade::Error> write_png(const snapshade::Image& image,
                                                const std::filesystem::path& path) {
  return write_png(snapshade::rows_of(image), path);
}

std::expected<void, snapshade::Error> write_png(const snapshade::ImageRows& rows,
                                                const std::filesystem::path& path) {
  // Written over an existing file from its start, and cut to length after.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(write_error(path, errno));
  BufferedFile file(fd);
  const int status = encode_into(rows, kPngSettings, write_to_file, &file);
  const bool flushed = status == 0 && file.flush();
  // Cut even after a failure, so no bytes of a longer earlier file follow
  // the ones written.
  const bool cut = file.cut();
  // A chunk the file refused reports the file's error.
  if (status != 0) {
    return std::unexpected(
        png_error(file.error() != 0 ? error_text(file.error()) : spng_strerror(status)));
  }
  if (!flushed || !cut || !file.close()) return std::unexpected(write_error(path, file.error()));
  return {};
}

// [SECTION] Frame writer

FrameWriter::FrameWriter(snapshade::Headless headless, snapshade::FramesInFlight frames,
                         std::unique_ptr<vellumine::Canvas> canvas,
                         std::optional<view::Fonts> fonts)
    : headless_(std::move(headless)),
      frames_(std::move(frames)),
      canvas_(std::move(canvas)),
      fonts_(fonts) {}
FrameWriter::FrameWriter(FrameWriter&&) noexcept = default;
FrameWriter& FrameWriter::operator=(FrameWriter&&) noexcept = default;
FrameWriter::~FrameWriter() = default;

std::expected<FrameWriter, std::string> FrameWriter::make(std::size_t frames_in_flight) {
  auto headless = snapshade::Headless::blocking();
  if (!headless) return std::unexpected(headless.error().message());
  auto frames = snapshade::FramesInFlight::make(*headless, kFrameWidth, kFrameHeight,
                                                gpu::TextureFormat::Rgba8Unorm, frames_in_flight);
  auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::renderer::gpu::GpuRenderer>(
      headless->device(), headless->queue()));
  if (!canvas) return std::unexpected(fmt::format("cannot create canvas: {}", canvas.error().debug()));
  auto owned = std::make_unique<vellumine::Canvas>(std::move(*canvas));
  owned->set_size(kFrameWidth, kFrameHeight, 1);
  std::optional<view::Fonts> fonts = view::Fonts::load(*owned);
  return FrameWriter(std::move(*headless), std::move(frames), std::move(owned), fonts);
}

std::expected<snapshade::Image, snapshade::Error> FrameWriter::render() {
  assert(paths_.empty());
  if (auto buffer = canvas_->flush_to_output(frames_.next_target().texture)) {
    headless_.queue().submit({*buffer});
  }
  if (auto queued = frames_.submit(); !queued) return std::unexpected(queued.error());
  auto pixels = frames_.take();
  if (!pixels) return std::unexpected(pixels.error());
  return std::move(**pixels);
}

std::expected<void, std::string> FrameWriter::enqueue(const std::filesystem::path& path) {
  if (auto buffer = canvas_->flush_to_output(frames_.next_target().texture)) {
    headless_.queue().submit({*buffer});
  }
  // A full ring stores its oldest frame straight from the read-back buffer,
  // before this frame's read-back is queued into its slot.
  const bool full = frames_.full();
  std::expected<void, snapshade::Error> written;
  auto lent = frames_.submit(
      [&](const snapshade::ImageRows& rows) { written = write_png(rows, paths_.front()); });
  if (!lent) {
    // The oldest frame is gone when taking it failed; this one was not queued.
    if (full) paths_.pop_front();
    return std::unexpected(lent.error().message());
  }
  if (*lent) paths_.pop_front();
  paths_.push_back(path);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::expected<void, std::string> FrameWriter::finish() {
  while (!paths_.empty()) {
    std::expected<void, snapshade::Error> written;
    auto lent = frames_.take(
        [&](const snapshade::ImageRows& rows) { written = write_png(rows, paths_.front()); });
    paths_.pop_front();
    if (!lent) return std::unexpected(lent.error().message());
    if (*lent && !written) return std::unexpected(written.error().message());
  }
  return {};
}

std::expected<void, std::string> FrameWriter::store(const std::filesystem::path& path) {
  if (auto queued = enqueue(path); !queued) return queued;
  return finish();
}

std::expected<void, std::string> FrameWriter::queue(app::App& app,
                                                    const std::filesystem::path& path) {
  capture::render_frame(*canvas_, app, fonts_);
  return enqueue(path);
}

std::expected<void, std::string> FrameWriter::write(app::App& app,
                                                    const std::filesystem::path& path) {
  if (auto queued = queue(app, path); !queued) return queued;
  return finish();
}

// [SECTION] The run

std::uint64_t frame_count(float seconds) noexcept {
  const float frames = seconds * static_cast<float>(kFramesPerSecond);
  return base::saturating_cast<std::uint64_t>(std::round(frames));
}

std::expected<std::uint64_t, std::string> record(const Recording& recording) {
  // lavapipe frees and takes back megabytes a frame; the window mode keeps
  // the defaults.
  base::keep_freed_memory();
  std::error_code error;
  std::filesystem::create_directories(recording.output, error);
  if (error) {
    return std::unexpected(
        fmt::format("cannot create {}: {}", recording.output.string(), error.message()));
  }
  auto writer = FrameWriter::make(kFramesInFlight);
  if (!writer) return std::unexpected(writer.error());
  auto [driver, app] = driver::Driver::start(recording.seed, recording.start_depth);
  const std::uint64_t frames = frame_count(recording.seconds);
  // Frame i is stored while frame i + 1 is on the GPU; a failure of frame i
  // ends the run before any later frame is stored.
  for (std::uint64_t i = 0; i < frames; ++i) {
    driver.step(app, kStep);
    if (auto queued = writer->queue(app, recording.frame_path(i)); !queued) {
      return std::unexpected(queued.error());
    }
  }
  if (auto finished = writer->finish(); !finished) return std::unexpected(finished.error());
  return frames;
}

// [SECTION] Video

namespace {

// The directory as ffmpeg must be given it. A relative one that begins with
// '-' would be read as an option, and one with a ':' as a protocol
// ("http:", "subfile,...:"), which would read or send the files over the
// network; "./" before it keeps it a local file.
std::string safe_directory(const std::filesystem::path& dir) {
  std::string text = dir.string();
  if (dir.is_relative() && (text.starts_with('-') || text.find(':') != std::string::npos)) {
    text.insert(0, "./");
  }
  return text;
}

}  // namespace

std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& dir) {
  const std::string safe = safe_directory(dir);
  // ffmpeg reads '%' in the input name as part of a pattern.
  std::string escaped;
  for (char c : safe) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return {"-hide_banner",
          "-loglevel",
          "error",
          "-y",
          "-framerate",
          "60",
          "-i",
          (std::filesystem::path(escaped) / "frame-%05d.png").string(),
          "-c:v",
          "libx264",
          "-pix_fmt",
          "yuv420p",
          "-crf",
          "18",
          (std::filesystem::path(safe) / "trailer.mp4").string()};
}

std::expected<std::optional<std::filesystem::path>, std::string> encode_video(
    const std::filesystem::path& dir) {
  auto run = run_program("ffmpeg", ffmpeg_arguments(dir));
  if (!run) return std::unexpected(run.error());
  if (!*run) return std::nullopt;
  if (!(*run)->succeeded()) {
    return std::unexpected(std::string(base::trim(base::replace_invalid_utf8((*run)->err))));
  }
  return dir / "trailer.mp4";
}

// [SECTION] Process runner

namespace {

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  void reset() noexcept {
    if (fd_ >= 0) (void)::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

// A close-on-exec pipe whose ends lie above the three standard descriptors,
// so that a closed standard stream of ours cannot alias one of them.
std::expected<std::pair<Fd, Fd>, int> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
  Fd raw[2] = {Fd(ends[0]), Fd(ends[1])};
  Fd high[2];
  for (int i = 0; i < 2; ++i) {
    const int fd = ::fcntl(raw[i].get(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return std::unexpected(errno);
    high[i] = Fd(fd);
  }
  return std::pair{std::move(high[0]), std::move(high[1])};
}

// Spawn settings: the child's file actions and its signal set-up.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Reads both pipes until both end, whichever has data first: reading one to
// its end first could dead-lock with the child blocked on the other.
void drain_both(Fd& out, Fd& err, std::string& out_text, std::string& err_text) {
  std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
  std::array<std::string*, 2> texts{&out_text, &err_text};
  std::array<char, 4096> buffer;
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) {
        texts[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;  // end of the stream, or an error: no more from it
        --open;
      }
    }
  }
}

}  // namespace

std::expected<std::optional<ProgramRun>, std::string> run_program(
    const std::string& program, const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return std::unexpected(error_text(out.error()));
  auto err = make_pipe();
  if (!err) return std::unexpected(error_text(err.error()));

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out->second.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err->second.get(), 2);
  // The child starts with no blocked signals and SIGPIPE at its default.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &signals);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int started =
      posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (started == ENOENT) return std::nullopt;
  if (started != 0) return std::unexpected(error_text(started));
  out->second.reset();
  err->second.reset();

  ProgramRun run;
  drain_both(out->first, err->first, run.out, run.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(error_text(errno));
  }
  if (WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace capture::frames
