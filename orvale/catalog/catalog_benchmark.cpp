// Rebuilding the entries of a full works store (1,024 records with full
// listings), cutting a 4,096-byte description into pieces, and mining one
// directory pointer at the directory's 24 bits.
#include <benchmark/benchmark.h>

#include <string>

#include "orvale/catalog/catalog.hpp"
#include "orvale/catalog/testing/catalog.hpp"
#include "orvale/catalog/work.hpp"
#include "orvale/catalog/works.hpp"

namespace {

using namespace orvale;
using namespace orvale::catalog;

// The 1,024 records are built, mined and signed before the timed loop, so the figure covers
// refresh() alone.
void BM_WorksRefreshFull(benchmark::State& state) {
  const auto publisher = testing::secret_key(1);
  const auto params = works::works_parameters("main", publisher.public_key()).value();
  std::array<std::uint8_t, 32> key;
  key.fill(7);
  std::vector<records::Record> records;
  for (int i = 0; i < 1024; ++i) {
    const std::string title = "Work number " + std::to_string(i);
    const works::UnsignedEntry e{testing::full_listing(title, testing::key(9)),
                                 *work::Work::bundle(key, work::Media::Image, "art/fish.png"),
                                 publisher.public_key(), 1700000000u + static_cast<unsigned>(i)};
    // Mining comes before signing because the signature is made over the statement of the mined
    // fields.
    const auto fields = e.record()->mined(params);
    records.push_back(
        fields.signed_with(params, publisher.sign(records::record::kRecordPurpose,
                                                  fields.statement(params)))
            .value());
  }
  works::Works works(params);
  works.merge_accepted(records);
  // Titles differ by their number, so 1,024 records should give 1,024 entries. With fewer, the
  // loop is skipped and an error shown, since the rate below would count entries that do not
  // exist.
  if (works.entries().size() != 1024) state.SkipWithError("not every record gave an entry");
  for (auto _ : state) {
    works.refresh();
    benchmark::DoNotOptimize(works.entries().size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1024));
}
BENCHMARK(BM_WorksRefreshFull)->Unit(benchmark::kMillisecond);

void BM_SplitAddresses4096(benchmark::State& state) {
  std::string text;
  // The size is tested before a sentence is added, so the text runs past 4,096 bytes and resize
  // cuts it back, perhaps in the middle of an address.
  for (int i = 0; text.size() < 4096; ++i)
    text += "Light the reef, see https://example.org/fen/" + std::to_string(i) +
            "). Then http:// nothing, and (http://b.example/x?y=1#z). ";
  text.resize(4096);
  for (auto _ : state) benchmark::DoNotOptimize(work::split_addresses(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitAddresses4096);

void BM_MinePointer24(benchmark::State& state) {
  const auto publisher = testing::secret_key(1);
  const auto params = orvale::catalog::catalog::directory_parameters("main").value();
  std::uint64_t time = 1700000000;
  for (auto _ : state) {
    // Each pass takes the next second, so no pointer is mined twice.
    const auto pointer = orvale::catalog::catalog::pointer(publisher.public_key(), time++).value();
    benchmark::DoNotOptimize(pointer.mined(params));
  }
}
// A target of 24 bits takes about 2^24, or 16.8 million, tries on average, so the count is fixed
// at one and the time is a single sample.
BENCHMARK(BM_MinePointer24)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
