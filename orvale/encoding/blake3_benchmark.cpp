// BLAKE3 throughput on a 64 MiB buffer under each kernel this CPU supports,
// in one update and in 1 KiB updates. blake3_vs_b3sum.sh beside this file
// compares the best kernel with b3sum on the same bytes.
#include <benchmark/benchmark.h>

#include "orvale/encoding/blake3.hpp"
#include "orvale/encoding/internal/blake3_benchmark_kernel.hpp"

namespace {

using namespace orvale;

const Bytes& buffer() {
  static const Bytes data = [] {
    Bytes d(64u << 20);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i % 251);
    return d;
  }();
  return data;
}

void BM_Blake3_64MiB(benchmark::State& state) {
  if (!encoding::blake3::internal::use_benchmark_kernel(state)) return;
  const Bytes& data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(encoding::blake3::hash(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Blake3_64MiB)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blake3_64MiB_1KiBUpdates(benchmark::State& state) {
  if (!encoding::blake3::internal::use_benchmark_kernel(state)) return;
  const Bytes& data = buffer();
  for (auto _ : state) {
    encoding::blake3::Hasher hasher;
    for (std::size_t at = 0; at < data.size(); at += 1024)
      hasher.update(ByteView(data).subspan(at, 1024));
    benchmark::DoNotOptimize(hasher.finalize());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Blake3_64MiB_1KiBUpdates)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
