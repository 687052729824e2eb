// Decoding a 4 MiB get answer that arrives in 256 KiB chunks.
#include <benchmark/benchmark.h>

#include "orvale/play/testing/peer.hpp"
#include "orvale/play/wire.hpp"

namespace {

using namespace orvale;
using namespace orvale::play;

// Times the whole path: decoding each part, joining the chunks and decoding the joined answer. The
// input is built once, outside the timed loop.
void BM_ChunkedGetAnswer(benchmark::State& state) {
  const Hash32 id{};
  const Bytes answer = testing::answers::get(id, id, Bytes(4 * 1024 * 1024, 0x33));
  const std::vector<Bytes> parts = testing::answers::chunked(answer, 0, true);
  for (auto _ : state) {
    wire::Reassembler streams;
    std::optional<Bytes> whole;
    for (const Bytes& part : parts) {
      auto decoded = wire::decode_answer(part);
      // Parts that decode to something other than a chunk are passed over.
      if (auto* chunk = std::get_if<wire::StreamChunk>(&*decoded)) {
        auto done = streams.take(std::move(*chunk));
        if (*done) whole = std::move(**done);
      }
    }
    auto got = wire::decode_answer(*whole);
    benchmark::DoNotOptimize(got);
  }
  // Counts the joined answer once per iteration, without the framing that the parts add.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ChunkedGetAnswer);

}  // namespace
