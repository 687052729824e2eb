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
// SharedSampleCache serves any number of threads (a program's renders, its
// stingers and the jobs preparing its samples ahead), with a slot per
// sample. The lists they hand out are immutable and may be read anywhere.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sonorel/song/sample.hpp"
#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/error.hpp"
#include "sonorel/track/player/resample.hpp"

namespace sonorel::track::player::render {
class RenderBudget;
}  // namespace sonorel::track::player::render
namespace sonorel::track::player::render_pool {
class RenderPool;
}  // namespace sonorel::track::player::render_pool

namespace sonorel::track::player::samples {

// The longest decoded or prepared sample: 30 minutes at 44,100 Hz.
inline constexpr std::uint64_t kMaxSampleLength = 79'380'000;

// The longest time-stretched sample: 3 minutes at 44,100 Hz. The alignment
// search scores a window's 1,323 offsets with one FFT of 2,048 points and
// its transform back, about 0.1 µs of work per stretched frame of real
// audio (under a second at this length). Its worst input is audio whose
// offsets all score within rounding of each other (a dithered constant),
// scored exactly throughout as the exhaustive search scores it, about
// 0.8 µs a frame: stretched to this length by any factor (120 s x1.5,
// 360 s x0.5, 60 s x3, 2 s x90) it cost 6.0-6.2 s on one core of the
// shared machine, and 7.8 s on a busier one (stretch/README.md).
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
// The length of the list `prepare` makes of a decoded list of `length`: 0
// when it shares the decoded list, else the edited (trimmed, stretched)
// length; or prepare's refusal ("would be longer than 30 minutes", "asks
// for a stretch too costly to compute").
[[nodiscard]] std::expected<std::uint64_t, PlayerError> edited_length(
    const song::sample::Sample& entry, std::uint64_t length, std::string_view name);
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

namespace internal {
struct SharedState;
}  // namespace internal

// How many stretched "Samples" entries (a stretch factor other than 1) one
// program's samples may hold: each stretch may cost seconds of CPU (up to
// 7.8 s at kMaxStretchedLength, stretch/README.md). Tracks stretch a few
// loops to their tempo; none comes near this.
inline constexpr std::uint64_t kMaxStretchedSamples = 16;

// How many samples this thread has decoded or prepared for a
// SharedSampleCache, for tests that check where the work runs.
[[nodiscard]] std::uint64_t preparations_on_this_thread();

// The samples of one song render, or of a program's songs with their
// stingers and transitions, so that a sample used by several of them is
// decoded and prepared (stretched) once, and within one memory budget.
//
// Every file and every "Samples" entry has a slot of its own. The cache's
// lock guards only the lookup of slots and is never held across a decode
// or a preparation: a load that finds its sample being prepared elsewhere
// waits for that sample alone, and loads of other samples go on meanwhile.
// The bytes of every decoded and prepared list are taken from the cache's
// budget before the list is allocated; past it, or past
// kMaxStretchedSamples stretched entries, a load fails naming its sample.
// A failed load keeps nothing: a later one tries again.
//
// Threading: any thread. Jobs queued on a render pool share the cache's
// state, not the cache, so they may outlive it.
class SharedSampleCache {
 public:
  SharedSampleCache();
  SharedSampleCache(const SharedSampleCache&) = delete;
  SharedSampleCache& operator=(const SharedSampleCache&) = delete;
  ~SharedSampleCache();

  // The sample of `source`: one already prepared, or one another thread
  // is preparing once it is done, or prepared here (a render's own
  // thread). Errors as SampleCache::load's, and "sample '{}' takes its
  // program's samples past 4 GiB (4294967296 bytes)", "sample '{}' is
  // past the 16 stretched samples a program may prepare".
  template <SoundBank B>
  [[nodiscard]] std::expected<PreparedSample, PlayerError> load(
      const B& bank, const song::sample::SampleSource& source,
      const std::optional<std::filesystem::path>& base) {
    return load_entry(source, entry_of(bank, source), base);
  }

  // Makes every source ready without decoding or preparing anything on
  // this thread: a sample queued ahead or not asked for yet is prepared
  // by a job on `pool`'s prompt threads (render_pool::Urgency::CallerWaits),
  // one another thread prepares is waited for, that thread raised to the
  // caller's level meanwhile when it runs below it (as far as the process
  // may raise a thread). Returns the first error in
  // the sources' order, after every source has ended; a load of them
  // afterwards finds them prepared.
  template <SoundBank B>
  [[nodiscard]] std::expected<void, PlayerError> fetch(
      const B& bank, std::span<const song::sample::SampleSource> sources,
      const std::optional<std::filesystem::path>& base, render_pool::RenderPool& pool) {
    return fetch_entries(entries_of(bank, sources), base, pool);
  }

  // Queues on `pool`, behind its other work, one job per source that has
  // no slot yet, each preparing its sample when no load has taken it
  // first. A job that `stop` drops before it starts leaves its sample to
  // the first load. Errors are left for the loads that meet them.
  template <SoundBank B>
  void warm(const B& bank, std::span<const song::sample::SampleSource> sources,
            const std::optional<std::filesystem::path>& base, render_pool::RenderPool& pool,
            std::stop_source stop = {}) {
    warm_entries(entries_of(bank, sources), base, pool, std::move(stop));
  }

  // How many "Samples" entries this cache has prepared (each once).
  [[nodiscard]] std::uint64_t prepared_count() const;
  // Run on the preparing thread, outside every lock, before each decode
  // (with the file's reference) and each preparation (with the entry's
  // name); tests hold a preparation with it.
  void set_gate(std::function<void(std::string_view)> gate);
  // The memory of the prepared and decoded lists (tests take from it).
  [[nodiscard]] render::RenderBudget& budget();

 private:
  // A source with its "Samples" entry copied (none for a file, or for a
  // name the bank does not know).
  using Entry = std::pair<song::sample::SampleSource, std::optional<song::sample::Sample>>;
  template <SoundBank B>
  static std::optional<song::sample::Sample> entry_of(const B& bank,
                                                      const song::sample::SampleSource& source) {
    const auto* named = std::get_if<song::sample::NamedSource>(&source);
    if (named == nullptr) return std::nullopt;
    const song::sample::Sample* entry = bank.sample(named->name);
    if (entry == nullptr) return std::nullopt;
    return *entry;
  }
  template <SoundBank B>
  static std::vector<Entry> entries_of(const B& bank,
                                       std::span<const song::sample::SampleSource> sources) {
    std::vector<Entry> entries;
    entries.reserve(sources.size());
    for (const song::sample::SampleSource& source : sources) {
      entries.emplace_back(source, entry_of(bank, source));
    }
    return entries;
  }
  [[nodiscard]] std::expected<PreparedSample, PlayerError> load_entry(
      const song::sample::SampleSource& source, const std::optional<song::sample::Sample>& entry,
      const std::optional<std::filesystem::path>& base);
  [[nodiscard]] std::expected<void, PlayerError> fetch_entries(
      std::vector<Entry> entries, const std::optional<std::filesystem::path>& base,
      render_pool::RenderPool& pool);
  void warm_entries(std::vector<Entry> entries, const std::optional<std::filesystem::path>& base,
                    render_pool::RenderPool& pool, std::stop_source stop);

  std::shared_ptr<internal::SharedState> state_;  // never null
};

// Decodes audio file bytes held in memory (any container the decoder
// knows) to mono 44,100 Hz; for the fuzz entry and tests. `name` stands in
// the error texts.
[[nodiscard]] std::expected<std::vector<float>, PlayerError> decode_bytes(
    std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace sonorel::track::player::samples
