/*
 * Runs the link against scripted peers and checks both what it returns and the exact requests it
 * sends. EmulatedNode keeps state across connections, so a second open can be tested after a join,
 * while replies plays a fixed list of answers for exchanges the emulated node would not produce.
 * The helpers at the top build the fixed modules, pass and records and cut the delegate payload
 * out of a logged request. The tests go from the full path to denial, odd answers, a signature
 * that does not hold and a settings failure.
 */
#include "orvale/play/link.hpp"

#include <gtest/gtest.h>
#include <sstream>

#include "orvale/achievement/unlock.hpp"
#include "orvale/profile/own_store.hpp"
#include "orvale/play/testing/peer.hpp"

namespace orvale::play::link {
namespace {

using namespace std::chrono_literals;
namespace protocol = identity_protocol::protocol;
using testing::Peer;
using testing::Reply;

// Limits both the connection and, unless a test passes its own, the wait for an answer, so a
// silent peer fails a test quickly.
const node::Duration kBound = 300ms;

Contracts example_contracts() {
  return Contracts::make(to_bytes("records module"), to_bytes("identity module")).value();
}

// A constant pass makes the expected envelopes reproducible byte for byte.
Pass example_pass() {
  Pass pass{};
  pass.fill(0x5a);
  return pass;
}

// Reads lower-case digits in pairs and drops an odd last one; for example "1f" gives 1 * 16 + 15 =
// 31. Other characters are not detected.
Bytes hex(std::string_view text) {
  Bytes out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1])));
  }
  return out;
}

// The pass closes each expected envelope, so the heads written in the tests stop just before its
// bytes.
Bytes with_pass(Bytes head) {
  const Pass pass = example_pass();
  head.insert(head.end(), pass.begin(), pass.end());
  return head;
}

// The payload of an application-message request as the peer logged it.
Bytes payload_of(const Bytes& request) {
  // tags (8), key (64), parameters (8), count (8), message tag (4), length (8)
  std::uint64_t length = 0;
  // The length starts at 8 + 64 + 8 + 8 + 4 = 92 and is little-endian: bytes 2c 01 followed by
  // zeros give 44 + 256 = 300. The payload follows at 100.
  for (int i = 0; i < 8; ++i) length |= std::uint64_t{request[92 + i]} << (8 * i);
  return Bytes(request.begin() + 100, request.begin() + 100 + static_cast<std::ptrdiff_t>(length));
}

node::Node connect_to(const Peer& peer, node::Duration answer = kBound) {
  return node::Node::connect(peer.address(), std::nullopt, kBound, answer).value();
}

// The fixed time and achievement keep the record the same for a given player, so its statement can
// be rebuilt for comparison.
records::UnsignedRecord unlock_record(const identity::keys::PublicKey& player) {
  auto id = achievement::list::AchievementId::from_str("first-spark").value();
  auto unlock = achievement::unlock::UnsignedUnlock::make(player, to_bytes("game"), id, 1000).value();
  return unlock.record().value();
}

