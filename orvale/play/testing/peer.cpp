/*
 * Accepts loopback connections one after another on a single background thread, does the optional
 * TLS handshake and the WebSocket upgrade with blocking calls, and hands each message it reads to
 * the script with a reply object bound to that stream. What arrives is logged under one mutex that
 * the test's getters also take, while condition variables signal release and the end of a
 * connection. The answers functions build little-endian byte messages. The emulated node is one
 * such script: it parses requests with a cursor, changes the caller's state under that state's own
 * mutex, and sends answers built by those functions.
 */
#include "orvale/play/testing/peer.hpp"

// Asio in Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include "orvale/play/asio_prelude.hpp"  // before Asio: see there
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cctype>

#include "base/testing/time_scale.hpp"
#include "orvale/identity_protocol/protocol.hpp"
#include "orvale/play/contract.hpp"
#include "orvale/records/store.hpp"

namespace orvale::play::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// [SECTION] Certificates

namespace {

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The data pointer refers to the BIO's own buffer, so the copy must be made before BIO_free.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pem_of(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // With no cipher and no passphrase the key is written unencrypted, so the TLS context can load
  // it without a password callback.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

// The context names issuer and subject for extension values that refer to them. X509_add_ext
// stores a copy (position -1 appends it), so the local extension is still ours to free.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA, and issuer_key must then be the certificate's own key.
// With an issuer the result is a server leaf, and only then is names used. The caller owns the
// returned certificate and must free it.
X509* make_cert(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial,
                const char* names = "IP:127.0.0.1,DNS:localhost") {
  X509* cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Starting an hour in the past keeps a small clock difference from making the certificate not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
  X509* signer = issuer ? issuer : cert;
  if (!issuer) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_subject_alt_name, names);
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  // The signature covers every field and extension set above, so it must come last; a later change
  // would invalidate it.
  X509_sign(cert, issuer_key, EVP_sha256());
  return cert;
}

}  // namespace

// The function-local static is initialised once even when several threads arrive together. Both
// leaves use the same key pair, so a peer can switch certificates and keep one private key. The
// serials 1, 2 and 3 keep certificates of the same issuer distinct.
const TestCertificates& TestCertificates::get() {
  static const TestCertificates made = [] {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
    X509* ca = make_cert("orvale test CA", ca_key, nullptr, ca_key, 1);
    X509* leaf = make_cert("127.0.0.1", leaf_key, ca, ca_key, 2);
    X509* other = make_cert("other.example", leaf_key, ca, ca_key, 3, "DNS:other.example");
    TestCertificates out{pem_of(ca), pem_of(leaf), pem_of(leaf_key), pem_of(other)};
    X509_free(other);
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(leaf_key);
    EVP_PKEY_free(ca_key);
    return out;
  }();
  return made;
}

// [SECTION] Serving

struct Peer::Impl {
  // Only blocking calls are made, so the context is never run. It is declared before the acceptor
  // because the acceptor is built on it and must be destroyed first.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::ssl::context tls{asio::ssl::context::tls_server};
};

namespace {

// Adapts one stream to the script's interface. Write and close errors go into a local code and are
// dropped, so a script carries on when the client has gone, and the next read in converse ends the
// conversation. It keeps a reference to the stream and must not outlive it.
template <typename Ws>
class WsReply final : public Reply {
 public:
  WsReply(Ws& ws, std::function<void()> hold) : ws_(ws), hold_(std::move(hold)) {}
  void send(ByteView message) override {
    beast::error_code ec;
    ws_.binary(true);
    ws_.write(asio::buffer(message.data(), message.size()), ec);
  }
  void raw(ByteView bytes) override {
    beast::error_code ec;
    // Writes one layer below WebSocket: the bytes skip framing, but on a TLS peer they are still
    // encrypted.
    asio::write(ws_.next_layer(), asio::buffer(bytes.data(), bytes.size()), ec);
  }
  void close() override {
    beast::error_code ec;
    ws_.close(websocket::close_code::normal, ec);
  }
  void drop() override {
    beast::error_code ec;
    // Closes the TCP socket beneath both WebSocket and TLS, so the client gets neither a close
    // frame nor a TLS shutdown.
    beast::get_lowest_layer(ws_).close(ec);
  }
  void hold() override {
    hold_();
    drop();
  }

 private:
  Ws& ws_;
  std::function<void()> hold_;
};

}  // namespace

