// Placements of whole phrases in a layer: a motif's notes with a sound, or
// another layer's notes, shifted, re-tuned, snapped, trimmed to a range of
// source notes and changed note by note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sonorel/song/note.hpp"

namespace sonorel::song::note {

// Only source notes with index in from .. from + count - 1 are placed.
struct PlacementTrim {
  std::uint64_t from = 0;
  std::uint64_t count = 0;

  friend bool operator==(const PlacementTrim&, const PlacementTrim&) = default;
};

// One "motif" line.
struct MotifInstance {
  std::string motif;                  // "Motifs" entry
  std::string sound;                  // the sound the motif's notes play with
  float start = 0;                    // layer beat of the motif's beat 0
  float transpose = 0;                // slots added to every placed pitch
  std::optional<std::string> tuning;  // tuning the placed pitches are read in
  std::optional<std::string> snap;    // scale the placed pitches snap to
  std::vector<NoteOverride> overrides;
  std::optional<PlacementTrim> trim;

  friend bool operator==(const MotifInstance&, const MotifInstance&) = default;
};

// One "subtrack" line.
struct SubtrackInstance {
  std::string layer;                  // the placed layer
  std::optional<std::string> sound;   // replaces every placed note's sound when set
  float start = 0;
  float transpose = 0;
  std::optional<std::string> tuning;
  std::optional<std::string> snap;
  std::vector<NoteOverride> overrides;
  std::optional<PlacementTrim> trim;

  friend bool operator==(const SubtrackInstance&, const SubtrackInstance&) = default;
};

}  // namespace sonorel::song::note
