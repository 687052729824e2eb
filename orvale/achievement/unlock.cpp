/*
 * Turns an unlocked achievement into a record and back, and collects the unlocks of a store by
 * game slot and achievement id. The record's slot carries the game slot and id, and its body is
 * one fixed field. Unlock::read takes that layout apart and passes the pieces through
 * UnsignedUnlock::make, so both directions share the same bounds. The layout in slot() and the
 * steps in read must change together.
 */
#include "orvale/achievement/unlock.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "orvale/domain/tags.hpp"

namespace orvale::achievement::unlock {
namespace {

// The body of every unlock: field 1 holding the number 1.
constexpr std::uint64_t kUnlockField = 1;
// read accepts only this number, so changing it turns records already written into Malformed ones.
constexpr std::uint64_t kUnlockValue = 1;

// Sets only the kind; the caller fills in the member that message() reads for it.
UnlockError error(UnlockError::Kind kind) {
  UnlockError e;
  e.kind = kind;
  return e;
}

UnlockError field_error(fields::FieldError inner) {
  UnlockError e = error(UnlockError::Kind::Fields);
  e.fields = inner;
  return e;
}

}  // namespace

std::string UnlockError::message() const {
  switch (kind) {
    case Kind::GameLength:
      return fmt::format("a game slot is 1 to {} bytes, this has {}", kMaxGameSlot, length);
    case Kind::Id:
      return id.message();
    case Kind::Malformed:
      return "the record is not an unlock";
    case Kind::Store:
      return store.message();
    case Kind::Fields:
      return fields.message();
  }
  return "unknown unlock error";
}

std::expected<UnsignedUnlock, UnlockError> UnsignedUnlock::make(const PublicKey& author,
                                                                ByteView game_slot,
                                                                const AchievementId& id,
                                                                std::uint64_t time) {
  // slot() stores this size in a single byte, so kMaxGameSlot must not exceed 255 or the byte
  // would wrap.
  if (game_slot.size() < kMinGameSlot || game_slot.size() > kMaxGameSlot) {
    UnlockError e = error(UnlockError::Kind::GameLength);
    e.length = game_slot.size();
    return std::unexpected(std::move(e));
  }
  return UnsignedUnlock(author, Bytes(game_slot.begin(), game_slot.end()), id, time);
}

// For the game slot "abc" and the id "first-spark": "unlock:", the byte 3, "abc", "first-spark",
// 22 bytes in all. The id needs no length, as it runs to the end.
Bytes UnsignedUnlock::slot() const {
  Bytes slot(kSlotPrefix.begin(), kSlotPrefix.end());
  slot.push_back(static_cast<std::uint8_t>(game_slot_.size()));
  slot.insert(slot.end(), game_slot_.begin(), game_slot_.end());
  slot.insert(slot.end(), id_.text().begin(), id_.text().end());
  return slot;
}

std::expected<records::UnsignedRecord, UnlockError> UnsignedUnlock::record() const {
  const Bytes body = fields::FieldWriter().number(kUnlockField, kUnlockValue).finish();
  auto made = records::UnsignedRecord::make(author_, slot(), time_, body);
  if (!made) {
    UnlockError e = error(UnlockError::Kind::Store);
    e.store = made.error();
    return std::unexpected(std::move(e));
  }
  return std::move(*made);
}

std::expected<Unlock, UnlockError> Unlock::read(const records::Record& record) {
  // 1. "unlock:", a length byte n and at least n bytes after it.
  const Bytes& slot = record.slot();
  const std::size_t head = kSlotPrefix.size() + 1;
  // The order matters: the size test first keeps the prefix comparison and the length byte in
  // bounds, and keeps the subtraction from wrapping. With a head of 8, a 10-byte slot claiming n =
  // 3 has only 2 bytes left and is Malformed.
  if (slot.size() < head || !std::equal(kSlotPrefix.begin(), kSlotPrefix.end(), slot.begin()) ||
      slot.size() - head < slot[kSlotPrefix.size()])
    return std::unexpected(error(UnlockError::Kind::Malformed));
  const std::size_t n = slot[kSlotPrefix.size()];

  // 2 and 3. A field body whose field 1 is the number 1.
  const auto body = fields::Fields::read(record.body());
  if (!body) return std::unexpected(field_error(body.error()));
  const auto value = body->number(kUnlockField);
  if (!value) return std::unexpected(field_error(value.error()));
  if (!*value || **value != kUnlockValue)
    return std::unexpected(error(UnlockError::Kind::Malformed));

  // 4. The rest of the slot is the id text.
  const ByteView slot_view(slot);
  // Step 1 ensured head + n is within the slot. When they are equal the id text is empty, which
  // make refuses.
  const std::string_view id_text = as_text(slot_view.subspan(head + n));
  // Tested before make, whose error keeps the rejected text: broken UTF-8 ends as Malformed,
  // readable text that is no id as Id.
  if (!base::is_valid_utf8(id_text)) return std::unexpected(error(UnlockError::Kind::Malformed));
  auto id = AchievementId::make(id_text);
  if (!id) {
    UnlockError e = error(UnlockError::Kind::Id);
    e.id = std::move(id.error());
    return std::unexpected(std::move(e));
  }

  // 5. The game slot's own bounds.
  auto unlock =
      UnsignedUnlock::make(record.author(), slot_view.subspan(head, n), *id, record.time());
  if (!unlock) return std::unexpected(std::move(unlock.error()));
  return Unlock(std::move(*unlock));
}

// The qualifier is needed, since the plain name would find this member.
encoding::blake3::Digest Unlock::trophy_id() const { return unlock::trophy_id(game_slot(), id()); }

encoding::blake3::Digest trophy_id(ByteView game_slot, const AchievementId& id) {
  encoding::blake3::Hasher hasher;
  hasher.update(domain::kTrophyTag);
  // The length byte marks where the game slot ends, so "ab" with "c" and "a" with "bc" hash
  // differently. Sizes over 255 are capped instead of wrapping.
  const std::uint8_t length =
      static_cast<std::uint8_t>(std::min<std::size_t>(game_slot.size(), 255));
  hasher.update(ByteView(&length, 1));
  hasher.update(game_slot);
  hasher.update(to_bytes(id.text()));
  return hasher.finalize();
}

Trophies Trophies::of(const records::Store& store) {
  Trophies trophies;
  for (const auto& [key, record] : store.records()) {
    auto unlock = Unlock::read(record);
    // Records that do not read as unlocks are passed over without an error.
    if (!unlock) continue;
    Key trophy_key{unlock->game_slot(), unlock->id()};
    trophies.unlocks_.insert_or_assign(std::move(trophy_key), std::move(*unlock));
  }
  return trophies;
}

const Unlock* Trophies::get(ByteView game_slot, const AchievementId& id) const {
  const auto it = unlocks_.find(Key{Bytes(game_slot.begin(), game_slot.end()), id});
  return it == unlocks_.end() ? nullptr : &it->second;
}

void Trophies::insert(const Unlock& unlock) {
  Key key{unlock.game_slot(), unlock.id()};
  const auto it = unlocks_.find(key);
  if (it == unlocks_.end()) {
    unlocks_.emplace(std::move(key), unlock);
    return;
  }
  // Only a strictly later held unlock stays: with 10 held, 9 is dropped, while 10 or 11 replaces
  // it.
  if (it->second.time() > unlock.time()) return;
  it->second = unlock;
}

void Trophies::absorb(Trophies&& other) {
  // Going through insert applies the same time rule to each shared key.
  for (auto& [key, unlock] : other.unlocks_) insert(unlock);
  other.unlocks_.clear();
}

}  // namespace orvale::achievement::unlock
