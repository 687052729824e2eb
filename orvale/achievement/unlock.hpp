// Unlock records: an earned achievement kept as a signed record in the
// player's own store, read back from stores and gathered into trophies.
//
//   auto unlock = UnsignedUnlock::make(player, game_slot, id, now);
//   auto record = unlock->record();             // then mine, sign, insert
//   if (!Trophies::of(store).has(game_slot, id)) { ... }
//
// Slot: "unlock:", the game slot's length n (1 byte, 1..160), the game slot
// (n bytes), the id text (1..64 bytes) to the end. Body: field 1 holding the
// number 1 (01 01 01).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "orvale/achievement/list.hpp"
#include "orvale/encoding/blake3.hpp"
#include "orvale/encoding/bytes.hpp"
#include "orvale/fields/fields.hpp"
#include "orvale/identity/keys.hpp"
#include "orvale/records/error.hpp"
#include "orvale/records/record.hpp"
#include "orvale/records/store.hpp"

namespace orvale::achievement::unlock {

using identity::keys::PublicKey;
using list::AchievementId;
using list::IdError;

// The bounds of a game slot, in bytes.
inline constexpr std::size_t kMinGameSlot = 1;
inline constexpr std::size_t kMaxGameSlot = 160;
// The first bytes of every unlock slot.
inline constexpr std::string_view kSlotPrefix = "unlock:";

// Why an unlock could not be made or read.
struct UnlockError {
  enum class Kind : std::uint8_t {
    GameLength,  // length: a game slot outside 1..160 bytes
    Id,          // id: the id part of a slot is not an achievement id
    Malformed,   // the record is not an unlock
    Store,       // store: UnsignedRecord::make refused the record
    Fields,      // fields: the body is not a field body, or field 1 is no number
  };
  Kind kind = Kind::Malformed;
  std::size_t length = 0;
  IdError id;
  records::StoreError store{records::StoreError::Kind::Parameters};
  fields::FieldError fields{fields::FieldError::Kind::Truncated};

  // The display text; Id, Store and Fields show the held error's text.
  [[nodiscard]] std::string message() const;
  friend bool operator==(const UnlockError&, const UnlockError&) = default;
};

// An unlock before it is a record.
class UnsignedUnlock {
 public:
  // The unlock, or GameLength when the game slot is empty or over 160 bytes.
  [[nodiscard]] static std::expected<UnsignedUnlock, UnlockError> make(const PublicKey& author,
                                                                       ByteView game_slot,
                                                                       const AchievementId& id,
                                                                       std::uint64_t time);

  [[nodiscard]] const PublicKey& author() const noexcept { return author_; }
  [[nodiscard]] const Bytes& game_slot() const noexcept { return game_slot_; }  // 1..160 bytes
  [[nodiscard]] const AchievementId& id() const noexcept { return id_; }
  [[nodiscard]] std::uint64_t time() const noexcept { return time_; }  // Unix seconds

  // The record slot: "unlock:", the game slot's length, the game slot, the
  // id text (10 to 232 bytes).
  [[nodiscard]] Bytes slot() const;
  // The unsigned record (nonce 0) of the author, the slot, the time and the
  // body 01 01 01; a refusal of UnsignedRecord::make comes back as Store.
  [[nodiscard]] std::expected<records::UnsignedRecord, UnlockError> record() const;

  friend bool operator==(const UnsignedUnlock&, const UnsignedUnlock&) = default;

 private:
  UnsignedUnlock(const PublicKey& author, Bytes game_slot, AchievementId id, std::uint64_t time)
      : author_(author), game_slot_(std::move(game_slot)), id_(std::move(id)), time_(time) {}
  PublicKey author_;
  Bytes game_slot_;
  AchievementId id_;
  std::uint64_t time_;
};

// An unlock read back from a signed record, with the record's author and time.
class Unlock {
 public:
  // The unlock of a record, or the first test it fails: Malformed for a slot
  // that is not an unlock slot, Fields for a body that does not read or a
  // field 1 that is no number, Malformed for a field 1 absent or not 1,
  // Malformed for an id part that is not UTF-8, Id for one that is not an
  // id, GameLength for an empty or too long game slot. The signature is not
  // checked: the record must come from a store that checked it.
  [[nodiscard]] static std::expected<Unlock, UnlockError> read(const records::Record& record);

  [[nodiscard]] const PublicKey& author() const noexcept { return fields_.author(); }
  [[nodiscard]] const Bytes& game_slot() const noexcept { return fields_.game_slot(); }
  [[nodiscard]] const AchievementId& id() const noexcept { return fields_.id(); }
  [[nodiscard]] std::uint64_t time() const noexcept { return fields_.time(); }
  [[nodiscard]] const UnsignedUnlock& fields() const noexcept { return fields_; }
  // trophy_id of the game slot and id.
  [[nodiscard]] encoding::blake3::Digest trophy_id() const;

  friend bool operator==(const Unlock&, const Unlock&) = default;

 private:
  explicit Unlock(UnsignedUnlock fields) : fields_(std::move(fields)) {}
  UnsignedUnlock fields_;
};

// The stable 32-byte identity of a trophy: BLAKE3 of the trophy tag, the
// game slot's length (255 for longer slots), the game slot and the id text.
[[nodiscard]] encoding::blake3::Digest trophy_id(ByteView game_slot, const AchievementId& id);

// The unlocks of a store, one per (game slot, id); the author is not part of
// the key. Keys order by the game slot bytes, then the id text.
class Trophies {
 public:
  using Key = std::pair<Bytes, AchievementId>;
  using Map = std::map<Key, Unlock>;

  // Every record of the store that reads as an unlock, in the store's key
  // order; of two with one key the later in that order stays. Records that
  // are not unlocks are left out. Checks no signature: the store did.
  [[nodiscard]] static Trophies of(const records::Store& store);

  // The unlock under (game slot, id), or null. The pointer lives as long as
  // the trophies are not changed or dropped.
  [[nodiscard]] const Unlock* get(ByteView game_slot, const AchievementId& id) const;
  [[nodiscard]] bool has(ByteView game_slot, const AchievementId& id) const {
    return get(game_slot, id) != nullptr;
  }

  // Takes the unlock unless the one held under its key has a later time (an
  // equal time replaces).
  void insert(const Unlock& unlock);
  // Inserts each of the other's unlocks in its key order, so the latest wins.
  void absorb(Trophies&& other);

  [[nodiscard]] const Map& unlocks() const noexcept { return unlocks_; }
  [[nodiscard]] std::size_t size() const noexcept { return unlocks_.size(); }

 private:
  Map unlocks_;
};

}  // namespace orvale::achievement::unlock
