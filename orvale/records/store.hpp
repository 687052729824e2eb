// Record stores: at most one record per (author, slot) under one set of
// store parameters. Every copy of a store, the node's and each client's,
// merges by the same rules: only records that pass Record::check enter; for
// one key the later record wins, at equal times the bytewise greater
// encoding; beyond the cap the lowest-ranked records by (time, encoding) go.
//
//   auto store = Store::decode(params, state_bytes);
//   auto changed = store->merge(fetched_records);
//   auto delta = store->missing_from(peer_summary);
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "orvale/encoding/blake3.hpp"
#include "orvale/encoding/bytes.hpp"
#include "orvale/records/error.hpp"
#include "orvale/records/parameters.hpp"
#include "orvale/records/record.hpp"

namespace orvale::records::store {

using identity::keys::PublicKey;

// A record's place in a store: author, then slot, both bytewise.
using Key = std::pair<PublicKey, Bytes>;

// BLAKE3 of the record's encoding.
[[nodiscard]] encoding::blake3::Digest record_hash(const Record& record);
// (time, encoding): the order of the winner rule and the cap.
[[nodiscard]] std::pair<std::uint64_t, Bytes> rank(const Record& record);
// The encodings of the records concatenated in the given order.
[[nodiscard]] Bytes encode_records(std::span<const Record> records);
// Reads records one after another until no bytes are left; the first read
// error (Truncated, InvalidAuthor or Body) fails the whole read. Checks no
// signature and no work.
[[nodiscard]] std::expected<std::vector<Record>, StoreError> read_records(ByteView bytes);

class Store {
 public:
  using Map = std::map<Key, Record>;

  // An empty store with these parameters.
  explicit Store(StoreParameters params) : params_(std::move(params)) {}

  // A store from a state encoding: every record read, checked and put, then
  // the cap enforced. Any read or check error fails the whole decode.
  [[nodiscard]] static std::expected<Store, StoreError> decode(const StoreParameters& params,
                                                               ByteView state);
  // The state encoding: every record's encoding in key order.
  [[nodiscard]] Bytes encode() const;

  [[nodiscard]] const StoreParameters& parameters() const noexcept { return params_; }
  // The records in key order.
  [[nodiscard]] const Map& records() const noexcept { return records_; }
  [[nodiscard]] std::size_t size() const noexcept { return records_.size(); }
  // The record held under (author, slot), or nothing.
  [[nodiscard]] std::optional<Record> get(const PublicKey& author, ByteView slot) const;

  // Puts one record by the winner rule. Skips the admission check and does
  // not enforce the cap: callers must have checked the record, and the store
  // may be left above its cap until enforce_cap.
  void put(const Record& record);
  // Drops the lowest-ranked records until at most cap remain.
  void enforce_cap();

  // Checks every record first (the first failure is returned and the store
  // is untouched), then puts them all and enforces the cap. Gives whether
  // the records changed.
  [[nodiscard]] std::expected<bool, StoreError> merge(std::span<const Record> records);
  // merge of one record.
  [[nodiscard]] std::expected<bool, StoreError> insert(const Record& record);
  // Merges only the records that pass the check, dropping the others
  // silently. Gives whether the records changed.
  bool merge_accepted(std::span<const Record> records);

  // The record hashes of all records, sorted ascending without repeats,
  // concatenated (32 bytes each).
  [[nodiscard]] Bytes summary() const;
  // The encodings, in key order, of the records whose hash is not in the
  // peer's summary; Summary when its length is not a multiple of 32.
  [[nodiscard]] std::expected<Bytes, StoreError> missing_from(ByteView summary) const;

 private:
  // What putting one record did under its key.
  enum class Put { Kept, Added, Replaced };

  Put put_one(const Record& record);
  // enforce_cap, giving the keys it dropped.
  std::vector<Key> drop_over_cap();
  bool put_and_cap(std::span<const Record> records);

  StoreParameters params_;
  Map records_;
};

}  // namespace orvale::records::store

namespace orvale::records {
using store::Store;
}
