/*
 * Converts tracks whose tunings combine a grid with a scale into plain grids plus separate scales,
 * which turns pitches from scale degrees into grid slots. upgrade_scale_tunings drives this on a
 * copy of the sections: it splits the tunings, settles on one per motif, records the original
 * notes as anchors, and only then remaps overrides, notes and transposes. Pinning::pin handles a
 * single placement, using a snap or note overrides to make its notes land on the slots that
 * transposing by scale degrees would give.
 */
#include "sonorel/track/upgrade/scales.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "base/number.hpp"

namespace sonorel::track::upgrade::scales {

namespace {

using song::GridAndScale;
using song::note::Layer;
using song::note::NoteOverride;

// The placement's own tuning wins over the layer's. The result refers to one of the arguments, so
// both must outlive its use.
const std::optional<std::string>& effective(const std::optional<std::string>& own,
                                            const std::optional<std::string>& layer) {
  return own ? own : layer;
}

}  // namespace

// Maps a degree to a slot, interpolating linearly between neighbouring degrees. If degree 2 sits
// on slot 4 and degree 3 on slot 5, then 2.5 gives 4.5. Floor keeps the fraction positive below
// zero: -0.5 uses k = -1 and a fraction of 0.5.
float map_pitch(const GridAndScale& grid, float degree) {
  const std::int32_t k = base::saturating_cast<std::int32_t>(std::floor(degree));
  const float a = static_cast<float>(grid.pitch(k));
  if (degree == static_cast<float>(k)) return a;
  // Stops k + 1 from overflowing at the top of the range; there both ends are equal and the result
  // is a.
  const float b = static_cast<float>(grid.pitch(k == INT32_MAX ? k : k + 1));
  return std::fma(b - a, degree - static_cast<float>(k), a);
}

// Steps are relative, and the same step in degrees covers a different number of slots depending on
// where it starts. With degrees 0 to 3 on slots 0, 2, 4 and 5, a step of +1 becomes 2 from degree
// 0 but 1 from degree 2. The absolute degree and slot are therefore carried along the whole chain.
void remap_note(song::note::Note& note, const GridAndScale& grid) {
  float degree = note.pitch;
  float slot = map_pitch(grid, degree);
  const auto move = [&](song::note::PitchStep& step) {
    const float next = map_pitch(grid, degree + step.delta);
    degree += step.delta;
    step.delta = next - slot;
    slot = next;
  };
  note.pitch = slot;
  for (auto& step : note.pitch_steps) move(step);
  // The tail starts where the last step ended, so it has to be moved after all of them.
  move(note.pitch_tail);
}

void remap_overrides(std::vector<NoteOverride>& overrides, const std::vector<Anchor>* anchors,
                     const GridAndScale& grid) {
  for (NoteOverride& change : overrides) {
    // Without an anchor list, or with an index past its end, there is no original note to fall
    // back on.
    const Anchor* anchor = anchors && change.index < anchors->size() ? &(*anchors)[change.index] : nullptr;
    float base = 0;
    if (change.pitch) {
      // Keeps the degree before the field is overwritten, since the glide and curve below are
      // relative to it.
      base = *change.pitch;
      change.pitch = map_pitch(grid, base);
    } else if (!anchor) {
      // An override with neither a pitch nor a known note gives no base degree, so its relative
      // values stay as they are.
      continue;
    } else {
      base = anchor->first;
    }
    const float slot = map_pitch(grid, base);
    if (change.glide) {
      // The next branch covers an override that moves the pitch but inherits the note's glide.
      // With slots 0, 2, 4, 5, a note at degree 0 gliding by 1 spans 2 slots; moved to degree 2
      // the same glide spans 1, so that glide has to be written out.
      change.glide = map_pitch(grid, base + *change.glide) - slot;
    } else if (!change.pitch_curve && anchor && anchor->second && *anchor->second != 0.0f &&
               base != anchor->first) {
      change.glide = map_pitch(grid, base + *anchor->second) - slot;
    }
    if (change.pitch_curve) {
      for (auto& point : *change.pitch_curve) point.y = map_pitch(grid, base + point.y) - slot;
    }
  }
}

// Lists each note's pitch and glide in order of start time, which is the order override indexes
// refer to. The stable sort keeps notes with equal starts in list order, so their indexes do not
// shift.
std::vector<Anchor> play_order_anchors(const std::vector<song::note::Note>& notes) {
  std::vector<const song::note::Note*> order;
  for (const auto& note : notes) order.push_back(&note);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return base::total_less(a->start, b->start);
  });
  std::vector<Anchor> anchors;
  for (const auto* note : order) {
    std::optional<float> glide;
    // A note with pitch steps has no single glide, so its entry stays empty. A plain note may give
    // 0 here, which users of the anchors must treat as no glide.
    if (note->pitch_steps.empty()) glide = note->pitch_tail.delta;
    anchors.emplace_back(note->pitch, glide);
  }
  return anchors;
}

