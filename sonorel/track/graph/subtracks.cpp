#include "sonorel/track/graph/subtracks.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

#include "sonorel/track/format/error.hpp"

namespace sonorel::track::graph {

namespace {

using multisong::TrackDocument;
using song::note::Layer;

// max that ignores NaN candidates.
void raise(float& best, float candidate) {
  if (!std::isnan(candidate) && candidate > best) best = candidate;
}

// The content-end walk. The result for a layer depends on the path only
// when its walk skipped a layer for being on the path; results of walks that
// skipped nothing are path-independent (nothing they reach leads back onto
// any path through them) and are remembered.
folio::ParseError too_many_paths_error() {
  return folio::ParseError::section(folio::box(format::document_err(
      "subtrack placements form more than 1000000 paths between layers: break up the cycles")));
}

class LengthWalk {
 public:
  explicit LengthWalk(const TrackDocument& document) : document_(document) {}

  // The content end and whether the path was consulted.
  std::expected<std::pair<float, bool>, folio::ParseError> end_of(const Layer& layer) {
    if (path_.size() > kMaxSubtrackDepth) return std::unexpected(too_deep_error());
    // Inside cycles the path decides the result and nothing is remembered;
    // densely cyclic placements would take exponential time, so the walk
    // has a budget.
    if (++visits_ > kMaxSubtrackVisits) return std::unexpected(too_many_paths_error());
    float end = 0;
    for (const auto& note : layer.notes) raise(end, note.start + note.duration());
    for (const auto& placement : layer.motifs) {
      float motif_end = 0;
      if (const auto* notes = multisong::resolve_motif(document_, placement.motif)) {
        for (const auto& note : *notes) raise(motif_end, note.start + note.duration());
      }
      raise(end, placement.start + motif_end);
    }
    bool path_dependent = false;
    for (const auto& placement : layer.subtracks) {
      const Layer* placed = multisong::resolve_layer(document_, placement.layer);
      if (!placed) continue;
      if (std::find(path_.begin(), path_.end(), placement.layer) != path_.end()) {
        path_dependent = true;
        continue;
      }
      float placed_end = 0;
      if (const auto known = memo_.find(placement.layer); known != memo_.end()) {
        placed_end = known->second;
      } else {
        path_.push_back(placement.layer);
        auto inner = end_of(*placed);
        path_.pop_back();
        if (!inner) return std::unexpected(inner.error());
        placed_end = inner->first;
        if (inner->second) {
          path_dependent = true;
        } else {
          memo_.emplace(placement.layer, placed_end);
        }
      }
      raise(end, placement.start + placed_end);
    }
    return std::pair{end, path_dependent};
  }

 private:
  const TrackDocument& document_;
  std::vector<std::string> path_;
  std::map<std::string, float, std::less<>> memo_;
  std::size_t visits_ = 0;
};

}  // namespace

folio::ParseError too_deep_error() {
  return folio::ParseError::section(
      folio::box(format::document_err("subtracks nested deeper than 256 layers")));
}

std::expected<float, folio::ParseError> layer_content_end(const TrackDocument& document,
                                                          const Layer& layer) {
  LengthWalk walk(document);
  auto end = walk.end_of(layer);
  if (!end) return std::unexpected(end.error());
  return end->first;
}

std::expected<float, folio::ParseError> song_length(const TrackDocument& document,
                                                    const multisong::Song& song) {
  if (song.length) return *song.length;
  float length = 0;
  LengthWalk walk(document);  // remembered ends hold for every path, so one walk serves all layers
  for (const std::string& name : song.layers) {
    const Layer* layer = multisong::resolve_layer(document, name);
    if (!layer) continue;
    auto end = walk.end_of(*layer);
    if (!end) return std::unexpected(end.error());
    raise(length, end->first);
  }
  return length;
}

std::expected<std::vector<std::string>, folio::ParseError> cyclic_subtracks(
    const TrackDocument& document) {
  // A walk from every layer reports the names met again on its path: exactly
  // the layers on a cycle of placements. Those are found here as the
  // strongly connected components with more than one layer or a self
  // placement, in linear time (iterative Tarjan over layer names).
  const auto& entries = document.sections.layers.entries;
  std::map<std::string_view, const Layer*> layers;
  for (const auto& entry : entries) layers.emplace(entry.name, &entry.value);

  struct State {
    std::size_t index = 0;
    std::size_t low = 0;
    bool on_stack = false;
  };
  std::map<std::string_view, State> states;
  std::vector<std::string_view> stack;
  std::set<std::string> found;
  std::size_t next_index = 0;
  std::size_t deepest = 0;

  struct Frame {
    std::string_view name;
    const Layer* layer;
    std::size_t next_child = 0;
  };
  for (const auto& [root, root_layer] : layers) {
    if (states.contains(root)) continue;
    std::vector<Frame> frames{{root, root_layer}};
    states[root] = {next_index, next_index, true};
    ++next_index;
    stack.push_back(root);
    while (!frames.empty()) {
      deepest = std::max(deepest, frames.size());
      Frame& frame = frames.back();
      if (frame.next_child < frame.layer->subtracks.size()) {
        const std::string& child = frame.layer->subtracks[frame.next_child++].layer;
        const auto placed = layers.find(child);
        if (placed == layers.end()) continue;
        if (child == frame.name) found.insert(child);
        const auto seen = states.find(child);
        if (seen == states.end()) {
          states[placed->first] = {next_index, next_index, true};
          ++next_index;
          stack.push_back(placed->first);
          frames.push_back({placed->first, placed->second});
        } else if (seen->second.on_stack) {
          State& mine = states[frame.name];
          mine.low = std::min(mine.low, seen->second.index);
        }
        continue;
      }
      const std::string_view name = frame.name;
      const State state = states[name];
      frames.pop_back();
      if (!frames.empty()) {
        State& parent = states[frames.back().name];
        parent.low = std::min(parent.low, state.low);
      }
      if (state.low == state.index) {
        std::vector<std::string_view> component;
        while (true) {
          const std::string_view top = stack.back();
          stack.pop_back();
          states[top].on_stack = false;
          component.push_back(top);
          if (top == name) break;
        }
        if (component.size() > 1) {
          for (const std::string_view member : component) found.emplace(member);
        }
      }
    }
  }
  // A depth-first chain this long means some walk from a layer goes at least
  // as deep; such nesting is refused rather than walked.
  if (deepest > kMaxSubtrackDepth) return std::unexpected(too_deep_error());
  return std::vector<std::string>(found.begin(), found.end());
}

}  // namespace sonorel::track::graph
