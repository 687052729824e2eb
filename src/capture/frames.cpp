#include "capture/frames.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "base/memory.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "capture/driver.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"

extern char** environ;

namespace capture::frames {

// Chosen by frames_benchmark.cpp on 20 frames of the default recording
// (processor ms and KiB per frame, one run on a busy machine): igzip level 1
// after the SUB filter takes 3.0 ms for 270 KiB, where libspng with zlib
// (level 1, SUB, run-length matching, as the frames were written before)
// took 26 ms for 273 KiB. igzip's level 0 takes 2.7 ms for 314 KiB, level 2
// 3.4 ms for 270 KiB, level 3 7.9 ms for 271 KiB; without a filter level 1
// gives 289 KiB. Fixed, so that the same pixels always give the same bytes.
const PngSettings kPngSettings{.level = 1, .sub_filter = true};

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

snapshade::Error write_error(const std::filesystem::path& path, int error) {
  return {.kind = snapshade::Error::Kind::Write, .detail = error_text(error), .path = path.string()};
}

snapshade::Error png_error(std::string detail) {
  return {.kind = snapshade::Error::Kind::Png, .detail = std::move(detail)};
}

// [SECTION] PNG encoder

// Rows filtered and handed to the compressor at a time: 16 rows of a frame
// (80 KiB) stay in the processor's cache between the filter and igzip.
constexpr std::size_t kBandBytes = 16 * (std::size_t{kFrameWidth} * 4 + 1);
// The IDAT chunks' data size; the last one holds the rest.
constexpr std::size_t kIdatBytes = 256 * 1024;

void put_u32(std::uint8_t* p, std::uint32_t value) noexcept {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

// The row with its filter byte in front: SUB stores each byte less the
// same byte of the pixel before it (none before the first pixel), NONE the
// bytes as they are. Sixteen bytes at a time, four pixels against the four
// before them; the first pixel and a short tail byte by byte.
void filter_row(const std::uint8_t* row, std::size_t bytes, bool sub, std::uint8_t* out) noexcept {
  out[0] = sub ? 1 : 0;
  ++out;
  if (!sub) {
    std::memcpy(out, row, bytes);
    return;
  }
  std::size_t i = 0;
  for (; i < std::min<std::size_t>(4, bytes); ++i) out[i] = row[i];
#if defined(__SSE2__)
  for (; i + 16 <= bytes; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(here, before));
  }
#endif
  for (; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - 4]);
}

// The text of an igzip status.
std::string igzip_error(int status) { return fmt::format("igzip error {}", status); }

// The PNG encoder of one thread: igzip's stream and level buffer, the
// filtered band and the IDAT chunk being filled, kept from frame to frame
// so that a frame allocates nothing.
class PngEncoder {
 public:
  PngEncoder()
      : stream_(std::make_unique<isal_zstream>()),
        level_buffer_(ISAL_DEF_LVL3_DEFAULT),
        band_(kBandBytes),
        chunk_(8 + kIdatBytes + 4) {}

  // Encodes the rows and hands the file's bytes to `append` (a callable
  // taking a pointer and a size, false when it refuses them, and then
  // keeping why). The text of a bad image or of igzip's failure.
  template <typename Append>
  [[nodiscard]] std::expected<void, std::string> encode(const snapshade::ImageRows& rows, const PngSettings& settings,
                                   Append&& append) {
    if (rows.width == 0 || rows.height == 0 || rows.width > kMaxDimension ||
        rows.height > kMaxDimension) {
      return std::unexpected(fmt::format("invalid image size {} x {}", rows.width, rows.height));
    }
    if (settings.level < 0 || settings.level > ISAL_DEF_MAX_LEVEL) {
      return std::unexpected(igzip_error(ISAL_INVALID_LEVEL));
    }
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!append(kSignature, sizeof kSignature)) return refused();
    std::uint8_t header[13] = {};
    put_u32(header, rows.width);
    put_u32(header + 4, rows.height);
    header[8] = 8;  // bits per sample
    header[9] = 6;  // red, green, blue, alpha
    // Compression 0 (deflate), filter method 0, no interlacing.
    if (!write_chunk("IHDR", header, sizeof header, append)) return refused();

