/*
 * Records one achievement as a signed entry in the player's own store. It looks up the game's slot
 * in the publisher's works, fetches the player's store, and stops early if the trophy is already
 * there or the store is full; otherwise it builds, signs and writes the record. A failure at any
 * step returns at once as a TrophyError whose kind says which of its other fields is filled. The
 * slot is kept in the caller's optional, so later calls skip the catalog lookup.
 */
#include "orvale/play/trophies.hpp"

#include <fmt/format.h>

#include "orvale/catalog/works.hpp"
#include "orvale/encoding/quote.hpp"
#include "orvale/profile/own_store.hpp"

namespace orvale::play::native::trophies {

// Reads only the field that belongs to the kind, since the code that builds an error sets just
// that one. The empty text after the switch covers a value outside the enum.
std::string TrophyError::message() const {
  switch (kind) {
    case Kind::Link: return link.message();
    case Kind::NotListed:
      return encoding::quoted_text(title) +
             " is not listed in the catalog by that publisher, so it has no trophies to record";
    case Kind::Withdrawn:
      return encoding::quoted_text(title) +
             " was withdrawn from the catalog, so it has no trophies to record";
    case Kind::Unlock: return unlock.message();
    case Kind::Store: return store.message();
    case Kind::Full:
      return fmt::format(
          "the player's own store is full ({} records), so recording this trophy would push out "
          "an older record",
          cap);
  }
  return {};
}

// Failures to reach the node or get its reply count as pending. A refusal counts only if it did
// not come from the contract, and a missing contract does not count.
bool leaves_pending(const node::NodeError& error) noexcept {
  using K = node::NodeError::Kind;
  switch (error.kind) {
    case K::Unreachable:
    case K::Connection:
    case K::Timeout: return true;
    case K::Refused: return !error.contract_refusal;
    case K::Missing: return false;
  }
  return false;
}

bool TrophyError::is_offline() const noexcept {
  // The kinds are tested from the outside in, because link and link.node hold meaningful values
  // only when the outer kind selects them. A node's refusal that is not the contract's also counts
  // as offline here.
  return kind == Kind::Link && link.kind == link::LinkError::Kind::Node && leaves_pending(link.node);
}

std::string_view outcome_text(Outcome outcome) noexcept {
  return outcome == Outcome::Recorded ? "recorded" : "already unlocked";
}

std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // A time before the epoch becomes 0; without this, the cast to unsigned would wrap to a huge
  // number. Fractions are cut off, so 1.9 seconds gives 1.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t now() { return seconds_since_epoch(std::chrono::system_clock::now()); }

namespace {

TrophyError link_error(link::LinkError error) {
  TrophyError out;
  out.kind = TrophyError::Kind::Link;
  out.link = std::move(error);
  return out;
}

TrophyError titled(TrophyError::Kind kind, const std::string& title) {
  TrophyError out;
  out.kind = kind;
  out.title = title;
  return out;
}

// The game's slot from the publisher's works store. Its records are
// admitted one by one, so a record that fails the store's test is left out
// instead of failing the whole store.
std::expected<Bytes, TrophyError> find_game_slot(link::Link& link, const Config& config) {
  const GameRef& game = config.game();
  auto fetched = link.fetch_records(game.works);
  if (!fetched) return std::unexpected(link_error(std::move(fetched.error())));
  catalog::works::Works works(game.works);
  (void)works.merge_accepted(fetched->records);
  const catalog::listed::Entry* entry = works.get(game.title);
  // No entry under the title and an entry marked as moved are told apart, so the player learns
  // whether the game was never found or was withdrawn.
  if (entry == nullptr) return std::unexpected(titled(TrophyError::Kind::NotListed, game.title));
  if (entry->work.is_moved()) return std::unexpected(titled(TrophyError::Kind::Withdrawn, game.title));
  return entry->slot_bytes();
}

}  // namespace

std::expected<Outcome, TrophyError> record(link::Link& link, const Config& config,
                                           std::optional<Bytes>& game_slot, const AchievementId& id) {
  // 1. The game slot, cached once found.
  if (!game_slot) {
    auto slot = find_game_slot(link, config);
    if (!slot) return std::unexpected(std::move(slot.error()));
    // Only a success is cached; after a failure the optional stays empty and the next call looks
    // again. A cached slot is used without asking the catalog again.
    game_slot = std::move(*slot);
  }
  const Bytes slot = *game_slot;

  // 2, 3. The player's own store.
  auto params = profile::own_store(link.player());
  if (!params) {
    TrophyError out;
    out.kind = TrophyError::Kind::Store;
    out.store = params.error();
    return std::unexpected(out);
  }
  auto fetched = link.fetch(*params);
  if (!fetched) return std::unexpected(link_error(std::move(fetched.error())));

  // 4. Already there, or no room without pushing out an older record.
  if (achievement::unlock::Trophies::of(fetched->store).has(slot, id)) return Outcome::AlreadyUnlocked;
  // Tested after the duplicate check, so a full store that already has the trophy reports it as
  // unlocked. With a cap of 100, a store of 99 records still takes one more and a store of 100
  // does not.
  if (fetched->store.size() >= params->cap()) {
    TrophyError out;
    out.kind = TrophyError::Kind::Full;
    out.cap = params->cap();
    return std::unexpected(out);
  }

  // 5, 6. The record, mined only when the store asks for work.
  auto unlock = achievement::unlock::UnsignedUnlock::make(link.player(), slot, id, now());
  if (!unlock) {
    TrophyError out;
    out.kind = TrophyError::Kind::Unlock;
    out.unlock = unlock.error();
    return std::unexpected(out);
  }
  auto unsigned_record = unlock->record();
  if (!unsigned_record) {
    TrophyError out;
    out.kind = TrophyError::Kind::Unlock;
    out.unlock = unsigned_record.error();
    return std::unexpected(out);
  }
  records::UnsignedRecord to_sign = std::move(*unsigned_record);
  // Mining replaces the record, so it has to happen before the record is signed.
  if (params->work_bits(to_sign.slot()) > 0) to_sign = to_sign.mined(*params);

  // 7, 8. Signed by the identity delegate, then written; the node's put or
  // update answer is the confirmation.
  auto signed_record = link.sign(to_sign, *params);
  if (!signed_record) return std::unexpected(link_error(std::move(signed_record.error())));
  // Whether the store existed at the fetch is passed on, so the link can tell a first write from
  // an addition to an existing store.
  auto added = link.add(*params, fetched->exists, *signed_record);
  if (!added) return std::unexpected(link_error(std::move(added.error())));
  return Outcome::Recorded;
}

}  // namespace orvale::play::native::trophies
