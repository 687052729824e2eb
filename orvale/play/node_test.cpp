/*
 * Drives node sessions over loopback against in-process peers, where a handler run for a request
 * scripts what the node "answers", and checks results, error kinds and error texts. A peer is
 * declared before the node that connects to it, so the node is destroyed first when a scope ends.
 * What a peer recorded is read after wait_for_end(), once the session is over. Operations that
 * could block for long go through within(), which releases the peer when they overrun.
 * Table-driven tests trace the row's name, so a failure says which case broke.
 */
#include "orvale/play/node.hpp"

// Asio in Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include "orvale/play/asio_prelude.hpp"  // before Asio: see there
#include <boost/beast/websocket/error.hpp>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

#include "base/testing/time_scale.hpp"
#include "orvale/play/testing/peer.hpp"
#include "orvale/play/testing/scratch.hpp"

namespace orvale::play::node {
namespace {

using namespace std::chrono_literals;
using base::testing::scaled;
using testing::Peer;
using testing::PeerOptions;
using testing::Reply;
namespace answers = testing::answers;

// Used where the peer replies at once or no reply is awaited; tests that wait out a bound or move
// much data choose their own.
const Duration kBound = scaled(Duration(300ms));

// Two different fill values give hashes that differ in every byte, so one can't pass for another
// in a comparison.
Hash32 filled(std::uint8_t v) {
  Hash32 h{};
  h.fill(v);
  return h;
}

// The order matters: the instance or delegate key comes first and the code hash second, as the
// delegate answers below expect.
Bytes key64(const Hash32& a, const Hash32& b) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// For tests that look only at the connection itself, or that need a node which never answers.
void ignore(Reply&, const Bytes&) {}

// Leaves the other fields at their defaults, since the time-out text is made from the bound alone.
NodeError timeout_of(Duration bound) {
  NodeError error;
  error.kind = NodeError::Kind::Timeout;
  error.bound = bound;
  return error;
}

TEST(NodeError, Texts) {
  struct Case {
    const char* name;
    NodeError error;
    std::string expected;
  };
  const NodeError timeout = timeout_of(120s);
  NodeError missing;
  missing.kind = NodeError::Kind::Missing;
  missing.instance = filled(0);
  NodeError unreachable{NodeError::Kind::Unreachable, "ws://x///", "why"};
  NodeError connection{NodeError::Kind::Connection, "", "gone"};
  NodeError refused{NodeError::Kind::Refused, "", "no"};
  // The unit depends on the bound: 250 ms is below one second and stays in milliseconds, while
  // 1999 ms is cut down to 1 second, not rounded to 2. The word "seconds" stays plural even then.
  const Case cases[] = {
      {"timeout", timeout, "no answer from the node within 120 seconds"},
      {"sub-second timeout", timeout_of(250ms), "no answer from the node within 250 milliseconds"},
      {"timeout of whole seconds", timeout_of(1999ms), "no answer from the node within 1 seconds"},
      {"missing", missing, "the contract 11111111111111111111111111111111 is not on the network"},
      {"unreachable", unreachable, "cannot reach the Freenet node at ws://x///: why"},
      {"connection", connection, "the connection to the node failed: gone"},
      {"refused", refused, "the node refused the request: no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message(), c.expected);
  }
}

TEST(Node, Addresses) {
  struct Case {
    const char* name;
    std::string_view address;
    bool ok;
    std::string host_header;
    std::string target;
    std::uint16_t port;
  };
  // Trailing slashes go before the command path is added, so "/base/" becomes "/base" plus that
  // path and "///" leaves nothing. Without a port, wss takes 443 and the host header names none; a
  // port that is written stays in the header, even 80 for ws. 99999 fails because a port has 16
  // bits, at most 65535.
  const Case cases[] = {
      {"three slashes", "ws://127.0.0.1:7509///", true, "127.0.0.1:7509", std::string(kCommandPath), 7509},
      {"path kept", "wss://n.example/base/", true, "n.example", "/base" + std::string(kCommandPath), 443},
      {"ipv6", "ws://[::1]:80", true, "[::1]:80", std::string(kCommandPath), 80},
      {"http", "http://x", false, "", "", 0},
      {"no host", "ws://:1", false, "", "", 0},
      {"bad port", "ws://h:99999", false, "", "", 0},
      {"query", "ws://h/?a", false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_address(c.address);
    ASSERT_EQ(got.has_value(), c.ok);
    // A rejected address holds a reason and no endpoint, so the row must stop here, before `got`
    // is dereferenced.
    if (!c.ok) continue;
    EXPECT_EQ(got->host_header, c.host_header);
    EXPECT_EQ(got->target, c.target);
    EXPECT_EQ(got->port, c.port);
  }
}

TEST(Node, OpeningRequest) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
  };
  // The tab is the one byte below 32 that is_header_value() accepts, so this row also shows that
  // it reaches the peer unchanged.
  const Case cases[] = {{"with a token holding a tab", "a\tb"}, {"without a token", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(ignore);
    {
      // The inner scope destroys the node, and so ends the session, before wait_for_end(); with
      // the node still alive that wait would have no end to see. The added slashes must not show
      // up in the target checked below.
      auto node = Node::connect(peer.address() + "///", c.token, kBound, kBound);
      ASSERT_TRUE(node.has_value()) << node.error().message();
    }
    peer.wait_for_end();
    EXPECT_EQ(peer.target(), "/v1/contract/command?encodingProtocol=native");
    const auto headers = peer.headers();
    EXPECT_EQ(headers.count("origin"), 0u);
    ASSERT_EQ(headers.count("host"), 1u);
    EXPECT_EQ(headers.find("host")->second, "127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(headers.count("x-freenet-user-token"), c.token ? 1u : 0u);
    if (c.token) {
      EXPECT_EQ(headers.find("x-freenet-user-token")->second, *c.token);
    }
  }
}

TEST(Node, ConnectFailures) {
  Peer peer(ignore);
  const std::string address = peer.address();
  // A line feed would end the header line early, so the token is refused before a connection is
  // opened; the count of zero below depends on that order.
  auto line_feed = Node::connect(address, std::string("a\nb"), kBound, kBound);
  ASSERT_FALSE(line_feed.has_value());
  EXPECT_EQ(line_feed.error().message(),
            "cannot reach the Freenet node at " + address + ": the user token is not a header value");
  // The error repeats the address as the caller gave it, slashes included, although parsing drops
  // them.
  auto bad = Node::connect("ws://127.0.0.1:7509/?x///", std::nullopt, kBound, kBound);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, NodeError::Kind::Unreachable);
  EXPECT_EQ(bad.error().address, "ws://127.0.0.1:7509/?x///");
  // Gives a connection opened by mistake time to reach the peer; checked at once, the count could
  // still be zero.
  std::this_thread::sleep_for(scaled(50ms));
  EXPECT_EQ(peer.connections(), 0);

  // A closed port: refused at once.
  const std::uint16_t closed = [] {
    // The port is read while the peer lives, and the peer is destroyed on return, so the number
    // belongs to a listener that has just gone.
    Peer gone(ignore);
    return gone.port();
  }();
  auto refused = Node::connect("ws://127.0.0.1:" + std::to_string(closed), std::nullopt, kBound, kBound);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, NodeError::Kind::Unreachable);
}

TEST(Node, SilentUpgradeTimesOutAtTheBound) {
  Peer peer(ignore, PeerOptions{.silent_upgrade = true});
  const auto start = std::chrono::steady_clock::now();
  // Differs from the answer bound, 200 ms against 300 ms before scaling, so the check of
  // error().bound tells which of the two was reported.
  const Duration bound = scaled(Duration(200ms));
  auto node = Node::connect(peer.address(), std::nullopt, bound, kBound);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(node.has_value());
  EXPECT_EQ(node.error().kind, NodeError::Kind::Timeout);
  EXPECT_EQ(node.error().bound, bound);
  // The lower limit catches a connect that gives up early, the upper one a connect that outlives
  // its bound.
  EXPECT_GE(took, bound);
  EXPECT_LT(took, scaled(2s));
}

TEST(Node, ChattyPeerEndsTheRequestAtItsDeadline) {
  const Hash32 id = filled(1);
  const Duration bound = scaled(Duration(200ms));
  Peer peer([&](Reply& reply, const Bytes&) {
    // Unrelated answers, more often than the bound, for four times as long.
    const auto end = std::chrono::steady_clock::now() + 4 * bound;
    // The stream stops by itself after four bounds, so even a client that restarts its wait at
    // each answer comes to an end, only too late for the check on `took`.
    while (std::chrono::steady_clock::now() < end) {
      reply.send(answers::put(filled(2), filled(3)));
      reply.wait(20ms);
    }
  });
  auto node = Node::connect(peer.address(), std::nullopt, kBound, bound);
  ASSERT_TRUE(node.has_value());
  const auto start = std::chrono::steady_clock::now();
  auto got = node->get(id);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, NodeError::Kind::Timeout);
  // With a 200 ms bound the peer talks for 800 ms. One deadline for the whole request ends it near
  // 200 ms, under the 600 ms allowed; a bound counted afresh from each answer could not expire
  // before the peer falls quiet.
  EXPECT_LT(took, 3 * bound);
}

TEST(Node, AwaitedAnswersSkipOthers) {
  // These two belong to no contract of this test; `i` and `h` below are the real key's halves.
  const Hash32 id = filled(4), code = filled(5);
  auto contract_code = std::make_shared<const ContractCode>(ContractCode::from(to_bytes("code")));
  const Contract contract = Contract::make(contract_code, to_bytes("params"));
  const Bytes i(contract.key.instance.begin(), contract.key.instance.end());
  const Bytes h(contract.key.code.begin(), contract.key.code.end());
  // Four answers come ahead of the one that fits the put in both kind and instance. None of them
  // may turn into an error, and all are taken within the request's single deadline.
  Peer peer([&](Reply& reply, const Bytes&) {
    reply.send(answers::delegate(key64(id, code), {to_bytes("x")}));
    reply.send(answers::put(id, code));   // another instance
    reply.send(answers::update(i, h));    // same instance, another kind
    reply.send(answers::ok());
    reply.send(answers::put(i, h));
  });
  auto node = Node::connect(peer.address(), std::nullopt, kBound, kBound);
  ASSERT_TRUE(node.has_value());
  EXPECT_TRUE(node->put(contract, to_bytes("state")).has_value());
}

TEST(Node, DelegateAnswers) {
  // The answer bound in whole seconds, as the time-out's text gives it.
  const Duration bound = scaled(Duration(1s));
  // Cut down in the same way as the error text, because a scaled bound need not be a whole number
  // of seconds: 2500 ms reads as 2 seconds in both.
  const std::string timed_out = "no answer from the node within " +
                                std::to_string(std::chrono::floor<std::chrono::seconds>(bound).count()) +
                                " seconds";
  const Delegate delegate = Delegate::make(to_bytes("delegate"));
  // The delegate's full identity is both hashes; a row below changes only the second half to show
  // that the first is not enough.
  const Bytes key = key64(delegate.key.key, delegate.key.code_hash);
  struct Case {
    const char* name;
    std::vector<Bytes> script;
    std::optional<Bytes> payload;
    std::optional<std::string> error;
  };
  // Of two messages the first is returned. An answer under another code hash is passed over, not
  // refused, and nothing follows it, so that row waits out the whole bound. An error answer and
  // bytes that can't be decoded both end the request at once as Refused.
  const Case cases[] = {
      {"payload", {answers::delegate(key, {to_bytes("p1"), to_bytes("p2")})}, to_bytes("p1"), std::nullopt},
      {"no messages", {answers::delegate_without_messages(key, false)}, std::nullopt,
       "the node refused the request: the delegate gave no answer"},
      {"no application message", {answers::delegate_without_messages(key, true)}, std::nullopt,
       "the node refused the request: the delegate gave no answer"},
      {"another code hash is not the answer",
       {answers::delegate(key64(delegate.key.key, filled(9)), {to_bytes("p")})}, std::nullopt,
       timed_out},
      {"error answer", {answers::close_answer()}, std::nullopt,
       "the node refused the request: client error: client disconnected"},
      {"unreadable answer", {to_bytes("\x07")}, std::nullopt,
       "the node refused the request: cannot read the node's answer: the message ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer([&](Reply& reply, const Bytes&) {
      for (const Bytes& message : c.script) reply.send(message);
    });
    auto node = Node::connect(peer.address(), std::nullopt, kBound, bound);
    ASSERT_TRUE(node.has_value());
    auto got = node->ask_delegate(delegate.key, to_bytes("ask"));
    // A row sets either a payload or an error, and this choice decides which side of the result
    // may be read.
    if (c.payload) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, *c.payload);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), *c.error);
    }
  }
}

