// Fuzz entry for the identity messages and the seed backup: any bytes go to
// both decoders of identity protocol 2, both of protocol 1, and read_backup.
// Besides not crashing: a decoded protocol 2 message encodes to one that
// decodes to the same value; a decoded protocol 1 message encodes to exactly
// its input; an accepted backup's seed writes a text that reads back to it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvale/identity/protocol.hpp"
#include "orvale/identity_protocol/backup.hpp"
#include "orvale/identity_protocol/protocol.hpp"

namespace {

using namespace orvale;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

template <class Message>
void round_trip(ByteView input) {
  const auto decoded = Message::decode(input);
  if (!decoded) {
    (void)decoded.error().message();
    return;
  }
  const Bytes again = decoded->encode();
  const auto back = Message::decode(again);
  require(back && *back == *decoded);
  require(back->encode() == again);
}

template <class Message>
void exact(ByteView input) {
  const auto decoded = Message::decode(input);
  if (!decoded) {
    (void)decoded.error().message();
    return;
  }
  require(decoded->encode() == Bytes(input.begin(), input.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  round_trip<identity_protocol::protocol::Envelope>(input);
  round_trip<identity_protocol::protocol::Response>(input);
  if (const auto r = identity_protocol::protocol::Response::decode(input)) (void)r->debug_text();
  exact<identity::protocol::Request>(input);
  exact<identity::protocol::Response>(input);

  const auto seed = identity_protocol::backup::read_backup(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (seed)
    require(identity_protocol::backup::read_backup(identity_protocol::backup::backup_text(*seed)) ==
            seed);
  else
    (void)seed.error().message();
  return 0;
}
