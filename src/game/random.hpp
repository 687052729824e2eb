#pragma once
// The simulation's seeded generator: xorshift64* (shifts 12, 25, 27;
// multiplier 0x2545F4914F6CDD1D). Every random choice of a dive is one draw.
//
//   game::random::Rng rng{state};
//   float r = rng.next();   // in [0, 1), from the top 24 bits

#include <cstdint>

namespace game::random {

struct Rng {
  std::uint64_t state = 0;  // whole generator state; 0 stays 0 forever

  // Advances the state by one xorshift step and returns an f32 in [0, 1)
  // made from the top 24 bits of state * 0x2545F4914F6CDD1D.
  float next() {
    std::uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    std::uint64_t product = x * 0x2545F4914F6CDD1DULL;
    return static_cast<float>(product >> 40) * (1.0f / 16777216.0f);
  }

  friend constexpr bool operator==(Rng, Rng) = default;
};

}  // namespace game::random

namespace game {
using random::Rng;
}  // namespace game
