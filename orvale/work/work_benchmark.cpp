// Mining rate: hashes per second for a typical record's work statement (an
// unlock record), each a copy of the prepared state plus the nonce.
#include <benchmark/benchmark.h>

#include "orvale/fields/fields.hpp"
#include "orvale/records/record.hpp"
#include "orvale/records/testing.hpp"
#include "orvale/encoding/internal/blake3_benchmark_kernel.hpp"
#include "orvale/work/work.hpp"

namespace {

using namespace orvale;

Bytes typical_statement() {
  const auto author = records::testing::secret_key(1);
  const auto params = records::testing::open_store("player store", 4096, 20);
  const std::string_view id = "first-fish";
  Bytes slot = to_bytes("unlock:");
  slot.reserve(slot.size() + 1 + 40 + id.size());
  slot.push_back(40);
  slot.insert(slot.end(), 40, 'g');
  slot.insert(slot.end(), id.begin(), id.end());
  const Bytes body = fields::FieldWriter().number(1, 1).finish();
  return records::UnsignedRecord::make(author.public_key(), slot, 1700000000, body)
      .value()
      .work_statement(params);
}

void BM_MiningRate(benchmark::State& state) {
  const Bytes statement = typical_statement();
  const auto prepared = work::prepare(statement);
  std::uint64_t nonce = 0;
  for (auto _ : state) benchmark::DoNotOptimize(work::bits_with(prepared, nonce++));
  state.counters["hashes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MiningRate);

// Mining as `mine` does it, per kernel: one thread, nonces across lanes. At
// 32 bits, like any real difficulty, one hash word decides; a hit cutting
// a search short has odds of one in a million.
void BM_Search4096Nonces(benchmark::State& state) {
  if (!encoding::blake3::internal::use_benchmark_kernel(state)) return;
  const Bytes statement = typical_statement();
  std::uint64_t from = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(work::search(statement, 32, from, from + 4096));
    from += 4096;
  }
  state.counters["hashes/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 4096),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Search4096Nonces)->DenseRange(0, 3)->UseRealTime();

// The record hash of a 134-byte work statement (one hash, no nonce search).
void BM_StatementHash134(benchmark::State& state) {
  Bytes statement(134);
  for (std::size_t i = 0; i < statement.size(); ++i) statement[i] = static_cast<std::uint8_t>(i);
  for (auto _ : state) benchmark::DoNotOptimize(encoding::blake3::hash(statement));
}
BENCHMARK(BM_StatementHash134);

}  // namespace
