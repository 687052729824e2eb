#include "sonorel/track/player/samples.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "base/number.hpp"
#include "sonorel/stretch/stretch.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/render_pool.hpp"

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

}  // namespace

namespace internal {

// The bytes one decode or preparation takes from a cache's budget as its
// lists grow, before each is allocated; what it took goes back unless it
// is kept. Without a budget nothing is counted.
class Taking {
 public:
  Taking(render::RenderBudget* budget, std::string_view owner) : budget_(budget), owner_(owner) {}
  Taking(const Taking&) = delete;
  Taking& operator=(const Taking&) = delete;
  ~Taking() {
    if (budget_ != nullptr && taken_ > 0) budget_->give_back(taken_);
  }
  // Takes `bytes`, or "sample '{owner}' takes its program's samples past
  // 4 GiB (4294967296 bytes)".
  [[nodiscard]] std::expected<void, PlayerError> take(std::uint64_t bytes) {
    if (budget_ == nullptr) return {};
    if (!budget_->take_bytes(std::string(owner_), bytes)) {
      return std::unexpected(
          PlayerError::samples_too_large(std::string(owner_), render::limit_text(budget_->limit())));
    }
    taken_ += bytes;
    return {};
  }
  // Gives back `bytes` of what was taken (a list freed before the end).
  void give_back(std::uint64_t bytes) {
    if (budget_ == nullptr) return;
    const std::uint64_t back = std::min(bytes, taken_);
    budget_->give_back(back);
    taken_ -= back;
  }
  // What was taken stays taken: the lists are kept.
  void keep() { taken_ = 0; }

 private:
  render::RenderBudget* budget_;
  std::string_view owner_;
  std::uint64_t taken_ = 0;
};

}  // namespace internal

