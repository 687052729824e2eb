// What game threads send to the achievement worker (Message) and what the
// worker reports to the host (Report), and the two pieces of state the
// worker shares with the handle: the sent set and the node cell.
//
//   Message m = message::Unlock{id};
//   if (const auto* r = std::get_if<report::Recorded>(&report.value)) show(r->id);
//
// Threading: SentSet and NodeCell are locked by their own mutexes; each is
// taken alone by the worker, and the handle takes the sent set before the
// message sender.
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "orvale/achievement/list.hpp"
#include "orvale/play/config.hpp"

namespace orvale::play::native {

using achievement::list::AchievementId;

namespace message {
struct Unlock {
  AchievementId id;
};
struct CheckNode {};
struct AllowGuest {};
// The worker sets the promise after its last batch, then ends.
struct Finish {
  std::promise<void> reply;
};
}  // namespace message

struct Message {
  std::variant<message::Unlock, message::CheckNode, message::AllowGuest, message::Finish> value;
};

namespace report {
// The node now in use.
struct NodeInUse {
  play::NodeInUse node;
};
// The public guest node needs the player's agreement first.
struct GuestOffer {
  play::NodeInUse node;
};
// The node accepted the write of the unlock record: its put or update
// answer arrived. The store is not read back.
struct Recorded {
  AchievementId id;
};
// The player's store already held this unlock; nothing was written.
struct AlreadyUnlocked {
  AchievementId id;
};
// No node could be reached or the node stopped answering.
struct Offline {
  std::string text;
};
// This unlock failed; the game may send the id again.
struct Failed {
  AchievementId id;
  std::string reason;
};
}  // namespace report

struct Report {
  std::variant<report::NodeInUse, report::GuestOffer, report::Recorded, report::AlreadyUnlocked,
               report::Offline, report::Failed>
      value;

  // "<Variant> <fields>": "NodeInUse Own ws://...", "Recorded first-spark",
  // "Failed first-spark <reason>", for hosts that print reports.
  [[nodiscard]] std::string to_line() const;
};

// The ids handed to the worker and not failed since.
struct SentSet {
  std::mutex mutex;
  std::set<AchievementId> ids;  // guarded by mutex
};

// The node the worker announced last.
struct NodeCell {
  std::mutex mutex;
  std::optional<play::NodeInUse> node;  // guarded by mutex
};

}  // namespace orvale::play::native