// Gathers the distinct tunings each motif is placed with, in the order they are first met. An
// unset tuning counts as an entry of its own.
std::map<std::string, std::vector<std::optional<std::string>>> motif_tunings(
    const multisong::TrackSections& sections) {
  std::map<std::string, std::vector<std::optional<std::string>>> out;
  for (const auto& entry : sections.layers.entries) {
    for (const auto& placement : entry.value.motifs) {
      const auto& tuning = effective(placement.tuning, entry.value.tuning);
      auto& list = out[placement.motif];
      if (std::find(list.begin(), list.end(), tuning) == list.end()) list.push_back(tuning);
    }
  }
  return out;
}

// Keeps the first named tuning of each motif; a motif whose placements name none is missing from
// the result.
std::map<std::string, std::string> motif_placement_tunings(const multisong::TrackSections& sections) {
  std::map<std::string, std::string> out;
  for (const auto& [motif, list] : motif_tunings(sections)) {
    for (const auto& tuning : list) {
      if (tuning) {
        out.emplace(motif, *tuning);
        break;
      }
    }
  }
  return out;
}

// Returns the names of the tunings that were split. When there are none it leaves before changing
// the document.
std::vector<std::string> upgrade_scale_tunings(multisong::TrackDocument& document, std::uint32_t n) {
  std::map<std::string, GridAndScale> split;
  std::vector<std::string> names;
  for (const auto& entry : document.sections.tunings.entries) {
    if (auto grid = entry.value.split_grid_and_scale(n)) {
      split.insert_or_assign(entry.name, std::move(*grid));
      names.push_back(entry.name);
    }
  }
  if (names.empty()) return names;
  // Gives null for an unset name as well as for a tuning that did not split, so callers need one
  // test. The pointers lead into the split map, which must not change from here on.
  const auto split_grid = [&](const std::optional<std::string>& name) -> const GridAndScale* {
    if (!name) return nullptr;
    const auto found = split.find(*name);
    return found == split.end() ? nullptr : &found->second;
  };

  // All edits go to this copy, which replaces the document's sections in one move at the end.
  multisong::TrackSections sections = document.sections;
  // Each motif's tuning: the first of its placements' tunings that split.
  std::map<std::string, std::string> motif_tuning;
  // A motif's notes are stored once and shared by its placements, so they can be converted with
  // one tuning only.
  for (const auto& [motif, list] : motif_tunings(sections)) {
    for (const auto& tuning : list) {
      if (split_grid(tuning)) {
        motif_tuning.emplace(motif, *tuning);
        break;
      }
    }
  }
  for (auto& entry : sections.layers.entries) {
    for (auto& placement : entry.value.motifs) {
      const auto found = motif_tuning.find(placement.motif);
      if (found == motif_tuning.end()) continue;
      const std::optional<std::string> tuning = effective(placement.tuning, entry.value.tuning);
      // This placement used a different split tuning from the one chosen for the motif. It keeps
      // the old one as a snap and gives up its own tuning.
      if (tuning && *tuning != found->second && split_grid(tuning)) {
        placement.snap = *tuning;
        placement.tuning.reset();
      }
    }
  }
  // Anchors come from the notes before any of them move.
  std::map<std::string, std::vector<Anchor>> motif_anchors;
  std::map<std::string, std::vector<Anchor>> layer_anchors;
  for (const auto& entry : sections.motifs.entries) {
    motif_anchors.emplace(entry.name, play_order_anchors(entry.value.notes));
  }
  for (const auto& entry : sections.layers.entries) {
    layer_anchors.emplace(entry.name, play_order_anchors(entry.value.notes));
  }
  const auto anchors_of = [](const auto& map, const std::string& name) -> const std::vector<Anchor>* {
    const auto found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
  };
  for (auto& entry : sections.layers.entries) {
    Layer& layer = entry.value;
    for (auto& placement : layer.motifs) {
      const auto found = motif_tuning.find(placement.motif);
      if (found == motif_tuning.end()) continue;
      // Uses the motif's chosen tuning, not the placement's, because the overrides must match the
      // way the motif's notes are converted.
      remap_overrides(placement.overrides, anchors_of(motif_anchors, placement.motif), split.at(found->second));
    }
    for (auto& placement : layer.subtracks) {
      const GridAndScale* grid = split_grid(effective(placement.tuning, layer.tuning));
      if (grid) remap_overrides(placement.overrides, anchors_of(layer_anchors, placement.layer), *grid);
    }
    if (const GridAndScale* grid = split_grid(layer.tuning)) {
      for (auto& note : layer.notes) remap_note(note, *grid);
      for (auto& placement : layer.motifs) placement.transpose = map_pitch(*grid, placement.transpose);
      // The name serves twice: the layer's tuning stays as the plain grid, and the scale added
      // below under the same name holds the slots.
      layer.scale = *layer.tuning;
    }
  }
  // Done outside the layer loop so that a motif placed several times is converted once; a second
  // pass would map slots as if they were degrees.
  for (auto& entry : sections.motifs.entries) {
    const auto found = motif_tuning.find(entry.name);
    if (found == motif_tuning.end()) continue;
    for (auto& note : entry.value.notes) remap_note(note, split.at(found->second));
  }
  for (auto& entry : sections.tunings.entries) {
    if (const auto found = split.find(entry.name); found != split.end()) {
      entry.value.steps = found->second.grid.steps;
      entry.value.period = found->second.grid.period;
    }
  }
  for (const std::string& name : names) {
    // An existing scale of that name is kept as it is. This also stops a name listed twice from
    // being added twice.
    if (sections.scales.get(name) != nullptr) continue;
    song::Scale scale;
    const auto& slots = split.at(name).scale;
    scale.slots.assign(slots.begin(), slots.end());
    sections.scales.entries.push_back({name, std::move(scale), std::nullopt});
  }
  document.sections = std::move(sections);
  return names;
}

