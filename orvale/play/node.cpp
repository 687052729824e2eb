/*
 * Talks to a Freenet node over one WebSocket connection, plain or TLS, and turns its asynchronous
 * traffic into blocking calls with deadlines. Node::connect parses the address, then has a Session
 * resolve, connect and upgrade on the session's own io thread. From then on that thread keeps one
 * read open, decodes each message and queues the result, while callers post writes to it and take
 * results from the queue under a mutex. Node's requests write one message, then pop until an
 * answer names the same key or instance. The first failure that ends a session is kept and handed
 * to later callers once the queue is empty.
 */
#include "orvale/play/node.hpp"

// Asio in Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include "orvale/play/asio_prelude.hpp"  // before Asio: see there
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include "orvale/encoding/base58.hpp"
#include "orvale/play/settings.hpp"

namespace orvale::play::node {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Each kind reads just the fields its maker filled: address and text for Unreachable, bound for
// Timeout, instance for Missing, text alone for the other two. A new kind needs its case here, or
// its message comes out empty.
std::string NodeError::message() const {
  switch (kind) {
    case Kind::Unreachable: return fmt::format("cannot reach the Freenet node at {}: {}", address, text);
    case Kind::Connection: return fmt::format("the connection to the node failed: {}", text);
    case Kind::Refused: return fmt::format("the node refused the request: {}", text);
    case Kind::Timeout: return "no answer from the node within " + bound_text(bound);
    case Kind::Missing:
      return fmt::format("the contract {} is not on the network", encoding::base58::encode(instance));
  }
  return {};
}

// From one second up the fraction is cut off, not rounded: 2500 milliseconds reads "2 seconds",
// while 999 still reads "999 milliseconds".
std::string bound_text(Duration bound) {
  if (bound < std::chrono::seconds(1)) return fmt::format("{} milliseconds", bound.count());
  return fmt::format("{} seconds", std::chrono::duration_cast<std::chrono::seconds>(bound).count());
}

namespace {

// Used for whatever stops a connection before it is open, from a malformed address to a refused
// upgrade, so the host sees the address as it was given.
NodeError unreachable(std::string_view address, std::string cause) {
  NodeError error;
  error.kind = NodeError::Kind::Unreachable;
  error.address = std::string(address);
  error.text = std::move(cause);
  return error;
}

NodeError with_text(NodeError::Kind kind, std::string text) {
  NodeError error;
  error.kind = kind;
  error.text = std::move(text);
  return error;
}

// The bound is kept for the message only. Node passes its full answer limit, even where part of it
// was already spent on the write.
NodeError timeout(Duration bound) {
  NodeError error;
  error.kind = NodeError::Kind::Timeout;
  error.bound = bound;
  return error;
}

// None means to wait without a deadline. A very large bound would overflow when added to now,
// giving a time in the past and an instant time-out, so it is compared with the room left on the
// clock first.
std::optional<Clock::time_point> deadline_after(Duration bound) {
  const auto now = Clock::now();
  if (bound > std::chrono::duration_cast<Duration>(Clock::time_point::max() - now)) return std::nullopt;
  return now + std::chrono::duration_cast<Clock::duration>(bound);
}

}  // namespace

// Control bytes are refused because a carriage return or line feed would end the header line
// inside the upgrade request. Tab is allowed, and so are bytes from 128 up; an empty token passes
// and is dropped later by connect.
bool is_header_value(std::string_view token) noexcept {
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && byte != '\t') || byte == 127) return false;
  }
  return true;
}

