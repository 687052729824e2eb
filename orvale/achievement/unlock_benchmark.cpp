// Gathering the trophies of a store of 4,096 records: 3,072 unlocks of 48
// games and 1,024 other records that are read and left out.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "orvale/achievement/unlock.hpp"
#include "orvale/records/testing.hpp"

namespace {

using namespace orvale;
using namespace orvale::achievement;

records::Store full_store() {
  const auto params = records::testing::open_store("bench", 4096);
  const auto player = records::testing::secret_key(1);
  records::Store store(params);
  for (std::uint32_t i = 0; i < 4096; ++i) {
    // Indices 3, 7, 11 and so on become plain notes, so a quarter of the store has to be read and
    // left out. The other ids carry i, so no two unlocks share a key and none replaces another.
    if (i % 4 == 3) {
      store.put(records::testing::signed_record(player, params, fmt::format("note:{}", i), i, "x"));
      continue;
    }
    const Bytes game(40, static_cast<std::uint8_t>(i % 48));
    const auto id = list::AchievementId::make(fmt::format("trophy-{}", i)).value();
    const auto fields = unlock::UnsignedUnlock::make(player.public_key(), game, id, i)
                            .value()
                            .record()
                            .value()
                            .mined(params);
    // The signature covers the statement of the mined fields, so mining has to come first, and all
    // the calls must get the same params.
    const auto signature = player.sign(records::record::kRecordPurpose, fields.statement(params));
    store.put(fields.signed_with(params, signature).value());
  }
  return store;
}

void BM_TrophiesOf4096(benchmark::State& state) {
  // Filled before the loop, so mining and signing stay out of the measured time.
  const records::Store store = full_store();
  for (auto _ : state) {
    auto trophies = unlock::Trophies::of(store);
    benchmark::DoNotOptimize(trophies);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * store.size()));
}
BENCHMARK(BM_TrophiesOf4096)->Unit(benchmark::kMillisecond);

}  // namespace
