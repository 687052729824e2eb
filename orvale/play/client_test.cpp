/*
 * Tests the achievement client at three levels: the free functions with nothing installed, an
 * Achievements handle inside this process, and a harness process driven through standard input.
 * The handle tests mostly share one path: a Peer plays the node, the handle starts with that
 * peer's address, ids go in through try_unlock, and the outcome comes back as Reports compared as
 * text lines. finish closes the exchange, after which the tests drain leftover reports or count
 * the node's records. The harness tests check the same behaviour from outside, through exit status
 * and the two output streams.
 */
#include "orvale/play/client.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "base/testing/time_scale.hpp"
#include "base/text.hpp"
#include "orvale/play/native.hpp"
#include "orvale/play/testing/game.hpp"
#include "orvale/play/testing/peer.hpp"
#include "orvale/play/testing/scratch.hpp"

// POSIX leaves this declaration to the program; run_harness passes it on so that the child
// inherits the test's environment.
extern char** environ;

namespace orvale::play {
namespace {

using namespace std::chrono_literals;
using namespace testing::game;
using base::testing::scaled;
using base::testing::scaled_ms;
using native::Achievements;
using native::Refused;
using testing::EmulatedNode;
using testing::Peer;
using Lines = std::vector<std::string>;

// [SECTION] check_ids

TEST(CheckIds, ListedAndGameIds) {
  using Ids = std::vector<std::string>;
  // The offending ids follow this text, joined by a comma and a space, so an empty id shows as
  // nothing between two separators.
  const std::string bad_head =
      "achievements.txt lists ids that are not 1 to 64 lowercase letters, digits and dashes: ";
  struct Case {
    const char* name;
    std::string text;
    Ids game;
    std::string error;  // empty: success
  };
  // Bad ids in the file are reported before missing ones. In the row with repeats, the line of two
  // no-break spaces counts as blank and is skipped, while `|t` has an empty id before its bar;
  // that gives `x y, , x y`, three entries from four lines.
  const Case cases[] = {
      {"blanks and further fields", "  first-spark  | First | x\r\nnew-life|N\n", {"new-life", "first-spark"}, ""},
      {"a hash line lists nothing", "# first-spark | x\nnew-life | N\n", {"first-spark"},
       "achievements.txt does not list: first-spark"},
      {"a line without a bar", "\n\n  guardian \n", {"guardian"}, ""},
      {"unused listed ids are fine", "a\nb\nc\n", {"b"}, ""},
      {"an uppercase id first, even when all are listed", "first-spark\nBad-One\n", {"first-spark"},
       bad_head + "Bad-One"},
      {"bad ids in file order with repeats", "x y\n\u00a0\u00a0\n|t\nx y\n", {}, bad_head + "x y, , x y"},
      {"65 bytes", std::string(65, 'a') + "\n", {}, bad_head + std::string(65, 'a')},
      {"two missing, in the game's order", "a\n", {"zeta", "a", "beta"},
       "achievements.txt does not list: zeta, beta"},
      {"missing repeats", "a\n", {"b", "b"}, "achievements.txt does not list: b, b"},
      {"compared byte for byte", "first-spark\n", {"first-spark "},
       "achievements.txt does not list: first-spark "},
      {"an empty file and no ids", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = check_ids(c.text, c.game);
    if (c.error.empty()) {
      // The streamed got.error() is evaluated only when the expectation fails, which is exactly
      // when got holds an error; calling error() on a value would be undefined.
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      // An ASSERT leaves the whole test body, so the error() below is never read from a success,
      // and later rows do not run after such a failure.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// [SECTION] Nothing installed

TEST(NotInstalled, EveryEntryReturnsAtOnce) {
  ::testing::internal::CaptureStderr();
  // This holds only while no client is installed in the test process, so installs are exercised in
  // the harness process instead.
  unlock("first-spark");
  // A malformed id is silent too: the refusal line on standard error appears only once a client is
  // installed.
  unlock("Bad");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // With no client there is nothing to wait for, so even a zero bound counts as finished.
  EXPECT_TRUE(native::finish(0ms));
  EXPECT_EQ(native::node_in_use(), std::nullopt);
  native::check_node();
  native::allow_guest();
  // The two settings calls return a result, so they can name the missing install where the calls
  // above stay silent.
  const std::string text = "orvale achievements were not installed";
  EXPECT_EQ(native::remember_node("ws://127.0.0.1:7509", std::nullopt).error().message(), text);
  EXPECT_EQ(native::forget_node().error().message(), text);
}

// [SECTION] The handle and its worker thread

// Reports as lines until `last` arrives or the (scaled) time-out passes.
Lines reports_until(native::Reports& reports, const std::string& last,
                    std::chrono::milliseconds timeout = 5s) {
  // Reports are consumed up to and including the first match, so a second call sees only what
  // arrived later. On a time-out the partial list is returned, and the caller's comparison then
  // shows how far the worker got.
  Lines lines;
  const auto end = std::chrono::steady_clock::now() + scaled(timeout);
  while (std::chrono::steady_clock::now() < end) {
    // Waiting in slices of 50 ms brings the loop back to its deadline check even when no report
    // comes.
    auto report = reports.wait(50ms);
    if (!report) continue;
    lines.push_back(report->to_line());
    if (lines.back() == last) break;
  }
  return lines;
}

// Takes what has already arrived, without waiting. The tests call it after finish has returned
// true, so that the last batch's reports are in the queue.
Lines drain_lines(native::Reports& reports) {
  Lines lines;
  for (const auto& r : reports.drain()) lines.push_back(r.to_line());
  return lines;
}

// A refusal is the direct return value of try_unlock, while the fate of an accepted id arrives
// later as a report from the worker. The sent set lies between the two: a repeated id succeeds
// without going out again.
TEST(Handle, RefusalsAndTheSentSet) {
  testing::ScratchDir dir;
  EmulatedNode node;
  node.not_joined_once = false;
  publish_game(node);
  Peer peer(testing::emulated_node(node));
  // Locals are destroyed in reverse order, so the handle goes before the peer it talks to, and the
  // peer before its node.
  auto started = Achievements::start(base_config(dir.path()).node(peer.address()));
  ASSERT_TRUE(started.has_value());
  Achievements& handle = *started->handle;

  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> refusal;
  };
  // The rows share one handle and depend on their order: the last one repeats the id that the row
  // before it has just sent.
  const Case cases[] = {
      {"uppercase", "First-spark",
       "\"First-spark\" is not an achievement id of 1 to 64 lowercase letters, digits and dashes"},
      {"empty", "", "\"\" is not an achievement id of 1 to 64 lowercase letters, digits and dashes"},
      {"65 characters", std::string(65, 'a'),
       "\"" + std::string(65, 'a') + "\" is not an achievement id of 1 to 64 lowercase letters, digits and dashes"},
      {"a line feed, quoted", "a\n", "\"a\\n\" is not an achievement id of 1 to 64 lowercase letters, digits and dashes"},
      {"not listed", "unknown-id", "\"unknown-id\" is not listed in the game's achievements.txt"},
      {"listed", "first-spark", std::nullopt},
      {"the same again", "first-spark", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = handle.try_unlock(c.text);
    if (c.refusal) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), *c.refusal);
    } else {
      EXPECT_TRUE(got.has_value());
    }
  }
  // The whole list is compared, which also shows that the five refused ids left no report of their
  // own.
  EXPECT_EQ(reports_until(started->reports, "Recorded first-spark"),
            (Lines{"NodeInUse Fixed " + peer.address(), "Recorded first-spark"}));
  // The kind is Fixed because the config names a node, and a named node is the sole candidate.
  EXPECT_EQ(handle.node_in_use(), (NodeInUse{peer.address(), NodeKind::Fixed}));

  EXPECT_TRUE(handle.finish(scaled(5s)));
  // A zero bound is enough here, since the first finish has already completed.
  EXPECT_TRUE(handle.finish(0ms));
  // One Unlock went out for the two calls.
  EXPECT_EQ(drain_lines(started->reports), Lines{});
  EXPECT_EQ(own_records(node).size(), 1u);
  // After finish: a sent id is still success, a new one is refused.
  EXPECT_TRUE(handle.try_unlock("first-spark").has_value());
  // new-life was not sent before, so the sent set cannot answer for it and the finished state
  // decides.
  auto late = handle.try_unlock("new-life");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), (Refused{Refused::Kind::Finished, {}}));
  EXPECT_EQ(late.error().message(), "orvale achievements were finished already");
  // The worker has ended: nothing more arrives, and wait returns at once.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(started->reports.wait(scaled(2s)).has_value());
  // The limit is half the wait that was asked for, so a wait that ran its full 2 s would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, scaled(1s));
}

// A failure has to take the id out of the sent set again. If it stayed there, the second
// try_unlock would still succeed but send nothing, and the second list would come back empty after
// the time-out.
TEST(Handle, AFailedIdCanBeSentAgain) {
  testing::ScratchDir dir;
  EmulatedNode node;  // no works store: the game is not listed
  node.not_joined_once = false;
  Peer peer(testing::emulated_node(node));
  auto started = Achievements::start(base_config(dir.path()).node(peer.address()));
  ASSERT_TRUE(started.has_value());
  const std::string failed =
      "Failed first-spark \"Murkmere\" is not listed in the catalog by that publisher, so it has no "
      "trophies to record";
  ASSERT_TRUE(started->handle->try_unlock("first-spark").has_value());
  EXPECT_EQ(reports_until(started->reports, failed), (Lines{"NodeInUse Fixed " + peer.address(), failed}));
  ASSERT_TRUE(started->handle->try_unlock("first-spark").has_value());
  // NodeInUse is absent this time: the node has not changed since the first batch, so it is not
  // announced again.
  EXPECT_EQ(reports_until(started->reports, failed), (Lines{failed}));
  EXPECT_TRUE(started->handle->finish(scaled(5s)));
}

TEST(Handle, RetriesAfterTheWaitAndAtOnceOnAMessage) {
  struct Case {
    const char* name;
    std::chrono::milliseconds retry_after;
    bool check;  // send a node check after the Offline report
    // Lower bound on the time from the Offline report to the record; the upper bound lies 3 s
    // (scaled) above it.
    std::chrono::milliseconds at_least;
  };
  // In the second row the 60 s wait is far longer than the 5 s that reports_until allows, so a
  // record within that time can only come from the node check waking the worker.
  const Case cases[] = {
      {"after retry_after", 300ms, false, 300ms},
      {"at once on a node check", 60s, true, 0ms},
  };
  const std::string offline =
      "Offline the node refused the request: the session ended: the node closed the connection";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    EmulatedNode node;
    node.not_joined_once = false;
    node.close_at_sign = 1;  // the first attempt ends offline
    publish_game(node);
    Peer peer(testing::emulated_node(node));
    auto started = Achievements::start(
        base_config(dir.path()).node(peer.address()).retry_after(c.retry_after));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->handle->try_unlock("first-spark").has_value());
    EXPECT_EQ(reports_until(started->reports, offline), (Lines{"NodeInUse Fixed " + peer.address(), offline}));
    const auto offline_at = std::chrono::steady_clock::now();
    if (c.check) started->handle->check_node();
    EXPECT_EQ(reports_until(started->reports, "Recorded first-spark"), (Lines{"Recorded first-spark"}));
    const auto waited = std::chrono::steady_clock::now() - offline_at;
    EXPECT_GE(waited, c.at_least);
    EXPECT_LT(waited, c.at_least + scaled(3s));
    // One connection for the attempt that was cut off and one for the retry; a higher count would
    // mean needless reconnecting.
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_TRUE(started->handle->finish(scaled(5s)));
  }
}