std::expected<Endpoint, std::string> parse_address(std::string_view address) {
  std::string_view rest = files::without_trailing_slashes(address);
  Endpoint endpoint;
  if (rest.starts_with("wss://")) {
    endpoint.tls = true;
    rest.remove_prefix(6);
  } else if (rest.starts_with("ws://")) {
    rest.remove_prefix(5);
  } else {
    return std::unexpected("the address does not begin with ws:// or wss://");
  }
  // Checked before the split, since the command path is appended to the end of the path and would
  // otherwise land inside the query or fragment.
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return std::unexpected("the address has a query or fragment");
  }
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) return std::unexpected("the address has user information");
  std::string_view host = authority;
  std::string_view port;
  // A bracketed host holds colons of its own, so the port is looked for only after the closing
  // bracket.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("the address has an unclosed '['");
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::unexpected("the address has text after its host");
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    // The first colon splits, so an IPv6 address without brackets fails: "fe80::1" gives port
    // ":1", which is not all digits, and "::1" gives an empty host.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || host == "[]") return std::unexpected("the address has no host");
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte >= 127) return std::unexpected("the host holds a blank or a byte outside ASCII");
  }
  endpoint.port = endpoint.tls ? 443 : 80;
  // The second test catches "host:", where the port is empty though a colon was written; without
  // it the default port would be used silently.
  if (!port.empty() || authority.ends_with(':')) {
    unsigned value = 0;
    // Five digits at most keep value at 99999 or below, so the sum cannot overflow before the
    // range check. Leading zeros pass: "00080" is port 80.
    if (port.empty() || port.size() > 5) return std::unexpected(fmt::format("the port '{}' is not a port", port));
    for (const char c : port) {
      if (c < '0' || c > '9') return std::unexpected(fmt::format("the port '{}' is not a port", port));
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::unexpected(fmt::format("the port '{}' is not a port", port));
    endpoint.port = static_cast<std::uint16_t>(value);
  }
  endpoint.host = std::string(host);
  // The Host header repeats the authority as written, with its brackets and port if it had them.
  endpoint.host_header = std::string(authority);
  endpoint.target = std::string(path) + std::string(kCommandPath);
  return endpoint;
}

// [SECTION] Transports

namespace {

// The node's transports. Whenever a WebSocket connection closes (a close of
// either side, or a failure of the connection) it ends with a teardown that
// waits on the node: TCP shuts its sending side and reads to the end, TLS
// exchanges close_notify. These layers let the WebSocket operation complete
// at once and run the teardown behind it for at most kClosingBound, so that
// a quiet node holds neither the failure's report nor the connection.
class PlainLayer : public beast::tcp_stream {
 public:
  using beast::tcp_stream::tcp_stream;
};

// A type of its own, so that the WebSocket stream picks the async_teardown overload below, an
// exact match, over the one for the base class.
class TlsLayer : public beast::ssl_stream<beast::tcp_stream> {
 public:
  using beast::ssl_stream<beast::tcp_stream>::ssl_stream;
};

// Starts the real teardown under a timer and reports success to the WebSocket operation without
// waiting for it. Whichever comes first wins: the teardown's end cancels the timer, or the timer
// closes the socket, which makes the teardown fail and end.
template <typename Base, typename Layer, typename Handler>
void bounded_teardown(beast::role_type role, Layer& layer, Handler&& handler) {
  auto& socket = beast::get_lowest_layer(layer).socket();
  auto timer = std::make_shared<asio::steady_timer>(socket.get_executor(), kClosingBound);
  timer->async_wait([&socket](boost::system::error_code ec) {
    // An error here means the timer was cancelled because the teardown had already ended, so there
    // is nothing to close.
    if (ec) return;
    boost::system::error_code ignored;
    socket.close(ignored);
  });
  using websocket::async_teardown;
  // The cast to Base selects the library's teardown; passing the layer itself would pick the
  // overloads below and call this function again without end. The handler's copy of timer keeps it
  // alive, as destroying it would cancel the wait.
  async_teardown(role, static_cast<Base&>(layer), [timer](boost::system::error_code) { timer->cancel(); });
  // Posted rather than called here, because an Asio completion handler must not run inside the
  // function that starts its operation.
  asio::post(socket.get_executor(), [handler = std::forward<Handler>(handler)]() mutable {
    handler(boost::system::error_code{});
  });
}

// Found by argument-dependent lookup from the WebSocket stream.
template <typename Handler>
void async_teardown(beast::role_type role, PlainLayer& layer, Handler&& handler) {
  bounded_teardown<beast::tcp_stream>(role, layer, std::forward<Handler>(handler));
}

template <typename Handler>
void async_teardown(beast::role_type role, TlsLayer& layer, Handler&& handler) {
  bounded_teardown<beast::ssl_stream<beast::tcp_stream>>(role, layer, std::forward<Handler>(handler));
}

// [SECTION] Session

using Item = std::expected<wire::Answer, NodeError>;

// What a failed read or write tells: a node that closed or dropped the
// connection, one message too large, or the WebSocket layer's own text for
// the fault that failed the connection.
std::string ended_text(boost::system::error_code ec) {
  // The limit is the one upgrade sets with read_message_max.
  if (ec == websocket::error::message_too_big) {
    return fmt::format("the node sent a message over {} bytes", kMaxMessage);
  }
  // A peer that goes away shows up as different codes depending on the transport and the moment,
  // so they share one text.
  if (ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == asio::error::broken_pipe || ec == asio::error::connection_aborted ||
      ec == asio::ssl::error::stream_truncated) {
    return "the node closed the connection";
  }
  return ec.message();
}

// A write's failure: the session's text, or none when the deadline passed.
using WriteFailure = std::optional<std::string>;

}  // namespace

