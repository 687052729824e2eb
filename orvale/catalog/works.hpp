// A publisher's works store in one catalog: a record store only the
// publisher may write, one record per work (slot = title, body = the work's
// and the listing's fields), and beside it the listed entries read from its
// records, keyed by title. The entries are rebuilt whenever the records
// change, never edited.
//
//   Works works(works_parameters("main", publisher).value());
//   works.merge_accepted(fetched);
//   if (const Entry* e = works.get("Deep Water")) slot = e->slot_bytes();
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvale/catalog/listed.hpp"
#include "orvale/records/error.hpp"
#include "orvale/records/parameters.hpp"
#include "orvale/records/record.hpp"
#include "orvale/records/store.hpp"

namespace orvale::catalog::works {

using identity::keys::PublicKey;
using listed::Entry;
using records::Record;
using records::Store;
using records::StoreError;
using records::StoreParameters;
using records::UnsignedRecord;

inline constexpr std::uint32_t kWorksCap = 1024;

// Owner the publisher, 0 work bits, cap 1024, name "works", 0, catalog name;
// Name for a catalog name over 249 bytes.
[[nodiscard]] std::expected<StoreParameters, StoreError> works_parameters(
    std::string_view catalog, const PublicKey& publisher);

// The entry a works record gives, or none: the slot must be UTF-8; an
// empty body is a withdrawn work under a valid title; otherwise the work's
// and the listing's fields, whose title must equal the slot.
[[nodiscard]] std::optional<Entry> read_entry(const Record& record);

class Works {
 public:
  using Entries = std::map<std::string, Entry, std::less<>>;

  // An empty store with these parameters and no entries.
  explicit Works(StoreParameters params) : store_(std::move(params)) {}

  // Store::decode of the state, then the entries.
  [[nodiscard]] static std::expected<Works, StoreError> decode(const StoreParameters& params,
                                                               ByteView state);

  [[nodiscard]] const Store& store() const noexcept { return store_; }
  [[nodiscard]] const Entries& entries() const noexcept { return entries_; }
  // The entry with exactly this title, or nothing.
  [[nodiscard]] const Entry* get(std::string_view title) const;

  // Merges one record; the store's check error leaves everything unchanged.
  [[nodiscard]] std::expected<bool, StoreError> insert(const Record& record);
  // Merges the records the store accepts, dropping the others; gives
  // whether the records changed.
  bool merge_accepted(std::span<const Record> records);
  // Rebuilds the entries from the store's records.
  void refresh();

 private:
  Store store_;
  Entries entries_;
};

// An entry about to be published.
struct UnsignedEntry {
  entry::Listing listing;
  work::Work work;
  PublicKey publisher;
  std::uint64_t time;

  // The unsigned works record: a hosted or web work's and the listing's
  // fields; for a moved work with a successor field 1 = 5 and the moved
  // listing; for one without, an empty body.
  [[nodiscard]] std::expected<UnsignedRecord, StoreError> record() const;
};

}  // namespace orvale::catalog::works
