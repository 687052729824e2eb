// Sample records: the "Samples" entries (a recording and how to prepare it)
// and the sample zones of sampler sounds.
//
//   ## pad
//   @file "pad.wav"
//   @trim 0.5..2
//   @loop 1..1.5
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "folio/error.hpp"
#include "folio/section.hpp"
#include "sonorel/song/note.hpp"

namespace sonorel::song::sample {

struct Sample {
  static constexpr std::string_view section_name = "Samples";

  std::string file;                           // path as written inside its quotes; never empty
  std::optional<note::ClipRange> trim;        // seconds
  float stretch = 1;                          // time-stretch factor
  bool reverse = false;
  float gain = 1;
  float fade_in = 0;                          // seconds
  float fade_out = 0;                         // seconds
  std::optional<std::pair<float, float>> loop_range;  // (start, end) seconds

  // A "Samples" entry of '@' lines; fails without '@file'.
  [[nodiscard]] static std::expected<Sample, folio::ParseError> parse(
      std::span<const std::string> lines);
  void rename_references(const folio::RenameMap&) {}
  // Appends the entry's body text.
  void serialize(std::string& out) const;

  friend bool operator==(const Sample&, const Sample&) = default;
};

// Where a zone's audio comes from.
struct FileSource {
  std::string path;
  friend bool operator==(const FileSource&, const FileSource&) = default;
};
struct NamedSource {
  std::string name;  // a "Samples" entry
  friend bool operator==(const NamedSource&, const NamedSource&) = default;
};
using SampleSource = std::variant<FileSource, NamedSource>;

// One sample mapping of a sampler sound over a range of note pitches.
struct SampleZone {
  SampleSource source;
  float low = -std::numeric_limits<float>::infinity();
  float high = std::numeric_limits<float>::infinity();

  [[nodiscard]] bool covers_all() const {
    return low == -std::numeric_limits<float>::infinity() &&
           high == std::numeric_limits<float>::infinity();
  }

  friend bool operator==(const SampleZone&, const SampleZone&) = default;
};

}  // namespace sonorel::song::sample
