/*
 * Copies a run of notes into a flat list, applying an optional placement, sound replacement,
 * transposition, time offset and scale on the way. selected_notes makes the same trim and skip
 * decisions without copying, so the two must change together for the count to match what is
 * appended.
 */
#include "sonorel/track/player/flatten.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number.hpp"

namespace sonorel::track::player::flatten {

namespace {

std::uint32_t grid_size(const song::Tuning& tuning) {
  // A tuning without steps counts as one step, so the grid is never zero.
  const std::size_t n = std::max<std::size_t>(tuning.steps.size(), 1);
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t rounded(float pitch) { return base::saturating_cast<std::int32_t>(std::round(pitch)); }

}  // namespace

float snap_pitch(float pitch, const song::Scale& scale, const song::Tuning& tuning) {
  const std::int32_t value = rounded(pitch);
  // A scale without slots still rounds to a whole pitch.
  if (scale.slots.empty()) return static_cast<float>(value);
  return static_cast<float>(scale.snap(value, grid_size(tuning)));
}

std::size_t selected_notes(std::span<const song::note::Note> notes, const Placement* placement) {
  if (placement == nullptr) return notes.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (placement->trim) {
      const std::uint64_t index = i;
      // With from 2 and count 3, indices 2, 3 and 4 pass.
      if (!(index >= placement->trim->from && index - placement->trim->from < placement->trim->count)) {
        continue;
      }
    }
    const auto first = std::find_if(placement->overrides.begin(), placement->overrides.end(),
                                    [i](const song::note::NoteOverride& o) { return o.index == i; });
    // Only the first override for an index counts; later duplicates are ignored, even if they
    // skip.
    if (first != placement->overrides.end() && first->skip) continue;
    ++n;
  }
  return n;
}

std::uint64_t note_heap_bytes(const song::note::Note& note) {
  // A string's characters live in the string itself up to its own room.
  const auto text = [](const std::string& s) -> std::uint64_t {
    // Capacity is counted, not length, plus one for the terminator.
    return s.capacity() > std::string().capacity() ? std::uint64_t{s.capacity()} + 1 : 0;
  };
  return text(note.sound) + text(note.text) +
         std::uint64_t{note.pitch_steps.capacity()} * sizeof(song::note::PitchStep) +
         std::uint64_t{note.volume_curve.capacity()} * sizeof(song::WavePoint) +
         std::uint64_t{note.arpeggio.capacity()} * sizeof(float);
}

std::expected<void, PlayerError> push_placed_notes(
    std::span<const song::note::Note> notes, float start_offset, float transpose,
    const std::string* sound_override, const song::Tuning& tuning, float root,
    const Placement* placement, const song::Scale* scale, std::vector<PlacedNote>& out,
    const TakeBytes* take) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const song::note::NoteOverride* change = nullptr;
    if (placement) {
      if (placement->trim) {
        // Written so that from + count cannot wrap.
        const std::uint64_t index = i;
        if (!(index >= placement->trim->from && index - placement->trim->from < placement->trim->count)) {
          continue;
        }
      }
      for (const song::note::NoteOverride& candidate : placement->overrides) {
        if (candidate.index == i) {
          change = &candidate;
          break;
        }
      }
      if (change && change->skip) continue;
    }
    // One note's copy, as large as the text that wrote it, is made before
    // its bytes are taken; what a tree of placements multiplies is kept
    // only once taken.
    song::note::Note copy = notes[i].apply_override(change);
    if (sound_override) copy.sound = *sound_override;
    // Runs after the sound replacement so the final strings are measured. A refusal returns at
    // once and leaves earlier notes in out.
    if (take != nullptr) {
      auto taken = (*take)(note_heap_bytes(copy));
      if (!taken) return taken;
    }
    copy.pitch += transpose;
    copy.start += start_offset;
    if (scale) {
      const float unsnapped = copy.pitch;
      copy.pitch = snap_pitch(unsnapped, *scale, tuning);
      // Snapping follows the unsnapped running pitch so rounding does not build up. With plain
      // rounding, pitch 0.4 and two deltas of 0.4 pass 0.8 and 1.2, giving pitch 0 and deltas 1
      // and 0.
      float running = unsnapped;
      float previous = copy.pitch;
      const auto rewrite = [&](song::note::PitchStep& step) {
        running += step.delta;
        const float snapped = snap_pitch(running, *scale, tuning);
        step.delta = snapped - previous;
        previous = snapped;
      };
      for (song::note::PitchStep& step : copy.pitch_steps) rewrite(step);
      // The tail goes last because its delta continues from the final step.
      rewrite(copy.pitch_tail);
    }
    // The voicing receives the tuning's address, so the tuning must outlive the placed notes.
    out.emplace_back(std::move(copy), Voicing{&tuning, root});
  }
  return {};
}

}  // namespace sonorel::track::player::flatten
