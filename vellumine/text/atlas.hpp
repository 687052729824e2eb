// `Atlas`: the skyline rectangle packer of one glyph texture. The skyline is
// a list of nodes sorted by x, contiguous and covering 0 to the width; a
// rectangle goes where its bottom is lowest (ties: the narrowest node).
//
//   Atlas atlas(512, 512);
//   auto at = atlas.add_rect(10, 10);   // (0, 0); nodes (0, 10, 10), (10, 0, 502)
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vellumine::text {

class Atlas {
 public:
  struct Node {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t width = 0;
    friend bool operator==(const Node&, const Node&) = default;
  };

  // One node (0, 0, width).
  Atlas(std::uint64_t width, std::uint64_t height);

  // Replaces all nodes by (0, 0, width) and sets the size.
  void reset(std::uint64_t width, std::uint64_t height);
  // A wider atlas gets a node (old width, 0, added width); sets the size.
  void expand(std::uint64_t width, std::uint64_t height);
  // The top-left where a w x h rectangle was placed, or nothing (the
  // skyline unchanged) when it fits nowhere.
  [[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> add_rect(std::uint64_t w,
                                                                                std::uint64_t h);

  [[nodiscard]] std::uint64_t width() const noexcept { return width_; }
  [[nodiscard]] std::uint64_t height() const noexcept { return height_; }
  [[nodiscard]] const std::vector<Node>& nodes() const noexcept { return nodes_; }

 private:
  std::uint64_t width_;
  std::uint64_t height_;
  std::vector<Node> nodes_;
};

}  // namespace vellumine::text