Peer::Peer(Script script, PeerOptions options)
    : script_(std::move(script)), options_(options), impl_(std::make_unique<Impl>()) {
  // Port 0 lets the system pick a free port, which is read back after the bind, so several peers
  // can run side by side.
  const tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(loopback.protocol());
  impl_->acceptor.bind(loopback);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  if (options_.tls) {
    const auto& certs = TestCertificates::get();
    impl_->tls.use_certificate_chain(asio::buffer(options_.other_name ? certs.other_leaf_pem : certs.leaf_pem));
    impl_->tls.use_private_key(asio::buffer(certs.leaf_key_pem), asio::ssl::context::pem);
  }
  // Started in the body rather than in the initialiser list: the mutex and condition variables
  // that serve uses are declared after thread_ and would not exist yet. By now the socket is
  // listening, so a client may connect as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

// The serving thread can be blocked in a hold, in socket I/O or in accept, and each needs its own
// wake-up before the join: the notification, the shutdown and the extra connection.
Peer::~Peer() {
  {
    std::lock_guard lock(mutex_);
    // The flag is atomic, yet it is set under the mutex so that wait_for_release cannot miss the
    // notification between testing its condition and going to sleep.
    stopping_ = true;
  }
  release_cv_.notify_all();
  // Shutdown makes blocked I/O return but leaves the descriptor open, because the socket object on
  // the serving thread owns it and closes it.
  if (const int fd = active_fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  // Wakes a blocking accept.
  beast::error_code ec;
  tcp::socket waker(impl_->io);
  waker.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  thread_.join();
}

std::string Peer::address() const {
  return (options_.tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port_);
}

// Like the other log getters, this returns a copy made under the lock, so the caller's value stays
// stable while the thread goes on logging.
std::string Peer::target() const {
  std::lock_guard lock(mutex_);
  return target_;
}
std::multimap<std::string, std::string> Peer::headers() const {
  std::lock_guard lock(mutex_);
  return headers_;
}
std::vector<Bytes> Peer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}
int Peer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}
// True only once a read ended with a completed WebSocket close; a client that just drops its TCP
// connection does not set it.
bool Peer::saw_close_frame() const {
  std::lock_guard lock(mutex_);
  return saw_close_;
}
void Peer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  release_cv_.notify_all();
}
void Peer::wait_for_release() const {
  std::unique_lock lock(mutex_);
  release_cv_.wait(lock, [&] { return released_ || stopping_; });
}
// Refers to the latest connection, since serve clears ended_ on each accept. Before the first
// connection it waits the whole time. A timeout is not reported: the function simply returns.
void Peer::wait_for_end() const {
  std::unique_lock lock(mutex_);
  ended_cv_.wait_for(lock, base::testing::scaled(std::chrono::seconds(2)), [&] { return ended_; });
}

template <typename Ws>
void Peer::converse(Ws& ws) {
  beast::error_code ec;
  beast::flat_buffer buffer;
  http::request<http::string_body> upgrade;
  // The upgrade is read by hand, not by the stream's own accept, so that its target and headers
  // can be logged first.
  http::read(ws.next_layer(), buffer, upgrade, ec);
  if (ec) return;
  {
    std::lock_guard lock(mutex_);
    // The target is replaced on each connection, while headers and requests add up over all of
    // them.
    target_ = std::string(upgrade.target());
    for (const auto& field : upgrade) {
      std::string name(field.name_string());
      // The cast to unsigned char matters because tolower is undefined for negative values other
      // than EOF.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      headers_.emplace(std::move(name), std::string(field.value()));
    }
  }
  // Beast's default limit is 16 MiB; raising it lets tests send much larger messages.
  ws.read_message_max(200 * 1024 * 1024);
  ws.accept(upgrade, ec);
  if (ec) return;
  WsReply<Ws> reply(ws, [this] { wait_for_release(); });
  if (options_.deaf) return reply.hold();
  for (;;) {
    // A new buffer per message keeps earlier bytes out of the request. Being flat, it exposes the
    // message as one contiguous range, which the pointer arithmetic below relies on.
    beast::flat_buffer message;
    ws.read(message, ec);
    if (ec) {
      std::lock_guard lock(mutex_);
      if (ec == websocket::error::closed) saw_close_ = true;
      return;
    }
    const auto data = message.cdata();
    Bytes request(static_cast<const std::uint8_t*>(data.data()),
                  static_cast<const std::uint8_t*>(data.data()) + data.size());
    {
      std::lock_guard lock(mutex_);
      // Logged before the script runs, so a test that has received the answer also finds the
      // request in the log.
      requests_.push_back(request);
    }
    // Runs without mutex_ held: the script may block, and hold takes that mutex itself through
    // wait_for_release.
    script_(reply, request);
  }
}