TEST(Node, ContractRefusalIsMarked) {
  const Hash32 id = filled(6), code = filled(7);
  Peer peer([&](Reply& reply, const Bytes&) { reply.send(answers::contract_refusal(id, code, "x")); });
  auto node = Node::connect(peer.address(), std::nullopt, kBound, kBound);
  ASSERT_TRUE(node.has_value());
  auto got = node->update(ContractKey{id, code}, to_bytes("d"));
  ASSERT_FALSE(got.has_value());
  // The flag lets a caller tell a contract's refusal from other Refused errors without searching
  // the text.
  EXPECT_TRUE(got.error().contract_refusal);
  EXPECT_TRUE(got.error().text.starts_with("client error: update error for contract "));
}

TEST(Node, LargeStateArrivesChunked) {
  testing::EmulatedNode state;
  const Hash32 id = filled(8);
  Bytes big(3 * 1024 * 1024);
  // k * 7 alone repeats every 256 bytes; adding k >> 12 shifts the pattern by one every 4096, so
  // byte 0 is 0 but byte 4096 is 1. Chunks joined in the wrong order therefore show up, unless
  // they lie a multiple of 1 MiB apart.
  for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<std::uint8_t>(k * 7 + (k >> 12));
  state.stores[Bytes(id.begin(), id.end())] = {to_bytes("p"), big};
  Peer peer(testing::emulated_node(state));
  // The whole transfer counts against the answer bound, so it gets seconds here, not kBound.
  auto node = Node::connect(peer.address(), std::nullopt, kBound, 5s);
  ASSERT_TRUE(node.has_value());
  auto got = node->get(id);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, big);
  // Asked on the same session, which must still be usable after a chunked answer.
  auto missing = node->get(filled(9));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, NodeError::Kind::Missing);
  EXPECT_EQ(missing.error().instance, filled(9));
}

