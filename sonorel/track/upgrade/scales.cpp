#include "sonorel/track/upgrade/scales.hpp"

#include <algorithm>
#include <cmath>

#include "base/number.hpp"

namespace sonorel::track::upgrade::scales {

namespace {

using song::GridAndScale;
using song::note::Layer;
using song::note::NoteOverride;

const std::optional<std::string>& effective(const std::optional<std::string>& own,
                                            const std::optional<std::string>& layer) {
  return own ? own : layer;
}

}  // namespace

float map_pitch(const GridAndScale& grid, float degree) {
  const std::int32_t k = base::saturating_cast<std::int32_t>(std::floor(degree));
  const float a = static_cast<float>(grid.pitch(k));
  if (degree == static_cast<float>(k)) return a;
  const float b = static_cast<float>(grid.pitch(k == INT32_MAX ? k : k + 1));
  return std::fma(b - a, degree - static_cast<float>(k), a);
}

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
  move(note.pitch_tail);
}

void remap_overrides(std::vector<NoteOverride>& overrides, const std::vector<Anchor>* anchors,
                     const GridAndScale& grid) {
  for (NoteOverride& change : overrides) {
    const Anchor* anchor = anchors && change.index < anchors->size() ? &(*anchors)[change.index] : nullptr;
    float base = 0;
    if (change.pitch) {
      base = *change.pitch;
      change.pitch = map_pitch(grid, base);
    } else if (!anchor) {
      continue;
    } else {
      base = anchor->first;
    }
    const float slot = map_pitch(grid, base);
    if (change.glide) {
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

std::vector<Anchor> play_order_anchors(const std::vector<song::note::Note>& notes) {
  std::vector<const song::note::Note*> order;
  for (const auto& note : notes) order.push_back(&note);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return base::total_less(a->start, b->start);
  });
  std::vector<Anchor> anchors;
  for (const auto* note : order) {
    std::optional<float> glide;
    if (note->pitch_steps.empty()) glide = note->pitch_tail.delta;
    anchors.emplace_back(note->pitch, glide);
  }
  return anchors;
}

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
  const auto split_grid = [&](const std::optional<std::string>& name) -> const GridAndScale* {
    if (!name) return nullptr;
    const auto found = split.find(*name);
    return found == split.end() ? nullptr : &found->second;
  };

  multisong::TrackSections sections = document.sections;
  // Each motif's tuning: the first of its placements' tunings that split.
  std::map<std::string, std::string> motif_tuning;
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
      remap_overrides(placement.overrides, anchors_of(motif_anchors, placement.motif), split.at(found->second));
    }
    for (auto& placement : layer.subtracks) {
      const GridAndScale* grid = split_grid(effective(placement.tuning, layer.tuning));
      if (grid) remap_overrides(placement.overrides, anchors_of(layer_anchors, placement.layer), *grid);
    }
    if (const GridAndScale* grid = split_grid(layer.tuning)) {
      for (auto& note : layer.notes) remap_note(note, *grid);
      for (auto& placement : layer.motifs) placement.transpose = map_pitch(*grid, placement.transpose);
      layer.scale = *layer.tuning;
    }
  }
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
    if (sections.scales.get(name) != nullptr) continue;
    song::Scale scale;
    const auto& slots = split.at(name).scale;
    scale.slots.assign(slots.begin(), slots.end());
    sections.scales.entries.push_back({name, std::move(scale), std::nullopt});
  }
  document.sections = std::move(sections);
  return names;
}

}  // namespace sonorel::track::upgrade::scales
