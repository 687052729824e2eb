// Fuzz entry: the node's answers and their reassembly never crash.
#include <cstddef>
#include <cstdint>

#include "orvale/play/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale::play::wire;
  auto answer = decode_answer({data, size});
  if (answer && std::holds_alternative<StreamChunk>(*answer)) {
    Reassembler streams;
    auto whole = streams.take(std::get<StreamChunk>(std::move(*answer)));
    if (whole && *whole) (void)decode_answer(**whole);
  }
  return 0;
}
