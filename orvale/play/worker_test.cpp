/*
 * Runs whole batches against an emulated node and compares the exact report lines, the queue and
 * the sent set left behind, and what the node received. Most batch tests follow one path: set up
 * an EmulatedNode with its faults, serve it through a Peer, point a Rig at the peer's address and
 * feed it unlocks. Batches run on the test's own thread, so the reports are complete when
 * run_batch() returns. A Rig keeps its worker between batches, which is how retries, blocking and
 * reports given only once are tested. The last tests check the trophy clock and texts alone.
 */
#include "orvale/play/worker.hpp"

// Asio in Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include "orvale/play/asio_prelude.hpp"  // before Asio: see there
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "orvale/catalog/entry.hpp"
#include "orvale/catalog/work.hpp"
#include "orvale/catalog/works.hpp"
#include "orvale/encoding/base58.hpp"
#include "orvale/play/testing/game.hpp"
#include "orvale/play/testing/peer.hpp"
#include "orvale/play/testing/scratch.hpp"
#include "orvale/play/trophies.hpp"
#include "orvale/profile/own_store.hpp"
#include "orvale/records/store.hpp"
#include "orvale/records/testing.hpp"

namespace orvale::play::native {
namespace {

using namespace std::chrono_literals;
using testing::EmulatedNode;
using testing::Peer;

using namespace testing::game;

// The text must be a valid id, as the result is unwrapped without a look at its error.
AchievementId id(std::string_view text) { return AchievementId::from_str(text).value(); }

// A worker over its own channel, run batch by batch on this thread.
struct Rig {
  explicit Rig(Config config)
      : channel(channel::make<Report>()),
        worker(channel.sender, std::move(config), sent, node, notices) {}

  // Applies the messages, runs one batch, gives the reports as lines.
  std::vector<std::string> batch(std::vector<Message> messages = {}) {
    // The messages are all applied before the batch starts, so several unlocks share one session.
    for (Message& m : messages) worker.handle(std::move(m), finish);
    run_batch(io, worker);
    return reports();
  }
  // Queues no id itself; with nothing left pending the batch ends after choosing a node.
  std::vector<std::string> check() {
    std::vector<Message> messages;
    messages.push_back(Message{message::CheckNode{}});
    return batch(std::move(messages));
  }
  // Empties the channel without waiting, so a second call gives only what was sent since the
  // first.
  std::vector<std::string> reports() {
    std::vector<std::string> lines;
    for (;;) {
      auto got = channel.receiver.try_receive();
      if (got.status != channel::Status::Received) break;
      lines.push_back(got.value->to_line());
    }
    return lines;
  }
  // Plays the host's part as well: the id enters the sent set before its message is handled, so
  // sent_ids() later shows whether fail() took it out.
  std::vector<std::string> unlock(std::initializer_list<std::string_view> ids) {
    std::vector<Message> messages;
    for (std::string_view text : ids) {
      std::lock_guard lock(sent->mutex);
      sent->ids.insert(id(text));
      messages.push_back(Message{message::Unlock{id(text)}});
    }
    return batch(std::move(messages));
  }
  // In queue order, which is the order of the unlocks.
  std::vector<std::string> pending() const {
    std::vector<std::string> out;
    for (const AchievementId& i : worker.pending()) out.push_back(i.text());
    return out;
  }
  // In the set's own order, not that of the unlocks: first-spark, new-life, guardian come back as
  // first-spark, guardian, new-life.
  std::vector<std::string> sent_ids() const {
    std::lock_guard lock(sent->mutex);
    std::vector<std::string> out;
    for (const AchievementId& i : sent->ids) out.push_back(i.text());
    return out;
  }

