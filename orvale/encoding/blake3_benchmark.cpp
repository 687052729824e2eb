// BLAKE3 throughput on a 64 MiB buffer under each kernel this CPU supports,
// in one update and in 1 KiB updates, and the rate of single compressions
// across a kernel's lanes (mining's nonces end in one compression each:
// work_benchmark.cpp; where a kernel runs two groups of lanes interleaved,
// as the AVX-512 one does in hash_many and mining, those pass this rate of
// one group). blake3_vs_b3sum.sh beside this file compares the best kernel
// with b3sum on the same file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>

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

// One block compressed per lane and call, from word-major chaining values
// and message words, as finalize_many's root compression runs.
void BM_Blake3_CompressLanes(benchmark::State& state) {
  if (!encoding::blake3::internal::use_benchmark_kernel(state)) return;
  namespace internal = encoding::blake3::internal;
  const internal::Kernel& kernel = internal::active_kernel();
  alignas(64) std::uint32_t cv[8 * internal::kMaxLanes];
  alignas(64) std::uint32_t m[16 * internal::kMaxLanes];
  alignas(64) std::uint32_t out[8 * internal::kMaxLanes];
  for (std::size_t i = 0; i < std::size(cv); ++i) cv[i] = static_cast<std::uint32_t>(i * 0x9E3779B9u);
  for (std::size_t i = 0; i < std::size(m); ++i) m[i] = static_cast<std::uint32_t>(i * 0x85EBCA6Bu);
  const std::uint32_t flags = internal::kChunkStart | internal::kChunkEnd | internal::kRoot;
  for (auto _ : state) {
    kernel.compress_lanes(cv, m, 0, 40, flags, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.counters["compressions/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kernel.lanes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Blake3_CompressLanes)->DenseRange(0, 3);

}  // namespace
