#include "sonorel/track/graph/subtracks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "sonorel/track/format/error.hpp"

namespace sonorel::track::graph {

namespace {

using multisong::TrackDocument;
using song::note::Layer;

// max that ignores NaN candidates.
void raise(float& best, float candidate) {
  if (!std::isnan(candidate) && candidate > best) best = candidate;
}

folio::ParseError too_many_steps_error() {
  return folio::ParseError::section(folio::box(format::document_err(fmt::format(
      "subtrack placements take more than {} steps to measure: break up the cycles",
      kMaxSubtrackSteps))));
}

// The layers of a document indexed once: each layer (first of its name) is a
// node, its placements point at node numbers, and placements naming no layer
// are gone. Own ends (notes and motif placements) are computed here too.
struct Placements {
  struct Edge {
    float start;
    std::size_t target;
  };
  std::vector<std::string_view> names;
  std::vector<const Layer*> layers;
  std::vector<std::vector<Edge>> edges;
  std::map<std::string_view, std::size_t, std::less<>> index;

  explicit Placements(const TrackDocument& document) {
    for (const auto& entry : document.sections.layers.entries) {
      if (!index.emplace(entry.name, layers.size()).second) continue;
      names.push_back(entry.name);
      layers.push_back(&entry.value);
    }
    edges.resize(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
      for (const auto& placement : layers[i]->subtracks) {
        const auto found = index.find(placement.layer);
        if (found != index.end()) edges[i].push_back({placement.start, found->second});
      }
    }
  }

  [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const {
    const auto found = index.find(name);
    if (found == index.end()) return std::nullopt;
    return found->second;
  }
};

// The strongly connected components of the placement graph (iterative
// Tarjan), and the depth of the deepest depth-first chain met.
struct Components {
  std::vector<std::size_t> of;                    // node -> component
  std::vector<std::vector<std::size_t>> members;  // component -> nodes, slot order
  std::vector<std::size_t> slot;                  // node -> place among its members
  std::size_t deepest = 0;

  explicit Components(const Placements& graph) {
    const std::size_t n = graph.layers.size();
    constexpr std::size_t kUnseen = SIZE_MAX;
    std::vector<std::size_t> order(n, kUnseen), low(n, 0);
    std::vector<char> on_stack(n, 0);
    std::vector<std::size_t> stack;
    of.assign(n, 0);
    slot.assign(n, 0);
    std::size_t next_index = 0;
    struct Frame {
      std::size_t node;
      std::size_t next_edge = 0;
    };
    for (std::size_t root = 0; root < n; ++root) {
      if (order[root] != kUnseen) continue;
      std::vector<Frame> frames{{root}};
      order[root] = low[root] = next_index++;
      on_stack[root] = 1;
      stack.push_back(root);
      while (!frames.empty()) {
        deepest = std::max(deepest, frames.size());
        Frame& frame = frames.back();
        const auto& edges = graph.edges[frame.node];
        if (frame.next_edge < edges.size()) {
          const std::size_t child = edges[frame.next_edge++].target;
          if (order[child] == kUnseen) {
            order[child] = low[child] = next_index++;
            on_stack[child] = 1;
            stack.push_back(child);
            frames.push_back({child});
          } else if (on_stack[child]) {
            low[frame.node] = std::min(low[frame.node], order[child]);
          }
          continue;
        }
        const std::size_t node = frame.node;
        frames.pop_back();
        if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[node]);
        if (low[node] != order[node]) continue;
        std::vector<std::size_t> component;
        while (true) {
          const std::size_t top = stack.back();
          stack.pop_back();
          on_stack[top] = 0;
          of[top] = members.size();
          slot[top] = component.size();
          component.push_back(top);
          if (top == node) break;
        }
        members.push_back(std::move(component));
      }
    }
  }
};

// The content-end walk. A layer's end depends on the path only through the
// path's layers that it can reach again, and those are exactly the path's
// layers in its own component; so a result is remembered under the layer and
// the marks of its component's layers, which turns densely cyclic placements
// from a walk over every path into one over sets of marks. Every visit and
// every placement looked at costs a step of a fixed budget, so the time
// spent is bounded whatever the placements.
class LengthWalk {
 public:
  explicit LengthWalk(const TrackDocument& document)
      : document_(document), graph_(document), components_(graph_),
        own_end_(graph_.layers.size(), 0), marked_(graph_.layers.size(), 0) {
    for (std::size_t i = 0; i < graph_.layers.size(); ++i) own_end_[i] = own_end(*graph_.layers[i]);
  }

  [[nodiscard]] const Placements& graph() const { return graph_; }

  // The content end of a node walked from an empty path.
  std::expected<float, folio::ParseError> end_from(std::size_t node) {
    auto known = end_of(node);
    if (!known) return std::unexpected(known.error());
    return known->end;
  }

