#include "vellumine/renderer/uniform_storage.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace vellumine::renderer {

UniformStorage::UniformStorage(std::uint32_t alignment) : stride_(stride_for(alignment)) {}

std::uint32_t UniformStorage::stride_for(std::uint32_t alignment) noexcept {
  const std::uint32_t a = std::max<std::uint32_t>(alignment, 1);
  return a * ((kBlockSize + a - 1) / a);
}

std::uint32_t UniformStorage::window_slots(std::uint32_t stride,
                                           std::uint64_t max_binding_size) noexcept {
  std::uint32_t slots = kSlotsPerBuffer;
  while (slots > 1 && std::uint64_t{slots} * stride > max_binding_size) slots /= 2;
  return slots;
}

namespace {

// FNV-1a over 8-byte words in four independent lanes (a frame hashes a
// block per draw, and one serial chain of multiplies was most of the cost),
// the lanes then folded together and mixed. A block is a whole number of
// four-word rows, so the rows need no bounds checks.
std::uint64_t block_hash(std::span<const std::uint8_t, UniformStorage::kBlockSize> bytes) noexcept {
  static_assert(UniformStorage::kBlockSize % 32 == 0);
  std::uint64_t l0 = 0xcbf29ce484222325ull;
  std::uint64_t l1 = 0x84222325cbf29ce4ull;
  std::uint64_t l2 = 0x9e3779b97f4a7c15ull;
  std::uint64_t l3 = 0xc2b2ae3d27d4eb4full;
  const auto word = [&bytes](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + at, 8);
    return w;
  };
  for (std::size_t i = 0; i < bytes.size(); i += 32) {
    l0 = (l0 ^ word(i)) * 0x100000001b3ull;
    l1 = (l1 ^ word(i + 8)) * 0x100000001b3ull;
    l2 = (l2 ^ word(i + 16)) * 0x100000001b3ull;
    l3 = (l3 ^ word(i + 24)) * 0x100000001b3ull;
  }
  std::uint64_t h = l0;
  for (const std::uint64_t lane : {l1, l2, l3}) h = (h ^ (h >> 29) ^ lane) * 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 32);
}

}  // namespace

std::uint32_t UniformStorage::slot(const gpu::UniformArray& block) { return slot_from(block, 0); }

std::uint32_t UniformStorage::slot_from(const gpu::UniformArray& block, std::uint32_t first) {
  if ((mapped_ + 1) * 2 > map_.size()) grow();
  const auto bytes = block.bits();
  const std::size_t mask = map_.size() - 1;
  std::size_t at = block_hash(bytes) & mask;
  for (; map_[at] != 0; at = (at + 1) & mask) {
    const std::uint32_t found = map_[at] - 1;
    if (std::memcmp(staging_.data() + std::size_t{found} * stride_, bytes.data(), bytes.size()) ==
        0) {
      if (found >= first) return found;
      break;
    }
  }
  if (map_[at] == 0) ++mapped_;
  const auto s = static_cast<std::uint32_t>(staging_.size() / stride_);
  staging_.insert(staging_.end(), bytes.begin(), bytes.end());
  staging_.resize(std::size_t{s + 1} * stride_, 0);
  map_[at] = s + 1;
  return s;
}

void UniformStorage::grow() {
  std::vector<std::uint32_t> old = std::move(map_);
  // Room for a frame's usual few thousand blocks from the start.
  map_.assign(std::max<std::size_t>(old.size() * 2, 4096), 0);
  const std::size_t mask = map_.size() - 1;
  for (const std::uint32_t entry : old) {
    if (entry == 0) continue;
    const std::span<const std::uint8_t, kBlockSize> bytes(
        staging_.data() + std::size_t{entry - 1} * stride_, kBlockSize);
    std::size_t at = block_hash(bytes) & mask;
    while (map_[at] != 0) at = (at + 1) & mask;
    map_[at] = entry;
  }
}

void UniformStorage::clear() noexcept {
  staging_.clear();
  std::fill(map_.begin(), map_.end(), 0);
  mapped_ = 0;
}

}  // namespace vellumine::renderer
