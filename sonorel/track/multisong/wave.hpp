// "Waves" entries: custom single-cycle waveforms drawn as points, one
// "<x> <y> [curve]" line each, x within 0..1 and never falling.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/section.hpp"
#include "sonorel/song/curve.hpp"
#include "sonorel/track/format/error.hpp"

namespace sonorel::track::multisong::wave {

struct Wave {
  static constexpr std::string_view section_name = "Waves";

  std::vector<song::WavePoint> points;

  [[nodiscard]] static std::expected<Wave, folio::ParseError> parse(
      std::span<const std::string> lines);
  void rename_references(const folio::RenameMap&) {}
  // One "x y[ curve]" line per point.
  void serialize(std::string& out) const;

  friend bool operator==(const Wave&, const Wave&) = default;
};

}  // namespace sonorel::track::multisong::wave

namespace sonorel::track::format::clips {

// One trimmed wave line, checked against the point before it.
[[nodiscard]] std::expected<song::WavePoint, ParseError> parse_wave_point(
    const std::optional<song::WavePoint>& previous, std::string_view text, std::size_t line);

}  // namespace sonorel::track::format::clips
