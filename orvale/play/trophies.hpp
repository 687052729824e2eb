// Recording one unlock over an open identity link: the game's slot from the
// publisher's works store (looked up once and cached), the player's own
// store fetched, the unlock record made, signed by the identity delegate
// and written to the node.
//
//   std::optional<Bytes> slot;
//   auto outcome = trophies::record(link, config, slot, id);
//
// Threading: runs on the worker thread; blocks on the node's answers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "orvale/achievement/list.hpp"
#include "orvale/achievement/unlock.hpp"
#include "orvale/play/config.hpp"
#include "orvale/play/link.hpp"
#include "orvale/records/error.hpp"

namespace orvale::play::native::trophies {

using achievement::list::AchievementId;

// The unlock error of recording one trophy.
struct TrophyError {
  enum class Kind : std::uint8_t { Link, NotListed, Withdrawn, Unlock, Store, Full };
  Kind kind = Kind::Link;
  link::LinkError link;     // Link
  std::string title;        // NotListed, Withdrawn
  achievement::unlock::UnlockError unlock;                          // Unlock
  records::StoreError store{records::StoreError::Kind::Name};       // Store
  std::uint32_t cap = 0;    // Full: the store's cap

  // Link, Unlock and Store show the held error's text; "<quoted title> is
  // not listed in the catalog by that publisher, so it has no trophies to
  // record", "<quoted title> was withdrawn from the catalog, so ...", "the
  // player's own store is full (4096 records), so recording this trophy
  // would push out an older record".
  [[nodiscard]] std::string message() const;
  // A node error that leaves the unlock pending: the node could not be
  // reached, the connection failed or ended, it refused (other than a
  // contract's refusal) or did not answer in time.
  [[nodiscard]] bool is_offline() const noexcept;
  [[nodiscard]] bool is_denied() const noexcept {
    return kind == Kind::Link && link.kind == link::LinkError::Kind::Denied;
  }
};

enum class Outcome : std::uint8_t { Recorded, AlreadyUnlocked };
// "recorded", "already unlocked".
[[nodiscard]] std::string_view outcome_text(Outcome outcome) noexcept;

// Whether a node error leaves ids pending (Unreachable, Connection,
// Refused, Timeout); a contract's refusal is not one of them.
[[nodiscard]] bool leaves_pending(const node::NodeError& error) noexcept;

// Records one unlock; `game_slot` is the worker's cache, filled by the first
// recording that finds the game in the catalog. Nothing is written when the
// store already holds the unlock or holds its cap of records (Full: writing
// would push out an older record, usually the profile).
[[nodiscard]] std::expected<Outcome, TrophyError> record(link::Link& link, const Config& config,
                                                         std::optional<Bytes>& game_slot,
                                                         const AchievementId& id);

// Whole seconds since the Unix epoch by the system clock; 0 before it.
[[nodiscard]] std::uint64_t now();
// The same for a given time point.
[[nodiscard]] std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point time);

}  // namespace orvale::play::native::trophies
