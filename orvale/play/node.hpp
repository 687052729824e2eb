// One session with a Freenet node's WebSocket client interface (native
// encoding): connect, send one request, take the next answer within a
// bound, close; and the five request-and-answer operations built on them.
//
//   auto node = Node::connect("ws://127.0.0.1:7509", std::nullopt, 5s, 120s);
//   auto state = node->get(instance_id);
//   std::move(*node).close();
//
// Threading: a Node belongs to one thread at a time. Its session runs on a
// background thread of its own, whose read loop fills a queue of decoded
// answers that next() waits on.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvale/encoding/bytes.hpp"
#include "orvale/play/contract.hpp"
#include "orvale/play/wire.hpp"

namespace orvale::play::node {

using Duration = std::chrono::milliseconds;

// The path and query added to the node address.
inline constexpr std::string_view kCommandPath = "/v1/contract/command?encodingProtocol=native";
inline constexpr std::string_view kTokenHeader = "x-freenet-user-token";
// Largest incoming WebSocket message; a streamed answer's chunks are far
// smaller, and the whole answer may reach wire::kMaxAssembled.
inline constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;
// Bound on a closing handshake: the close request's answer, the WebSocket
// close, and the teardown after a failed connection.
inline constexpr Duration kClosingBound = std::chrono::seconds(2);

// A bound as text: "{} seconds" in whole seconds, or "{} milliseconds" below
// one second.
[[nodiscard]] std::string bound_text(Duration bound);

struct NodeError {
  enum class Kind : std::uint8_t { Unreachable, Connection, Refused, Timeout, Missing };
  Kind kind = Kind::Connection;
  std::string address;      // Unreachable: the address as given
  std::string text;         // Unreachable: the cause; Connection, Refused
  Duration bound{};         // Timeout
  Hash32 instance{};        // Missing
  bool contract_refusal = false;  // Refused: a contract refused the request

  // "cannot reach the Freenet node at {}: {}", "the connection to the node
  // failed: {}", "the node refused the request: {}", "no answer from the
  // node within {}" (bound_text), "the contract {} is not on the network".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const NodeError&, const NodeError&) = default;
};

// A parsed ws:// or wss:// address.
struct Endpoint {
  bool tls = false;
  std::string host;    // a name, a dotted quad or a bracketed IPv6 literal
  std::uint16_t port = 0;
  std::string host_header;  // host, and ":port" when the address names one
  std::string target;       // the address's path, then kCommandPath
};

// The endpoint of an address without its trailing "/", or the reason it is
// not one.
[[nodiscard]] std::expected<Endpoint, std::string> parse_address(std::string_view address);
// Whether a token can be a header value: no byte below 32 but the tab, no 127.
[[nodiscard]] bool is_header_value(std::string_view token) noexcept;

class Session;

class Node {
 public:
  // Opens the session; the token is checked before anything is built.
  // Timeout when resolve, TCP, TLS and upgrade together pass `connect`.
  [[nodiscard]] static std::expected<Node, NodeError> connect(
      std::string_view address, const std::optional<std::string>& token, Duration connect,
      Duration answer);

  Node(Node&&) noexcept;
  Node& operator=(Node&&) noexcept;
  // Ends the session without a close request.
  ~Node();

  // Writes one request within the answer bound; Connection when the
  // session has ended, Timeout (which ends it) when the node does not take
  // the request in time.
  [[nodiscard]] std::expected<void, NodeError> send(ByteView request);
  // The same by a deadline of its own (none: wait as long as it takes).
  [[nodiscard]] std::expected<void, NodeError> send_until(
      ByteView request, std::optional<std::chrono::steady_clock::time_point> deadline);
  // The next answer within the answer bound: never an error, a chunk or a
  // stream header (error answers are Refused; chunks are joined first).
  [[nodiscard]] std::expected<wire::Answer, NodeError> next();
  // The same with a deadline of its own (none: wait as long as it takes).
  [[nodiscard]] std::expected<wire::Answer, NodeError> next_until(
      std::optional<std::chrono::steady_clock::time_point> deadline);
  // The close request, the node's answer dropped, a bounded WebSocket close.
  void close() &&;

  [[nodiscard]] std::expected<void, NodeError> register_delegate(const Delegate& delegate);
  // The payload of the delegate's first application message; Refused with
  // "the delegate gave no answer" when it has none.
  [[nodiscard]] std::expected<Bytes, NodeError> ask_delegate(const DelegateKey& key,
                                                             ByteView payload);
  // The state bytes; Missing when the node does not have the contract.
  [[nodiscard]] std::expected<Bytes, NodeError> get(const Hash32& instance);
  [[nodiscard]] std::expected<void, NodeError> put(const Contract& contract, ByteView state);
  [[nodiscard]] std::expected<void, NodeError> update(const ContractKey& key, ByteView delta);

  [[nodiscard]] Duration answer_bound() const noexcept { return answer_; }

 private:
  Node(std::unique_ptr<Session> session, Duration answer);
  // Sends the request, then takes answers until `wanted` accepts one, all
  // within one deadline set before the send: writing the request counts.
  template <typename Match>
  std::expected<wire::Answer, NodeError> request(ByteView bytes, Match wanted);

  std::unique_ptr<Session> session_;
  Duration answer_;
};

}  // namespace orvale::play::node
