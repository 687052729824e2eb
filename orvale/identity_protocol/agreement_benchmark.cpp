// Key agreements per second: one X25519 product over our own Edwards-to-
// Montgomery map, with the SHA-512 key expansion and the SHA-256 of the key.
#include <benchmark/benchmark.h>

#include "orvale/identity_protocol/agreement.hpp"
#include "orvale/identity_protocol/testing.hpp"

namespace {

using namespace orvale;

void BM_Agree(benchmark::State& state) {
  const auto seeds = identity_protocol::testing::seeded_seeds(2);
  const auto ours = identity::keys::SecretKey::from_seed(seeds[0]);
  const auto theirs = identity::keys::SecretKey::from_seed(seeds[1]).public_key();
  for (auto _ : state) benchmark::DoNotOptimize(identity_protocol::agreement::agree(ours, theirs));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Agree);

}  // namespace
