// `BufferCapacity`: the size of a buffer's storage kept across frames and
// written in place each frame. It grows to the power of two that holds a
// larger frame at once, and shrinks back once frames have stayed far smaller
// (a quarter of it or less) for `kShrinkFrames` frames in a row, to the power
// of two that holds the largest of them: a scene that once drew megabytes
// more does not keep them for good, and frames that change in size every
// frame make no storage anew (which costs a software driver fresh pages).
//
//   BufferCapacity capacity;
//   if (capacity.fit(bytes)) glBufferData(GL_ARRAY_BUFFER, capacity.bytes(), nullptr, ...);
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>

namespace vellumine::renderer {

class BufferCapacity {
 public:
  // Two seconds of frames at 60 a second.
  static constexpr std::size_t kShrinkFrames = 120;
  // Frames of at most a capacity over this count as far smaller.
  static constexpr std::size_t kFarSmaller = 4;

  // Takes a frame of `needed` bytes; true when the storage is to be made
  // anew at `bytes()`, which then holds the frame.
  bool fit(std::size_t needed) noexcept {
    if (needed > bytes_) {
      bytes_ = std::bit_ceil(needed);
      small_frames_ = 0;
      return true;
    }
    if (bytes_ == 0 || needed > bytes_ / kFarSmaller) {
      small_frames_ = 0;
      return false;
    }
    largest_small_ = small_frames_ == 0 ? needed : std::max(largest_small_, needed);
    if (++small_frames_ < kShrinkFrames) return false;
    small_frames_ = 0;
    bytes_ = std::bit_ceil(std::max<std::size_t>(largest_small_, 1));
    return true;
  }

  // The storage's size in bytes; 0 before the first frame.
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }

 private:
  std::size_t bytes_ = 0;
  std::size_t small_frames_ = 0;   // far smaller frames in a row
  std::size_t largest_small_ = 0;  // the largest of them
};

}  // namespace vellumine::renderer
