// Flattening: a layer's own notes, motif instances and (recursively) subtrack
// instances expanded into one list of placed notes, each with the tuning and
// root it sounds in, with every instance's offset, transposition, sound,
// tuning, scale snap, overrides and trim applied.
//
//   auto placed = flatten_layer(layer, Tuning::standard(), 440, bank);
//   for (const auto& [note, voicing] : *placed) ...
//
// Threading: reads the document only; each call's output is its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sonorel/song/layer.hpp"
#include "sonorel/song/note.hpp"
#include "sonorel/song/placement.hpp"
#include "sonorel/song/tuning.hpp"
#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/error.hpp"

namespace sonorel::track::player::flatten {

// A layer places at most this many notes.
inline constexpr std::size_t kMaxPlacedNotes = 1'048'576;
// Subtrack instances nest at most this deep.
inline constexpr std::size_t kMaxDepth = 256;

// The tuning in force for a placed note (borrowed: the document's, or the
// renderer's default) and the frequency of pitch 0.
struct Voicing {
  const song::Tuning* tuning = nullptr;
  float root = 440;
};

using PlacedNote = std::pair<song::note::Note, Voicing>;

// What an instance selects and changes of its source notes.
struct Placement {
  std::span<const song::note::NoteOverride> overrides;
  std::optional<song::note::PlacementTrim> trim;
};

// Rounds half away from zero, saturates into i32 (NaN gives 0) and snaps
// onto the scale over the tuning's grid.
[[nodiscard]] float snap_pitch(float pitch, const song::Scale& scale, const song::Tuning& tuning);

// Takes the bytes placed notes will hold before they are kept, or refuses
// with the error that flattening then ends with.
using TakeBytes = std::function<std::expected<void, PlayerError>(std::uint64_t bytes)>;

// The bytes a note holds beyond its own size: its sound name and text (past
// a string's own room), its pitch steps, volume curve and arpeggio. A
// note's fields come from the text, but a tree of placements copies them
// for every note it places.
[[nodiscard]] std::uint64_t note_heap_bytes(const song::note::Note& note);

// Places source notes; with `take`, each note's heap bytes are taken before
// it is kept, and the first refusal ends the placing (the output keeps what
// was placed before it).
[[nodiscard]] std::expected<void, PlayerError> push_placed_notes(
    std::span<const song::note::Note> notes, float start_offset, float transpose,
    const std::string* sound_override, const song::Tuning& tuning, float root,
    const Placement* placement, const song::Scale* scale, std::vector<PlacedNote>& out,
    const TakeBytes* take = nullptr);

// The document's tuning of that name, none for no name, or "unknown tuning '{}'".
template <SoundBank B>
[[nodiscard]] std::expected<const song::Tuning*, PlayerError> named_tuning(
    const std::optional<std::string>& name, const B& bank) {
  if (!name) return nullptr;
  if (const song::Tuning* found = bank.tuning(*name)) return found;
  return std::unexpected(PlayerError::unknown_tuning(*name));
}

// Appends the layer's content. `layer_name` names the layer the whole
// flattening is for (the note cap's error names it); more than `max_notes`
// placed notes fail, and so does a refusal of `take` (push_placed_notes).
// On error the output keeps what was appended.
template <SoundBank B>
[[nodiscard]] std::expected<void, PlayerError> flatten_into(
    const song::note::Layer& layer, float start_offset, float transpose,
    const std::string* sound_override, const song::Tuning& tuning, float root,
    const Placement* placement, const song::Scale* scale, const B& bank,
    std::vector<std::string>& visits, std::vector<PlacedNote>& out, const std::string& layer_name,
    std::size_t max_notes = kMaxPlacedNotes, const TakeBytes* take = nullptr) {
  const auto over_cap = [&] { return out.size() > max_notes; };
  auto placed = push_placed_notes(layer.notes, start_offset, transpose, sound_override, tuning,
                                  root, placement, scale, out, take);
  if (!placed) return placed;
  if (over_cap()) return std::unexpected(PlayerError::too_many_notes(layer_name));

  for (const song::note::MotifInstance& instance : layer.motifs) {
    const std::vector<song::note::Note>* motif = bank.motif(instance.motif);
    if (motif == nullptr) return std::unexpected(PlayerError::unknown_motif(instance.motif));
    const song::Tuning* chosen = &tuning;
    float chosen_root = root;
    if (instance.tuning) {
      chosen = bank.tuning(*instance.tuning);
      if (chosen == nullptr) return std::unexpected(PlayerError::unknown_tuning(*instance.tuning));
      chosen_root = layer.root;
    }
    const song::Scale* chosen_scale = scale;
    if (instance.snap) {
      chosen_scale = bank.scale(*instance.snap);
      if (chosen_scale == nullptr) return std::unexpected(PlayerError::unknown_scale(*instance.snap));
    }
    const Placement own{instance.overrides, instance.trim};
    auto motif_placed =
        push_placed_notes(*motif, start_offset + instance.start, transpose + instance.transpose,
                          &instance.sound, *chosen, chosen_root, &own, chosen_scale, out, take);
    if (!motif_placed) return motif_placed;
    if (over_cap()) return std::unexpected(PlayerError::too_many_notes(layer_name));
  }

  for (const song::note::SubtrackInstance& instance : layer.subtracks) {
    for (const std::string& visited : visits) {
      if (visited == instance.layer) return std::unexpected(PlayerError::cyclic_subtrack(instance.layer));
    }
    const song::note::Layer* inner = bank.layer(instance.layer);
    if (inner == nullptr) return std::unexpected(PlayerError::unknown_layer(instance.layer));
    if (visits.size() >= kMaxDepth) return std::unexpected(PlayerError::nested_too_deep());
    const std::string* chosen_sound = instance.sound ? &*instance.sound : sound_override;
    const song::Tuning* chosen = &tuning;
    float chosen_root = root;
    if (instance.tuning) {
      chosen = bank.tuning(*instance.tuning);
      if (chosen == nullptr) return std::unexpected(PlayerError::unknown_tuning(*instance.tuning));
      chosen_root = inner->root;
    }
    const song::Scale* chosen_scale = scale;
    if (instance.snap) {
      chosen_scale = bank.scale(*instance.snap);
      if (chosen_scale == nullptr) return std::unexpected(PlayerError::unknown_scale(*instance.snap));
    }
    const Placement own{instance.overrides, instance.trim};
    visits.push_back(instance.layer);
    auto done = flatten_into(*inner, start_offset + instance.start, transpose + instance.transpose,
                             chosen_sound, *chosen, chosen_root, &own, chosen_scale, bank, visits,
                             out, layer_name, max_notes, take);
    visits.pop_back();
    if (!done) return done;
  }
  return {};
}

// How many of the source notes an instance with this placement takes
// (none: all of them).
[[nodiscard]] std::size_t selected_notes(std::span<const song::note::Note> notes,
                                         const Placement* placement);

// The number of notes flattening the layer places, counted without placing
// them and capped at `limit` + 1. Each layer's motifs and subtracks are
// counted once however often it is placed, so a tree of placements that
// multiplies its notes costs one step per layer. Placements that flattening
// refuses (unknown names, cycles) count nothing.
template <SoundBank B>
[[nodiscard]] std::size_t count_placed_notes(const song::note::Layer& layer, const B& bank,
                                             std::size_t limit) {
  const std::size_t cap = limit + 1;
  const auto add = [cap](std::size_t a, std::size_t b) { return a >= cap - std::min(b, cap) ? cap : a + b; };
  std::map<const song::note::Layer*, std::size_t> known;  // inner counts
  std::vector<const song::note::Layer*> entered;
  // The notes of a layer's motif and subtrack instances.
  const auto inner = [&](const auto& self, const song::note::Layer& at) -> std::size_t {
    if (const auto found = known.find(&at); found != known.end()) return found->second;
    if (std::find(entered.begin(), entered.end(), &at) != entered.end()) return 0;  // a cycle
    entered.push_back(&at);
    std::size_t n = 0;
    for (const song::note::MotifInstance& instance : at.motifs) {
      if (const std::vector<song::note::Note>* motif = bank.motif(instance.motif)) {
        const Placement own{instance.overrides, instance.trim};
        n = add(n, selected_notes(*motif, &own));
      }
    }
    for (const song::note::SubtrackInstance& instance : at.subtracks) {
      if (n >= cap) break;
      if (const song::note::Layer* sub = bank.layer(instance.layer)) {
        const Placement own{instance.overrides, instance.trim};
        n = add(n, add(selected_notes(sub->notes, &own), self(self, *sub)));
      }
    }
    entered.pop_back();
    known.emplace(&at, n);
    return n;
  };
  return add(selected_notes(layer.notes, nullptr), inner(inner, layer));
}

// The whole layer flattened, or the first error ("layer '{}' places more
// than 1048576 notes" past the cap, which tests may lower). The cap is
// checked before any note is placed. With `take`, the list's bytes are
// taken before it is made, and each note's heap bytes before it is kept.
template <SoundBank B>
[[nodiscard]] std::expected<std::vector<PlacedNote>, PlayerError> flatten_layer(
    const song::note::Layer& layer, const song::Tuning& tuning, float root, const B& bank,
    std::size_t max_notes = kMaxPlacedNotes, const TakeBytes* take = nullptr) {
  const std::size_t planned = count_placed_notes(layer, bank, max_notes);
  if (planned > max_notes) return std::unexpected(PlayerError::too_many_notes(layer.name));
  if (take != nullptr) {
    auto taken = (*take)(std::uint64_t{planned} * sizeof(PlacedNote));
    if (!taken) return std::unexpected(std::move(taken.error()));
  }
  std::vector<PlacedNote> out;
  out.reserve(planned);
  std::vector<std::string> visits;
  auto done = flatten_into(layer, 0.0f, 0.0f, nullptr, tuning, root, nullptr, nullptr, bank, visits,
                           out, layer.name, max_notes, take);
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace sonorel::track::player::flatten
