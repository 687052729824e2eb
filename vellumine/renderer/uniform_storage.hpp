// `UniformStorage`: a frame's per-draw parameter blocks side by side, each
// distinct block once, in slots that a draw names instead of uploading its
// parameters. Both renderers keep their blocks here: the GPU renderer in
// uniform buffers of 1024 slots, the OpenGL renderer in one buffer.
//
//   UniformStorage storage(alignment);
//   const std::uint32_t slot = storage.slot(gpu::UniformArray::from(params));
//   upload(storage.staging());  // before the frame's draws
//
// Threading: single-threaded, on the drawing thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vellumine/renderer/gpu/uniform_array.hpp"

namespace vellumine::renderer {

// The frame's uniform blocks: each distinct 224-byte block gets one slot of
// `stride` bytes; slot s lives in buffer s / 1024 at offset
// (s mod 1024) * stride. A draw binds the window of its slot (see
// `window_slots`) and names the slot within the window as its first
// instance.
class UniformStorage {
 public:
  static constexpr std::uint32_t kSlotsPerBuffer = 1024;
  static constexpr std::uint32_t kBlockSize = 224;

  // alignment: the device's minimum uniform-buffer offset alignment (> 0).
  explicit UniformStorage(std::uint32_t alignment);
  // alignment * ceil(224 / alignment).
  [[nodiscard]] static std::uint32_t stride_for(std::uint32_t alignment) noexcept;
  // The slots one binding shows: the largest power of two, at most 1024,
  // whose slots fit in `max_binding_size` bytes (at least 1). Windows tile a
  // buffer and start at multiples of the alignment.
  [[nodiscard]] static std::uint32_t window_slots(std::uint32_t stride,
                                                  std::uint64_t max_binding_size) noexcept;

  // The slot of the block, appended to the staging bytes when new.
  std::uint32_t slot(const gpu::UniformArray& block);
  // As `slot`, but a block whose slot lies below `first` is appended again
  // and found there from now on, so that neighbouring draws keep to one
  // window.
  std::uint32_t slot_from(const gpu::UniformArray& block, std::uint32_t first);
  [[nodiscard]] std::uint32_t stride() const noexcept { return stride_; }
  [[nodiscard]] std::size_t slot_count() const noexcept { return staging_.size() / stride_; }
  [[nodiscard]] const std::vector<std::uint8_t>& staging() const noexcept { return staging_; }
  // Empties the staging bytes and the slot map.
  void clear() noexcept;

 private:
  // Doubles the map and enters each mapped slot again.
  void grow();

  std::uint32_t stride_;
  std::vector<std::uint8_t> staging_;
  // The slot map, open addressing by the block's hash: slot + 1 per entry,
  // 0 for none; a power of two in size, at most half full. Keys are the
  // staged bytes, so that finding a block allocates nothing.
  std::vector<std::uint32_t> map_;
  std::size_t mapped_ = 0;
};

}  // namespace vellumine::renderer
