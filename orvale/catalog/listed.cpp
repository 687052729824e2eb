/*
 * Derives what a catalog needs from one entry. The publisher's key and the title make the slot
 * bytes, whose hash gives the slot name. The hosted key and the caller's site codes give the site
 * addresses, which site and holds_site both take from sites. The successor methods leave the entry
 * itself unchanged and return new values.
 */
#include "orvale/catalog/listed.hpp"

#include <algorithm>

#include "orvale/encoding/base58.hpp"
#include "orvale/encoding/blake3.hpp"

namespace orvale::catalog::listed {
namespace {

// The longest Base58 text of 16 bytes: 2^128 - 1 takes 22 characters, and a
// leading zero byte takes one character where it saves at least one.
constexpr std::size_t kMaxSlotNameText = 22;

}  // namespace

std::string SlotName::to_string() const { return encoding::base58::encode(bytes); }

std::optional<SlotName> SlotName::from_str(std::string_view text) {
  // Base58 decoding takes time quadratic in the length: refuse long texts
  // before decoding.
  if (text.size() > kMaxSlotNameText) return std::nullopt;
  const auto decoded = encoding::base58::decode(text);
  // The length limit alone is not enough: 22 characters of "1" pass it but decode to 22 zero
  // bytes, so the size must be exactly 16 before the copy into the array.
  if (!decoded || decoded->size() != 16) return std::nullopt;
  SlotName name;
  std::copy(decoded->begin(), decoded->end(), name.bytes.begin());
  return name;
}

Bytes Entry::slot_bytes() const {
  const std::string_view title = listing.title();
  Bytes out(publisher.bytes().begin(), publisher.bytes().end());
  out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(title.size(), 255)));
  out.insert(out.end(), title.begin(), title.end());
  return out;
}

SlotName Entry::slot_name() const {
  const auto digest = encoding::blake3::hash(slot_bytes());
  SlotName name;
  std::copy_n(digest.begin(), name.bytes.size(), name.bytes.begin());
  return name;
}

Entry Entry::moved_away(const WorkRef& successor, std::uint64_t at) const {
  // A moved work holds no key, so sites returns nothing for the new entry; pointing_to keeps the
  // work and with it the addresses.
  return Entry{listing.with_moved_to(successor), Work::moved(), publisher, at};
}

Entry Entry::pointing_to(const WorkRef& successor, std::uint64_t at) const {
  return Entry{listing.with_moved_to(successor), work, publisher, at};
}

std::expected<Listing, EntryError> Entry::copy_listing(std::string_view title) const {
  auto fresh = Listing::make(title, std::nullopt);
  if (!fresh) return std::unexpected(fresh.error());
  Listing out = fresh->with_flags(listing.flag_12(), listing.flag_13());
  // Optional values are set only when the old listing has them; otherwise the fresh listing's own
  // state stands.
  if (listing.aspect()) out = out.with_aspect(*listing.aspect());
  if (listing.cover()) out = out.with_cover(*listing.cover());
  if (listing.lobby_store()) out = out.with_lobby_store(*listing.lobby_store());
  // The old listing's description and tags are within the limits already.
  out = *out.with_tags(listing.tags());
  out = *out.with_description(listing.description());
  return out.with_moved_from(WorkRef::of(*this));
}

std::vector<GameKey> Entry::sites(const SiteCodes& codes) const {
  const work::Hosted* hosted = work.hosted();
  if (!hosted) return {};
  const GameKey key{hosted->key};
  // A work stored under an earlier code's address still gets the full list, so site answers with
  // the first code's address, not the stored key.
  if (codes.names(publisher, listing.title(), key)) return codes.addresses(publisher, listing.title());
  return {key};
}

std::optional<GameKey> Entry::site(const SiteCodes& codes) const {
  auto all = sites(codes);
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool Entry::holds_site(const SiteCodes& codes, const GameKey& key) const {
  const work::Hosted* hosted = work.hosted();
  // Comparing the stored key first spares the hashing that sites needs.
  if (hosted && GameKey{hosted->key} == key) return true;
  const auto all = sites(codes);
  return std::find(all.begin(), all.end(), key) != all.end();
}

}  // namespace orvale::catalog::listed