// One connection and the io thread that drives it. The public methods run on the caller's thread:
// they post work to io_ and block on a future or the condition variable, so calling one from a
// handler would wait for the thread it runs on. Once open has set up stream_, the stream, the
// buffer and the reassembler are used on the io thread only; queue_ and ended_ cross threads under
// mutex_.
class Session {
 public:
  using Plain = websocket::stream<PlainLayer>;
  using Tls = websocket::stream<TlsLayer>;

  // The work guard keeps run() from returning while nothing is pending, as between construction
  // and open. The thread starts in the body because the mutex and the queue are declared after
  // thread_ and must exist before a handler can use them.
  Session() : work_(asio::make_work_guard(io_)), tls_context_(asio::ssl::context::tls_client) {
    thread_ = std::thread([this] { io_.run(); });
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // stop() lets the handler now running return and leaves the rest unrun. The join must come
  // before the members are destroyed, since handlers use them through this.
  ~Session() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Resolve, TCP, TLS and upgrade, all within `bound`.
  std::expected<void, NodeError> open(const Endpoint& endpoint, std::string_view address,
                                      const std::optional<std::string>& token, Duration bound) {
    if (endpoint.tls) {
      boost::system::error_code ec;
      // Loads the system's root certificates. With verify_peer set below, a chain that does not
      // lead to one of them fails the handshake; secure adds the check of the name.
      tls_context_.set_default_verify_paths(ec);
      if (ec) return std::unexpected(unreachable(address, "no root certificates: " + ec.message()));
      tls_context_.set_verify_mode(asio::ssl::verify_peer);
      SSL_CTX_set_min_proto_version(tls_context_.native_handle(), TLS1_2_VERSION);
      // Built on the caller's thread, which is in order only because nothing that touches stream_
      // has been posted yet.
      stream_.emplace<Tls>(io_, tls_context_);
    } else {
      stream_.emplace<Plain>(io_);
    }
    std::promise<std::expected<void, std::string>> done;
    auto finished = done.get_future();
    // Capturing by reference works because this function stays in finished.get() until the connect
    // chain has set the promise.
    asio::post(io_, [&] { start_connect(endpoint, token, bound, done); });
    auto result = finished.get();
    // Asked before the result: when the timer fires, the step it cuts off reports an aborted
    // operation, which would hide the real cause.
    if (timed_out_) return std::unexpected(timeout(bound));
    if (!result) return std::unexpected(unreachable(address, result.error()));
    // Reading starts only after the upgrade succeeded, and each read that goes well starts the
    // next.
    asio::post(io_, [this] { read_next(); });
    return {};
  }

  // Writes one message by the deadline. Past it the connection is shut and
  // the session ends: the node has stopped reading.
  std::expected<void, WriteFailure> write(ByteView bytes, std::optional<Clock::time_point> deadline) {
    {
      // An ended session refuses at once with the stored reason. ended_ holds an error whenever it
      // is set, so error() is valid here.
      std::lock_guard lock(mutex_);
      if (ended_) return std::unexpected(ended_->error().text);
    }
    // Asio reads the bytes until the write completes, so the handler shares ownership of a copy,
    // as it does of the promise.
    auto message = std::make_shared<Bytes>(bytes.begin(), bytes.end());
    auto done = std::make_shared<std::promise<boost::system::error_code>>();
    auto finished = done->get_future();
    asio::post(io_, [this, message, done] {
      std::visit(
          [&](auto& ws) {
            if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
              done->set_value(asio::error::not_connected);
            } else {
              // Requests are encoded bytes, not UTF-8 text, so they go out as a binary message.
              ws.binary(true);
              ws.async_write(asio::buffer(*message),
                             [message, done](boost::system::error_code ec, std::size_t) { done->set_value(ec); });
            }
          },
          stream_);
    });
    if (deadline && finished.wait_until(*deadline) == std::future_status::timeout) {
      // Recorded before the socket is shut. Shutting it also fails the open read, whose on_read
      // calls end as well, and the first text is the one kept.
      end("the node did not take the request in time");
      asio::post(io_, [this] { shut(); });
      (void)finished.get();  // the shut socket fails the write at once
      // An empty failure stands for the deadline; send_until turns it into Timeout, and a failure
      // with text into Connection.
      return std::unexpected(std::nullopt);
    }
    const auto ec = finished.get();
    if (ec) return std::unexpected(ended_text(ec));
    return {};
  }