namespace {

constexpr std::int64_t kMaxEntry = 2147483647;

// C++ division rounds toward zero, but slots below zero belong to the octave beneath. For -1 and
// 12 this gives -1 and floor_mod gives 11. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Gives nothing for fractions, NaN and infinities. Whole values beyond the i32 range are held at
// its limits.
std::optional<std::int64_t> whole(float value) {
  if (!std::isfinite(value) || value != std::trunc(value)) return std::nullopt;
  return base::saturating_cast<std::int32_t>(value);
}

// Entries clamped to the i32 range.
std::vector<std::int64_t> entries_of(const song::Scale& scale) {
  std::vector<std::int64_t> out;
  for (const std::uint64_t slot : scale.slots) out.push_back(std::min<std::uint64_t>(slot, kMaxEntry));
  return out;
}

std::optional<std::size_t> index_of(const std::vector<std::int64_t>& entries, std::int64_t value) {
  const auto found = std::find(entries.begin(), entries.end(), value);
  if (found == entries.end()) return std::nullopt;
  return static_cast<std::size_t>(found - entries.begin());
}

}  // namespace

// Returns false without touching snap or overrides if another snap is set, or if the transpose is
// fractional or off the target scale. Otherwise it works out where each note should land and
// compares that with plain transposition.
bool Pinning::pin(const song::Scale& source, float transpose, std::optional<std::string>& snap,
                  std::vector<NoteOverride>& overrides,
                  const std::optional<song::note::PlacementTrim>& trim,
                  const std::vector<song::note::Note>& notes) const {
  // At least 1, because n is used as a divisor below.
  const std::int64_t n = std::max<std::uint32_t>(grid_size, 1);
  const std::vector<std::int64_t> target_scale = entries_of(scale);
  const std::vector<std::int64_t> source_scale = entries_of(source);
  const auto length = [](const std::vector<std::int64_t>& v) {
    return std::min<std::int64_t>(static_cast<std::int64_t>(v.size()), kMaxEntry);
  };
  if (snap && *snap != scale_name) return false;
  const auto t = whole(transpose);
  if (!t) return false;
  const auto t_index = index_of(target_scale, floor_mod(*t, n));
  if (!t_index) return false;
  // Turns the transpose into scale degrees. With n = 12, scale 0 2 4 5 7 9 11 and a transpose of
  // -5, the remainder is 7 at index 4 and the quotient is -1, which gives 4 - 7 = -3 degrees.
  const std::int64_t degrees = static_cast<std::int64_t>(*t_index) + floor_div(*t, n) * length(target_scale);

  // The target slot of a source pitch, or nothing when it is off the source scale.
  const auto target_of = [&](std::int64_t pitch) -> std::optional<std::int64_t> {
    const auto k = index_of(source_scale, floor_mod(pitch, n));
    if (!k) return std::nullopt;
    // With that same scale as the source, pitch 11 has index 6, so d = 3 and the target is slot 5.
    // Plain transposition gives 11 - 5 = 6, so this note needs correcting.
    const std::int64_t d = static_cast<std::int64_t>(*k) + degrees + floor_div(pitch, n) * length(source_scale);
    const std::int64_t l = length(target_scale);
    if (l == 0) return std::nullopt;
    return target_scale[static_cast<std::size_t>(floor_mod(d, l))] + floor_div(d, l) * n;
  };
  struct Kept {
    std::uint64_t index;
    std::int64_t pitch;
    std::int64_t target;
    std::optional<std::int64_t> glide_end;
    std::optional<std::int64_t> target_end;
  };
  std::vector<Kept> kept;
  bool complete = true;
  const std::vector<Anchor> anchors = play_order_anchors(notes);
  for (std::size_t j = 0; j < anchors.size(); ++j) {
    const auto change = std::find_if(overrides.begin(), overrides.end(),
                                     [&](const NoteOverride& o) { return o.index == j; });
    float pitch_value = anchors[j].first;
    std::optional<float> glide_value = anchors[j].second;
    if (change != overrides.end()) {
      if (change->pitch) pitch_value = *change->pitch;
      if (change->glide) glide_value = change->glide;
    }
    const auto p = whole(pitch_value);
    const auto target = p ? target_of(*p) : std::nullopt;
    if (!target) {
      // One note without a target rules out the snap for the whole placement, even if the trim
      // would cut that note. Other notes can still be pinned.
      complete = false;
      continue;
    }
    // The first test keeps the unsigned subtraction from wrapping for notes before the trim.
    if (trim && (j < trim->from || j - trim->from >= trim->count)) continue;
    Kept entry{j, *p, *target, std::nullopt, std::nullopt};
    if (const auto g = glide_value ? whole(*glide_value) : std::nullopt; g && *g != 0) {
      const auto end = target_of(*p + *g);
      if (!end) {
        complete = false;
        continue;
      }
      entry.glide_end = *p + *g;
      entry.target_end = *end;
    }
    kept.push_back(entry);
  }
  const auto snapped = [&](std::int64_t slot) {
    return static_cast<std::int64_t>(scale.snap(static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                                    slot, INT32_MIN, INT32_MAX)),
                                                static_cast<std::uint32_t>(n)));
  };
  bool set_snap = false;
  if (complete && !target_scale.empty()) {
    // A snap is worth setting only if it brings at least one note that misses its target onto it.
    set_snap = std::any_of(kept.begin(), kept.end(), [&](const Kept& k) {
      return k.pitch + *t != k.target && snapped(k.pitch + *t) == k.target;
    });
    if (set_snap) snap = scale_name;
  }
  bool pinned = false;
  for (const Kept& k : kept) {
    const auto place = [&](std::int64_t slot) { return set_snap ? snapped(slot) : slot; };
    const bool pitch_off = place(k.pitch + *t) != k.target;
    const bool glide_off = k.glide_end && place(*k.glide_end + *t) != *k.target_end;
    // Notes that already land correctly, counting the snap if one was just set, get no override.
    if (!pitch_off && !glide_off) continue;
    auto change = std::find_if(overrides.begin(), overrides.end(),
                               [&](const NoteOverride& o) { return o.index == k.index; });
    if (change == overrides.end()) {
      overrides.push_back(NoteOverride{});
      overrides.back().index = k.index;
      // push_back may move the elements and invalidate the iterator, so it is fetched again.
      change = std::prev(overrides.end());
    }
    // The transpose is added on top of this value, so it is taken off here: target 5 with
    // transpose -5 stores pitch 10.
    change->pitch = static_cast<float>(k.target - *t);
    // The glide is relative to the pitch, so it is rewritten along with it even if only the pitch
    // was off.
    if (k.target_end) change->glide = static_cast<float>(*k.target_end - k.target);
    pinned = true;
  }
  // New overrides were appended at the end, so index order is restored here.
  std::stable_sort(overrides.begin(), overrides.end(),
                   [](const NoteOverride& a, const NoteOverride& b) { return a.index < b.index; });
  return set_snap || pinned;
}

}  // namespace sonorel::track::upgrade::scales
