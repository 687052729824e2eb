// Reading and writing a document of a few hundred entries.

#include <benchmark/benchmark.h>

#include <string>

#include "folio/document.hpp"
#include "folio/internal/sample_sections.hpp"

namespace {

// The 300 entries of eight lines dominate the text. It must pass strict reading, so the line
// before the first header is an @ line.
std::string make_text() {
  std::string text = "@import std:drums\n# Meta\ntitle Bench\n## Tags\na\nb\n";
  text += "# Words\n";
  for (int i = 0; i < 300; ++i) {
    text += "## entry" + std::to_string(i) + "\n\n";
    for (int k = 0; k < 8; ++k) text += "line " + std::to_string(k) + " of the entry\n";
  }
  text += "# Notes\n## n\n### deeper\nx\n";
  return text;
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string text = make_text();
  for (auto _ : state) {
    auto doc = folio::Document<folio::internal::SampleSections>::parse_with(text, true);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDocument);

void BM_WriteDocument(benchmark::State& state) {
  // Reading happens once, outside the timed loop, so only writing is measured. The text must read
  // without error, as doc is dereferenced below.
  auto doc = folio::Document<folio::internal::SampleSections>::parse_with(make_text(), true);
  for (auto _ : state) {
    // A fresh string in each round makes its growth part of the measured time.
    std::string out;
    doc->meta.serialize(out);
    doc->sections.serialize(out);
    for (const auto& section : doc->unknown) section.serialize(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WriteDocument);

}  // namespace
