// Proof of work over a record's work statement: the BLAKE3 hash of the work
// tag, the statement and the nonce (u64 little-endian), scored by its leading
// zero bits.
//
//   auto nonce = orvale::work::mine(statement, 20);
//   orvale::work::work_bits(statement, nonce) >= 20;   // true
//
// Threading: pure functions; mining runs on the caller's thread.
#pragma once

#include <cstdint>

#include "orvale/encoding/blake3.hpp"
#include "orvale/encoding/bytes.hpp"

namespace orvale::work {

// A hasher that has taken the work tag and one work statement; each nonce
// is tried on a copy of it.
[[nodiscard]] encoding::blake3::Hasher prepare(ByteView work_statement) noexcept;

// The leading zero bits of a hash, from the first byte's most significant
// bit: 0 to 256.
[[nodiscard]] unsigned leading_zero_bits(const encoding::blake3::Digest& digest) noexcept;

// The work bits of one nonce from a prepared hasher (0 to 256).
[[nodiscard]] unsigned bits_with(const encoding::blake3::Hasher& prepared,
                                 std::uint64_t nonce) noexcept;

// The work bits of the statement with this nonce.
[[nodiscard]] unsigned work_bits(ByteView work_statement, std::uint64_t nonce) noexcept;

// The first nonce, counting up from 0, whose work bits reach required_bits;
// runs as long as it takes. Should none up to 2^64 - 2 succeed, 2^64 - 1 is
// returned untested.
[[nodiscard]] std::uint64_t mine(ByteView work_statement, unsigned required_bits) noexcept;

// The outcome of a bounded search.
struct SearchResult {
  bool found;           // a nonce in the range reached the bits
  std::uint64_t nonce;  // the nonce found, or where the search stopped
};

// The first nonce in [from, to) that reaches the bits; when none does, not
// found with the point where the search stopped (to, or from when the range
// is empty), from which a later call can go on.
[[nodiscard]] SearchResult search(ByteView work_statement, unsigned required_bits,
                                  std::uint64_t from, std::uint64_t to) noexcept;

}  // namespace orvale::work
