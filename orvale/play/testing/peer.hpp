// A loopback test peer for the node session: a WebSocket server on
// 127.0.0.1 only, plain or TLS, that logs what it receives and answers by a
// script, or as an emulated node (an identity delegate and records
// contracts). Test support; our own code, not the node's.
//
//   Peer peer(emulated_node(node_state));
//   auto node = Node::connect(peer.address(), std::nullopt, 1s, 1s);
//
// Threading: the peer serves on a thread of its own; the log is locked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvale/encoding/bytes.hpp"
#include "orvale/identity/keys.hpp"
#include "orvale/records/parameters.hpp"

namespace orvale::play::testing {

// What a script can do with the connection.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void send(ByteView message) = 0;
  // Bytes written as they are below the WebSocket framing (for faulty frames).
  virtual void raw(ByteView bytes) = 0;
  // A WebSocket close from the peer's side.
  virtual void close() = 0;
  // Drops the connection at once, without a WebSocket close.
  virtual void drop() = 0;
  // Stays quiet, neither reading nor writing, until the peer is released
  // or destroyed; then the connection is dropped.
  virtual void hold() = 0;
  void wait(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
};

// Called for every message the client sends.
using Script = std::function<void(Reply& reply, const Bytes& request)>;

// A CA and a leaf certificate for 127.0.0.1 and localhost, made in memory.
struct TestCertificates {
  std::string ca_pem;
  std::string leaf_pem;
  std::string leaf_key_pem;
  std::string other_leaf_pem;  // for other.example only, same key
  // Made once per process.
  static const TestCertificates& get();
};

struct PeerOptions {
  bool tls = false;
  bool silent_upgrade = false;  // accept TCP, never answer the upgrade
  bool other_name = false;      // TLS with a certificate for other.example
  bool deaf = false;            // after the upgrade, holds without reading
};

class Peer {
 public:
  explicit Peer(Script script, PeerOptions options = {});
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer();

  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  // "ws://127.0.0.1:<port>" or "wss://127.0.0.1:<port>".
  [[nodiscard]] std::string address() const;

  // The log.
  [[nodiscard]] std::string target() const;
  [[nodiscard]] std::multimap<std::string, std::string> headers() const;  // lower-case names
  [[nodiscard]] std::vector<Bytes> requests() const;
  [[nodiscard]] int connections() const;
  [[nodiscard]] bool saw_close_frame() const;
  // Waits until the connection ended (the client went away), up to 2 s.
  void wait_for_end() const;
  // Ends every hold, now and later: the connection is dropped.
  void release();

 private:
  void serve();
  template <typename Ws>
  void converse(Ws& ws);

  Script script_;
  PeerOptions options_;
  std::uint16_t port_ = 0;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> stopping_{false};  // seq_cst
  std::atomic<int> active_fd_{-1};     // seq_cst: the served socket, for shutdown
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable ended_cv_;
  std::string target_;                                // guarded by mutex_
  std::multimap<std::string, std::string> headers_;   // guarded by mutex_
  std::vector<Bytes> requests_;                       // guarded by mutex_
  int connections_ = 0;                               // guarded by mutex_
  bool saw_close_ = false;                            // guarded by mutex_
  bool ended_ = false;                                // guarded by mutex_
  bool released_ = false;                             // guarded by mutex_
  mutable std::condition_variable release_cv_;
  // Waits until released or stopping.
  void wait_for_release() const;
};

// The node's answer encodings the scripts use.
namespace answers {
[[nodiscard]] Bytes delegate(ByteView key64, const std::vector<Bytes>& application_payloads);
[[nodiscard]] Bytes delegate_without_messages(ByteView key64, bool context_update);
[[nodiscard]] Bytes get(ByteView instance, ByteView code, ByteView state);
[[nodiscard]] Bytes not_found(ByteView instance);
[[nodiscard]] Bytes put(ByteView instance, ByteView code);
[[nodiscard]] Bytes update(ByteView instance, ByteView code);
[[nodiscard]] Bytes ok();
[[nodiscard]] Bytes close_answer();
// A contract error of the node: 0 get, 1 put, 2 update, 3 subscribe.
[[nodiscard]] Bytes contract_error(std::uint32_t kind, ByteView instance, ByteView code,
                                   std::string_view cause);
// An update's error, the contract's refusal.
[[nodiscard]] Bytes contract_refusal(ByteView instance, ByteView code, std::string_view cause);
// One chunk of a streamed answer.
[[nodiscard]] Bytes chunk(std::uint32_t stream_id, std::uint32_t index, std::uint32_t total, ByteView data);
// The answer, split like the node does when it is over 512 KiB: a stream
// header (for a get answer) and chunks of 256 KiB. Smaller answers stay whole.
[[nodiscard]] std::vector<Bytes> chunked(const Bytes& answer, std::uint32_t stream_id, bool get);
}  // namespace answers

// The state of an emulated node.
struct EmulatedNode {
  identity::keys::SecretKey secret = identity::keys::SecretKey::from_seed(identity::keys::Seed{7});
  bool not_joined_once = true;     // the first probe gets NotJoined
  bool refuse_join = false;        // the join gets Refused("no")
  bool ignore_join = false;        // the join gets no answer
  // Counted from 1 over the node's life; 0 never.
  int refuse_sign_at = 0;          // that signing request gets Refused("not this one")
  int close_at_sign = 0;           // the peer closes the socket at that signing request
  int refuse_write_at = 0;         // that put or update gets a contract's refusal
  int fail_get_at = 0;             // that get gets a get error (the network did not answer)
  int gets = 0;                    // gets seen
  int sign_requests = 0;           // signing requests seen
  int writes = 0;                  // puts and updates seen
  // Instance id (as bytes) to (parameters, state).
  std::map<Bytes, std::pair<Bytes, Bytes>> stores;
  std::mutex mutex;  // guards everything above
};

// A script that answers like a node: registration, the identity delegate,
// records contracts (a put on an existing store merges), chunked large
// answers, and the close request.
[[nodiscard]] Script emulated_node(EmulatedNode& state);

}  // namespace orvale::play::testing