  // The next item, or none when the deadline passed first. Once the
  // session has ended, every later call gives that end again.
  std::optional<Item> pop(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    // Checked before any waiting, so a deadline already past still yields an item that is in the
    // queue.
    auto ready = [&] { return !queue_.empty() || ended_.has_value(); };
    if (deadline) {
      if (!ready_.wait_until(lock, *deadline, ready)) return std::nullopt;
    } else {
      ready_.wait(lock, ready);
    }
    // The queue goes before the end, so answers that arrived ahead of a failure are still
    // delivered.
    if (!queue_.empty()) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      return item;
    }
    // Copied, not moved, so that the next call finds the same end.
    return *ended_;
  }

  // A WebSocket close within `bound`; the socket is shut when it passes.
  void close(Duration bound) {
    // The promise lives on this stack and the wait has no time-out of its own; the timer provides
    // it, since shutting the socket makes async_close complete with an error and set the promise.
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(io_, [this, bound, &done] {
      auto timer = std::make_shared<asio::steady_timer>(io_, bound);
      timer->async_wait([this](boost::system::error_code ec) {
        if (!ec) shut();
      });
      std::visit(
          [&](auto& ws) {
            if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
              // No stream was ever opened, so there is nothing to close, but the promise must
              // still be set or the caller would block for good.
              timer->cancel();
              done.set_value();
            } else {
              ws.async_close(websocket::close_code::normal, [timer, &done](boost::system::error_code) {
                timer->cancel();
                done.set_value();
              });
            }
          },
          stream_);
    });
    finished.get();
  }

 private:
  // Runs the connect as a chain of handlers on the io thread: resolve, TCP connect, secure,
  // upgrade. Each step either passes finish on or calls it and stops, because setting the promise
  // twice would throw.
  void start_connect(const Endpoint& endpoint, const std::optional<std::string>& token, Duration bound,
                     std::promise<std::expected<void, std::string>>& done) {
    auto finish = [this, &done](std::expected<void, std::string> result) {
      connect_timer_.cancel();
      done.set_value(std::move(result));
    };
    // One timer spans the whole chain, so a slow lookup leaves less time for the handshakes.
    connect_timer_.expires_after(bound);
    connect_timer_.async_wait([this](boost::system::error_code ec) {
      if (ec) return;
      // Set before anything is cancelled, so that open sees it by the time the failed step sets
      // the promise. The resolver needs its own cancel, because during the lookup there is no
      // connected socket to close.
      timed_out_ = true;
      resolver_.cancel();
      shut();
    });
    std::string host = endpoint.host;
    // The resolver takes an IPv6 literal without brackets: "[::1]" has 5 characters, so 3 are
    // taken from index 1, giving "::1".
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    resolver_.async_resolve(
        host, std::to_string(endpoint.port),
        [this, endpoint, token, host, finish](boost::system::error_code ec, tcp::resolver::results_type found) {
          if (ec) return finish(std::unexpected(ec.message()));
          std::visit(
              [&](auto& ws) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                  // Tries the resolved endpoints in turn, so a name with several addresses
                  // connects if one of them accepts.
                  beast::get_lowest_layer(ws).async_connect(
                      found, [this, &ws, endpoint, token, host, finish](boost::system::error_code ec,
                                                                      const tcp::endpoint&) {
                        if (ec) return finish(std::unexpected(ec.message()));
                        secure(ws, endpoint, token, host, finish);
                      });
                }
              },
              stream_);
        });
  }

  // Sets which name the certificate must carry and runs the TLS handshake; a plain stream goes
  // straight to the upgrade. All settings on ssl must be made before the handshake starts, as it
  // reads them.
  template <typename Ws, typename Finish>
  void secure(Ws& ws, const Endpoint& endpoint, const std::optional<std::string>& token,
              const std::string& host, Finish finish) {
    if constexpr (std::is_same_v<Ws, Tls>) {
      SSL* ssl = ws.next_layer().native_handle();
      boost::system::error_code ec;
      // Used as a test: an error means the host is a name, not an IP literal.
      const auto ip = asio::ip::make_address(host, ec);
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      // A certificate for "*.example.org" still matches, while one for "w*.example.org" does not.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if (!ec) {
        // An IP literal: no server name, the certificate must name the IP.
        X509_VERIFY_PARAM_set1_ip_asc(param, ip.to_string().c_str());
      } else {
        // Sends the name in the handshake so that a server with several certificates can choose;
        // the next call makes OpenSSL check the certificate against the same name.
        SSL_set_tlsext_host_name(ssl, host.c_str());
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
      }
      ws.next_layer().async_handshake(asio::ssl::stream_base::client,
                                      [this, &ws, endpoint, token, finish](boost::system::error_code ec) {
                                        if (ec) return finish(std::unexpected(ec.message()));
                                        upgrade(ws, endpoint, token, finish);
                                      });
    } else {
      upgrade(ws, endpoint, token, finish);
    }
  }

  template <typename Ws, typename Finish>
  void upgrade(Ws& ws, const Endpoint& endpoint, const std::optional<std::string>& token, Finish finish) {
    ws.read_message_max(kMaxMessage);
    // The token travels as a header of the upgrade request, so it is sent once per connection and
    // not with each message. The lambda holds its own copy because the handshake runs later.
    ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
      if (token) request.set(beast::string_view(kTokenHeader.data(), kTokenHeader.size()), *token);
    }));
    ws.async_handshake(endpoint.host_header, endpoint.target, [finish](boost::system::error_code ec) {
      if (ec) return finish(std::unexpected(ec.message()));
      finish({});
    });
  }

  // Closes the TCP socket without a WebSocket or TLS goodbye; operations still pending on it
  // complete with an error. Runs on the io thread, where its callers are handlers or posted work.
  void shut() {
    std::visit(
        [](auto& ws) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
            beast::get_lowest_layer(ws).close();
          }
        },
        stream_);
  }

  // A WebSocket stream allows one read at a time, so this is called once after open and then only
  // from on_read, when the previous read is done.
  void read_next() {
    std::visit(
        [this](auto& ws) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
            ws.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) { on_read(ec); });
          }
        },
        stream_);
  }

  // Ends the session with the text, unless it has ended already; every
  // later pop gives that end.
  void end(std::string text) {
    // Called from the io thread and, after a write's time-out, from the caller's thread, hence the
    // lock. All waiters are woken, since the end concerns each of them.
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = std::unexpected(with_text(NodeError::Kind::Refused, "the session ended: " + std::move(text)));
    ready_.notify_all();
  }

  // A failed read ends the session at once; the closing handshake runs on
  // behind it, bounded by the transport.
  void on_read(boost::system::error_code ec) {
    if (ec) return end(ended_text(ec));
    const auto data = buffer_.cdata();
    Bytes message(static_cast<const std::uint8_t*>(data.data()),
                  static_cast<const std::uint8_t*>(data.data()) + data.size());
    // A read appends to the buffer, so the finished message must be removed or the next one would
    // be decoded with it in front.
    buffer_.consume(buffer_.size());
    auto item = classify(message);
    if (!item) {
      // Streams that went wrong end the session: what they hold can no
      // longer be trusted, and nothing more is read.
      end("cannot read the node's answers: " + item.error());
      return shut();
    }
    // Three outcomes: an error has returned above, an empty optional leaves the queue alone, and
    // an item, which may itself hold a refusal, is queued.
    if (*item) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(**item));
      ready_.notify_all();
    }
    read_next();
  }

  // What one message gives the queue: nothing for stream headers and
  // chunks that do not finish a stream; an error when the streams went
  // wrong.
  std::expected<std::optional<Item>, std::string> classify(ByteView message) {
    // Decodes at most twice. A chunk goes to the reassembler, and the chunk that completes a
    // stream yields the whole message, which is decoded like any other: a stream of three chunks
    // gives nothing twice, then one answer.
    auto answer = wire::decode_answer(message);
    if (answer) {
      if (auto* chunk = std::get_if<wire::StreamChunk>(&*answer)) {
        auto whole = streams_.take(std::move(*chunk));
        if (!whole) return std::unexpected(whole.error());
        if (!*whole) return std::nullopt;
        answer = wire::decode_answer(**whole);
      }
    }
    // Covers a failure of either decoding. It becomes a queued item and not this function's error,
    // so one unreadable answer fails a request but leaves the session open.
    if (!answer) {
      return Item(std::unexpected(
          with_text(NodeError::Kind::Refused, "cannot read the node's answer: " + answer.error())));
    }
    // Nothing is kept from a header; the stream is put together from its chunks.
    if (std::holds_alternative<wire::StreamHeader>(*answer)) return std::nullopt;
    if (auto* error = std::get_if<wire::ErrorAnswer>(&*answer)) {
      NodeError refused = with_text(NodeError::Kind::Refused, error->text);
      refused.contract_refusal = error->contract_refusal;
      return Item(std::unexpected(std::move(refused)));
    }
    // A chunk straight from the connection was replaced or returned above, so this is one found
    // inside a reassembled message.
    if (std::holds_alternative<wire::StreamChunk>(*answer)) {
      return Item(std::unexpected(
          with_text(NodeError::Kind::Refused, "cannot read the node's answer: a chunk inside a stream")));
    }
    return Item(std::move(*answer));
  }

  // Declared first because the timer, the resolver and the stream are built on it; members are
  // destroyed in reverse order, so it outlives them.
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::ssl::context tls_context_;
  tcp::resolver resolver_{io_};
  asio::steady_timer connect_timer_{io_};
  // Empty until open chooses plain or TLS, which is why each visit handles monostate.
  std::variant<std::monostate, Plain, Tls> stream_;
  beast::flat_buffer buffer_;   // io thread only
  wire::Reassembler streams_;   // io thread only
  std::atomic<bool> timed_out_{false};  // set on the io thread before the connect result (seq_cst)
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> queue_;      // guarded by mutex_
  std::optional<Item> ended_;   // guarded by mutex_: the session's end, an error
};

