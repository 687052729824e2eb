// Verification rate of tagged signatures over a typical record statement.
#include <benchmark/benchmark.h>

#include "orvale/identity/keys.hpp"

namespace {

using namespace orvale;
using identity::keys::SecretKey;

// The key, message and signature are made before the loop, so an iteration times one call of
// verifies and no key derivation or signing.
void BM_Verify(benchmark::State& state) {
  identity::keys::Seed seed;
  seed.fill(7);
  const SecretKey secret = SecretKey::from_seed(seed);
  const Bytes message(200, 0x5A);
  const auto signature = secret.sign(6, message);
  // DoNotOptimize keeps the otherwise unused result alive, so the compiler cannot drop the call.
  for (auto _ : state) benchmark::DoNotOptimize(secret.public_key().verifies(6, message, signature));
  // kIsRate divides the iteration count by the elapsed time.
  state.counters["verifications/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Verify);

void BM_Sign(benchmark::State& state) {
  identity::keys::Seed seed;
  seed.fill(8);
  const SecretKey secret = SecretKey::from_seed(seed);
  const Bytes message(200, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(secret.sign(6, message));
}
BENCHMARK(BM_Sign);

// Only parsing is timed: the text is made beforehand from a derived key, so from_str takes its
// full successful path.
void BM_PublicKeyFromText(benchmark::State& state) {
  identity::keys::Seed seed;
  seed.fill(9);
  const std::string text = SecretKey::from_seed(seed).public_key().to_string();
  for (auto _ : state) benchmark::DoNotOptimize(identity::keys::PublicKey::from_str(text));
}
BENCHMARK(BM_PublicKeyFromText);

}  // namespace
