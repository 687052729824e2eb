#include "vellumine/renderer/batcher.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vellumine::renderer::draw {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What the window's test must give: the boxes `Bounds::overlaps` meets, in order.
std::vector<std::uint32_t> expected_meeting(const std::vector<Bounds>& boxes, const Bounds& b) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i].overlaps(b)) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

// Boxes around the probe: apart on each side, touching at an edge or a
// corner, inside, around, and with a NaN side (which meets everything).
const std::vector<Bounds> kBoxes = {
    {0, 0, 10, 10},     {11, 0, 20, 10},   {-10, 0, -1, 10}, {0, 11, 10, 20},
    {0, -10, 10, -1},   {10, 10, 20, 20},  {2, 2, 3, 3},     {-5, -5, 15, 15},
    {kNaN, 0, 5, 5},    {30, 30, 40, 40},  {5, kNaN, 6, 6},  {-1, -1, 0, 0},
    {100, 0, 100, 10},  {0, 0, kNaN, kNaN},
};

TEST(WindowBoxes, MeetsWhatEachBoxOverlapsForEveryCountAndProbe) {
  const std::vector<Bounds> probes = {
      {0, 0, 10, 10}, {10.5f, 0, 10.6f, 10}, {-100, -100, 100, 100}, {kNaN, 0, 1, 1},
      {35, 35, 36, 36}, {1e6f, 1e6f, -1e6f, -1e6f}};
  // Every count from none to all, so that both the groups of four and the
  // rest are tested.
  for (std::size_t count = 0; count <= kBoxes.size(); ++count) {
    const std::vector<Bounds> boxes(kBoxes.begin(), kBoxes.begin() + static_cast<std::ptrdiff_t>(count));
    WindowBoxes window;
    for (const Bounds& b : boxes) window.push_back(b);
    ASSERT_EQ(window.size(), count);
    for (const Bounds& probe : probes) {
      std::vector<std::uint32_t> got = {99};  // cleared first
      window.meeting(probe, got);
      EXPECT_EQ(got, expected_meeting(boxes, probe)) << count << " boxes";
    }
  }
}

TEST(WindowBoxes, ErasingKeepsTheOthersInOrder) {
  WindowBoxes window;
  std::vector<Bounds> boxes = kBoxes;
  for (const Bounds& b : boxes) window.push_back(b);
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{10}}) {
    window.erase(at);
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const Bounds probe{0, 0, 10, 10};
  std::vector<std::uint32_t> got;
  window.meeting(probe, got);
  EXPECT_EQ(got, expected_meeting(boxes, probe));
  window.clear();
  window.meeting(probe, got);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace vellumine::renderer::draw
