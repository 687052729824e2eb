// Helpers for the tests and benchmarks of the identity library: seeds that
// are the same in every run.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "orvale/identity/keys.hpp"

namespace orvale::identity_protocol::testing {

// n seeds drawn from a fixed-seed generator.
inline std::vector<identity::keys::Seed> seeded_seeds(std::size_t n, std::uint64_t from = 1) {
  std::mt19937_64 rng(from);
  std::vector<identity::keys::Seed> seeds(n);
  for (auto& seed : seeds)
    for (std::uint8_t& b : seed) b = static_cast<std::uint8_t>(rng() >> 56);
  return seeds;
}

}  // namespace orvale::identity_protocol::testing
