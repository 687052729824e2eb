// A session on loopback: connect, register the delegate, ask it once.
#include <benchmark/benchmark.h>

#include "orvale/play/link.hpp"
#include "orvale/play/node.hpp"
#include "orvale/play/testing/peer.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orvale;
using namespace orvale::play;

// Peer and delegate are built once, outside the timed loop, so an iteration measures a fresh
// session only: connect, register, one ask, close.
void BM_ConnectRegisterAsk(benchmark::State& state) {
  testing::EmulatedNode emulated;
  emulated.not_joined_once = false;
  testing::Peer peer(testing::emulated_node(emulated));
  const Delegate delegate = link::delegate_container(to_bytes("identity module"));
  Pass pass{};
  for (auto _ : state) {
    auto node = node::Node::connect(peer.address(), std::nullopt, 5s, 5s);
    (void)node->register_delegate(delegate);
    auto answer = link::ask(*node, delegate.key, pass, identity_protocol::protocol::request::PublicKey{});
    benchmark::DoNotOptimize(answer);
    std::move(*node).close();
    // This wait is inside the timed loop, so the figure includes the session's end as the peer
    // sees it, not just the client's close.
    peer.wait_for_end();
  }
}
BENCHMARK(BM_ConnectRegisterAsk)->Unit(benchmark::kMillisecond);

}  // namespace
