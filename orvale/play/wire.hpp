// The node client interface's native encoding (bincode 1.x with fixed-width
// little-endian integers, as freenet-stdlib 0.8.5 writes it): the requests
// this client sends and the answers it reads. Answers are classified by
// their leading tags; only a delegate answer's messages are walked, and
// every length is bounded by the bytes that remain.
//
//   Bytes request = wire::get_request(instance_id);
//   auto answer = wire::decode_answer(message);   // a wire::Answer or a reason
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvale/encoding/bytes.hpp"
#include "orvale/play/contract.hpp"

namespace orvale::play::wire {

// The library version whose type layout these encoders and decoders follow.
inline constexpr std::string_view kStdlibVersion = "0.8.5";
// Largest reassembled answer.
inline constexpr std::size_t kMaxAssembled = 100 * 1024 * 1024;
// Most chunks in one stream (the node sends 256 KiB chunks: 400 at most).
inline constexpr std::uint32_t kMaxChunks = 65536;

// Requests, each one whole message.
[[nodiscard]] Bytes get_request(const Hash32& instance);
[[nodiscard]] Bytes register_delegate_request(const Delegate& delegate);
[[nodiscard]] Bytes application_message_request(const DelegateKey& key, ByteView payload);
[[nodiscard]] Bytes update_request(const ContractKey& key, ByteView delta);
[[nodiscard]] Bytes put_request(const Contract& contract, ByteView state);
[[nodiscard]] Bytes close_request();

// Answers.
struct GetAnswer {
  ContractKey key;
  Bytes state;
};
struct PutAnswer {
  ContractKey key;
};
struct UpdateAnswer {
  ContractKey key;
};
struct NotFoundAnswer {
  Hash32 instance{};
};
struct DelegateAnswer {
  DelegateKey key;
  std::optional<Bytes> payload;  // the first application message's payload
};
// An error answer: its display text, keys in Base58.
struct ErrorAnswer {
  std::string text;
  bool contract_refusal = false;  // a contract's refusal of the request
};
struct StreamChunk {
  std::uint32_t stream = 0;
  std::uint32_t index = 0;
  std::uint32_t total = 0;
  Bytes data;
};
struct StreamHeader {
  std::uint32_t stream = 0;
  std::uint64_t total_bytes = 0;
};
// Any answer this client does not wait for.
struct OtherAnswer {};

using Answer = std::variant<GetAnswer, PutAnswer, UpdateAnswer, NotFoundAnswer, DelegateAnswer,
                            ErrorAnswer, StreamChunk, StreamHeader, OtherAnswer>;

// The answer in one message, or why it does not read. Never throws.
[[nodiscard]] std::expected<Answer, std::string> decode_answer(ByteView message);

// Joins the chunks of streamed answers, per stream, in index order.
class Reassembler {
 public:
  // The whole message once the last chunk of its stream is in, nothing
  // before; an error for a chunk that does not fit its stream or a stream
  // over kMaxAssembled bytes (the stream is dropped).
  [[nodiscard]] std::expected<std::optional<Bytes>, std::string> take(StreamChunk chunk);

 private:
  struct Stream {
    std::uint32_t total = 0;
    std::size_t bytes = 0;
    std::size_t received = 0;
    std::vector<std::optional<Bytes>> parts;
  };
  std::map<std::uint32_t, Stream> streams_;
};

}  // namespace orvale::play::wire
