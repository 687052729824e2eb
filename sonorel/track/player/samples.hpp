// The sample cache: sample files decoded to mono f32 at 44,100 Hz (the first
// channel of each frame, other rates converted linearly), and "Samples"
// entries prepared once from them (trim, stretch, reverse, gain, fades,
// loop). Both results are kept for reuse; nothing is evicted.
//
//   SampleCache cache;
//   auto prepared = cache.load(bank, zone.source, base_directory);
//   prepared->data   // shared, immutable samples; prepared->loop in sample indices
//
// Sample files resolve only inside the base directory (the directory of the
// track document): an absolute path, a ".." component, a symbolic link
// leading out of the directory or no base directory is refused, and only
// regular files are opened, without waiting on them.
//
// Threading: a SampleCache is used by one thread at a time; a
// SharedSampleCache serves the layer threads of one song render, which take
// turns at it. The lists they hand out are immutable and may be read
// anywhere.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "sonorel/song/sample.hpp"
#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/error.hpp"
#include "sonorel/track/player/resample.hpp"

namespace sonorel::track::player::samples {

// The longest decoded or prepared sample: 30 minutes at 44,100 Hz.
inline constexpr std::uint64_t kMaxSampleLength = 79'380'000;

// The longest time-stretched sample: 3 minutes at 44,100 Hz. The alignment
// search scores a window's 1,323 offsets with one FFT of 2,048 points and
// its transform back, about 0.1 µs of work per stretched frame, so this
// bounds a stretch of real audio to under a second; audio whose offsets
// all score within rounding of each other (a dithered constant) is scored
// exactly throughout, as the exhaustive search scores it, about 0.6 µs a
// frame (stretch/README.md).
inline constexpr std::uint64_t kMaxStretchedLength = 3 * 60 * 44'100;

struct PreparedSample {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> loop;  // start < end, indices into data
  SampleData data;                                              // never null
};

// Mono f32 at 44,100 Hz from a decoded stream: the first of `channels`
// interleaved channels, linearly converted from `rate` Hz. Of n input
// frames at another rate, floor((n - 1) x 44,100 / rate) + 1 come out
// (none of none); output j reads the input at j x rate / 44,100.
[[nodiscard]] std::vector<float> to_mono_44100(std::span<const float> interleaved,
                                               std::uint32_t channels, std::uint32_t rate);
// The editing of a "Samples" entry over its decoded list; fails only when
// the stretched result would pass kMaxSampleLength ("sample '{name}' would
// be longer than 30 minutes") or kMaxStretchedLength ("sample '{name}' asks
// for a stretch too costly to compute"), before stretching.
[[nodiscard]] std::expected<PreparedSample, PlayerError> prepare(const song::sample::Sample& entry,
                                                                 const SampleData& decoded,
                                                                 std::string_view name);
// The file of a sample reference under the base directory, or "sample file
// '{}' is not inside the track's directory" for an absolute path, a ".."
// component or no base directory.
[[nodiscard]] std::expected<std::filesystem::path, PlayerError> sample_path(
    const std::optional<std::filesystem::path>& base, std::string_view path);

class SampleCache {
 public:
  // A file reference decoded without a loop (not kept as prepared), or a
  // named entry prepared once and kept under its name. A failed load
  // stores nothing.
  template <SoundBank B>
  [[nodiscard]] std::expected<PreparedSample, PlayerError> load(
      const B& bank, const song::sample::SampleSource& source,
      const std::optional<std::filesystem::path>& base) {
    if (const auto* file = std::get_if<song::sample::FileSource>(&source)) {
      auto data = decode_inside(base, file->path);
      if (!data) return std::unexpected(std::move(data.error()));
      return PreparedSample{std::nullopt, std::move(*data)};
    }
    const std::string& name = std::get<song::sample::NamedSource>(source).name;
    if (const auto found = prepared_.find(name); found != prepared_.end()) return found->second;
    const song::sample::Sample* entry = bank.sample(name);
    if (entry == nullptr) return std::unexpected(PlayerError::unknown_sample(name));
    auto data = decode_inside(base, entry->file);
    if (!data) return std::unexpected(std::move(data.error()));
    auto prepared = prepare(*entry, *data, name);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    prepared_.emplace(name, *prepared);
    ++prepared_count_;
    return std::move(*prepared);
  }