TEST(Node, OversizedMessageEndsTheSession) {
  // One byte past the limit, the smallest message that has to be turned away.
  Peer peer([](Reply& reply, const Bytes&) { reply.send(Bytes(kMaxMessage + 1, 0)); });
  // The session ends as soon as the message's size is known; the bound
  // only leaves room for slow sanitizer builds.
  auto node = Node::connect(peer.address(), std::nullopt, kBound, 20s);
  ASSERT_TRUE(node.has_value());
  auto got = node->get(filled(1));
  ASSERT_FALSE(got.has_value());
  // Refused, not Connection: the session ended while an answer was awaited. A send on an ended
  // session reports Connection instead.
  EXPECT_EQ(got.error().kind, NodeError::Kind::Refused);
  EXPECT_NE(got.error().text.find("over 16777216 bytes"), std::string::npos);
  // The session stays ended.
  auto again = node->next();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text, got.error().text);
}

TEST(Node, CloseSendsTheRequestThenAWebSocketClose) {
  testing::EmulatedNode state;
  Peer peer(testing::emulated_node(state));
  auto node = Node::connect(peer.address(), std::nullopt, kBound, kBound);
  ASSERT_TRUE(node.has_value());
  std::move(*node).close();
  // Lets the peer finish recording before its requests and close frame are read.
  peer.wait_for_end();
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Nothing was sent before close(), so the close request is the one message the peer may have
  // seen.
  EXPECT_EQ(requests[0], (Bytes{5, 0, 0, 0}));
  EXPECT_TRUE(peer.saw_close_frame());

  // A session whose connection is gone closes without an error.
  Peer closing([](Reply& reply, const Bytes&) { reply.close(); });
  auto gone = Node::connect(closing.address(), std::nullopt, kBound, kBound);
  ASSERT_TRUE(gone.has_value());
  // The handler runs only when a message arrives, so this send is what makes the peer close.
  ASSERT_TRUE(gone->send(to_bytes("x")).has_value());
  closing.wait_for_end();
  // close() returns nothing; the check is that it comes back at all on a connection already gone.
  std::move(*gone).close();
}

