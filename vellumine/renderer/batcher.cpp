#include "vellumine/renderer/batcher.hpp"

#include <algorithm>

namespace vellumine::renderer::draw {

std::uint32_t StrokeMarks::next_epoch(const Bounds& bounds) {
  assert(!exhausted());
  marks_.push_back({++epoch_, bounds});
  ++version_;
  return epoch_;
}

bool StrokeMarks::can_share_epoch(const Bounds& bounds) const noexcept {
  if (epoch_ == 0 || marks_.size() >= kMarkBoxes) return false;
  for (auto mark = marks_.rbegin(); mark != marks_.rend() && mark->epoch == epoch_; ++mark) {
    if (mark->bounds.overlaps(bounds)) return false;
  }
  return true;
}

void StrokeMarks::share_epoch(const Bounds& bounds) {
  assert(can_share_epoch(bounds));
  marks_.push_back({epoch_, bounds});
  ++version_;
}

bool StrokeMarks::marked_within(const Bounds& bounds) const noexcept {
  return std::any_of(marks_.begin(), marks_.end(),
                     [&bounds](const Mark& mark) { return mark.bounds.overlaps(bounds); });
}

void StrokeMarks::zeroed() noexcept {
  epoch_ = 0;
  marks_.clear();
  ++version_;
}

bool batches(const Command& command) noexcept {
  const auto& type = command.command_type;
  return std::holds_alternative<command::ConvexFill>(type) ||
         std::holds_alternative<command::ConcaveFill>(type) ||
         std::holds_alternative<command::Stroke>(type) ||
         std::holds_alternative<command::StencilStroke>(type) ||
         std::holds_alternative<command::Triangles>(type);
}

}  // namespace vellumine::renderer::draw