  // How many "Samples" entries this cache has prepared (each once).
  [[nodiscard]] std::uint64_t prepared_count() const { return prepared_count_; }

  // Takes in what `other` has decoded and prepared and this cache has not
  // (a file or name this cache already holds keeps its own list).
  void absorb(SampleCache&& other);
  // Whether a load of the source would find it here: a named entry already
  // prepared, or a file already decoded.
  [[nodiscard]] bool holds(const song::sample::SampleSource& source,
                           const std::optional<std::filesystem::path>& base) const;

  // The decoded list of a file, decoded on first use. Errors: "could not
  // open audio file '{}': {}" (the system's text, or "not a regular file"),
  // "could not decode audio file '{}': {}" (the decoder's text), "sample
  // '{}' would be longer than 30 minutes".
  [[nodiscard]] std::expected<SampleData, PlayerError> decode(const std::filesystem::path& path);
  // `decode` of a sample reference opened beneath the base directory: the
  // reference's text must stay inside it (`sample_path`), and the opening
  // resolves every component below the directory itself, so that no
  // symbolic link, however placed, leads out of it ("sample file '{}' is
  // not inside the track's directory").
  [[nodiscard]] std::expected<SampleData, PlayerError> decode_inside(
      const std::optional<std::filesystem::path>& base, std::string_view reference);

 private:
  // The decoded list of an opened file (the cache takes the descriptor)
  // under `path`'s key; `opened` is the descriptor or the open's error.
  std::expected<SampleData, PlayerError> decode_opened(const std::filesystem::path& path,
                                                       std::expected<int, PlayerError> opened);

  std::map<std::string, SampleData> decoded_;        // by the path's bytes
  std::map<std::string, PreparedSample> prepared_;   // by "Samples" entry name
  std::uint64_t prepared_count_ = 0;
};

// One SampleCache for all the layer renders of a song, or of a program's
// songs with their stingers and transitions, so that a sample used by
// several of them is decoded and prepared (stretched) once. Loads take
// turns under one lock; a hit costs a map lookup under it.
class SharedSampleCache {
 public:
  template <SoundBank B>
  [[nodiscard]] std::expected<PreparedSample, PlayerError> load(
      const B& bank, const song::sample::SampleSource& source,
      const std::optional<std::filesystem::path>& base) {
    const std::lock_guard lock(mutex_);
    return cache_.load(bank, source, base);
  }
  [[nodiscard]] std::uint64_t prepared_count() {
    const std::lock_guard lock(mutex_);
    return cache_.prepared_count();
  }

  // Loads every source this cache does not hold yet into a cache of its
  // own, outside the lock, and then takes in what it prepared: loads made
  // meanwhile never wait for it, and a sample that one of them prepared
  // first is kept as that one made it. Errors are left for the loads that
  // meet them. Ends early once `stop` stops.
  template <SoundBank B>
  void warm(const B& bank, std::span<const song::sample::SampleSource> sources,
            const std::optional<std::filesystem::path>& base, std::stop_token stop = {}) {
    SampleCache own;
    for (const song::sample::SampleSource& source : sources) {
      if (stop.stop_requested()) break;
      {
        const std::lock_guard lock(mutex_);
        if (cache_.holds(source, base)) continue;
      }
      (void)own.load(bank, source, base);
    }
    const std::lock_guard lock(mutex_);
    cache_.absorb(std::move(own));
  }

 private:
  std::mutex mutex_;
  SampleCache cache_;  // guarded by mutex_
};

// Decodes audio file bytes held in memory (any container the decoder
// knows) to mono 44,100 Hz; for the fuzz entry and tests. `name` stands in
// the error texts.
[[nodiscard]] std::expected<std::vector<float>, PlayerError> decode_bytes(
    std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace sonorel::track::player::samples
