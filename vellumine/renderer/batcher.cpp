/*
 * Keeps the two records that the batcher plans with: the boxes of waiting jobs, and the stencil
 * epochs with the boxes they marked. A new job's box is first tested against the waiting ones to
 * find its blockers. When a stroke starts, it shares the latest epoch or takes the next one, and
 * each such change raises a version that tells jobs when their remembered answers are out of date.
 */
#include "vellumine/renderer/batcher.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumine::renderer::draw {

void WindowBoxes::clear() noexcept {
  minx_.clear();
  miny_.clear();
  maxx_.clear();
  maxy_.clear();
}

void WindowBoxes::push_back(const Bounds& bounds) {
  minx_.push_back(bounds.minx);
  miny_.push_back(bounds.miny);
  maxx_.push_back(bounds.maxx);
  maxy_.push_back(bounds.maxy);
}

// Later boxes move down by one, so the caller must erase the same index from its window list to
// keep both in step.
void WindowBoxes::erase(std::size_t index) {
  const auto at = static_cast<std::ptrdiff_t>(index);
  minx_.erase(minx_.begin() + at);
  miny_.erase(miny_.begin() + at);
  maxx_.erase(maxx_.begin() + at);
  maxy_.erase(maxy_.begin() + at);
}

void WindowBoxes::meeting(const Bounds& bounds, std::vector<std::uint32_t>& out) const {
  out.clear();
  const std::size_t n = size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Apart on a side where a comparison holds; a NaN makes none hold, so
  // such a box meets every other, as `Bounds::overlaps` has it.
  const __m128 minx = _mm_set1_ps(bounds.minx), miny = _mm_set1_ps(bounds.miny);
  const __m128 maxx = _mm_set1_ps(bounds.maxx), maxy = _mm_set1_ps(bounds.maxy);
  for (; i + 4 <= n; i += 4) {
    const __m128 apart =
        _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(_mm_loadu_ps(maxx_.data() + i), minx),
                            _mm_cmplt_ps(maxx, _mm_loadu_ps(minx_.data() + i))),
                  _mm_or_ps(_mm_cmplt_ps(_mm_loadu_ps(maxy_.data() + i), miny),
                            _mm_cmplt_ps(maxy, _mm_loadu_ps(miny_.data() + i))));
    // The flip turns apart lanes into meeting ones: a mask of 0101 becomes 1010, which adds i + 1
    // and then i + 3, lowest bit first, so the indices rise.
    for (auto meets = static_cast<unsigned>(_mm_movemask_ps(apart)) ^ 0xFu; meets != 0;
         meets &= meets - 1) {
      out.push_back(static_cast<std::uint32_t>(i) + static_cast<std::uint32_t>(std::countr_zero(meets)));
    }
  }
#endif
  // Takes the last one to three boxes, or all of them without SSE2.
  for (; i < n; ++i) {
    if (Bounds{minx_[i], miny_[i], maxx_[i], maxy_[i]}.overlaps(bounds)) {
      out.push_back(static_cast<std::uint32_t>(i));
    }
  }
}

std::uint32_t StrokeMarks::next_epoch(const Bounds& bounds) {
  assert(!exhausted());
  marks_.push_back({++epoch_, bounds});
  ++version_;
  return epoch_;
}

bool StrokeMarks::can_share_epoch(const Bounds& bounds) const noexcept {
  if (epoch_ == 0 || marks_.size() >= kMarkBoxes) return false;
  // Epochs rise along the list, so the latest one's marks sit at its end and the walk can stop at
  // the first older mark.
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
  // The version goes on rising here; starting it over could make an old answer look current.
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
