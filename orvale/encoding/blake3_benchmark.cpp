// BLAKE3 throughput on a 64 MiB buffer, in one update and in 1 KiB updates.
#include <benchmark/benchmark.h>

#include "orvale/encoding/blake3.hpp"

namespace {

using namespace orvale;

Bytes buffer() {
  Bytes data(64u << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
  return data;
}

void BM_Blake3_64MiB(benchmark::State& state) {
  const Bytes data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(encoding::blake3::hash(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Blake3_64MiB)->Unit(benchmark::kMillisecond);

void BM_Blake3_64MiB_1KiBUpdates(benchmark::State& state) {
  const Bytes data = buffer();
  for (auto _ : state) {
    encoding::blake3::Hasher hasher;
    for (std::size_t at = 0; at < data.size(); at += 1024)
      hasher.update(ByteView(data).subspan(at, 1024));
    benchmark::DoNotOptimize(hasher.finalize());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Blake3_64MiB_1KiBUpdates)->Unit(benchmark::kMillisecond);

}  // namespace