TEST(Node, TlsVerifiesAgainstTheTestCa) {
  testing::ScratchDir scratch;
  // OpenSSL takes its default root file from SSL_CERT_FILE, so a row picks the roots the client
  // knows by setting the variable before it connects. The setting holds for the whole process and
  // is removed after the loop.
  const auto ca = scratch.path() / "ca.pem";
  const auto empty = scratch.path() / "empty.pem";
  testing::write_file(ca, testing::TestCertificates::get().ca_pem);
  testing::write_file(empty, "");
  struct Case {
    const char* name;
    std::filesystem::path roots;
    bool other_name;
    std::string host;
    bool ok;
  };
  const Case cases[] = {
      {"IP literal", ca, false, "127.0.0.1", true},
      {"localhost", ca, false, "localhost", true},
      {"without the CA", empty, false, "127.0.0.1", false},
      {"certificate for another name", ca, true, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("SSL_CERT_FILE", c.roots.c_str(), 1);
    // With other_name the client still has the right CA file, so the failure comes from the name
    // on the certificate and not from a missing root.
    Peer peer(ignore, PeerOptions{.tls = true, .other_name = c.other_name});
    auto node = Node::connect("wss://" + c.host + ":" + std::to_string(peer.port()), std::nullopt, 2s, kBound);
    EXPECT_EQ(node.has_value(), c.ok) << (node ? "" : node.error().message());
    // Both conditions are needed: if a row meant to fail connects after all, there is no error to
    // read.
    if (!c.ok && !node) {
      EXPECT_EQ(node.error().kind, NodeError::Kind::Unreachable);
    }
  }
  ::unsetenv("SSL_CERT_FILE");
}

// Runs the operation on a thread of its own and waits for it up to a
// generous bound; past it the peer is released so that the operation can
// end, and the wait counts as failed.
template <typename Operation>
auto within(Peer& peer, std::chrono::seconds bound, Operation operation) {
  // The async policy matters: a deferred task would never become ready in wait_for() and would
  // then run on this thread inside get().
  auto done = std::async(std::launch::async, std::move(operation));
  const bool in_time = done.wait_for(bound) == std::future_status::ready;
  // Must come before get(), which waits without limit for an operation that may be stuck on this
  // peer.
  if (!in_time) peer.release();
  EXPECT_TRUE(in_time) << "the operation was still blocked after " << bound.count() << " s";
  return done.get();
}

// A get from a peer that meets every request with `script`; the answer
// bound is far longer than the test may take.
std::expected<Bytes, NodeError> get_against(const std::function<void(Reply&)>& script) {
  Peer peer([&](Reply& reply, const Bytes&) { script(reply); });
  auto node = Node::connect(peer.address(), std::nullopt, 5s, 120s);
  // A failed connect comes back as the get's own error; callers still notice, as they compare the
  // full text.
  if (!node) return std::unexpected(node.error());
  // 60 s is half the answer bound, so a session that overlooks its failure is reported here before
  // its own time-out could end the get. Capturing `node` by reference works because within()
  // returns only after the operation is done.
  return within(peer, 60s, [&] { return node->get(filled(1)); });
}

TEST(Node, ANodeThatStopsReadingTimesOutTheRequest) {
  // The request is far larger than the loopback socket buffers.
  const Delegate delegate = Delegate::make(Bytes(32 * 1024 * 1024, 7));
  // The connection still opens, but the peer reads nothing after that, so the write stalls once
  // the socket buffers are full.
  Peer peer(ignore, PeerOptions{.deaf = true});
  // The one-second bound has to cover writing the request, not just waiting for its answer.
  auto node = Node::connect(peer.address(), std::nullopt, 5s, 1s);
  ASSERT_TRUE(node.has_value()) << node.error().message();
  auto got = within(peer, 60s, [&] { return node->register_delegate(delegate); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, NodeError::Kind::Timeout);
  EXPECT_EQ(got.error().bound, 1s);
  // The session has ended: the next request fails at once.
  auto next = within(peer, 60s, [&] { return node->send(wire::close_request()); });
  ASSERT_FALSE(next.has_value());
  // Sending on an ended session gives the Connection text, with the reason the session ended kept
  // inside it.
  EXPECT_EQ(next.error().message(),
            "the connection to the node failed: the session ended: the node did not take the request in time");
}

TEST(Node, AFailedConnectionEndsTheSessionAtOnce) {
  namespace ws = boost::beast::websocket;
  // Takes the wording from Beast itself, so the expected text follows the library in use.
  auto text = [](ws::error e) { return "the session ended: " + ws::make_error_code(e).message(); };
  struct Case {
    const char* name;
    Bytes frame;  // sent as it is, then the peer stays quiet
    std::string expected;
  };
  // The last row sends a header and no payload. Its eight length bytes give 0x01100000, which is
  // 17825792 and above the limit of 16777216, so the session must end on the announced size
  // without waiting for the data.
  const Case cases[] = {
      {"masked frame", {0x82, 0x81, 1, 2, 3, 4, 0x55}, text(ws::error::bad_masked_frame)},
      {"fragmented control frame", {0x09, 0x00}, text(ws::error::bad_control_fragment)},
      {"reserved bits", {0xc2, 0x01, 0x55}, text(ws::error::bad_reserved_bits)},
      {"bad UTF-8", {0x81, 0x02, 0xc3, 0x28}, text(ws::error::bad_frame_payload)},
      {"announced message over the limit",
       {0x82, 0x7f, 0, 0, 0, 0, 0x01, 0x10, 0, 0},
       "the session ended: the node sent a message over 16777216 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = get_against([&](Reply& reply) {
      reply.raw(c.frame);
      // Keeps the socket open after the frame, so the error can come only from the frame and not
      // from a closed connection.
      reply.hold();
    });
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "the node refused the request: " + c.expected);
  }
}

