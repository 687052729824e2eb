// Fuzz entry: the node's answers and their reassembly never crash. The input
// is one answer; read again as a run of messages (each a 2-byte little-endian
// length and that many bytes), its chunks go to one reassembler, which
// never holds more than its bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "orvale/play/wire.hpp"

namespace {

using namespace orvale::play::wire;

void take(Reassembler& streams, orvale::ByteView message) {
  auto answer = decode_answer(message);
  if (!answer || !std::holds_alternative<StreamChunk>(*answer)) return;
  auto whole = streams.take(std::get<StreamChunk>(std::move(*answer)));
  if (whole && *whole) (void)decode_answer(**whole);
  if (streams.open_streams() > kMaxOpenStreams || streams.held() > kMaxHeld) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvale::ByteView input(data, size);
  Reassembler single;
  take(single, input);

  Reassembler run;
  for (std::size_t at = 0; at + 2 <= size;) {
    const std::size_t length = std::size_t{data[at]} | std::size_t{data[at + 1]} << 8;
    at += 2;
    const std::size_t n = std::min(length, size - at);
    take(run, input.subspan(at, n));
    at += n;
  }
  return 0;
}
