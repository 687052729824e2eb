// One recording batch of 100 unlocks on the emulated loopback node: one
// session, one identity link, and per unlock a fetch of the own store, a
// signature and an update.
#include <benchmark/benchmark.h>

// Asio in Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include "orvale/play/asio_prelude.hpp"  // before Asio: see there
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <sstream>

#include "orvale/play/testing/game.hpp"
#include "orvale/play/testing/scratch.hpp"
#include "orvale/play/worker.hpp"

namespace {

using namespace orvale;
using namespace orvale::play;
using namespace orvale::play::testing::game;

constexpr int kUnlocks = 100;

// One line per trophy, from "trophy-0 | Trophy | Earned." to trophy-99. The ids must match those
// the benchmark unlocks.
std::string hundred_ids() {
  std::string text;
  for (int i = 0; i < kUnlocks; ++i) text += "trophy-" + std::to_string(i) + " | Trophy | Earned.\n";
  return text;
}

// Each iteration builds a new directory, node and worker, so no unlock is found already recorded
// from the one before.
void BM_BatchOf100Unlocks(benchmark::State& state) {
  const std::string list = hundred_ids();
  int recorded = 0;
  double batch_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::ScratchDir dir;
    testing::EmulatedNode emulated;
    // Leaves out the NotJoined answer to the first probe, so no permission notice falls into the
    // measured batch.
    emulated.not_joined_once = false;
    publish_game(emulated);
    testing::Peer peer(testing::emulated_node(emulated));
    auto game = GameRef::make("main", kPublisher.public_key().to_string(), "Murkmere").value();
    Config config = Config::make(std::move(game), list, example_contracts())
                        .value()
                        .directory_override(dir.path())
                        .node(peer.address());
    auto [sender, receiver] = channel::make<native::Report>();
    std::ostringstream notices;
    native::Worker worker(sender, std::move(config), std::make_shared<native::SentSet>(),
                          std::make_shared<native::NodeCell>(), notices);
    native::FinishSlot finish;
    // handle() only queues the ids; all 100 are pending before the clock starts.
    for (int i = 0; i < kUnlocks; ++i) {
      auto id = achievement::list::AchievementId::from_str("trophy-" + std::to_string(i)).value();
      worker.handle(native::Message{native::message::Unlock{std::move(id)}}, finish);
    }
    boost::asio::io_context io(1);
    state.ResumeTiming();
    // batch_ms clocks run_batch() alone and adds up over the iterations.
    const auto start = std::chrono::steady_clock::now();
    native::run_batch(io, worker);
    batch_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // The batch has ended, so its reports are all in the channel. Others, such as NodeInUse, are
    // drained without being counted.
    for (auto got = receiver.try_receive(); got.status == channel::Status::Received;
         got = receiver.try_receive()) {
      if (std::holds_alternative<native::report::Recorded>(got.value->value)) ++recorded;
    }
    state.ResumeTiming();
  }
  // Three iterations must give 3 * 100 = 300 Recorded reports; a single Failed or AlreadyUnlocked
  // makes the run an error.
  if (recorded != kUnlocks * static_cast<int>(state.iterations())) state.SkipWithError("not every unlock was recorded");
  // Wall time: the node's side runs on the peer's thread.
  state.counters["ms_per_unlock"] = batch_ms / (kUnlocks * static_cast<double>(state.iterations()));
}
// The fixed count makes the counter's divisor 300: a batch_ms of 600 would give 2 ms per unlock.
BENCHMARK(BM_BatchOf100Unlocks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
