// Benchmark helper: runs a benchmark under one BLAKE3 kernel, chosen by the
// benchmark's argument (an index into the supported kernels). Benchmarks only.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

#include "orvale/encoding/internal/blake3_kernel.hpp"

namespace orvale::encoding::blake3::internal {

// Puts kernel number state.range(0) in use and labels the run with its
// name; false, with the run marked skipped, when this CPU lacks it.
inline bool use_benchmark_kernel(benchmark::State& state) {
  const auto kernels = supported_kernels();
  const auto index = static_cast<std::size_t>(state.range(0));
  if (index >= kernels.size()) {
    state.SkipWithError("kernel not supported by this CPU");
    return false;
  }
  use_kernel(*kernels[index]);
  state.SetLabel(kernels[index]->name);
  return true;
}

}  // namespace orvale::encoding::blake3::internal