  // Members are built in the order declared here. The worker takes the sent set, the node cell,
  // the notices and the channel's sender, so it must stay below them; it also keeps the address of
  // notices, which therefore has to outlive it.
  std::shared_ptr<SentSet> sent = std::make_shared<SentSet>();
  std::shared_ptr<NodeCell> node = std::make_shared<NodeCell>();
  std::ostringstream notices;
  channel::Pair<Report> channel;
  Worker worker;
  FinishSlot finish;
  boost::asio::io_context io{1};
};

using Lines = std::vector<std::string>;

// Rebuilds the expected record by hand instead of asking the code under test, then unlocks the
// same id again to show that nothing is signed or written twice.
TEST(Batch, FirstUnlockIsWrittenThenFoundAlready) {
  testing::ScratchDir dir;
  EmulatedNode node;
  publish_game(node);
  Peer peer(testing::emulated_node(node));
  Rig rig(base_config(dir.path()).node(peer.address()));

  EXPECT_EQ(rig.unlock({"first-spark"}),
            (Lines{"NodeInUse Fixed " + peer.address(), "Recorded first-spark"}));
  // The first probe is answered NotJoined: the notice asks the player.
  EXPECT_EQ(rig.notices.str(), std::string(link::kPermissionNotice) + "\n");
  const auto records = own_records(node);
  ASSERT_EQ(records.size(), 1u);
  const records::Record& r = records[0];
  // The slot is "unlock:" (7 bytes), one length byte, the game's slot (41) and the id's text (11
  // for first-spark): 60 bytes in all.
  Bytes slot = to_bytes("unlock:");
  const Bytes game_slot = [] {
    Bytes out(kPublisher.public_key().bytes().begin(), kPublisher.public_key().bytes().end());
    // The length of "Murkmere", written as one byte before the title.
    out.push_back(8);
    const Bytes title = to_bytes("Murkmere");
    out.insert(out.end(), title.begin(), title.end());
    return out;
  }();
  slot.push_back(static_cast<std::uint8_t>(game_slot.size()));  // 32 + 1 + 8 = 41
  EXPECT_EQ(game_slot.size(), 41u);
  slot.insert(slot.end(), game_slot.begin(), game_slot.end());
  const Bytes id_text = to_bytes("first-spark");
  slot.insert(slot.end(), id_text.begin(), id_text.end());
  EXPECT_EQ(r.slot(), slot);
  EXPECT_EQ(r.body(), (Bytes{1, 1, 1}));
  EXPECT_EQ(r.nonce(), 0u);
  EXPECT_EQ(r.author(), node.secret.public_key());
  EXPECT_TRUE(r.check(own_params(node)).has_value());
  const auto now = trophies::now();
  EXPECT_LE(r.time(), now);
  // The 60 is added to the record's time instead of being taken from now, which keeps the unsigned
  // numbers from going below zero. Together with the line above, the record may be up to 60
  // seconds old but not from the future.
  EXPECT_GE(r.time() + 60, now);
  EXPECT_EQ(count(node, &EmulatedNode::sign_requests), 1);

  // A new batch finds it: no signing, no write, and the same node is not
  // announced again.
  EXPECT_EQ(rig.unlock({"first-spark"}), (Lines{"AlreadyUnlocked first-spark"}));
  EXPECT_EQ(count(node, &EmulatedNode::sign_requests), 1);
  EXPECT_EQ(count(node, &EmulatedNode::writes), 1);
  // Success leaves the id in the sent set; only a failure removes it.
  EXPECT_EQ(rig.sent_ids(), (Lines{"first-spark"}));
  EXPECT_TRUE(rig.pending().empty());
}

// Puts one fault at the middle id of three, to tell an error that costs a single id from one that
// stops the batch.
TEST(Batch, ThreeIdsWithAFaultAtTheSecond) {
  // The store id comes from a separate EmulatedNode. That works only because each new one starts
  // with the same secret key as the node under test.
  const std::string refused_write =
      "the node refused the request: client error: update error for contract " +
      encoding::base58::encode(reader::store_id(example_contracts(),
                                                profile::own_store(EmulatedNode().secret.public_key()).value())) +
      ", reason: the record is refused";
  const std::string closed =
      "Offline the node refused the request: the session ended: the node closed the connection";
  struct Case {
    std::string name;
    std::function<void(EmulatedNode&)> fault;
    Lines reports;  // after the NodeInUse line
    Lines pending;
    Lines sent;
    Lines recorded;  // the unlocks on the node, by id
  };
  // A refused signature or a refused write fails new-life alone, and guardian is still recorded. A
  // closed socket is offline: the loop breaks, new-life and guardian stay queued, and both stay in
  // the sent set because neither failed.
  const Case cases[] = {
      {"the delegate refuses the second signature",
       [](EmulatedNode& n) { n.refuse_sign_at = 2; },
       {"Recorded first-spark", "Failed new-life the identity delegate refused: not this one",
        "Recorded guardian"},
       {},
       {"first-spark", "guardian"},
       {"first-spark", "guardian"}},
      {"the node closes the socket at the second",
       [](EmulatedNode& n) { n.close_at_sign = 2; },
       {"Recorded first-spark", closed},
       {"new-life", "guardian"},
       {"first-spark", "guardian", "new-life"},
       {"first-spark"}},
      {"the records contract refuses the second record",
       [](EmulatedNode& n) { n.refuse_write_at = 2; },
       {"Recorded first-spark", "Failed new-life " + refused_write, "Recorded guardian"},
       {},
       {"first-spark", "guardian"},
       {"first-spark", "guardian"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    EmulatedNode node;
    // Without the NotJoined answer the reports and signature counts start directly with the
    // unlocks.
    node.not_joined_once = false;
    publish_game(node);
    c.fault(node);
    Peer peer(testing::emulated_node(node));
    Rig rig(base_config(dir.path()).node(peer.address()));
    Lines expected{"NodeInUse Fixed " + peer.address()};
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(rig.unlock({"first-spark", "new-life", "guardian"}), expected);
    EXPECT_EQ(rig.pending(), c.pending);
    EXPECT_EQ(rig.sent_ids(), c.sent);
    Lines on_node;
    for (const records::Record& r : own_records(node)) {
      const std::string slot(as_text(r.slot()));
      // Drops the 7 + 1 + 41 = 49 bytes before the id; what remains is the id's text.
      on_node.push_back(slot.substr(7 + 1 + 41));
    }
    // The order of records in the store is not what is tested, so the ids are sorted to match the
    // alphabetical lists in the table.
    std::sort(on_node.begin(), on_node.end());
    EXPECT_EQ(on_node, c.recorded);
    if (!c.pending.empty()) {
      // The next batch retries both on a new connection.
      EXPECT_EQ(rig.batch(), (Lines{"Recorded new-life", "Recorded guardian"}));
      EXPECT_TRUE(rig.pending().empty());
      EXPECT_EQ(peer.connections(), 2);
    }
  }
}

// A failed read must not count as a missing listing or an empty store, which would fail the id or
// write without knowing what is there.
TEST(Batch, AReadTheNodeCouldNotServeLeavesTheUnlockPending) {
  const auto works = catalog::works::works_parameters("main", kPublisher.public_key()).value();
  const auto own = profile::own_store(EmulatedNode().secret.public_key()).value();
  // Builds the whole report line, with the store's id in base58, so the test also shows which of
  // the two stores could not be read.
  auto failed_get = [](const records::StoreParameters& params) {
    return "Offline the node refused the request: client error: failed to get contract " +
           encoding::base58::encode(reader::store_id(example_contracts(), params)) +
           ", reason: the network did not answer in time";
  };
  struct Case {
    const char* name;
    int fail_get_at;
    std::string offline;
  };
  // The numbers follow the order of reads for one unlock: the catalog's works store first, then
  // the player's own store.
  const Case cases[] = {
      {"the works store", 1, failed_get(works)},
      {"the player's own store", 2, failed_get(own)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    EmulatedNode node;
    node.not_joined_once = false;
    node.fail_get_at = c.fail_get_at;
    publish_game(node);
    Peer peer(testing::emulated_node(node));
    Rig rig(base_config(dir.path()).node(peer.address()));
    EXPECT_EQ(rig.unlock({"first-spark"}), (Lines{"NodeInUse Fixed " + peer.address(), c.offline}));
    EXPECT_EQ(rig.pending(), (Lines{"first-spark"}));
    EXPECT_EQ(rig.sent_ids(), (Lines{"first-spark"}));
    // Either read fails before anything is written, so the retry starts from an unchanged store.
    EXPECT_EQ(count(node, &EmulatedNode::writes), 0);
    // The next batch records it.
    EXPECT_EQ(rig.batch(), (Lines{"Recorded first-spark"}));
    EXPECT_TRUE(rig.pending().empty());
    EXPECT_EQ(own_records(node).size(), 1u);
  }
}

// The game must be listed under its own publisher and exact title before an unlock is recorded.
TEST(Batch, GamesTheCatalogDoesNotOffer) {
  const std::string not_listed =
      "\"Murkmere\" is not listed in the catalog by that publisher, so it has no trophies to record";
  const std::string withdrawn = "\"Murkmere\" was withdrawn from the catalog, so it has no trophies to record";
  const identity::keys::SecretKey stranger = records::testing::secret_key(2);
  struct Case {
    std::string name;
    // No value publishes nothing at all, while an empty vector publishes a store that holds no
    // records; both must read as not listed.
    std::optional<std::vector<records::Record>> works;  // none: not on the network
    std::string reason;                                 // empty: recorded
  };
  // The title is compared with its case, and the same title from another key does not count. An
  // empty body from the right publisher gives the withdrawn text instead. The last case shows that
  // another publisher's entry beside the game's does not hide it.
  const Case cases[] = {
      {"no works store", std::nullopt, not_listed},
      {"an empty works store", std::vector<records::Record>{}, not_listed},
      {"a title that differs in case",
       std::vector{works_record(kPublisher, "murkmere", hosted_body("murkmere"))}, not_listed},
      {"listed by a stranger only",
       std::vector{works_record(stranger, "Murkmere", hosted_body("Murkmere"))}, not_listed},
      {"withdrawn: an empty body", std::vector{works_record(kPublisher, "Murkmere", {})}, withdrawn},
      {"one bad record beside the game's",
       std::vector{works_record(stranger, "Other", hosted_body("Other")),
                   works_record(kPublisher, "Murkmere", hosted_body("Murkmere"))},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    EmulatedNode node;
    node.not_joined_once = false;
    if (c.works) publish(node, *c.works);
    Peer peer(testing::emulated_node(node));
    Rig rig(base_config(dir.path()).node(peer.address()));
    Lines expected{"NodeInUse Fixed " + peer.address()};
    if (c.reason.empty()) {
      expected.insert(expected.end(), {"Recorded first-spark", "Recorded new-life"});
    } else {
      // The refusal is repeated for each id, since the worker is not blocked and the loop goes on
      // to the next one.
      expected.insert(expected.end(), {"Failed first-spark " + c.reason, "Failed new-life " + c.reason});
    }
    EXPECT_EQ(rig.unlock({"first-spark", "new-life"}), expected);
    EXPECT_TRUE(rig.pending().empty());
    // Zero signatures in the refused cases: the catalog is consulted before the player's identity
    // is asked to sign. The recorded case signs once for each of its two ids.
    EXPECT_EQ(count(node, &EmulatedNode::sign_requests), c.reason.empty() ? 2 : 0);
  }
}

// One refusal answers for the whole queue and for everything unlocked afterwards.
TEST(Batch, DeniedJoinBlocksTheWorker) {
  testing::ScratchDir dir;
  EmulatedNode node;
  node.refuse_join = true;
  publish_game(node);
  Peer peer(testing::emulated_node(node));
  Rig rig(base_config(dir.path()).node(peer.address()));
  const std::string denial = "your node did not let this game use your identity (no); it will not ask again";
  // Both ids fail with one text, though the node was asked once: block() empties the queue with
  // the same reason.
  EXPECT_EQ(rig.unlock({"first-spark", "new-life"}),
            (Lines{"NodeInUse Fixed " + peer.address(), "Failed first-spark " + denial,
                   "Failed new-life " + denial}));
  EXPECT_EQ(rig.worker.blocked(), denial);
  EXPECT_TRUE(rig.sent_ids().empty());
  peer.wait_for_end();
  // Later ids fail at once, a check does nothing, and no connection follows.
  EXPECT_EQ(rig.unlock({"guardian"}), (Lines{"Failed guardian " + denial}));
  // A blocked batch returns before choose(), so a check reports neither a node nor an offline
  // state.
  EXPECT_EQ(rig.check(), Lines{});
  EXPECT_EQ(peer.connections(), 1);
}

// Recording must stop at a full store rather than displace one of the player's records.
TEST(Batch, FullOwnStoreWritesNothing) {
  testing::ScratchDir dir;
  EmulatedNode node;
  node.not_joined_once = false;
  publish_game(node);
  const auto params = own_params(node);
  std::vector<records::Record> held;
  // Fills the store exactly to its cap of 4096, with distinct names from n0 to n4095, so that one
  // more record would be too many.
  for (std::uint32_t i = 0; i < profile::kOwnStoreCap; ++i) {
    held.push_back(records::testing::signed_record(node.secret, params, "n" + std::to_string(i), 5));
  }
  const Bytes state = records::store::encode_records(held);
  // Placed directly in the node's map before the peer starts, so these records do not count as
  // writes.
  node.stores[own_store_key(node)] = {params.encode(), state};
  Peer peer(testing::emulated_node(node));
  Rig rig(base_config(dir.path()).node(peer.address()));
  EXPECT_EQ(rig.unlock({"first-spark"}),
            (Lines{"NodeInUse Fixed " + peer.address(),
                   "Failed first-spark the player's own store is full (4096 records), so recording "
                   "this trophy would push out an older record"}));
  // The peer serves the node from its own thread, so the fields are read under the node's lock.
  std::lock_guard lock(node.mutex);
  // The stored bytes are compared whole: not one record was lost, added or reordered.
  EXPECT_EQ(node.stores[own_store_key(node)].second, state);
  EXPECT_EQ(node.sign_requests, 0);
  EXPECT_EQ(node.writes, 0);
}

// Follows the guest node from the offer, through the player's agreement, to a recorded unlock,
// with the player's own node out of reach throughout.
TEST(Batch, GuestNodeOfferedThenAllowed) {
  testing::ScratchDir dir;
  // The guest peer speaks TLS with a certificate from the test's own authority. SSL_CERT_FILE
  // names that authority as a trusted root, and must be set before the worker connects to the
  // guest.
  const std::filesystem::path roots = dir.path() / "roots.pem";
  testing::write_file(roots, testing::TestCertificates::get().ca_pem);
  ::setenv("SSL_CERT_FILE", roots.c_str(), 1);
  EmulatedNode node;
  node.not_joined_once = false;
  publish_game(node);
  Peer guest(testing::emulated_node(node), testing::PeerOptions{.tls = true});
  // The test relies on nothing listening at port 1, so the own node fails and the choice moves on
  // to the guest.
  const std::string own = "ws://127.0.0.1:1";
  const std::filesystem::path settings = dir.path() / "settings";
  Rig rig(base_config(settings).local_node(own).guest_node(guest.address()));
  // Takes the error from a real attempt, because the reason after the address comes from the
  // system; only the fixed beginning is asserted.
  const std::string unreachable =
      node::Node::connect(own, std::nullopt, 1s, 1s).error().message();
  ASSERT_TRUE(unreachable.starts_with("cannot reach the Freenet node at ws://127.0.0.1:1: "));

  const std::string guest_note =
      "the public guest node " + guest.address() + " needs the player's agreement first";
  // The offer comes first because it is sent during the search. Offline follows once the
  // candidates run out, with the two notes joined by "; " in the order they were tried.
  EXPECT_EQ(rig.unlock({"first-spark"}),
            (Lines{"GuestOffer Guest " + guest.address(), "Offline " + unreachable + "; " + guest_note}));
  EXPECT_EQ(rig.pending(), (Lines{"first-spark"}));
  // The same result again reports neither.
  EXPECT_EQ(rig.batch(), Lines{});
  // Before the agreement the guest is not even connected to.
  EXPECT_EQ(guest.connections(), 0);

  // Allowing the guest writes the consent and asks for a batch at once.
  rig.worker.handle(Message{message::AllowGuest{}}, rig.finish);
  // Set because an offer was outstanding. The test runs the batch itself below; handle() only asks
  // for it.
  EXPECT_TRUE(rig.worker.check_now());
  const std::filesystem::path consent = settings / files::escaped("play-guest", guest.address());
  EXPECT_EQ(testing::read_file(consent), "allowed\n");
  struct stat info {};
  ASSERT_EQ(::stat(consent.c_str(), &info), 0);
  // The mask drops the file type and keeps the permission bits: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The own node is tried first and fails again, but its note is dropped once the guest connects,
  // so no Offline line appears.
  EXPECT_EQ(rig.batch(), (Lines{"NodeInUse Guest " + guest.address(), "Recorded first-spark"}));
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(own_records(node).size(), 1u);
}

// With an empty queue a check connects, announces the node if it changed and closes the session.
TEST(Batch, NodeCheckWithNothingPending) {
  testing::ScratchDir dir;
  EmulatedNode node;
  Peer peer(testing::emulated_node(node));
  Rig rig(base_config(dir.path()).node(peer.address()));
  {
    std::lock_guard lock(rig.node->mutex);
    // Starts the cell with a different node, so the first check has a change to report.
    rig.node->node = NodeInUse{"ws://127.0.0.1:7509", NodeKind::Own};
  }
  struct Case {
    const char* name;
    Lines reports;
    int connections;
  };
  // The rows share one rig and run in order: the second relies on the node announced by the first,
  // and the connections add up from 1 to 2.
  const Case cases[] = {
      {"another node was announced", {"NodeInUse Fixed " + peer.address()}, 1},
      {"the same node again", {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rig.check(), c.reports);
    EXPECT_FALSE(rig.worker.check_now());
    // Lets the peer finish with the session before its connections are counted.
    peer.wait_for_end();
    EXPECT_EQ(peer.connections(), c.connections);
  }
  // No delegate registration: the session's close request alone.
  for (const Bytes& request : peer.requests()) EXPECT_EQ(request, wire::close_request());
  // Two checks, one close request each; opening an identity link would have added more.
  EXPECT_EQ(peer.requests().size(), 2u);
  std::lock_guard lock(rig.node->mutex);
  EXPECT_EQ(rig.node->node, (NodeInUse{peer.address(), NodeKind::Fixed}));
}

// The second batch fails in the same way but stays silent, since no unlock succeeded in between.
// Its id still joins the one already waiting.
TEST(Batch, OfflineIsReportedOnceUntilASuccess) {
  testing::ScratchDir dir;
  Rig rig(base_config(dir.path()).node("ws://127.0.0.1:1"));
  const std::string unreachable =
      node::Node::connect("ws://127.0.0.1:1", std::nullopt, 1s, 1s).error().message();
  EXPECT_EQ(rig.unlock({"first-spark"}), (Lines{"Offline " + unreachable}));
  EXPECT_EQ(rig.unlock({"new-life"}), Lines{});
  EXPECT_EQ(rig.pending(), (Lines{"first-spark", "new-life"}));
  EXPECT_EQ(rig.sent_ids(), (Lines{"first-spark", "new-life"}));
}

// A stream buffer that fails every write by throwing.
class ThrowingBuffer : public std::streambuf {
 protected:
  // Single characters arrive here and runs of characters at xsputn(), so both must throw for every
  // write to fail.
  int_type overflow(int_type) override { throw std::runtime_error("the notice stream broke"); }
  std::streamsize xsputn(const char*, std::streamsize) override {
    throw std::runtime_error("the notice stream broke");
  }
};

// Shows an exception passing from the coroutine through run_batch(), which reports its text as
// Offline and keeps the id for another batch.
TEST(Batch, AnExceptionIsANodeErrorOfTheBatch) {
  testing::ScratchDir dir;
  EmulatedNode node;  // asks to join, so the notice is written
  publish_game(node);
  Peer peer(testing::emulated_node(node));
  Rig rig(base_config(dir.path()).node(peer.address()));
  ThrowingBuffer broken;
  // The base reference is needed because std::ostringstream has its own rdbuf() without arguments,
  // which hides the one that replaces the buffer.
  std::ostream& notices = rig.notices;
  notices.rdbuf(&broken);
  // By default a stream catches what its buffer throws and only sets badbit. With this mask it
  // lets the original exception through, and its text becomes the report.
  notices.exceptions(std::ios::badbit);
  // The node is announced by choose() before the link writes its notice, so that line still comes
  // first.
  EXPECT_EQ(rig.unlock({"first-spark"}),
            (Lines{"NodeInUse Fixed " + peer.address(), "Offline the notice stream broke"}));
  EXPECT_EQ(rig.pending(), (Lines{"first-spark"}));
  EXPECT_EQ(rig.sent_ids(), (Lines{"first-spark"}));
}

// A clock set before 1970 must give 0, not a negative count wrapped into a huge unsigned number.
TEST(Trophies, NowBeforeTheEpochIsZero) {
  using std::chrono::system_clock;
  struct Case {
    const char* name;
    system_clock::time_point time;
    std::uint64_t expected;
  };
  // Fractions are cut, not rounded: 1900 ms gives 1. The row five seconds before the epoch gives
  // 0, the same as the epoch itself.
  const Case cases[] = {
      {"before 1970", system_clock::time_point(-std::chrono::seconds(5)), 0},
      {"the epoch", system_clock::time_point(), 0},
      {"1.9 s after", system_clock::time_point(1900ms), 1},
      {"2001-09-09", system_clock::time_point(std::chrono::seconds(1'000'000'000)), 1'000'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trophies::seconds_since_epoch(c.time), c.expected);
  }
}

TEST(Trophies, ErrorTexts) {
  trophies::TrophyError quoted;
  quoted.kind = trophies::TrophyError::Kind::NotListed;
  // A quote and a line break in a title must come out as the two-character escapes \" and \n, so
  // the message stays on one line. The expected literal below escapes them once more for C++.
  quoted.title = "Say \"hi\"\n";
  EXPECT_EQ(quoted.message(),
            "\"Say \\\"hi\\\"\\n\" is not listed in the catalog by that publisher, so it has no "
            "trophies to record");
  EXPECT_EQ(trophies::outcome_text(trophies::Outcome::Recorded), "recorded");
  EXPECT_EQ(trophies::outcome_text(trophies::Outcome::AlreadyUnlocked), "already unlocked");
}

}  // namespace
}  // namespace orvale::play::native