TEST(Link, OpensSignsFetchesAndWrites) {
  // Outlives both peers below, which is how the second open finds the player already joined.
  testing::EmulatedNode state;
  Peer peer(testing::emulated_node(state));
  const Contracts contracts = example_contracts();
  std::ostringstream notices;
  auto link = Link::open(connect_to(peer), contracts, example_pass(), notices);
  ASSERT_TRUE(link.has_value()) << link.error().message();
  EXPECT_EQ(link->player(), state.secret.public_key());
  // The notice appearing once shows that the probe was answered NotJoined and the join path was
  // taken.
  EXPECT_EQ(notices.str(), std::string(kPermissionNotice) + "\n");

  const auto params = profile::own_store(link->player()).value();
  auto first = link->fetch(params);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // The node has no state for this store yet, so fetch must report an empty store and not an
  // error.
  EXPECT_FALSE(first->exists);
  EXPECT_EQ(first->store.size(), 0u);
  const records::UnsignedRecord unsigned_record = unlock_record(link->player());
  auto record = link->sign(unsigned_record, params);
  ASSERT_TRUE(record.has_value()) << record.error().message();
  EXPECT_TRUE(record->check(params).has_value());
  // Here exists is false, so this write is the put at index 6 of the log.
  ASSERT_TRUE(link->add(params, first->exists, *record).has_value());

  auto second = link->fetch(params);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_TRUE(second->exists);
  // The record must survive the round trip through encoding, the node and decoding unchanged.
  EXPECT_EQ(second->store.get(link->player(), unsigned_record.slot()), *record);
  // The same record again, now with exists true, to bring about the update at index 8.
  ASSERT_TRUE(link->add(params, second->exists, *record).has_value());
  std::move(*link).close();
  // The log is read after the session has ended, so that the close request is in it.
  peer.wait_for_end();

  const auto requests = peer.requests();
  // register, probe, join, key, get, sign, put, get, update, close
  ASSERT_EQ(requests.size(), 10u);
  // Keys depend on the module bytes alone, so a delegate rebuilt from the same module equals the
  // one that the link registered.
  const Delegate delegate = delegate_container(contracts.identity);
  EXPECT_EQ(requests[0], wire::register_delegate_request(delegate));
  // Assembled at run time, unlike the other heads, because it contains the record's statement and
  // its length.
  Bytes sign_head = hex("02010102040107");
  const Bytes statement = unsigned_record.statement(params);
  // The length is pushed as a single byte below; from 128 on LEB128 takes two and the expected
  // bytes would be wrong.
  ASSERT_LT(statement.size(), 128u);  // one LEB128 byte of length
  sign_head.push_back(5);
  sign_head.push_back(static_cast<std::uint8_t>(statement.size()));
  sign_head.insert(sign_head.end(), statement.begin(), statement.end());
  sign_head.insert(sign_head.end(), {2, 32});
  struct Envelope {
    const char* name;
    std::size_t index;
    Bytes expected;
  };
  const Envelope envelopes[] = {
      {"probe", 1, with_pass(hex("020101010901000220"))},
      {"join", 2, with_pass(hex("020101040220"))},
      {"public key", 3, with_pass(hex("020101010220"))},
      {"signature", 5, with_pass(sign_head)},
  };
  for (const Envelope& e : envelopes) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(payload_of(requests[e.index]), e.expected);
  }
  // Computed without the link, which checks that store_id and the contract used by fetch agree on
  // the id.
  const Hash32 id = reader::store_id(contracts, params);
  EXPECT_EQ(requests[4], wire::get_request(id));
  EXPECT_EQ(requests[6][4], 0u);  // a put
  EXPECT_EQ(requests[8][4], 1u);  // an update
  EXPECT_EQ(requests[8], wire::update_request(ContractKey{id, contracts.records->code_hash}, record->encode()));
  EXPECT_EQ(requests[9], wire::close_request());

  // Another byte of the parameters, another store.
  auto other = records::StoreParameters::make(link->player(), 0, 4096, to_bytes("owo")).value();
  EXPECT_NE(reader::store_id(contracts, other), id);

  // The next open asks no join and writes no notice.
  std::ostringstream quiet;
  Peer again(testing::emulated_node(state));
  auto reopened = Link::open(connect_to(again), contracts, example_pass(), quiet);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(quiet.str(), "");
  // Register, probe and key: the join is the one request missing from the opening sequence.
  EXPECT_EQ(again.requests().size(), 3u);
}

// Both ways of not getting permission, a refusal and silence, must end as Denied, and WriteError
// must keep the kind and the text.
TEST(Link, JoinDenied) {
  struct Case {
    const char* name;
    bool refuse;
    std::string expected;
  };
  const Case cases[] = {
      {"refused", true, "your node did not let this game use your identity (no); it will not ask again"},
      {"no answer", false,
       "your node did not let this game use your identity (no answer within 150 milliseconds); it will not ask again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EmulatedNode state;
    state.refuse_join = c.refuse;
    // Exactly one of the two switches is on in each case: the join is either refused or left
    // unanswered.
    state.ignore_join = !c.refuse;
    Peer peer(testing::emulated_node(state));
    std::ostringstream notices;
    // The shorter bound is the one quoted in the expected message, so the two must change
    // together.
    auto link = Link::open(connect_to(peer, 150ms), example_contracts(), example_pass(), notices);
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error().kind, LinkError::Kind::Denied);
    EXPECT_EQ(link.error().message(), c.expected);
    EXPECT_EQ(writer::WriteError::from(link.error()).kind, writer::WriteError::Kind::Denied);
    EXPECT_EQ(writer::WriteError::from(link.error()).message(), c.expected);
  }
}

// A peer that registers the delegate and answers the application messages
// with the given replies in turn.
testing::Script replies(const Delegate& delegate, std::vector<protocol::Response> answers) {
  // The position is held through a shared pointer so that copies of the script advance the same
  // count, and so that the const call operator can change it.
  auto next = std::make_shared<std::size_t>(0);
  Bytes key(delegate.key.key.begin(), delegate.key.key.end());
  key.insert(key.end(), delegate.key.code_hash.begin(), delegate.key.code_hash.end());
  return [key, answers, next](Reply& reply, const Bytes& request) {
    // Registration gets an empty answer and does not use up one of the listed replies.
    if (request[4] == 1) return reply.send(testing::answers::delegate(key, {}));
    // Once the list is used up the peer stays silent, and a further request runs into the answer
    // bound.
    if (*next < answers.size()) reply.send(testing::answers::delegate(key, {answers[(*next)++].encode()}));
  };
}

