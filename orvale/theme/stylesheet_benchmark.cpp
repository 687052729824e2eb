// Checking a stylesheet at the size limit (32 KiB): style rules with varied
// selectors and values, condition at-rules, keyframes and font faces.

#include <string>

#include <benchmark/benchmark.h>

#include "orvale/theme/css.hpp"

namespace {

// Repeats whole blocks only, so the text ends at a rule boundary and stays within kMaxBytes, short
// of it by less than one block.
std::string large_stylesheet() {
  const std::string block =
      "/* card */\n"
      ".card > a:hover, h1.title::before, [data-x='1' i] {\n"
      "  color: RGB( 10 , 20 , 30 ); margin: 0 auto calc(100% - 2px);\n"
      "  font-family: 'my face', hand, serif; animation: spin 1s steps(4, jump-end) infinite;\n"
      "  background: url(\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk\") no-repeat;\n"
      "}\n"
      "@media (min-width:600px) and (max-width: 900px) { li:nth-child(2n+1) ~ b { --x: 1; opacity: .5 !important; } }\n"
      "@keyframes spin { from { transform: rotate(0deg); } 50% { opacity: .5; } to { transform: rotate(360deg); } }\n";
  std::string out = "@font-face { font-family: 'My Face'; src: url(\"data:font/woff2;base64,AA\"); }\n";
  while (out.size() + block.size() <= orvale::theme::css::kMaxBytes) out += block;
  return out;
}

void BM_ValidateLargeStylesheet(benchmark::State& state) {
  // Built once before the loop, so the time measured is that of the check and not of making the
  // text.
  const std::string text = large_stylesheet();
  for (auto _ : state) {
    auto checked = orvale::theme::css::validate(text);
    // A refusal is reported as an error, because the time of an early exit would look like a fast
    // check.
    if (!checked) state.SkipWithError(checked.error().display().c_str());
    benchmark::DoNotOptimize(checked);
  }
  // Total bytes are the text size times the iterations, from which the library reports a
  // throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ValidateLargeStylesheet)->Unit(benchmark::kMillisecond);

}  // namespace
