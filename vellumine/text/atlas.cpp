// The skyline packer.
#include "vellumine/text/atlas.hpp"

#include <algorithm>

namespace vellumine::text {

Atlas::Atlas(std::uint64_t width, std::uint64_t height) { reset(width, height); }

void Atlas::reset(std::uint64_t width, std::uint64_t height) {
  width_ = width;
  height_ = height;
  nodes_.assign(1, Node{0, 0, width});
}

void Atlas::expand(std::uint64_t width, std::uint64_t height) {
  // The old nodes end at width_, so the added one continues them without a gap. It must be made
  // before width_ is overwritten.
  if (width > width_) nodes_.push_back(Node{width_, 0, width - width_});
  width_ = width;
  height_ = height;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> Atlas::add_rect(std::uint64_t w,
                                                                       std::uint64_t h) {
  // Starting from the full height means that a rectangle whose bottom would touch height_ can win
  // only as a tie, on a node narrower than the atlas. In an empty 512 x 512 atlas, 10 x 511 is
  // placed and 10 x 512 is refused.
  std::uint64_t best_bottom = height_;
  std::uint64_t best_width = width_;
  std::optional<std::size_t> best_index;
  std::pair<std::uint64_t, std::uint64_t> best{};

  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].x + w > width_) continue;
    // The lowest top at which the rectangle fits starting at node i.
    std::uint64_t y = nodes_[i].y;
    std::uint64_t remaining = w;
    bool fits = false;
    for (std::size_t j = i; j < nodes_.size(); ++j) {
      y = std::max(y, nodes_[j].y);
      if (y + h > height_) break;
      // With nodes (0, 10, 20), (20, 5, 30), (50, 0, 462) and w = 500, remaining goes 500, 480,
      // 450 and fits in the third node, while y stays at 10, the highest of the three.
      if (remaining <= nodes_[j].width) {
        fits = true;
        break;
      }
      remaining -= nodes_[j].width;
    }
    if (!fits) continue;
    if (y + h < best_bottom || (y + h == best_bottom && nodes_[i].width < best_width)) {
      best_index = i;
      best = {nodes_[i].x, y};
      best_bottom = y + h;
      best_width = nodes_[i].width;
    }
  }
  if (!best_index) return std::nullopt;

  const std::size_t i = *best_index;
  // Goes in before node i, which has the same x, so the list stays sorted; the overlap this leaves
  // is removed below.
  nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(i), Node{best.first, best.second + h, w});
  // Cut the nodes now under the new one.
  const std::uint64_t end = best.first + w;
  std::size_t next = i + 1;
  while (next < nodes_.size() && nodes_[next].x < end) {
    const std::uint64_t overlap = end - nodes_[next].x;
    // Strictly less: a node covered exactly is erased rather than kept with width 0.
    if (overlap < nodes_[next].width) {
      nodes_[next].x = end;
      nodes_[next].width -= overlap;
      break;
    }
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(next));
  }
  // Merge neighbours of equal height.
  for (std::size_t k = 0; k + 1 < nodes_.size();) {
    // After a merge k stays put, so a run of three equal heights also becomes one node.
    if (nodes_[k].y == nodes_[k + 1].y) {
      nodes_[k].width += nodes_[k + 1].width;
      nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(k + 1));
    } else {
      ++k;
    }
  }
  return best;
}

}  // namespace vellumine::text
