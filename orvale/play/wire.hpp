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
// Most streams open at once; the node streams one answer at a time.
inline constexpr std::size_t kMaxOpenStreams = 16;
// Most bytes held across the open streams, each chunk's bookkeeping
// counted as kPartCost bytes: about six 16 MiB messages.
inline constexpr std::size_t kMaxHeld = kMaxAssembled;
inline constexpr std::size_t kPartCost = 64;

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

// Joins the chunks of streamed answers, per stream, in index order. What
// it holds grows with the chunks that arrive, never with what a chunk
// announces.
class Reassembler {
 public:
  // The whole message once the last chunk of its stream is in, nothing
  // before; an error for a chunk that does not fit its stream, a stream
  // over kMaxAssembled bytes, more than kMaxOpenStreams open streams or
  // more than kMaxHeld bytes held (the stream is dropped). A session ends
  // at any of these: its streams can no longer be trusted.
  [[nodiscard]] std::expected<std::optional<Bytes>, std::string> take(StreamChunk chunk);

  [[nodiscard]] std::size_t open_streams() const noexcept { return streams_.size(); }
  [[nodiscard]] std::size_t held() const noexcept { return held_; }

 private:
  struct Stream {
    std::uint32_t total = 0;
    std::size_t bytes = 0;  // data bytes
    std::size_t held = 0;   // data bytes and kPartCost per chunk
    std::map<std::uint32_t, Bytes> parts;
  };
  void drop(std::uint32_t stream);

  std::map<std::uint32_t, Stream> streams_;
  std::size_t held_ = 0;  // the sum of every open stream's held
};

}  // namespace orvale::play::wire