    isal_zstream& z = *stream_;
    isal_deflate_init(&z);
    z.gzip_flag = IGZIP_ZLIB;
    z.level = static_cast<std::uint32_t>(settings.level);
    z.level_buf = level_buffer_.data();
    z.level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
    z.next_out = idat_data();
    z.avail_out = kIdatBytes;

    const std::size_t row_bytes = std::size_t{rows.width} * 4;
    const std::size_t filtered_bytes = row_bytes + 1;
    if (band_.size() < filtered_bytes) band_.resize(filtered_bytes);
    const std::uint32_t band_rows =
        static_cast<std::uint32_t>(std::min<std::size_t>(band_.size() / filtered_bytes, rows.height));
    for (std::uint32_t y = 0; y < rows.height; y += band_rows) {
      const std::uint32_t count = std::min(band_rows, rows.height - y);
      for (std::uint32_t k = 0; k < count; ++k) {
        filter_row(rows.row(y + k), row_bytes, settings.sub_filter,
                   band_.data() + std::size_t{k} * filtered_bytes);
      }
      z.next_in = band_.data();
      z.avail_in = static_cast<std::uint32_t>(std::size_t{count} * filtered_bytes);
      z.end_of_stream = y + count == rows.height ? 1 : 0;
      // Until igzip has taken the band (and, at the end, finished the
      // stream), emptying the chunk whenever it fills.
      while (z.avail_in > 0 || (z.end_of_stream != 0 && z.internal_state.state != ZSTATE_END)) {
        if (z.avail_out == 0) {
          if (!write_idat(kIdatBytes, append)) return refused();
          z.next_out = idat_data();
          z.avail_out = kIdatBytes;
        }
        if (const int status = isal_deflate(&z); status != COMP_OK) {
          return std::unexpected(igzip_error(status));
        }
      }
    }
    if (z.avail_out < kIdatBytes && !write_idat(kIdatBytes - z.avail_out, append)) {
      return refused();
    }
    if (!write_chunk("IEND", nullptr, 0, append)) return refused();
    return {};
  }

 private:
  static std::unexpected<std::string> refused() { return std::unexpected(std::string("output refused")); }

  // A PNG image is at most 2^31 - 1 pixels wide and high.
  static constexpr std::uint32_t kMaxDimension = 0x7fffffff;

  std::uint8_t* idat_data() noexcept { return chunk_.data() + 8; }

  // Length, type, data and the CRC-32 of type and data.
  template <typename Append>
  bool write_chunk(const char (&type)[5], const std::uint8_t* data, std::size_t size,
                   Append& append) {
    std::uint8_t head[8];
    put_u32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = crc32_gzip_refl(0, head + 4, 4);
    if (size > 0) crc = crc32_gzip_refl(crc, data, size);
    std::uint8_t tail[4];
    put_u32(tail, crc);
    return append(head, sizeof head) && (size == 0 || append(data, size)) &&
           append(tail, sizeof tail);
  }

  // The IDAT chunk of the first `size` bytes of the chunk buffer's data,
  // written around them in place and handed over whole.
  template <typename Append>
  bool write_idat(std::size_t size, Append& append) {
    std::uint8_t* head = chunk_.data();
    put_u32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, "IDAT", 4);
    put_u32(head + 8 + size, crc32_gzip_refl(0, head + 4, 4 + size));
    return append(head, 8 + size + 4);
  }

  std::unique_ptr<isal_zstream> stream_;
  std::vector<std::uint8_t> level_buffer_;
  std::vector<std::uint8_t> band_;
  std::vector<std::uint8_t> chunk_;  // length, type, up to kIdatBytes of data, CRC
};