// Serves one connection at a time; another client waits in the listen queue until the current
// conversation ends. The loop finishes on an accept error or when the peer is stopping.
void Peer::serve() {
  while (!stopping_) {
    beast::error_code ec;
    tcp::socket socket(impl_->io);
    impl_->acceptor.accept(socket, ec);
    // The destructor's waking connection ends here, before it could be counted.
    if (ec || stopping_) break;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
      ended_ = false;
    }
    // Answers go out at once, not held back for the client's ACK.
    socket.set_option(tcp::no_delay(true), ec);
    active_fd_ = socket.native_handle();
    if (options_.silent_upgrade) {
      char byte;
      // Reads and discards whatever the client sends until it goes away, so its upgrade request
      // stays unanswered.
      while (socket.read_some(asio::buffer(&byte, 1), ec) > 0 && !ec) {
      }
    } else if (options_.tls) {
      websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), impl_->tls);
      ws.next_layer().handshake(asio::ssl::stream_base::server, ec);
      // A failed handshake skips the conversation, but the connection still counts and is still
      // marked as ended.
      if (!ec) converse(ws);
    } else {
      websocket::stream<tcp::socket> ws(std::move(socket));
      converse(ws);
    }
    active_fd_ = -1;
    std::lock_guard lock(mutex_);
    ended_ = true;
    ended_cv_.notify_all();
  }
}

// [SECTION] Answers

namespace answers {
namespace {

// Least significant byte first: 258 is written as 2, 1, 0, 0.
void u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void raw(Bytes& out, ByteView b) { out.insert(out.end(), b.begin(), b.end()); }
// An eight-byte length and then the content, so an empty value still takes eight zero bytes.
void bytes(Bytes& out, ByteView b) {
  u64(out, b.size());
  raw(out, b);
}
Bytes head(std::uint32_t result, std::uint32_t response) {
  Bytes out;
  u32(out, result);
  u32(out, response);
  return out;
}

}  // namespace

// Before the entries come 80 bytes: the eight-byte head, the 64-byte key and the eight-byte count.
// Each entry adds 21 bytes to its payload, so a single 10-byte payload gives 111 bytes. The key is
// copied with no length, so it must be exactly 64 bytes.
Bytes delegate(ByteView key64, const std::vector<Bytes>& payloads) {
  Bytes out = head(0, 1);
  raw(out, key64);
  u64(out, payloads.size());
  for (const Bytes& payload : payloads) {
    u32(out, 0);
    bytes(out, payload);
    bytes(out, {});
    out.push_back(0);
  }
  return out;
}

Bytes delegate_without_messages(ByteView key64, bool context_update) {
  Bytes out = head(0, 1);
  raw(out, key64);
  u64(out, context_update ? 1 : 0);
  if (context_update) {
    u32(out, 2);
    bytes(out, to_bytes("ctx"));
  }
  return out;
}

// With 32-byte ids, the instance starts at byte 12, the code at 44, the zero byte is at 76, the
// state's length at 77 and the state at 85. The function chunked depends on these offsets.
Bytes get(ByteView instance, ByteView code, ByteView state) {
  Bytes out = head(0, 0);
  u32(out, 0);
  raw(out, instance);
  raw(out, code);
  out.push_back(0);
  bytes(out, state);
  return out;
}

Bytes not_found(ByteView instance) {
  Bytes out = head(0, 0);
  u32(out, 5);
  raw(out, instance);
  return out;
}

Bytes put(ByteView instance, ByteView code) {
  Bytes out = head(0, 0);
  u32(out, 1);
  raw(out, instance);
  raw(out, code);
  return out;
}

Bytes update(ByteView instance, ByteView code) {
  Bytes out = head(0, 0);
  u32(out, 3);
  raw(out, instance);
  raw(out, code);
  bytes(out, {});
  return out;
}

Bytes ok() { return head(0, 3); }
Bytes close_answer() { return head(1, 2); }

Bytes contract_error(std::uint32_t kind, ByteView instance, ByteView code, std::string_view cause) {
  Bytes out = head(1, 8);
  u32(out, 0);
  u32(out, kind);
  raw(out, instance);
  raw(out, code);
  bytes(out, to_bytes(cause));
  return out;
}

Bytes contract_refusal(ByteView instance, ByteView code, std::string_view cause) {
  return contract_error(2, instance, code, cause);
}

Bytes chunk(std::uint32_t stream_id, std::uint32_t index, std::uint32_t total, ByteView data) {
  Bytes out = head(0, 4);
  u32(out, stream_id);
  u32(out, index);
  u32(out, total);
  bytes(out, data);
  return out;
}

// An answer of exactly 512 KiB stays whole. One of 600 KiB rounds up to 3 chunks of 256, 256 and
// 88 KiB, preceded by the header if get is set. Pass get only for an answer built by get, because
// the header copies the instance and code from bytes 12 to 75.
std::vector<Bytes> chunked(const Bytes& answer, std::uint32_t stream_id, bool get) {
  constexpr std::size_t kThreshold = 512 * 1024;
  constexpr std::size_t kChunk = 256 * 1024;
  if (answer.size() <= kThreshold) return {answer};
  std::vector<Bytes> out;
  const auto total = static_cast<std::uint32_t>((answer.size() + kChunk - 1) / kChunk);
  if (get) {
    Bytes header = head(0, 5);
    u32(header, stream_id);
    u64(header, answer.size());
    u32(header, 0);
    raw(header, ByteView(answer).subspan(12, 64));  // the get answer's key
    header.push_back(0);
    out.push_back(std::move(header));
  }
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::size_t from = std::size_t{i} * kChunk;
    out.push_back(chunk(stream_id, i, total, ByteView(answer).subspan(from, std::min(kChunk, answer.size() - from))));
  }
  return out;
}

}  // namespace answers