TEST(Link, UnexpectedAndRefusedAnswers) {
  const Contracts contracts = example_contracts();
  const Delegate delegate = delegate_container(contracts.identity);
  const auto player = identity::keys::SecretKey::from_seed(identity::keys::Seed{9}).public_key();
  using R = protocol::Response;
  struct Case {
    const char* name;
    std::vector<R> answers;
    LinkError::Kind kind;
    std::string text;
  };
  // Traced for the second row: Done is not NotJoined, so open skips the join and asks for the key,
  // where NoIdentity is Unexpected. In the third row the refusal meets the probe, not the join,
  // and so stays Refused instead of becoming Denied.
  const Case cases[] = {
      {"join answered NotJoined", {R{protocol::reply::NotJoined{}}, R{protocol::reply::NotJoined{}}},
       LinkError::Kind::Unexpected,
       "the identity delegate answered NotJoined where another answer was expected"},
      {"key answered NoIdentity", {R{protocol::reply::Done{}}, R{protocol::reply::NoIdentity{}}},
       LinkError::Kind::Unexpected,
       "the identity delegate answered NoIdentity where another answer was expected"},
      {"probe refused", {R{protocol::reply::Refused{"later"}}}, LinkError::Kind::Refused,
       "the identity delegate refused: later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(replies(delegate, c.answers));
    std::ostringstream notices;
    auto link = Link::open(connect_to(peer), contracts, example_pass(), notices);
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error().kind, c.kind);
    EXPECT_EQ(link.error().message(), c.text);
  }

  // A probe answered by a key still asks for the key; the second key counts.
  Peer peer(replies(delegate, {R{protocol::reply::PublicKey{player}},
                               R{protocol::reply::PublicKey{player}},
                               R{protocol::reply::Refused{"not now"}}}));
  std::ostringstream notices;
  auto link = Link::open(connect_to(peer), contracts, example_pass(), notices);
  ASSERT_TRUE(link.has_value()) << link.error().message();
  EXPECT_EQ(link->player(), player);
  // No notice, because a probe answered with a key needs no join.
  EXPECT_EQ(notices.str(), "");
  const auto params = profile::own_store(player).value();
  // Takes the third reply: after a successful open, a refused signature is reported as Refused.
  auto signed_record = link->sign(unlock_record(player), params);
  ASSERT_FALSE(signed_record.has_value());
  EXPECT_EQ(signed_record.error().kind, LinkError::Kind::Refused);
}

TEST(Link, SignatureThatDoesNotHoldIsAStoreError) {
  testing::EmulatedNode state;
  Peer peer(testing::emulated_node(state));
  std::ostringstream notices;
  auto link = Link::open(connect_to(peer), example_contracts(), example_pass(), notices);
  ASSERT_TRUE(link.has_value());
  // A record by someone else: the delegate's signature cannot verify.
  const auto other = identity::keys::SecretKey::from_seed(identity::keys::Seed{1}).public_key();
  // Store and record both belong to the other player, so the signing key is the one thing that
  // does not match.
  const auto params = profile::own_store(other).value();
  auto got = link->sign(unlock_record(other), params);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, LinkError::Kind::Store);
  EXPECT_EQ(got.error().message(), "a record is not signed by its author for this store");
}

TEST(Link, SettingsFailureOpensNothing) {
  testing::EmulatedNode state;
  Peer peer(testing::emulated_node(state));
  auto game = GameRef::make("main", state.secret.public_key().to_string(), "T").value();
  // A path below /dev/null cannot be a directory, so obtaining the pass has to fail.
  auto config = Config::make(game, "", example_contracts()).value().directory_override("/dev/null/x");
  std::ostringstream notices;
  // The connection is already up at this point; what must not happen is a request over it.
  auto link = Link::open_with(connect_to(peer), config, {peer.address(), NodeKind::Own}, false, notices);
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(link.error().kind, LinkError::Kind::Settings);
  EXPECT_EQ(writer::WriteError::from(link.error()).kind, writer::WriteError::Kind::Settings);
  // The node was passed by value and dies with the failed call, which ends the session without a
  // close request, so the log stays empty.
  peer.wait_for_end();
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace orvale::play::link