// The id is still pending with a 60 s retry wait ahead when finish is called. finish must
// therefore start a batch itself instead of sitting out the wait or giving the id up.
TEST(Handle, FinishRunsOneMoreBatch) {
  testing::ScratchDir dir;
  EmulatedNode node;
  node.not_joined_once = false;
  node.close_at_sign = 1;
  publish_game(node);
  Peer peer(testing::emulated_node(node));
  auto started = Achievements::start(base_config(dir.path()).node(peer.address()).retry_after(60s));
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(started->handle->try_unlock("first-spark").has_value());
  const std::string offline =
      "Offline the node refused the request: the session ended: the node closed the connection";
  EXPECT_EQ(reports_until(started->reports, offline).back(), offline);
  EXPECT_TRUE(started->handle->finish(scaled(5s)));
  // The record is already in the queue when finish returns, so a drain without waiting finds it.
  EXPECT_EQ(drain_lines(started->reports), (Lines{"Recorded first-spark"}));
}

TEST(Handle, FinishTimesOutOnASilentNode) {
  testing::ScratchDir dir;
  // This peer accepts requests and never replies, which keeps the worker waiting until its answer
  // bound runs out.
  Peer silent([](testing::Reply&, const Bytes&) {});
  auto started =
      Achievements::start(base_config(dir.path()).node(silent.address()).answer_within(scaled(3s)));
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(started->handle->try_unlock("first-spark").has_value());
  const auto before = std::chrono::steady_clock::now();
  // finish gives up after 200 ms while the answer bound is 3 s, so it returns false with the
  // request still open. The 2 s limit below shows that it did not wait for the worker.
  EXPECT_FALSE(started->handle->finish(scaled(200ms)));
  EXPECT_LT(std::chrono::steady_clock::now() - before, scaled(2s));
  // Only the first call reports the time-out; a repeated finish returns true although the worker
  // is still waiting.
  EXPECT_TRUE(started->handle->finish(0ms));
  // The handle drops with its worker still waiting: detached, not joined.
  started->handle.reset();
}