// [SECTION] Node

Node::Node(std::unique_ptr<Session> session, Duration answer)
    : session_(std::move(session)), answer_(answer) {}
// Defaulted here, where Session is a complete type, as the unique_ptr needs in order to delete it.
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

// The address and token are checked before a Session exists, so bad input starts no thread. If
// open fails, the session's destructor joins its thread before this returns.
std::expected<Node, NodeError> Node::connect(std::string_view address,
                                             const std::optional<std::string>& token,
                                             Duration connect, Duration answer) {
  auto endpoint = parse_address(address);
  if (!endpoint) return std::unexpected(unreachable(address, endpoint.error()));
  if (token && !is_header_value(*token)) {
    return std::unexpected(unreachable(address, "the user token is not a header value"));
  }
  // An empty token counts as none at the node; send no header for it.
  std::optional<std::string> header = token && !token->empty() ? token : std::nullopt;
  auto session = std::make_unique<Session>();
  if (auto opened = session->open(*endpoint, address, header, connect); !opened) {
    return std::unexpected(opened.error());
  }
  return Node(std::move(session), answer);
}

std::expected<void, NodeError> Node::send(ByteView request) {
  return send_until(request, deadline_after(answer_));
}

// Tells the two write failures apart: no text means the deadline passed, a text is the reason the
// connection failed.
std::expected<void, NodeError> Node::send_until(ByteView request,
                                                std::optional<Clock::time_point> deadline) {
  if (auto wrote = session_->write(request, deadline); !wrote) {
    if (!wrote.error()) return std::unexpected(timeout(answer_));
    return std::unexpected(with_text(NodeError::Kind::Connection, std::move(*wrote.error())));
  }
  return {};
}