PngEncoder& thread_encoder() {
  thread_local PngEncoder encoder;
  return encoder;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, snapshade::Error> encode_png(
    const snapshade::Image& image, const PngSettings& settings) {
  std::vector<std::uint8_t> bytes;
  const auto encoded = thread_encoder().encode(
      snapshade::rows_of(image), settings, [&](const std::uint8_t* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
      });
  if (!encoded) return std::unexpected(png_error(encoded.error()));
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
  const auto encoded = thread_encoder().encode(
      rows, kPngSettings,
      [&](const std::uint8_t* data, std::size_t size) { return file.append(data, size); });
  const bool flushed = encoded && file.flush();
  // Cut even after a failure, so no bytes of a longer earlier file follow
  // the ones written.
  const bool cut = file.cut();
  // A chunk the file refused reports the file's error.
  if (!encoded) {
    return std::unexpected(
        png_error(file.error() != 0 ? error_text(file.error()) : encoded.error()));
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

// Every frame is drawn bottom-up straight into its target, which saves the
// GPU renderer a copy of the whole frame: the rows read back are turned
// over as they are used.
namespace {
snapshade::ImageRows turned_over(snapshade::ImageRows rows) {
  rows.bottom_up = !rows.bottom_up;
  return rows;
}
}  // namespace

void FrameWriter::flush() {
  if (auto buffer = canvas_->flush_to_output(frames_.next_target().texture,
                                             vellumine::renderer::gpu::OutputRows::BottomUp)) {
    headless_.queue().submit({*buffer});
  }
}

std::expected<snapshade::Image, snapshade::Error> FrameWriter::render() {
  assert(paths_.empty());
  flush();
  if (auto queued = frames_.submit(); !queued) return std::unexpected(queued.error());
  snapshade::Image image;
  auto taken = frames_.take([&image](const snapshade::ImageRows& rows) {
    image = snapshade::packed_copy(turned_over(rows));
  });
  if (!taken) return std::unexpected(taken.error());
  return image;
}

std::expected<void, snapshade::Error> FrameWriter::store_rows(const snapshade::ImageRows& rows,
                                                             const std::filesystem::path& path) {
  const auto start = std::chrono::steady_clock::now();
  auto written = write_png(turned_over(rows), path);
  png_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return written;
}

std::expected<void, std::string> FrameWriter::enqueue(const std::filesystem::path& path) {
  flush();
  // A full ring stores its oldest frame straight from the read-back buffer,
  // before this frame's read-back is queued into its slot.
  const bool full = frames_.full();
  std::expected<void, snapshade::Error> written;
  auto lent = frames_.submit(
      [&](const snapshade::ImageRows& rows) { written = store_rows(rows, paths_.front()); });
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
        [&](const snapshade::ImageRows& rows) { written = store_rows(rows, paths_.front()); });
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

// "SIGKILL", or "signal 40" for one without a name.
std::string signal_name(int signal) {
  if (const char* name = ::sigabbrev_np(signal)) return fmt::format("SIG{}", name);
  return fmt::format("signal {}", signal);
}

}  // namespace

std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& dir,
                                          std::uint64_t frames) {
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
          "-frames:v",
          std::to_string(frames),
          "-c:v",
          "libx264",
          "-pix_fmt",
          "yuv420p",
          "-crf",
          "18",
          (std::filesystem::path(safe) / "trailer.mp4").string()};
}

std::expected<std::optional<std::filesystem::path>, std::string> encode_video(
    const std::filesystem::path& dir, std::uint64_t frames) {
  auto run = run_program("ffmpeg", ffmpeg_arguments(dir, frames));
  if (!run) return std::unexpected(run.error());
  if (!*run) return std::nullopt;
  if ((*run)->succeeded()) return dir / "trailer.mp4";
  std::string said(base::trim(base::replace_invalid_utf8((*run)->err)));
  if ((*run)->signal == 0) return std::unexpected(std::move(said));
  std::string text = signal_name((*run)->signal);
  if (!said.empty()) text += ": " + said;
  return std::unexpected(std::move(text));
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

// Whether a file by the program's name exists where posix_spawnp looks: the
// name itself when it holds a slash, else each directory of PATH (an empty
// entry is the working directory; without PATH, the C library's /bin and
// /usr/bin).
bool on_search_path(const std::string& program) {
  struct stat info {};
  if (program.find('/') != std::string::npos) return ::stat(program.c_str(), &info) == 0;
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string_view dir = dirs.substr(start, end - start);
    const std::string file = dir.empty() ? program : fmt::format("{}/{}", dir, program);
    if (::stat(file.c_str(), &info) == 0) return true;
    start = end + 1;
  }
  return false;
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
  // A search that passed a directory it may not enter ends with EACCES even
  // when no such program exists anywhere: that is a missing program too.
  if (started == ENOENT || (started == EACCES && !on_search_path(program))) return std::nullopt;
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