namespace {

using internal::Taking;

// Reads a whole opened stream. `name` stands in the error texts; every
// list is taken from `taking` before it grows.
std::expected<std::vector<float>, PlayerError> read_stream(SNDFILE* file, const SF_INFO& info,
                                                           const std::filesystem::path& name,
                                                           Taking& taking) {
  if (info.channels <= 0) return std::unexpected(PlayerError::decode_audio(name, "no channels"));
  if (info.samplerate <= 0) {
    return std::unexpected(PlayerError::decode_audio(name, "sample rate of 0"));
  }
  const auto channels = static_cast<std::uint32_t>(info.channels);
  const auto rate = static_cast<std::uint64_t>(info.samplerate);
  // Input frames beyond this would convert to more than the cap.
  const std::uint64_t max_frames = (kMaxSampleLength - 1) * rate / kRate + 1;
  // The frames the header announces, as a first size (a stream may hold
  // fewer or more, so a header is trusted with at most 16 MB at first).
  const std::uint64_t announced =
      info.frames > 0 ? std::min({static_cast<std::uint64_t>(info.frames), max_frames,
                                  std::uint64_t{1} << 22})
                      : 0;
  const std::size_t chunk_frames = std::max<std::size_t>(kReadBytes / sizeof(float) / channels, 1);
  std::vector<float> chunk(chunk_frames * channels);
  std::vector<float> first;  // the first channel
  std::uint64_t counted = 0;  // frames of `first` taken from the budget
  for (;;) {
    const sf_count_t got = sf_readf_float(file, chunk.data(), static_cast<sf_count_t>(chunk_frames));
    if (got <= 0) break;
    const std::uint64_t wanted = first.size() + static_cast<std::uint64_t>(got);
    if (wanted > max_frames) return std::unexpected(PlayerError::sample_too_long(name.string()));
    if (wanted > counted) {
      const std::uint64_t room =
          std::min(std::max({wanted, 2 * counted, announced}), max_frames);
      auto taken = taking.take((room - counted) * sizeof(float));
      if (!taken) return std::unexpected(std::move(taken.error()));
      first.reserve(room);
      counted = room;
    }
    for (sf_count_t i = 0; i < got; ++i) {
      first.push_back(chunk[static_cast<std::size_t>(i) * channels]);
    }
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    return std::unexpected(PlayerError::decode_audio(name, sf_strerror(file)));
  }
  if (rate == kRate) return first;
  const std::uint64_t converted = first.empty() ? 0 : (first.size() - 1) * kRate / rate + 1;
  auto taken = taking.take(converted * sizeof(float));
  if (!taken) return std::unexpected(std::move(taken.error()));
  std::vector<float> out = to_mono_44100(first, 1, static_cast<std::uint32_t>(rate));
  first = {};
  taking.give_back(counted * sizeof(float));
  return out;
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

// The whole list of an opened file (the call takes the descriptor), or
// the open's error in `opened`.
std::expected<std::vector<float>, PlayerError> read_opened(const std::filesystem::path& path,
                                                           std::expected<int, PlayerError> opened,
                                                           Taking& taking) {
  if (!opened) return std::unexpected(std::move(opened.error()));
  const Descriptor fd(*opened);
  struct stat status {};
  if (::fstat(fd.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected(PlayerError::open_audio(path, "not a regular file"));
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd.fd, SFM_READ, &info, /*close_desc=*/SF_FALSE);
  if (file == nullptr) return std::unexpected(PlayerError::decode_audio(path, sf_strerror(nullptr)));
  auto samples = read_stream(file, info, path, taking);
  sf_close(file);
  return samples;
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

namespace {

bool untouched(const song::sample::Sample& entry) {
  return !entry.trim && entry.stretch == 1.0f && !entry.reverse && entry.gain == 1.0f &&
         entry.fade_in == 0.0f && entry.fade_out == 0.0f;
}

// The trimmed region [t0, t1) of a decoded list of `length`.
std::pair<std::uint64_t, std::uint64_t> region_of(const song::sample::Sample& entry,
                                                  std::uint64_t length) {
  std::uint64_t t0 = 0;
  std::uint64_t t1 = length;
  if (entry.trim) {
    t0 = index_of(entry.trim->start, length);
    if (entry.trim->end) t1 = std::max(t0, index_of(*entry.trim->end, length));
  }
  return {t0, t1};
}

}  // namespace

std::expected<std::uint64_t, PlayerError> edited_length(const song::sample::Sample& entry,
                                                        std::uint64_t length,
                                                        std::string_view name) {
  if (untouched(entry)) return 0;
  const auto [t0, t1] = region_of(entry, length);
  const std::uint64_t region = t1 - t0;
  // The stretch returns a copy unless its factor is positive, finite and
  // not 1 and the region has two frames.
  if (entry.stretch == 1.0f || !(entry.stretch > 0.0f) || std::isinf(entry.stretch) ||
      region < 2) {
    return region;
  }
  const double wanted = std::round(static_cast<double>(region) * entry.stretch);
  if (wanted > static_cast<double>(kMaxSampleLength)) {
    return std::unexpected(PlayerError::sample_too_long(std::string(name)));
  }
  if (wanted > static_cast<double>(kMaxStretchedLength)) {
    return std::unexpected(PlayerError::stretch_too_costly(std::string(name)));
  }
  return static_cast<std::uint64_t>(wanted);
}

std::expected<PreparedSample, PlayerError> prepare(const song::sample::Sample& entry,
                                                   const SampleData& decoded,
                                                   std::string_view name) {
  const std::vector<float>& d = *decoded;
  const std::uint64_t length = d.size();
  if (untouched(entry)) {
    PreparedSample out{std::nullopt, decoded};
    if (entry.loop_range) {
      const std::uint64_t s = index_of(entry.loop_range->first, length);
      const std::uint64_t e = index_of(entry.loop_range->second, length);
      if (s < e) out.loop = {s, e};
    }
    return out;
  }

  // Refused before anything is stretched.
  if (auto edited = edited_length(entry, length, name); !edited) {
    return std::unexpected(std::move(edited.error()));
  }
  const auto [t0, t1] = region_of(entry, length);
  std::span<const float> region(d.data() + t0, t1 - t0);
  std::vector<float> stretched;
  double f = 1.0;
  if (entry.stretch != 1.0f) {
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
  Taking uncounted(nullptr, {});
  auto samples = read_opened(path, std::move(opened), uncounted);
  if (!samples) return std::unexpected(std::move(samples.error()));
  SampleData data = std::make_shared<const std::vector<float>>(std::move(*samples));
  decoded_.emplace(path.native(), data);
  return data;
}

// ---- The shared cache ----

namespace internal {

// One file's or one entry's slot: claimed by the one thread that decodes
// or prepares it, then holding what that thread made.
struct Slot {
  std::mutex mutex;
  std::condition_variable ready;
  bool claimed = false;  // guarded by mutex: a thread prepares (or prepared) it
  std::optional<std::expected<PreparedSample, PlayerError>> result;  // guarded by mutex
  // The thread preparing it, while that thread runs below the process's
  // level (an ahead thread), with its own level; 0 for none.
  int preparer = 0;        // guarded by mutex
  int preparer_nice = 0;   // guarded by mutex
  bool raised = false;     // guarded by mutex: a waiter raised the preparer
};

struct SharedState {
  std::mutex mutex;  // the maps alone, never held across a decode or a preparation
  std::map<std::string, std::shared_ptr<Slot>> decoded;   // guarded by mutex; by the path's bytes
  std::map<std::string, std::shared_ptr<Slot>> prepared;  // guarded by mutex; by entry name
  std::uint64_t stretched = 0;  // guarded by mutex: slots of stretched entries
  std::atomic<std::uint64_t> prepared_count{0};  // relaxed: a count nothing hangs on
  render::RenderBudget budget;
  std::shared_ptr<const std::function<void(std::string_view)>> gate;  // guarded by mutex
};

}  // namespace internal

namespace {

using internal::SharedState;
using internal::Slot;
using Result = std::expected<PreparedSample, PlayerError>;
using Slots = std::map<std::string, std::shared_ptr<Slot>>;

thread_local std::uint64_t preparations_here = 0;

// Counts a decode or preparation of `what` on this thread and runs the gate.
void begin_preparing(SharedState& state, std::string_view what) {
  ++preparations_here;
  std::shared_ptr<const std::function<void(std::string_view)>> gate;
  {
    const std::lock_guard lock(state.mutex);
    gate = state.gate;
  }
  if (gate) (*gate)(what);
}

bool stretches(const song::sample::Sample& entry) { return entry.stretch != 1.0f; }

// Whether this thread is the one to prepare the slot.
bool claim(Slot& slot) {
  const std::lock_guard lock(slot.mutex);
  if (slot.claimed) return false;
  slot.claimed = true;
  const int nice = render_pool::this_thread_nice();
  if (nice > render_pool::process_nice()) {
    slot.preparer = render_pool::this_thread_id();
    slot.preparer_nice = nice;
  }
  return true;
}

// A slot made claimed by this thread, as claim would mark it.
void mark_claimed(Slot& slot) {
  slot.claimed = false;
  (void)claim(slot);
}

// A caller at the process's level waits for the slot: a thread below that
// level preparing it is raised to it until it is done, as far as the
// process may raise a thread.
void raise_preparer(Slot& slot) {
  const std::lock_guard lock(slot.mutex);
  if (slot.result || slot.preparer == 0 || slot.raised) return;
  const int wanted = render_pool::process_nice();
  if (render_pool::this_thread_nice() > wanted) return;  // the waiter is no higher
  render_pool::set_thread_nice(slot.preparer, wanted);
  slot.raised = true;
}

bool claimed(Slot& slot) {
  const std::lock_guard lock(slot.mutex);
  return slot.claimed;
}

Result wait_for(Slot& slot) {
  std::unique_lock lock(slot.mutex);
  slot.ready.wait(lock, [&] { return slot.result.has_value(); });
  return *slot.result;
}

// Hands the result to every waiter; a failure leaves the map first, so
// that a later load tries again.
void publish(SharedState& state, Slots& slots, const std::string& key,
             const std::shared_ptr<Slot>& slot, Result result, bool stretched) {
  if (!result) {
    const std::lock_guard lock(state.mutex);
    const auto found = slots.find(key);
    if (found != slots.end() && found->second == slot) {
      slots.erase(found);
      if (stretched) --state.stretched;
    }
  }
  {
    const std::lock_guard lock(slot->mutex);
    slot->result = std::move(result);
    // Called on the preparing thread: back to its own level.
    if (slot->raised) render_pool::set_this_thread_nice(slot->preparer_nice);
    slot->preparer = 0;
  }
  slot->ready.notify_all();
}

struct Found {
  std::shared_ptr<Slot> slot;
  bool made = false;
};

// The slot under `key`, or a new one, claimed already when `claimed`. A
// new slot for a stretched entry past kMaxStretchedSamples is refused.
std::expected<Found, PlayerError> slot_for(SharedState& state, Slots& slots,
                                           const std::string& key, bool claimed, bool stretched) {
  const std::lock_guard lock(state.mutex);
  if (const auto found = slots.find(key); found != slots.end()) return Found{found->second, false};
  if (stretched) {
    if (state.stretched >= kMaxStretchedSamples) {
      return std::unexpected(PlayerError::too_many_stretches(key, kMaxStretchedSamples));
    }
    ++state.stretched;
  }
  auto slot = std::make_shared<Slot>();
  if (claimed) mark_claimed(*slot);
  slots.emplace(key, slot);
  return Found{std::move(slot), true};
}

// Decodes a claimed file slot here. `owner` names the sample in a budget error.
Result decode_claimed(SharedState& state, const std::shared_ptr<Slot>& slot,
                      const std::filesystem::path& path, const std::filesystem::path& base,
                      std::string_view reference, std::string_view owner) {
  begin_preparing(state, reference);
  Taking taking(&state.budget, owner);
  auto list = read_opened(path, open_beneath(base, std::filesystem::path(reference), path, reference),
                          taking);
  if (list) taking.keep();
  Result result =
      list ? Result(PreparedSample{std::nullopt,
                                   std::make_shared<const std::vector<float>>(std::move(*list))})
           : Result(std::unexpected(std::move(list.error())));
  publish(state, state.decoded, path.native(), slot, result, false);
  return result;
}

// The decoded list of a file: decoded here, or waited for when another
// thread decodes it.
std::expected<SampleData, PlayerError> decoded_here(SharedState& state,
                                                    const std::optional<std::filesystem::path>& base,
                                                    std::string_view reference,
                                                    std::string_view owner) {
  auto path = sample_path(base, reference);
  if (!path) return std::unexpected(std::move(path.error()));
  auto found = slot_for(state, state.decoded, path->native(), true, false);
  if (!found) return std::unexpected(std::move(found.error()));
  Result result = found->made || claim(*found->slot)
                      ? decode_claimed(state, found->slot, *path, *base, reference, owner)
                      : wait_for(*found->slot);
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->data);
}

// Prepares a claimed entry slot here.
Result prepare_claimed(SharedState& state, const std::shared_ptr<Slot>& slot,
                       const song::sample::Sample& entry, const std::string& name,
                       const std::optional<std::filesystem::path>& base) {
  const auto made = [&]() -> Result {
    auto decoded = decoded_here(state, base, entry.file, name);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    auto length = edited_length(entry, (*decoded)->size(), name);
    if (!length) return std::unexpected(std::move(length.error()));
    Taking taking(&state.budget, name);
    if (auto taken = taking.take(*length * sizeof(float)); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
    begin_preparing(state, name);
    auto prepared = prepare(entry, *decoded, name);
    if (prepared) {
      taking.keep();
      state.prepared_count.fetch_add(1, std::memory_order_relaxed);
    }
    return prepared;
  };
  Result result = made();
  publish(state, state.prepared, name, slot, result, stretches(entry));
  return result;
}

// What one source's slot is and how to fill it.
struct Asked {
  song::sample::SampleSource source;
  std::optional<song::sample::Sample> entry;
  std::optional<std::filesystem::path> base;
  std::shared_ptr<Slot> slot;
};

// Fills a slot that this thread has claimed.
void fill_claimed(SharedState& state, const Asked& asked) {
  if (const auto* file = std::get_if<song::sample::FileSource>(&asked.source)) {
    // A file's slot exists only for a path inside the base.
    auto path = sample_path(asked.base, file->path);
    (void)decode_claimed(state, asked.slot, *path, *asked.base, file->path, file->path);
    return;
  }
  (void)prepare_claimed(state, asked.slot, *asked.entry,
                        std::get<song::sample::NamedSource>(asked.source).name, asked.base);
}

// A job that fills its slot unless another thread claimed it first. One
// that a caller waits for and that is dropped unrun (its pool ending)
// tells the caller so.
class FillJob {
 public:
  FillJob(std::shared_ptr<SharedState> state, Asked asked, bool waited)
      : state_(std::move(state)), asked_(std::move(asked)), waited_(waited) {}
  FillJob(FillJob&& other) noexcept = default;
  FillJob& operator=(FillJob&&) = delete;
  ~FillJob() {
    if (state_ == nullptr || ran_ || !waited_ || !claim(*asked_.slot)) return;
    const bool named = std::holds_alternative<song::sample::NamedSource>(asked_.source);
    const std::string key = named ? std::get<song::sample::NamedSource>(asked_.source).name
                                  : sample_path(asked_.base, std::get<song::sample::FileSource>(
                                                                 asked_.source).path)
                                        ->native();
    publish(*state_, named ? state_->prepared : state_->decoded, key, asked_.slot,
            std::unexpected(PlayerError::render_failed(key, "stopped")),
            named && asked_.entry && stretches(*asked_.entry));
  }
  void operator()(std::stop_token) {
    ran_ = true;
    if (claim(*asked_.slot)) fill_claimed(*state_, asked_);
  }

 private:
  std::shared_ptr<SharedState> state_;
  Asked asked_;
  bool waited_;
  bool ran_ = false;
};

// The slot of a source, made unclaimed when it has none; or the error a
// load of it would meet before anything is decoded.
std::expected<Found, PlayerError> unclaimed_slot_for(
    SharedState& state, const song::sample::SampleSource& source,
    const std::optional<song::sample::Sample>& entry,
    const std::optional<std::filesystem::path>& base) {
  if (const auto* file = std::get_if<song::sample::FileSource>(&source)) {
    auto path = sample_path(base, file->path);
    if (!path) return std::unexpected(std::move(path.error()));
    return slot_for(state, state.decoded, path->native(), false, false);
  }
  const std::string& name = std::get<song::sample::NamedSource>(source).name;
  if (!entry) return std::unexpected(PlayerError::unknown_sample(name));
  auto path = sample_path(base, entry->file);
  if (!path) return std::unexpected(std::move(path.error()));
  return slot_for(state, state.prepared, name, false, stretches(*entry));
}

}  // namespace

std::uint64_t preparations_on_this_thread() { return preparations_here; }

SharedSampleCache::SharedSampleCache() : state_(std::make_shared<SharedState>()) {}
SharedSampleCache::~SharedSampleCache() = default;

std::uint64_t SharedSampleCache::prepared_count() const {
  return state_->prepared_count.load(std::memory_order_relaxed);
}

render::RenderBudget& SharedSampleCache::budget() { return state_->budget; }

void SharedSampleCache::set_gate(std::function<void(std::string_view)> gate) {
  auto shared = gate ? std::make_shared<const std::function<void(std::string_view)>>(std::move(gate))
                     : nullptr;
  const std::lock_guard lock(state_->mutex);
  state_->gate = std::move(shared);
}

std::expected<PreparedSample, PlayerError> SharedSampleCache::load_entry(
    const song::sample::SampleSource& source, const std::optional<song::sample::Sample>& entry,
    const std::optional<std::filesystem::path>& base) {
  SharedState& state = *state_;
  if (const auto* file = std::get_if<song::sample::FileSource>(&source)) {
    auto data = decoded_here(state, base, file->path, file->path);
    if (!data) return std::unexpected(std::move(data.error()));
    return PreparedSample{std::nullopt, std::move(*data)};
  }
  const std::string& name = std::get<song::sample::NamedSource>(source).name;
  if (!entry) return std::unexpected(PlayerError::unknown_sample(name));
  auto found = slot_for(state, state.prepared, name, true, stretches(*entry));
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->made || claim(*found->slot)) {
    return prepare_claimed(state, found->slot, *entry, name, base);
  }
  return wait_for(*found->slot);
}

std::expected<void, PlayerError> SharedSampleCache::fetch_entries(
    std::vector<Entry> entries, const std::optional<std::filesystem::path>& base,
    render_pool::RenderPool& pool) {
  std::vector<std::expected<std::shared_ptr<Slot>, PlayerError>> slots;
  slots.reserve(entries.size());
  for (auto& [source, entry] : entries) {
    auto found = unclaimed_slot_for(*state_, source, entry, base);
    if (!found) {
      slots.emplace_back(std::unexpected(std::move(found.error())));
      continue;
    }
    // Not taken by any thread yet (new, or queued ahead behind other
    // work): a prompt thread takes it now.
    if (!claimed(*found->slot)) {
      pool.submit(FillJob(state_, Asked{source, entry, base, found->slot}, true), {},
                  render_pool::Urgency::CallerWaits);
    }
    slots.emplace_back(std::move(found->slot));
  }
  std::optional<PlayerError> first;
  for (auto& slot : slots) {
    if (slot) raise_preparer(**slot);
  }
  for (auto& slot : slots) {
    if (!slot) {
      if (!first) first = std::move(slot.error());
      continue;
    }
    Result result = wait_for(**slot);
    if (!result && !first) first = std::move(result.error());
  }
  if (first) return std::unexpected(std::move(*first));
  return {};
}

void SharedSampleCache::warm_entries(std::vector<Entry> entries,
                                     const std::optional<std::filesystem::path>& base,
                                     render_pool::RenderPool& pool, std::stop_source stop) {
  for (auto& [source, entry] : entries) {
    auto found = unclaimed_slot_for(*state_, source, entry, base);
    if (!found || !found->made) continue;
    pool.submit(FillJob(state_, Asked{source, std::move(entry), base, std::move(found->slot)}, false),
                stop);
  }
}

std::expected<std::vector<float>, PlayerError> decode_bytes(std::span<const std::uint8_t> bytes,
                                                            std::string_view name) {
  MemoryFile memory{bytes};
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  const std::filesystem::path label(name);
  if (file == nullptr) return std::unexpected(PlayerError::decode_audio(label, sf_strerror(nullptr)));
  Taking uncounted(nullptr, {});
  auto samples = read_stream(file, info, label, uncounted);
  sf_close(file);
  return samples;
}

}  // namespace sonorel::track::player::samples
