/*
 * Applies the game's messages to the worker's state and turns its queue of unlocks into reports,
 * one batch at a time. A batch takes the first node that connects, opens the identity link over
 * that session and records from the front of the queue. Ids leave the queue when recorded or
 * failed, and stay in it for a later batch when the node is the trouble. Two flags outlive a
 * batch, so the same offline state or guest offer is told once. handle() contacts no node; that
 * waits for run_batch().
 */
#include "orvale/play/worker.hpp"

// Asio in Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include "orvale/play/asio_prelude.hpp"  // before Asio: see there
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <fmt/format.h>
#include <ostream>

#include "orvale/play/trophies.hpp"

namespace orvale::play::native {

namespace asio = boost::asio;

Worker::Worker(channel::Sender<Report> reports, Config config, std::shared_ptr<SentSet> sent,
               std::shared_ptr<NodeCell> node, std::ostream& notices)
    : reports_(std::move(reports)), config_(std::move(config)), sent_(std::move(sent)),
      node_(std::move(node)), notices_(&notices) {}

// A closed report channel (the host dropped its receiver) is ignored.
void Worker::say(Report report) { (void)reports_.send(std::move(report)); }

void Worker::handle(Message message, FinishSlot& finish) {
  if (auto* unlock = std::get_if<message::Unlock>(&message.value)) {
    pending_.push_back(std::move(unlock->id));
  } else if (std::holds_alternative<message::CheckNode>(message.value)) {
    check_now_ = true;
  } else if (std::holds_alternative<message::AllowGuest>(message.value)) {
    if (config_.guest() == GuestUse::Ask) {
      // A consent that cannot be written still holds for this run.
      if (auto dir = config_.directory()) (void)files::record_guest_consent(*dir, config_.guest_node());
      config_.set_guest(GuestUse::Agreed);
    }
    // Only an agreement that answers an offer asks for a batch at once. Clearing the flag lets a
    // later offer be reported again.
    if (guest_offered_) check_now_ = true;
    guest_offered_ = false;
  } else if (auto* done = std::get_if<message::Finish>(&message.value)) {
    finish.emplace(std::move(done->reply));
  }
}

// Does not touch pending_: the caller takes the id off the queue. The id leaves the sent set
// before the report goes out, so whoever reads Failed finds it already gone.
void Worker::fail(const AchievementId& id, const std::string& reason) {
  {
    std::lock_guard lock(sent_->mutex);
    sent_->ids.erase(id);
  }
  say(Report{report::Failed{id, reason}});
}

void Worker::fail_all(const std::string& reason) {
  while (!pending_.empty()) {
    // Moved into a local first, since fail() takes a reference and pop_front() destroys the
    // queue's element.
    AchievementId id = std::move(pending_.front());
    pending_.pop_front();
    fail(id, reason);
  }
}

// Nothing clears blocked_ again, so later batches fail their ids with this same reason before
// choosing a node.
void Worker::block(const std::string& reason) {
  blocked_ = reason;
  fail_all(reason);
}

void Worker::announce(const NodeInUse& node) {
  std::lock_guard lock(node_->mutex);
  // The cell outlives the batch, so reconnecting to the same node reports nothing.
  if (node_->node && *node_->node == node) return;
  node_->node = node;
  say(Report{report::NodeInUse{node}});
}

void Worker::went_offline(const std::string& text) {
  // The flag falls only when record() succeeds; a mere connection does not reset it, and a second
  // cause with another text stays silent too.
  if (offline_reported_) return;
  offline_reported_ = true;
  say(Report{report::Offline{text}});
}

void Worker::offer_guest(const NodeInUse& node) {
  if (guest_offered_) return;
  guest_offered_ = true;
  say(Report{report::GuestOffer{node}});
}

void Worker::link_failed(const link::LinkError& error) {
  const std::string text = error.message();
  // Three ends: a node error that leaves_pending() accepts keeps the queue, a denial blocks the
  // worker for good, and anything else fails the ids queued now but lets later ones try.
  if (error.kind == link::LinkError::Kind::Node && trophies::leaves_pending(error.node)) {
    went_offline(text);
  } else if (error.kind == link::LinkError::Kind::Denied) {
    block(text);
  } else {
    fail_all(text);
  }
}

// Tries the candidates in order and keeps a note for each one skipped. The notes are reported only
// if no candidate connects.
std::optional<Worker::Chosen> Worker::choose() {
  std::vector<std::string> notes;
  const NodeChoice choice = config_.node_choice();
  for (const NodeInUse& candidate : choice.candidates()) {
    if (candidate.kind == NodeKind::Guest && !choice.guest_agreed(candidate)) {
      notes.push_back(fmt::format("the public guest node {} needs the player's agreement first",
                                  candidate.address));
      offer_guest(candidate);
      continue;
    }
    auto token = choice.token_for(candidate);
    // Unlike an unreachable node, a token error ends the search: the queued ids fail and later
    // candidates are not tried.
    if (!token) {
      fail_all(token.error().message());
      return std::nullopt;
    }
    auto session = node::Node::connect(candidate.address, *token, choice.connect_within,
                                       choice.answer_within);
    if (!session) {
      notes.push_back(session.error().message());
      continue;
    }
    announce(candidate);
    return Chosen{std::move(*session), candidate, token->has_value()};
  }
  std::string joined;
  // Notes "a" and "b" become "a; b", in candidate order.
  for (const std::string& note : notes) joined += (joined.empty() ? "" : "; ") + note;
  went_offline(joined);
  return std::nullopt;
}

asio::awaitable<void> Worker::batch() {
  // 1, 2. This batch answers any check; a blocked worker contacts no node.
  check_now_ = false;
  if (blocked_) {
    fail_all(*blocked_);
    co_return;
  }
  // 3. A node.
  auto chosen = choose();
  if (!chosen) co_return;
  // 4. A node check only.
  if (pending_.empty()) {
    // choose() has already announced the node, which is all a check needs.
    std::move(chosen->session).close();
    co_return;
  }
  // 5. The identity link; a failed opening drops the session unclosed.
  auto link = link::Link::open_with(std::move(chosen->session), config_, chosen->node,
                                    chosen->with_token, *notices_);
  if (!link) {
    link_failed(link.error());
    co_return;
  }
  // 6. Every pending id, front first.
  while (!pending_.empty()) {
    // A copy, because the reports below use the id after pop_front(). It stays at the front until
    // its outcome is known, so leaving the loop keeps it pending.
    const AchievementId id = pending_.front();
    auto outcome = trophies::record(*link, config_, game_slot_, id);
    if (outcome) {
      offline_reported_ = false;
      pending_.pop_front();
      if (*outcome == trophies::Outcome::Recorded) {
        say(Report{report::Recorded{id}});
      } else {
        say(Report{report::AlreadyUnlocked{id}});
      }
      continue;
    }
    const trophies::TrophyError& error = outcome.error();
    if (error.is_offline()) {
      went_offline(error.message());
      break;
    }
    if (error.is_denied()) {
      // The id is still queued here, so block() fails it together with those behind it.
      block(error.message());
      break;
    }
    // Any other error, a contract's refusal of the record included, fails
    // this id alone; the ones behind it go on.
    pending_.pop_front();
    fail(id, error.message());
  }
  // 7.
  std::move(*link).close();
}

void run_batch(asio::io_context& io, Worker& worker) {
  std::exception_ptr failure;
  try {
    // Once run() has run out of work the context is stopped, and without restart() the next run()
    // would return at once.
    io.restart();
    // An exception inside the coroutine arrives at this handler; the catch below takes those
    // thrown by the calls themselves.
    asio::co_spawn(io, worker.batch(), [&failure](std::exception_ptr e) { failure = e; });
    io.run();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) return;
  // Stays as the text when the exception is not a std::exception.
  std::string text = "the batch failed";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  worker.went_offline(text);
}

}  // namespace orvale::play::native