// Four threads make 50 calls each, 200 in all, over three ids, and each id must still be recorded
// exactly once.
TEST(Handle, GameThreadsDuringABatchAndFinish) {
  testing::ScratchDir dir;
  EmulatedNode node;
  node.not_joined_once = false;
  publish_game(node);
  Peer peer(testing::emulated_node(node));
  auto started = Achievements::start(base_config(dir.path()).node(peer.address()));
  ASSERT_TRUE(started.has_value());
  Achievements& handle = *started->handle;
  const char* const ids[] = {"first-spark", "new-life", "guardian"};
  std::atomic<int> refused{0};  // seq_cst
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // The offset by t starts the threads on different ids, while threads 0 and 3 ask for the
        // same id in every round, so first sends and repeats both race.
        if (!handle.try_unlock(ids[(t + round) % 3])) ++refused;
        if (round % 10 == 0) handle.check_node();
        (void)handle.node_in_use();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(handle.finish(scaled(10s)));
  EXPECT_EQ(refused, 0);
  Lines recorded;
  for (const std::string& line : drain_lines(started->reports)) {
    // Only the records are compared, and they are sorted because the order in which ids were
    // queued depends on thread scheduling.
    if (line.starts_with("Recorded ")) recorded.push_back(line);
  }
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, (Lines{"Recorded first-spark", "Recorded guardian", "Recorded new-life"}));
}

