/*
 * Scores nonces by the leading zero bits of a BLAKE3 hash and searches ranges for one that scores
 * enough. Both work_bits and search start from prepare, so the tag and statement are absorbed once
 * per call. Scoring then hashes a copy for one nonce, while search gives the hasher the whole
 * range; the two must agree on nonce bytes.
 */
#include "orvale/work/work.hpp"

#include <bit>
#include <limits>

#include "orvale/domain/tags.hpp"

namespace orvale::work {

encoding::blake3::Hasher prepare(ByteView work_statement) noexcept {
  encoding::blake3::Hasher hasher;
  hasher.update(domain::kWorkTag);
  hasher.update(work_statement);
  return hasher;
}

unsigned leading_zero_bits(const encoding::blake3::Digest& digest) noexcept {
  unsigned bits = 0;
  for (const std::uint8_t byte : digest) {
    // Bytes 00 00 0F add 8 twice, then countl_zero gives 4, so 20.
    if (byte != 0) return bits + static_cast<unsigned>(std::countl_zero(byte));
    bits += 8;
  }
  return bits;
}

unsigned bits_with(const encoding::blake3::Hasher& prepared, std::uint64_t nonce) noexcept {
  std::uint8_t le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(nonce >> (8 * i));
  encoding::blake3::Hasher hasher = prepared;
  hasher.update(le);
  return leading_zero_bits(hasher.finalize());
}

unsigned work_bits(ByteView work_statement, std::uint64_t nonce) noexcept {
  return bits_with(prepare(work_statement), nonce);
}

std::uint64_t mine(ByteView work_statement, unsigned required_bits) noexcept {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  const SearchResult result = search(work_statement, required_bits, 0, kLast);
  return result.found ? result.nonce : kLast;
}

SearchResult search(ByteView work_statement, unsigned required_bits, std::uint64_t from,
                    std::uint64_t to) noexcept {
  // Without this, the unsigned to - from would wrap for a reversed range.
  if (from >= to) return {false, from};
  // The nonces are tried in order, so the first found is the lowest, whatever
  // the kernel.
  const std::uint64_t offset =
      prepare(work_statement).first_nonce_with_zero_bits(required_bits, from, to - from);
  // An offset equal to the range length means no hit: from 17 to 3000, that is 2983.
  if (offset < to - from) return {true, from + offset};
  return {false, to};
}

}  // namespace orvale::work
