// The achievement worker's state and its recording batch: messages from
// the game are applied with handle(); a batch chooses a node, opens the
// identity link and records every pending unlock, telling each outcome as a
// Report.
//
//   Worker worker(report_sender, std::move(config), sent, node_cell);
//   worker.handle(Message{message::Unlock{id}}, finish_slot);
//   run_batch(io, worker);   // restart, co_spawn, run
//
// Threading: the worker thread alone owns a Worker; it takes the sent set
// (in fail) and the node cell (in announce), each alone.
#pragma once

#include <deque>
#include <future>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Asio in Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include "orvale/play/asio_prelude.hpp"  // before Asio: see there
#include <boost/asio/awaitable.hpp>

#include "orvale/play/channel.hpp"
#include "orvale/play/config.hpp"
#include "orvale/play/link.hpp"
#include "orvale/play/messages.hpp"

namespace boost::asio {
class io_context;
}

namespace orvale::play::native {

// The reply sender of a Finish, kept until the loop answers it.
using FinishSlot = std::optional<std::promise<void>>;

class Worker {
 public:
  // The notices stream gets the node's permission notice.
  Worker(channel::Sender<Report> reports, Config config, std::shared_ptr<SentSet> sent,
         std::shared_ptr<NodeCell> node, std::ostream& notices);

  // Unlock joins the pending queue, CheckNode asks a check, AllowGuest
  // records the agreement, Finish fills the finish slot.
  void handle(Message message, FinishSlot& finish);

  // One pass with a node; every outcome goes to reports and fields.
  boost::asio::awaitable<void> batch();

  void fail(const AchievementId& id, const std::string& reason);
  void fail_all(const std::string& reason);
  void block(const std::string& reason);
  void announce(const NodeInUse& node);
  void went_offline(const std::string& text);
  void offer_guest(const NodeInUse& node);
  void link_failed(const link::LinkError& error);

  [[nodiscard]] const std::deque<AchievementId>& pending() const noexcept { return pending_; }
  [[nodiscard]] bool check_now() const noexcept { return check_now_; }
  [[nodiscard]] const std::optional<std::string>& blocked() const noexcept { return blocked_; }
  [[nodiscard]] const Config& config() const noexcept { return config_; }

 private:
  struct Chosen {
    node::Node session;
    NodeInUse node;
    bool with_token = false;
  };
  // The first candidate that connects; none when the batch ends here.
  std::optional<Chosen> choose();
  void say(Report report);

  channel::Sender<Report> reports_;
  Config config_;
  std::deque<AchievementId> pending_;
  std::optional<Bytes> game_slot_;
  std::optional<std::string> blocked_;
  std::shared_ptr<SentSet> sent_;
  std::shared_ptr<NodeCell> node_;
  bool offline_reported_ = false;
  bool check_now_ = false;
  bool guest_offered_ = false;
  std::ostream* notices_;
};

// Runs one batch to completion on the runtime: restart, co_spawn, run. An
// exception out of the batch counts as a node error of the batch: Offline
// with its text, and the ids stay pending.
void run_batch(boost::asio::io_context& io, Worker& worker);

}  // namespace orvale::play::native
