// A layer: one voice part of a song with its notes, motif and subtrack
// placements, effect chain, mixing settings and the tuning, scale and root
// its pitches are read in. The entries of a track text's "Layers" section.
//
//   ## bass
//   @volume 0.8 @pan -0.2 @effect lowpass 1200
//   bass 0 -12 1
//   motif hook 4 lead transpose 2
//     note 1 skip
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/section.hpp"
#include "sonorel/song/effect.hpp"
#include "sonorel/song/note.hpp"
#include "sonorel/song/placement.hpp"

namespace sonorel::song::note {

// A layer's volume from a song parameter: value * scale, at least 0.
struct VolumeBinding {
  std::string param;
  float scale = 1;

  friend bool operator==(const VolumeBinding&, const VolumeBinding&) = default;
};

struct Layer {
  static constexpr std::string_view section_name = "Layers";

  std::string name;                       // set by parse_nested; parse leaves it empty
  std::vector<Note> notes;                // sorted by start (stable, f32 total order)
  std::vector<MotifInstance> motifs;      // in line order
  std::vector<SubtrackInstance> subtracks;
  std::vector<Effect> effects;
  float volume = 1;
  std::optional<VolumeBinding> volume_binding;
  float pan = 0;                          // -1 left .. 1 right
  std::optional<PanBinding> pan_binding;
  std::optional<CutoffBinding> cutoff_binding;
  bool mute = false;
  bool solo = false;
  std::optional<float> loop_length;       // beats
  float loop_skip = 0;                    // beats
  std::optional<std::string> tuning;      // "Tunings" entry
  std::optional<std::string> scale;       // "Scales" entry
  float root = 440;                       // Hz of pitch 0

  // A "Layers" entry body.
  [[nodiscard]] static std::expected<Layer, folio::ParseError> parse(
      std::span<const std::string> lines);
  // parse, errors moved to document lines, and the name taken from the instance.
  [[nodiscard]] static std::expected<Layer, folio::ParseError> parse_nested(
      const folio::Instance& instance);
  // Passes every name the layer refers to (and its own) through the map.
  void rename_references(const folio::RenameMap& renames);
  // Directive line, notes in start order, then placements with their overrides.
  void serialize(std::string& out) const;

  friend bool operator==(const Layer&, const Layer&) = default;
};

}  // namespace sonorel::song::note
