// An f32 value shared between threads: its 32-bit pattern in an atomic cell,
// loaded and stored without ordering.
//
//   F32Cell gain{1.0f};
//   gain.store(0.5f);            // game thread
//   const float g = gain.load(); // audio thread: the old or the new value
//
// Threading: any thread; every access is relaxed.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace sonorel::track::mixer {

class F32Cell {
 public:
  F32Cell() = default;
  explicit F32Cell(float value) : bits_(std::bit_cast<std::uint32_t>(value)) {}

  [[nodiscard]] float load() const {
    return std::bit_cast<float>(bits_.load(std::memory_order_relaxed));
  }
  void store(float value) {
    bits_.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint32_t> bits_{0};  // f32 bits, relaxed; 0 bits is 0.0f
};

}  // namespace sonorel::track::mixer
