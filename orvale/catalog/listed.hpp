// Listed entries: one work as a catalog shows it (publisher, work, listing
// and the record's time), with its game slot, slot name and site addresses.
//
//   Bytes slot = entry.slot_bytes();        // key, title length, title
//   std::string name = entry.slot_name().to_string();
//   auto site = entry.site(SiteCodes::defaults());
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/catalog/entry.hpp"
#include "orvale/catalog/link.hpp"
#include "orvale/catalog/site_address.hpp"
#include "orvale/catalog/work.hpp"
#include "orvale/identity/keys.hpp"

namespace orvale::catalog::listed {

using entry::EntryError;
using entry::GameKey;
using entry::Listing;
using identity::keys::PublicKey;
using link::WorkRef;
using site_address::SiteCodes;
using work::Work;

// The first 16 bytes of BLAKE3 of a game slot; text form Base58.
struct SlotName {
  std::array<std::uint8_t, 16> bytes{};

  [[nodiscard]] std::string to_string() const;
  // None unless the text is Base58 of exactly 16 bytes.
  [[nodiscard]] static std::optional<SlotName> from_str(std::string_view text);
  friend bool operator==(const SlotName&, const SlotName&) = default;
};

struct Entry {
  Listing listing;      // its title is the work's title
  Work work;
  PublicKey publisher;  // the works record's author
  std::uint64_t time;   // the works record's time, Unix seconds

  // The publisher's 32 key bytes, the title's length (one byte), the title:
  // 34 to 153 bytes.
  [[nodiscard]] Bytes slot_bytes() const;
  [[nodiscard]] SlotName slot_name() const;
  // The entry withdrawn in favour of successor, at time.
  [[nodiscard]] Entry moved_away(const WorkRef& successor, std::uint64_t time) const;
  // The entry, its work unchanged, naming successor, at time.
  [[nodiscard]] Entry pointing_to(const WorkRef& successor, std::uint64_t time) const;
  // A successor's listing under a new title: aspect, cover, lobby store,
  // flags, tags and description kept, no support address and no moved_to,
  // moved_from naming this entry.
  [[nodiscard]] std::expected<Listing, EntryError> copy_listing(std::string_view title) const;
  // A hosted work's site addresses: every code's address when the codes name
  // its key, else the key alone; empty for web and moved works.
  [[nodiscard]] std::vector<GameKey> sites(const SiteCodes& codes) const;
  [[nodiscard]] std::optional<GameKey> site(const SiteCodes& codes) const;
  [[nodiscard]] bool holds_site(const SiteCodes& codes, const GameKey& key) const;

  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace orvale::catalog::listed