std::expected<wire::Answer, NodeError> Node::next() { return next_until(deadline_after(answer_)); }

// None from the session means the deadline passed. Otherwise the item is returned as it is, be it
// an answer, a refusal by the node or the session's end.
std::expected<wire::Answer, NodeError> Node::next_until(std::optional<Clock::time_point> deadline) {
  auto item = session_->pop(deadline);
  if (!item) return std::unexpected(timeout(answer_));
  return std::move(*item);
}

// Usable once, on an rvalue; a Node already closed or moved from has no session and returns at
// once. The write, the wait for the answer and the WebSocket close each get the bound anew, so the
// whole can take about three times as long.
void Node::close() && {
  if (!session_) return;
  const Duration bound = std::min(answer_, kClosingBound);
  if (send_until(wire::close_request(), deadline_after(bound))) {
    // The node answers the close request; that answer is dropped.
    (void)session_->pop(deadline_after(bound));
  }
  session_->close(bound);
  // Destroys the session here, which stops and joins its io thread.
  session_.reset();
}

// Sends the request and pops until wanted accepts an answer, dropping those it does not. Two
// requests running at once on one Node would therefore discard each other's answers. With a limit
// of 30 seconds, an unrelated answer after 12 leaves 18 for the right one.
template <typename Match>
std::expected<wire::Answer, NodeError> Node::request(ByteView bytes, Match wanted) {
  // One deadline for writing the request and the whole wait: answers that
  // are skipped do not extend it.
  const auto deadline = deadline_after(answer_);
  if (auto sent = send_until(bytes, deadline); !sent) return std::unexpected(sent.error());
  for (;;) {
    auto answer = next_until(deadline);
    // A refusal carries no key to compare, so an error item is taken as the outcome of this
    // request.
    if (!answer) return answer;
    if (wanted(*answer)) return answer;
  }
}

