#include "sonorel/track/player/samples.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "base/number.hpp"
#include "sonorel/stretch/stretch.hpp"

namespace sonorel::track::player::samples {

namespace {

constexpr std::uint64_t kRate = 44'100;
// Bytes read per decoder call.
constexpr std::size_t kReadBytes = 8'192;

// Seconds as an index into a list of `length`: max(seconds, 0) x 44,100 in
// f32, saturating, capped at the length.
std::uint64_t index_of(float seconds, std::uint64_t length) {
  return std::min(length,
                  base::saturating_cast<std::uint64_t>(std::fmax(seconds, 0.0f) * 44'100.0f));
}

std::uint64_t round_index(double value) {
  return base::saturating_cast<std::uint64_t>(std::round(value));
}

// Reads a whole opened stream. `name` stands in the error texts.
std::expected<std::vector<float>, PlayerError> read_stream(SNDFILE* file, const SF_INFO& info,
                                                           const std::filesystem::path& name) {
  if (info.channels <= 0) return std::unexpected(PlayerError::decode_audio(name, "no channels"));
  if (info.samplerate <= 0) {
    return std::unexpected(PlayerError::decode_audio(name, "sample rate of 0"));
  }
  const auto channels = static_cast<std::uint32_t>(info.channels);
  const auto rate = static_cast<std::uint64_t>(info.samplerate);
  // Input frames beyond this would convert to more than the cap.
  const std::uint64_t max_frames = (kMaxSampleLength - 1) * rate / kRate + 1;
  const std::size_t chunk_frames = std::max<std::size_t>(kReadBytes / sizeof(float) / channels, 1);
  std::vector<float> chunk(chunk_frames * channels);
  std::vector<float> first;  // the first channel
  for (;;) {
    const sf_count_t got = sf_readf_float(file, chunk.data(), static_cast<sf_count_t>(chunk_frames));
    if (got <= 0) break;
    if (first.size() + static_cast<std::uint64_t>(got) > max_frames) {
      return std::unexpected(PlayerError::sample_too_long(name.string()));
    }
    for (sf_count_t i = 0; i < got; ++i) {
      first.push_back(chunk[static_cast<std::size_t>(i) * channels]);
    }
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    return std::unexpected(PlayerError::decode_audio(name, sf_strerror(file)));
  }
  if (rate == kRate) return first;
  return to_mono_44100(first, 1, static_cast<std::uint32_t>(rate));
}

// libsndfile's virtual I/O over bytes in memory.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t position = 0;
};
sf_count_t memory_length(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes.size());
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = size;
  if (offset < -base || offset > size - base) return -1;
  file->position = base + offset;
  return file->position;
}
sf_count_t memory_read(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes.size());
  const sf_count_t n = std::clamp<sf_count_t>(size - file->position, 0, std::max<sf_count_t>(count, 0));
  std::copy_n(file->bytes.data() + file->position, n, static_cast<std::uint8_t*>(out));
  file->position += n;
  return n;
}
sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// Read only, never waiting (a FIFO has no writer to wait for), not inherited.
constexpr int kSampleOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

PlayerError open_error(const std::filesystem::path& path, int error) {
  return PlayerError::open_audio(path, std::error_code(error, std::system_category()).message());
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Without openat2: one component at a time from the directory, following
// no symbolic link at all (one inside the directory is refused as well).
std::expected<int, PlayerError> open_by_walk(int directory, const std::filesystem::path& relative,
                                             const std::filesystem::path& path,
                                             std::string_view reference) {
  std::vector<std::filesystem::path> parts;
  for (const std::filesystem::path& part : relative) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  if (parts.empty()) return std::unexpected(PlayerError::open_audio(path, "not a regular file"));
  Descriptor at(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (at.fd < 0) return std::unexpected(open_error(path, errno));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int flags = O_NOFOLLOW | (last ? kSampleOpenFlags : O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int next = ::openat(at.fd, parts[i].c_str(), flags);
    if (next < 0) {
      const int error = errno;
      if (error == ELOOP || (error == ENOTDIR && !last)) {
        return std::unexpected(PlayerError::sample_outside_base(std::string(reference)));
      }
      return std::unexpected(open_error(path, error));
    }
    if (last) return next;
    ::close(at.fd);
    at.fd = next;
  }
  return std::unexpected(open_error(path, ENOENT));
}

// Opens `relative` (a path that stays inside as text) beneath the base
// directory so that nothing can resolve outside it: with openat2 a link
// leading out, a ".." reached through a link or an absolute link target
// fails; magic links (/proc) are never followed.
std::expected<int, PlayerError> open_beneath(const std::filesystem::path& base,
                                             const std::filesystem::path& relative,
                                             const std::filesystem::path& path,
                                             std::string_view reference) {
  const Descriptor directory(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory.fd < 0) return std::unexpected(open_error(path, errno));
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kSampleOpenFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, directory.fd, relative.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  const int error = errno;
  if (error == EXDEV) return std::unexpected(PlayerError::sample_outside_base(std::string(reference)));
  if (error == ENOSYS || error == EPERM || error == E2BIG) {
    return open_by_walk(directory.fd, relative, path, reference);
  }
  return std::unexpected(open_error(path, error));
}

}  // namespace

std::vector<float> to_mono_44100(std::span<const float> interleaved, std::uint32_t channels,
                                 std::uint32_t rate) {
  const std::uint64_t ch = std::max<std::uint32_t>(channels, 1);
  const std::uint64_t n = interleaved.size() / ch;
  if (n == 0 || rate == 0) return {};
  const auto at = [&](std::uint64_t i) { return interleaved[i * ch]; };
  if (rate == kRate) {
    std::vector<float> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = at(i);
    return out;
  }
  const std::uint64_t m = (n - 1) * kRate / rate + 1;
  std::vector<float> out(m);
  for (std::uint64_t j = 0; j < m; ++j) {
    // Exact source position j x rate / 44,100 as whole part and remainder.
    const std::uint64_t scaled = j * rate;
    const std::uint64_t i = scaled / kRate;
    const float fraction = static_cast<float>(scaled % kRate) / static_cast<float>(kRate);
    const float a = at(i);
    const float b = i + 1 < n ? at(i + 1) : a;
    out[j] = a + (b - a) * fraction;
  }
  return out;
}

std::expected<PreparedSample, PlayerError> prepare(const song::sample::Sample& entry,
                                                   const SampleData& decoded,
                                                   std::string_view name) {
  const std::vector<float>& d = *decoded;
  const std::uint64_t length = d.size();
  const bool untouched = !entry.trim && entry.stretch == 1.0f && !entry.reverse &&
                         entry.gain == 1.0f && entry.fade_in == 0.0f && entry.fade_out == 0.0f;
  if (untouched) {
    PreparedSample out{std::nullopt, decoded};
    if (entry.loop_range) {
      const std::uint64_t s = index_of(entry.loop_range->first, length);
      const std::uint64_t e = index_of(entry.loop_range->second, length);
      if (s < e) out.loop = {s, e};
    }
    return out;
  }

  std::uint64_t t0 = 0;
  std::uint64_t t1 = length;
  if (entry.trim) {
    t0 = index_of(entry.trim->start, length);
    if (entry.trim->end) t1 = std::max(t0, index_of(*entry.trim->end, length));
  }
  std::span<const float> region(d.data() + t0, t1 - t0);
  std::vector<float> stretched;
  double f = 1.0;
  if (entry.stretch != 1.0f) {
    const double wanted = std::round(static_cast<double>(region.size()) * entry.stretch);
    if (entry.stretch > 0.0f && !std::isinf(entry.stretch) && region.size() >= 2 &&
        wanted > static_cast<double>(kMaxSampleLength)) {
      return std::unexpected(PlayerError::sample_too_long(std::string(name)));
    }
    if (entry.stretch > 0.0f && !std::isinf(entry.stretch) && region.size() >= 2 &&
        wanted > static_cast<double>(kMaxStretchedLength)) {
      return std::unexpected(PlayerError::stretch_too_costly(std::string(name)));
    }
    stretched = stretch::stretch(region, 1, entry.stretch, 1'322, 661);
    region = stretched;
    f = entry.stretch;
  }

  const std::uint64_t n = region.size();
  const float fi = entry.fade_in * 44'100.0f;
  const float fo = entry.fade_out * 44'100.0f;
  const auto scale = [&](std::uint64_t j) {
    float in = 1.0f;
    if (fi > 0.0f && static_cast<float>(j) / fi < 1.0f) in = static_cast<float>(j) / fi;
    const float out = fo > 0.0f ? std::fmin(1.0f, static_cast<float>(n - j) / fo) : 1.0f;
    return out * (in * entry.gain);
  };
  std::shared_ptr<std::vector<float>> data;
  if (!stretched.empty()) {
    // The stretch's own list, edited in place rather than copied.
    if (entry.reverse) std::reverse(stretched.begin(), stretched.end());
    for (std::uint64_t j = 0; j < n; ++j) stretched[j] = stretched[j] * scale(j);
    data = std::make_shared<std::vector<float>>(std::move(stretched));
  } else {
    data = std::make_shared<std::vector<float>>(n);
    for (std::uint64_t j = 0; j < n; ++j) {
      const float x = entry.reverse ? region[n - 1 - j] : region[j];
      (*data)[j] = x * scale(j);
    }
  }

  PreparedSample out{std::nullopt, std::move(data)};
  if (entry.loop_range) {
    const std::uint64_t k0 = index_of(entry.loop_range->first, length);
    const std::uint64_t k1 = index_of(entry.loop_range->second, length);
    if (k0 >= t0 && k1 >= t0) {
      const std::uint64_t a = round_index(static_cast<double>(k0 - t0) * f);
      const std::uint64_t b = round_index(static_cast<double>(k1 - t0) * f);
      if (b <= n && a < b) out.loop = entry.reverse ? std::pair{n - b, n - a} : std::pair{a, b};
    }
  }
  return out;
}

std::expected<std::filesystem::path, PlayerError> sample_path(
    const std::optional<std::filesystem::path>& base, std::string_view path) {
  const std::filesystem::path given(path);
  bool inside = base.has_value() && !given.is_absolute() && !given.has_root_name() && !path.empty();
  for (const std::filesystem::path& part : given) {
    if (part == "..") inside = false;
  }
  if (!inside) return std::unexpected(PlayerError::sample_outside_base(std::string(path)));
  return *base / given;
}

void SampleCache::absorb(SampleCache&& other) {
  // map::merge leaves in `other` what this cache already holds.
  decoded_.merge(other.decoded_);
  const std::size_t before = prepared_.size();
  prepared_.merge(other.prepared_);
  prepared_count_ += prepared_.size() - before;
}

bool SampleCache::holds(const song::sample::SampleSource& source,
                        const std::optional<std::filesystem::path>& base) const {
  if (const auto* file = std::get_if<song::sample::FileSource>(&source)) {
    auto path = sample_path(base, file->path);
    return path && decoded_.contains(path->native());
  }
  return prepared_.contains(std::get<song::sample::NamedSource>(source).name);
}

std::expected<SampleData, PlayerError> SampleCache::decode(const std::filesystem::path& path) {
  if (const auto found = decoded_.find(path.native()); found != decoded_.end()) return found->second;
  // Non-blocking, so that opening a FIFO cannot wait for a writer.
  const int fd = ::open(path.c_str(), kSampleOpenFlags);
  if (fd < 0) return decode_opened(path, std::unexpected(open_error(path, errno)));
  return decode_opened(path, fd);
}

std::expected<SampleData, PlayerError> SampleCache::decode_inside(
    const std::optional<std::filesystem::path>& base, std::string_view reference) {
  auto path = sample_path(base, reference);
  if (!path) return std::unexpected(std::move(path.error()));
  if (const auto found = decoded_.find(path->native()); found != decoded_.end()) {
    return found->second;
  }
  return decode_opened(*path, open_beneath(*base, std::filesystem::path(reference), *path, reference));
}

std::expected<SampleData, PlayerError> SampleCache::decode_opened(
    const std::filesystem::path& path, std::expected<int, PlayerError> opened) {
  if (!opened) return std::unexpected(std::move(opened.error()));
  const int fd = *opened;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::unexpected(PlayerError::open_audio(path, "not a regular file"));
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, /*close_desc=*/SF_FALSE);
  if (file == nullptr) {
    std::string text = sf_strerror(nullptr);
    ::close(fd);
    return std::unexpected(PlayerError::decode_audio(path, std::move(text)));
  }
  auto samples = read_stream(file, info, path);
  sf_close(file);
  ::close(fd);
  if (!samples) return std::unexpected(std::move(samples.error()));
  SampleData data = std::make_shared<const std::vector<float>>(std::move(*samples));
  decoded_.emplace(path.native(), data);
  return data;
}

std::expected<std::vector<float>, PlayerError> decode_bytes(std::span<const std::uint8_t> bytes,
                                                            std::string_view name) {
  MemoryFile memory{bytes};
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  const std::filesystem::path label(name);
  if (file == nullptr) return std::unexpected(PlayerError::decode_audio(label, sf_strerror(nullptr)));
  auto samples = read_stream(file, info, label);
  sf_close(file);
  return samples;
}

}  // namespace sonorel::track::player::samples