// [SECTION] Emulated node

namespace {

// Reads fields from the front of a message. A failed read sticks: ok turns false and later reads
// give empty views or zero, so callers can read all fields and test ok once. The views point into
// the message and are valid only as long as it is.
class Cursor {
 public:
  explicit Cursor(ByteView b) : rest_(b) {}
  bool ok = true;
  ByteView raw(std::size_t n) {
    if (!ok || n > rest_.size()) {
      ok = false;
      return {};
    }
    ByteView out = rest_.first(n);
    rest_ = rest_.subspan(n);
    return out;
  }
  std::uint64_t num(std::size_t width) {
    ByteView b = raw(width);
    std::uint64_t v = 0;
    // Little-endian, matching u32 and u64 above. The width must not exceed 8, or the shift would
    // pass 63 bits.
    for (std::size_t i = 0; i < b.size(); ++i) v |= std::uint64_t{b[i]} << (8 * i);
    return v;
  }
  // A length larger than what is left fails in raw, before anything is read or copied.
  ByteView bytes() { return raw(static_cast<std::size_t>(num(8))); }

 private:
  ByteView rest_;
};

namespace protocol = identity_protocol::protocol;

Bytes delegate_reply(EmulatedNode& state, ByteView payload, bool& silent) {
  auto envelope = protocol::Envelope::decode(payload);
  // This default also answers an envelope that decodes but holds a request of a kind not handled
  // below.
  protocol::Response response{protocol::reply::Refused{"unreadable envelope"}};
  if (envelope) {
    if (const auto* pk = std::get_if<protocol::request::PublicKey>(&envelope->request)) {
      // Only a probe uses up the flag; a plain public key request is answered with the key either
      // way.
      if (pk->probe && state.not_joined_once) {
        state.not_joined_once = false;
        response.value = protocol::reply::NotJoined{};
      } else {
        response.value = protocol::reply::PublicKey{state.secret.public_key()};
      }
    } else if (std::holds_alternative<protocol::request::Join>(envelope->request)) {
      // The response is still built and returned; the caller sees silent and does not send it.
      if (state.ignore_join) silent = true;
      response.value = state.refuse_join ? protocol::reply::Any(protocol::reply::Refused{"no"})
                                         : protocol::reply::Any(protocol::reply::Joined{});
    } else if (const auto* sign = std::get_if<protocol::request::Sign>(&envelope->request)) {
      response.value = protocol::reply::Signature{state.secret.sign_tagged(sign->tag_byte, sign->message)};
    }
  }
  return response.encode();
}

bool is_sign_request(ByteView payload) {
  auto envelope = protocol::Envelope::decode(payload);
  return envelope && std::holds_alternative<protocol::request::Sign>(envelope->request);
}

// Merges records into a store state by the store's rules.
Bytes merged(ByteView parameters, ByteView state, ByteView incoming) {
  auto params = records::StoreParameters::decode(parameters);
  // Parameters, state or records that do not decode leave the stored bytes as they were.
  if (!params) return Bytes(state.begin(), state.end());
  auto store = records::Store::decode(*params, state);
  auto added = records::store::read_records(incoming);
  if (!store || !added) return Bytes(state.begin(), state.end());
  (void)store->merge(*added);
  return store->encode();
}

}  // namespace