// Success means that an answer with this delegate's key arrived; its payload is not looked at.
std::expected<void, NodeError> Node::register_delegate(const Delegate& delegate) {
  auto answer = request(wire::register_delegate_request(delegate), [&](const wire::Answer& a) {
    const auto* d = std::get_if<wire::DelegateAnswer>(&a);
    return d != nullptr && d->key == delegate.key;
  });
  if (!answer) return std::unexpected(answer.error());
  return {};
}

std::expected<Bytes, NodeError> Node::ask_delegate(const DelegateKey& key, ByteView payload) {
  auto answer = request(wire::application_message_request(key, payload), [&](const wire::Answer& a) {
    const auto* d = std::get_if<wire::DelegateAnswer>(&a);
    return d != nullptr && d->key == key;
  });
  if (!answer) return std::unexpected(answer.error());
  auto& delegate = std::get<wire::DelegateAnswer>(*answer);
  // An answer without a payload is what register_delegate accepts, but here the payload is the
  // result, so its absence is an error.
  if (!delegate.payload) {
    return std::unexpected(with_text(NodeError::Kind::Refused, "the delegate gave no answer"));
  }
  return std::move(*delegate.payload);
}

// Two kinds of answer settle the request, the state or a not-found, and both must name this
// instance. Not-found becomes Missing, so a caller can tell an absent contract from a failed
// connection.
std::expected<Bytes, NodeError> Node::get(const Hash32& instance) {
  auto answer = request(wire::get_request(instance), [&](const wire::Answer& a) {
    if (const auto* g = std::get_if<wire::GetAnswer>(&a)) return g->key.instance == instance;
    if (const auto* n = std::get_if<wire::NotFoundAnswer>(&a)) return n->instance == instance;
    return false;
  });
  if (!answer) return std::unexpected(answer.error());
  if (std::holds_alternative<wire::NotFoundAnswer>(*answer)) {
    NodeError missing;
    missing.kind = NodeError::Kind::Missing;
    missing.instance = instance;
    return std::unexpected(missing);
  }
  return std::move(std::get<wire::GetAnswer>(*answer).state);
}

// Matched by the contract's instance alone. A node that turns the contract down sends an error
// answer, which request returns with its contract_refusal kept.
std::expected<void, NodeError> Node::put(const Contract& contract, ByteView state) {
  auto answer = request(wire::put_request(contract, state), [&](const wire::Answer& a) {
    const auto* p = std::get_if<wire::PutAnswer>(&a);
    return p != nullptr && p->key.instance == contract.key.instance;
  });
  if (!answer) return std::unexpected(answer.error());
  return {};
}

// Sends only the delta, not the full state, and waits for the update answer of the same instance;
// put answers and others that arrive meanwhile are skipped.
std::expected<void, NodeError> Node::update(const ContractKey& key, ByteView delta) {
  auto answer = request(wire::update_request(key, delta), [&](const wire::Answer& a) {
    const auto* u = std::get_if<wire::UpdateAnswer>(&a);
    return u != nullptr && u->key.instance == key.instance;
  });
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace orvale::play::node