TEST(Handle, RememberedNode) {
  testing::ScratchDir dir;
  // No unlock is queued in this test, so nothing has to answer at this address; only the settings
  // files matter.
  auto started = Achievements::start(base_config(dir.path()).node("ws://127.0.0.1:1"));
  ASSERT_TRUE(started.has_value());
  Achievements& handle = *started->handle;
  ASSERT_TRUE(handle.remember_node("ws://node.example:7509", std::string("tok")).has_value());
  EXPECT_EQ(testing::read_file(dir.path() / "play-node"), "ws://node.example:7509");
  // The token has a file of its own, named after the node's address, so tokens of different nodes
  // do not overwrite each other.
  EXPECT_EQ(testing::read_file(dir.path() / files::escaped("play-token", "ws://node.example:7509")), "tok");
  // The scheme is not one for a node, so the call is refused with BadNode.
  auto bad = handle.remember_node("http://x", std::string("tok2"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, SettingsError::Kind::BadNode);
  ASSERT_TRUE(handle.forget_node().has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "play-node"));
  EXPECT_TRUE(handle.finish(scaled(2s)));
}

// [SECTION] The harness as a process

struct HarnessRun {
  // The exit code, or -1 when the harness could not be started or was ended by a signal.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the harness with the arguments, the input on standard input; kills
// it after 60 s (scaled).
HarnessRun run_harness(const std::vector<std::string>& arguments, const std::string& input) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // After the dup2 actions the child needs none of the original descriptors. If it kept in[1], it
  // would hold its own input open and never see the end of it.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> all{ORVALE_PLAY_HARNESS};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `all`, which must not change until the spawn is done.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, ORVALE_PLAY_HARNESS, &actions, nullptr, argv.data(), environ);
  // The parent then drops the child's ends. While it held a write end of out or err, reading those
  // pipes would never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  HarnessRun run;
  if (spawned != 0) return run;
  // A harness that exits before reading all its input would otherwise end the test process with
  // SIGPIPE. The input goes out in one write before any output is read, so it has to stay short
  // enough for the pipe's buffer.
  std::signal(SIGPIPE, SIG_IGN);
  (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  const auto end = std::chrono::steady_clock::now() + scaled(60s);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  // Both outputs are read in one loop, because a child blocked on a full error pipe would never
  // close its standard output. The 100 ms poll bound brings the deadline check round.
  while (open > 0 && std::chrono::steady_clock::now() < end) {
    if (::poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the closed stream drops out while the other is
        // read on.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  // A stream still open here means that the deadline passed; without the kill, the waitpid below
  // could block for good.
  if (open > 0) ::kill(pid, SIGKILL);
  for (const pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Gives each test its own scratch directory with the module and list files the harness is pointed
// at, so no settings carry over from one test to the next.
class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(dir.path() / "records.wasm", "records module");
    testing::write_file(dir.path() / "identity.wasm", "identity module");
    testing::write_file(dir.path() / "achievements.txt", std::string(kList));
  }
  // Tests append to this list. The retry test adds a second --retry-ms, and its 60 s row means
  // what it says only if the later value wins.
  std::vector<std::string> flags(const std::string& node) const {
    return {"--records", (dir.path() / "records.wasm").string(),
            "--identity", (dir.path() / "identity.wasm").string(),
            "--achievements", (dir.path() / "achievements.txt").string(),
            "--publisher", kPublisher.public_key().to_string(),
            "--title", "Murkmere",
            "--node", node,
            "--directory", (dir.path() / "settings").string(),
            "--connect-ms", scaled_ms(1s), "--answer-ms", scaled_ms(3s), "--retry-ms", "200"};
  }
  testing::ScratchDir dir;
};

TEST_F(Harness, RefusalLinesOnStandardError) {
  // first-spark is valid and listed, so its refusal can only come from the !finish before it.
  const HarnessRun run =
      run_harness(flags("ws://127.0.0.1:1"), "Bad\nunknown-id\n!finish " + scaled_ms(1s) + "\nfirst-spark\n");
  EXPECT_EQ(run.status, 0);
  // The harness puts `orvale: ` before each message, and the last message begins with the same
  // word itself, hence the doubling.
  EXPECT_EQ(run.err,
            "orvale: \"Bad\" is not an achievement id of 1 to 64 lowercase letters, digits and dashes\n"
            "orvale: \"unknown-id\" is not listed in the game's achievements.txt\n"
            "orvale: orvale achievements were finished already\n");
  // There is no NodeInUse line: no id was accepted, so no node came into use.
  EXPECT_EQ(run.out, "finish true\n");
}

TEST_F(Harness, OneUnlockPerId) {
  EmulatedNode node;
  node.not_joined_once = false;
  publish_game(node);
  Peer peer(testing::emulated_node(node));
  // The input has no !finish, so reaching its end must still let the queued unlocks go out. Four
  // lines hold two distinct ids, which gives two records and two sign requests.
  const HarnessRun run = run_harness(flags(peer.address()), "first-spark\nfirst-spark\nnew-life\nfirst-spark\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "NodeInUse Fixed " + peer.address() + "\nRecorded first-spark\nRecorded new-life\n");
  EXPECT_EQ(own_records(node).size(), 2u);
  EXPECT_EQ(count(node, &EmulatedNode::sign_requests), 2);
}

TEST_F(Harness, RetriesAfterTheWaitAndAtOnceOnAMessage) {
  const std::string offline =
      "Offline the node refused the request: the session ended: the node closed the connection";
  struct Case {
    // In the second row the 500 ms sleep lets the first attempt go offline, so that !check meets a
    // worker already waiting for its retry.
    const char* name;
    const char* retry_ms;
    std::string input;
  };
  // The marker line shows whether the retry came before it. The second sleep
  // leaves a retry batch (connect, sign, write) time enough on a loaded
  // machine under the sanitizers; the 60 s wait never ends within it.
  const Case cases[] = {
      {"after the shortened retry_after", "200", "first-spark\n!sleep " + scaled_ms(2500ms) + "\n!echo marker\n"},
      {"at once on a node check", "60000",
       "first-spark\n!sleep " + scaled_ms(500ms) + "\n!check\n!sleep " + scaled_ms(2500ms) + "\n!echo marker\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedNode node;
    node.not_joined_once = false;
    node.close_at_sign = 1;  // the first attempt ends offline
    publish_game(node);
    Peer peer(testing::emulated_node(node));
    std::vector<std::string> arguments = flags(peer.address());
    arguments.insert(arguments.end(), {"--retry-ms", c.retry_ms});
    const HarnessRun run = run_harness(arguments, c.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "NodeInUse Fixed " + peer.address() + "\n" + offline + "\nRecorded first-spark\nmarker\n");
    EXPECT_EQ(peer.connections(), 2);
  }
}

TEST_F(Harness, FinishFalseOnASilentNodeAndQuitStillExitsZero) {
  Peer silent([](testing::Reply&, const Bytes&) {});
  const auto before = std::chrono::steady_clock::now();
  // Quit does not wait out the answer bound (3 s, scaled).
  const HarnessRun run =
      run_harness(flags(silent.address()), "first-spark\n!finish " + scaled_ms(200ms) + "\n!quit\n");
  EXPECT_LT(std::chrono::steady_clock::now() - before, scaled(3s));
  EXPECT_EQ(run.status, 0);
  // The node report comes from the worker when it has connected, which on a
  // loaded machine can be after the 200 ms finish gave up, or never if the
  // quit comes first: it may stand anywhere, once at most.
  const std::string node_line = "NodeInUse Fixed " + silent.address();
  // The lines are views into run.out, so run has to outlive them.
  std::vector<std::string_view> lines = base::split_lines(run.out);
  EXPECT_LE(std::erase(lines, std::string_view(node_line)), 1u) << run.out;
  EXPECT_EQ(lines, (std::vector<std::string_view>{"finish false"})) << run.out;
  // Checked before the stricter comparison so that a runtime abort during exit is recognisable in
  // the failure.
  EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(Harness, SecondInstallIsRefusedAndNeverConnects) {
  EmulatedNode node;
  node.not_joined_once = false;
  publish_game(node);
  Peer peer(testing::emulated_node(node));
  // The second peer serves the same node and would answer if contacted, so its count of zero shows
  // that the refusal came before any connection.
  Peer second(testing::emulated_node(node));
  std::vector<std::string> arguments = flags(peer.address());
  arguments.insert(arguments.end(), {"--second-node", second.address()});
  const HarnessRun run = run_harness(arguments, "first-spark\n");
  EXPECT_EQ(run.status, 0);
  // The unlock still goes through the first client, so the refused install left that one working.
  EXPECT_EQ(run.out, "second install: orvale achievements were installed already\nNodeInUse Fixed " +
                         peer.address() + "\nRecorded first-spark\n");
  EXPECT_EQ(second.connections(), 0);
  EXPECT_EQ(peer.connections(), 1);
}

}  // namespace
}  // namespace orvale::play