  // The same for any layer, also one that is not the first of its name.
  std::expected<float, folio::ParseError> end_from(const Layer& layer) {
    std::vector<Placements::Edge> edges;
    for (const auto& placement : layer.subtracks) {
      if (const auto target = graph_.find(placement.layer)) edges.push_back({placement.start, *target});
    }
    auto known = walk_edges(own_end(layer), edges);
    if (!known) return std::unexpected(known.error());
    return known->end;
  }

 private:
  struct Known {
    float end;
    std::size_t height;  // placements nested below, along the deepest walk
  };

  std::string key_of(std::size_t node) const {
    std::string key(reinterpret_cast<const char*>(&node), sizeof node);
    const auto& members = components_.members[components_.of[node]];
    std::uint8_t bits = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (marked_[members[i]]) bits = static_cast<std::uint8_t>(bits | (1u << (i % 8)));
      if (i % 8 == 7 || i + 1 == members.size()) {
        key.push_back(static_cast<char>(bits));
        bits = 0;
      }
    }
    return key;
  }

  std::expected<Known, folio::ParseError> end_of(std::size_t node) {
    if (depth_ > kMaxSubtrackDepth) return std::unexpected(too_deep_error());
    if (++steps_ > kMaxSubtrackSteps) return std::unexpected(too_many_steps_error());
    std::string key = key_of(node);
    if (const auto found = memo_.find(key); found != memo_.end()) {
      if (depth_ + found->second.height > kMaxSubtrackDepth) return std::unexpected(too_deep_error());
      return found->second;
    }
    auto known = walk_edges(own_end_[node], graph_.edges[node]);
    if (!known) return std::unexpected(known.error());
    memo_.emplace(std::move(key), *known);
    return known;
  }

  // Notes and motif placements.
  float own_end(const Layer& layer) const {
    float end = 0;
    for (const auto& note : layer.notes) raise(end, note.start + note.duration());
    for (const auto& placement : layer.motifs) {
      float motif_end = 0;
      if (const auto* notes = multisong::resolve_motif(document_, placement.motif)) {
        for (const auto& note : *notes) raise(motif_end, note.start + note.duration());
      }
      raise(end, placement.start + motif_end);
    }
    return end;
  }

  // The largest of the own end and the ends of the placements whose layers
  // are off the path, each walked with its layer marked.
  std::expected<Known, folio::ParseError> walk_edges(float own,
                                                     const std::vector<Placements::Edge>& edges) {
    Known known{own, 0};
    for (const auto& edge : edges) {
      if (++steps_ > kMaxSubtrackSteps) return std::unexpected(too_many_steps_error());
      if (marked_[edge.target]) continue;
      marked_[edge.target] = 1;
      ++depth_;
      auto inner = end_of(edge.target);
      --depth_;
      marked_[edge.target] = 0;
      if (!inner) return std::unexpected(inner.error());
      raise(known.end, edge.start + inner->end);
      known.height = std::max(known.height, inner->height + 1);
    }
    return known;
  }

  const TrackDocument& document_;
  Placements graph_;
  Components components_;
  std::vector<float> own_end_;
  std::vector<char> marked_;  // the layers on the current path
  std::size_t depth_ = 0;
  std::size_t steps_ = 0;
  std::unordered_map<std::string, Known> memo_;
};

}  // namespace

folio::ParseError too_deep_error() {
  return folio::ParseError::section(
      folio::box(format::document_err("subtracks nested deeper than 256 layers")));
}

std::expected<float, folio::ParseError> layer_content_end(const TrackDocument& document,
                                                          const Layer& layer) {
  LengthWalk walk(document);
  return walk.end_from(layer);
}

std::expected<float, folio::ParseError> song_length(const TrackDocument& document,
                                                    const multisong::Song& song) {
  if (song.length) return *song.length;
  float length = 0;
  LengthWalk walk(document);  // remembered ends hold for their marks, so one walk serves all layers
  for (const std::string& name : song.layers) {
    const auto node = walk.graph().find(name);
    if (!node) continue;
    auto end = walk.end_from(*node);
    if (!end) return std::unexpected(end.error());
    raise(length, *end);
  }
  return length;
}

std::expected<std::vector<std::string>, folio::ParseError> cyclic_subtracks(
    const TrackDocument& document) {
  // A walk from every layer reports the names met again on its path: exactly
  // the layers on a cycle of placements. Those are the strongly connected
  // components with more than one layer, and layers placing themselves.
  const Placements graph(document);
  const Components components(graph);
  // A depth-first chain this long means some walk from a layer goes at least
  // as deep; such nesting is refused rather than walked.
  if (components.deepest > kMaxSubtrackDepth) return std::unexpected(too_deep_error());
  std::set<std::string> found;
  for (std::size_t node = 0; node < graph.layers.size(); ++node) {
    bool on_cycle = components.members[components.of[node]].size() > 1;
    for (const auto& edge : graph.edges[node]) on_cycle = on_cycle || edge.target == node;
    if (on_cycle) found.emplace(graph.names[node]);
  }
  return std::vector<std::string>(found.begin(), found.end());
}

}  // namespace sonorel::track::graph
