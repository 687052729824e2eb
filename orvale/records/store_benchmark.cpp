// record_hash of a typical record, merging 4,096 records into a store
// (which checks every signature, puts each record and enforces the cap), and
// inserting one record into a store full at 16,384 records.
#include <benchmark/benchmark.h>

#include "orvale/fields/fields.hpp"
#include "orvale/records/store.hpp"
#include "orvale/records/testing.hpp"

namespace {

using namespace orvale;
using namespace orvale::records;

const StoreParameters& params() {
  static const StoreParameters p = testing::open_store("bench", 16384);
  return p;
}

Record typical(std::uint8_t author, std::uint32_t index) {
  const Bytes body = fields::FieldWriter().number(1, 1).text(2, "a typical record body").finish();
  return testing::signed_record(testing::secret_key(author), params(),
                                "unlock:game/" + std::to_string(index), 1700000000 + index,
                                std::string_view(reinterpret_cast<const char*>(body.data()),
                                                 body.size()));
}

void BM_RecordHash(benchmark::State& state) {
  const Record r = typical(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(store::record_hash(r));
}
BENCHMARK(BM_RecordHash);

std::vector<Record> many(std::size_t n) {
  std::vector<Record> records;
  records.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    records.push_back(typical(static_cast<std::uint8_t>(i % 64), static_cast<std::uint32_t>(i)));
  return records;
}

void BM_Merge4096(benchmark::State& state) {
  const std::vector<Record> records = many(4096);
  for (auto _ : state) {
    Store s(params());
    benchmark::DoNotOptimize(s.merge(records));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_Merge4096)->Unit(benchmark::kMillisecond);

void BM_PutAndCap4096(benchmark::State& state) {
  // The merge without the signature checks: the map work and the cap.
  const std::vector<Record> records = many(4096);
  const auto capped = testing::open_store("bench", 1024);
  for (auto _ : state) {
    Store s(capped);
    for (const Record& r : records) s.put(r);
    s.enforce_cap();
    benchmark::DoNotOptimize(s.size());
  }
}
BENCHMARK(BM_PutAndCap4096)->Unit(benchmark::kMillisecond);

void BM_InsertIntoFullStore(benchmark::State& state) {
  // A directory at its cap receives a record that ranks lowest: it is
  // checked, put, dropped again by the cap, and reported unchanged.
  Store s(params());
  for (const Record& r : many(16384)) s.put(r);
  const Record oldest = testing::signed_record(testing::secret_key(200), params(), "late", 1);
  for (auto _ : state) benchmark::DoNotOptimize(s.insert(oldest));
}
BENCHMARK(BM_InsertIntoFullStore)->Unit(benchmark::kMillisecond);

}  // namespace