// The script refers to the caller's state, which must outlive the peer. The stream counter is
// shared, so copies of the script draw from one sequence. The state's mutex is held for a whole
// request, sends included, and a test touching the state meanwhile must lock it too.
Script emulated_node(EmulatedNode& state) {
  auto stream_id = std::make_shared<std::uint32_t>(0);
  return [&state, stream_id](Reply& reply, const Bytes& request) {
    std::lock_guard lock(state.mutex);
    Cursor c(request);
    const auto outer = c.num(4);
    // A close request is recognised by its first number alone, so no second one is read.
    if (outer == 5) return reply.send(answers::close_answer());
    const auto inner = c.num(4);
    if (outer == 0 && inner == 1) {  // register: container tags, params, code, hash, key
      // These reads only move the cursor past fields that are not used; the comma operator runs
      // them left to right.
      c.num(4), c.num(4), c.bytes(), c.bytes(), c.raw(32);
      ByteView key = c.raw(64);
      if (c.ok) reply.send(answers::delegate(key, {}));
    } else if (outer == 0 && inner == 0) {  // application messages
      ByteView key = c.raw(64);
      c.bytes();
      c.num(8), c.num(4);
      ByteView payload = c.bytes();
      if (!c.ok) return;
      if (is_sign_request(payload)) {
        // Counted before comparing, so 1 means the first signing request and a setting of 0 never
        // matches. If both settings name the same request, the close wins.
        ++state.sign_requests;
        if (state.sign_requests == state.close_at_sign) return reply.close();
        if (state.sign_requests == state.refuse_sign_at) {
          protocol::Response refused{protocol::reply::Refused{"not this one"}};
          return reply.send(answers::delegate(key, {refused.encode()}));
        }
      }
      bool silent = false;
      Bytes answer = delegate_reply(state, payload, silent);
      if (!silent) reply.send(answers::delegate(key, {answer}));
    } else if (outer == 1 && inner == 2) {  // get
      ByteView wanted = c.raw(32);
      if (!c.ok) return;
      Bytes instance(wanted.begin(), wanted.end());
      if (++state.gets == state.fail_get_at) {
        return reply.send(answers::contract_error(0, instance, Hash32{}, "the network did not answer in time"));
      }
      auto found = state.stores.find(instance);
      if (found == state.stores.end()) return reply.send(answers::not_found(instance));
      // The code hash is not kept: the emulated node answers with zeros.
      Bytes answer = answers::get(instance, Hash32{}, found->second.second);
      // Each found store takes a new stream id, even when its answer is small enough to go out
      // whole.
      for (const Bytes& part : answers::chunked(answer, (*stream_id)++, true)) reply.send(part);
    } else if (outer == 1 && inner == 0) {  // put
      c.num(4), c.num(4), c.bytes();
      ByteView code = c.raw(32);
      ByteView parameters = c.bytes();
      ByteView instance = c.raw(32);
      c.raw(32);
      ByteView put_state = c.bytes();
      if (!c.ok) return;
      // Puts and updates share this counter: after two puts, the first update is write 3. A
      // refused write returns before the stores are touched.
      if (++state.writes == state.refuse_write_at) {
        return reply.send(answers::contract_refusal(instance, code, "the record is refused"));
      }
      Bytes id(instance.begin(), instance.end());
      auto& entry = state.stores[id];
      // Empty parameters mark an entry as new, so its first state is taken as it is and later puts
      // are merged into it. The parameters must therefore be stored after this test; updates need
      // them, as they carry none of their own.
      entry.second = entry.first.empty() ? Bytes(put_state.begin(), put_state.end())
                                         : merged(parameters, entry.second, put_state);
      entry.first.assign(parameters.begin(), parameters.end());
      reply.send(answers::put(instance, code));
    } else if (outer == 1 && inner == 1) {  // update
      ByteView instance = c.raw(32);
      ByteView code = c.raw(32);
      c.num(4);
      ByteView delta = c.bytes();
      if (!c.ok) return;
      if (++state.writes == state.refuse_write_at) {
        return reply.send(answers::contract_refusal(instance, code, "the record is refused"));
      }
      // Unlike a put, an update does not create a store.
      auto found = state.stores.find(Bytes(instance.begin(), instance.end()));
      if (found == state.stores.end()) {
        return reply.send(answers::contract_refusal(instance, code, "missing contract"));
      }
      found->second.second = merged(found->second.first, found->second.second, delta);
      reply.send(answers::update(instance, code));
    }
  };
}

}  // namespace orvale::play::testing