TEST(Node, ANodeThatClosesReadsAsClosed) {
  struct Case {
    const char* name;
    std::function<void(Reply&)> end;
  };
  // However the node goes away, politely or not, the caller reads one and the same text.
  const Case cases[] = {
      {"a closing handshake", [](Reply& reply) { reply.close(); }},
      {"a close frame, then the socket dropped",
       [](Reply& reply) {
         // Written as raw bytes so that the socket can be dropped without the rest of a closing
         // handshake.
         reply.raw(Bytes{0x88, 0x00});
         reply.drop();
       }},
      {"the socket dropped", [](Reply& reply) { reply.drop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = get_against(c.end);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(),
              "the node refused the request: the session ended: the node closed the connection");
  }
}

TEST(Node, StreamsPastTheirBoundsEndTheSession) {
  struct Case {
    const char* name;
    std::function<void(Reply&)> script;
    std::string expected;
  };
  // Chunks count from zero, so a stream of 2 has chunks 0 and 1, and chunk 2 in stream 3 is out of
  // range. Both rows end the session itself, unlike the single unreadable answer in
  // DelegateAnswers, whose text has no "the session ended".
  const Case cases[] = {
      {"many streams of tiny chunks, each announcing the most chunks",
       [](Reply& reply) {
         // Only chunk 0 of each stream is sent, so none completes and all stay open. Streams 0 to
         // 15 fill the allowance of 16, and stream 16 is the one that breaks it, long before the
         // 200th.
         for (std::uint32_t stream = 0; stream < 200; ++stream) {
           reply.send(answers::chunk(stream, 0, wire::kMaxChunks, to_bytes("x")));
         }
       },
       "the session ended: cannot read the node's answers: the node opened more than 16 answer "
       "streams at once"},
      {"a chunk that does not fit its stream",
       [](Reply& reply) { reply.send(answers::chunk(3, 2, 2, to_bytes("x"))); },
       "the session ended: cannot read the node's answers: chunk 2 of 2 in stream 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = get_against(c.script);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "the node refused the request: " + c.expected);
  }
}

}  // namespace
}  // namespace orvale::play::node
