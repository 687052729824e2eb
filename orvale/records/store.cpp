/*
 * Holds one record per author and slot, up to the cap, and brings copies of a store together.
 * Rank, meaning time and then encoding, decides both which record keeps a key and which records
 * leave over the cap, so the order within a batch does not matter. Decoding and merging check
 * records first; put checks nothing itself. To synchronize, one side sends its summary, the other
 * answers with missing_from, and those bytes can be read back with read_records and merged.
 */
#include "orvale/records/store.hpp"

#include <algorithm>
#include <iterator>
#include <set>

namespace orvale::records::store {

// The signature is part of the hash, so equal fields under different signatures count as different
// records.
encoding::blake3::Digest record_hash(const Record& record) {
  return encoding::blake3::hash(record.encode());
}

// Pairs compare time first, then bytes. put_one and drop_over_cap spell out the same order to
// avoid needless encoding, so the three must change together.
std::pair<std::uint64_t, Bytes> rank(const Record& record) {
  return {record.time(), record.encode()};
}

Bytes encode_records(std::span<const Record> records) {
  std::size_t total = 0;
  for (const Record& r : records) total += r.encoded_size();
  Bytes out;
  out.reserve(total);
  for (const Record& r : records) r.encode_into(out);
  return out;
}

// There is no count or separator. Each successful read moves bytes past one record, so the loop
// ends; one bad record fails the whole run.
std::expected<std::vector<Record>, StoreError> read_records(ByteView bytes) {
  std::vector<Record> records;
  while (!bytes.empty()) {
    auto record = Record::read(bytes);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

std::expected<Store, StoreError> Store::decode(const StoreParameters& params, ByteView state) {
  auto records = read_records(state);
  if (!records) return std::unexpected(records.error());
  // Every record is checked before the first is stored. Duplicate keys and too many records are no
  // error: put and the cap settle them.
  for (const Record& r : *records) {
    auto checked = r.check(params);
    if (!checked) return std::unexpected(checked.error());
  }
  Store store(params);
  for (const Record& r : *records) store.put(r);
  store.enforce_cap();
  return store;
}

Bytes Store::encode() const {
  std::size_t total = 0;
  for (const auto& [key, r] : records_) total += r.encoded_size();
  Bytes out;
  out.reserve(total);
  for (const auto& [key, r] : records_) r.encode_into(out);
  return out;
}

std::optional<Record> Store::get(const PublicKey& author, ByteView slot) const {
  const auto it = records_.find(Key{author, Bytes(slot.begin(), slot.end())});
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void Store::put(const Record& record) { (void)put_one(record); }

Store::Put Store::put_one(const Record& record) {
  Key key{record.author(), record.slot()};
  const auto it = records_.find(key);
  if (it == records_.end()) {
    records_.emplace(std::move(key), record);
    return Put::Added;
  }
  const Record& held = it->second;
  // At equal times the greater encoding wins. An identical record is Kept, so merging the same
  // data again reports no change.
  if (record.time() > held.time() ||
      (record.time() == held.time() && record.encode() > held.encode())) {
    it->second = record;
    return Put::Replaced;
  }
  return Put::Kept;
}

void Store::enforce_cap() { (void)drop_over_cap(); }

std::vector<Key> Store::drop_over_cap() {
  if (records_.size() <= params_.cap()) return {};
  std::vector<Key> dropped;
  if (records_.size() == params_.cap() + 1) {
    // One over, as after an insert into a full store: one pass for the
    // lowest rank, encoding records only where times tie.
    auto lowest = records_.begin();
    std::optional<Bytes> lowest_encoding;
    for (auto it = std::next(records_.begin()); it != records_.end(); ++it) {
      const std::uint64_t time = it->second.time();
      if (time > lowest->second.time()) continue;
      if (time < lowest->second.time()) {
        lowest = it;
        lowest_encoding.reset();
        continue;
      }
      // The encoding is made at the first tie and kept until an earlier time resets it. With times
      // 5, 3, 3 the second record becomes lowest, then the third ties and the smaller encoding
      // stays lowest.
      if (!lowest_encoding) lowest_encoding = lowest->second.encode();
      Bytes encoding = it->second.encode();
      if (encoding < *lowest_encoding) {
        lowest = it;
        lowest_encoding = std::move(encoding);
      }
    }
    dropped.push_back(lowest->first);
    records_.erase(lowest);
    return dropped;
  }
  // Each rank is computed once; distinct keys never tie, so the order does
  // not depend on the sort.
  struct Ranked {
    std::uint64_t time;
    Bytes encoding;
    Map::iterator at;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(records_.size());
  for (auto it = records_.begin(); it != records_.end(); ++it)
    ranked.push_back(Ranked{it->second.time(), it->second.encode(), it});
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.encoding > b.encoding;
  });
  // Highest rank comes first, so with cap 4 and 6 records, indices 4 and 5 leave. The key is
  // copied before its entry goes, and the loop relies on erase leaving the other iterators valid.
  for (std::size_t i = params_.cap(); i < ranked.size(); ++i) {
    dropped.push_back(ranked[i].at->first);
    records_.erase(ranked[i].at);
  }
  return dropped;
}

bool Store::put_and_cap(std::span<const Record> records) {
  // Whether the map changed follows from what each put did and what the cap
  // dropped, without a copy of the map: a replaced record is a change
  // whatever the cap does next (records only leave); a record under a new
  // key is one unless the cap drops it again; a held record that the cap
  // drops is one.
  bool changed = false;
  std::set<Key> added;
  for (const Record& r : records) {
    switch (put_one(r)) {
      case Put::Kept:
        break;
      case Put::Added:
        added.emplace(r.author(), r.slot());
        break;
      case Put::Replaced:
        // A key added earlier in this batch was not in the map before, so replacing its record is
        // still just an addition.
        if (!added.contains(Key{r.author(), r.slot()})) changed = true;
        break;
    }
  }
  for (const Key& key : drop_over_cap()) {
    // erase returns 0 for a key held before the batch, whose loss is a change. In a full store of
    // cap 1 with time 5, a new key with time 3 is added, dropped and removed from added, so the
    // result is false.
    if (added.erase(key) == 0) changed = true;
  }
  return changed || !added.empty();
}

std::expected<bool, StoreError> Store::merge(std::span<const Record> records) {
  // All checks come before the map is touched, so one refused record leaves the store as it was.
  for (const Record& r : records) {
    auto checked = r.check(params_);
    if (!checked) return std::unexpected(checked.error());
  }
  return put_and_cap(records);
}

std::expected<bool, StoreError> Store::insert(const Record& record) {
  return merge(std::span<const Record>(&record, 1));
}

// Unlike merge, this skips refused records and stores the rest, without saying which were left
// out.
bool Store::merge_accepted(std::span<const Record> records) {
  std::vector<Record> accepted;
  for (const Record& r : records)
    if (r.check(params_)) accepted.push_back(r);
  return put_and_cap(accepted);
}

Bytes Store::summary() const {
  std::vector<encoding::blake3::Digest> hashes;
  hashes.reserve(records_.size());
  for (const auto& [key, r] : records_) hashes.push_back(record_hash(r));
  // Sorting makes the summary independent of the order in which the map is walked, and unique
  // needs equal hashes side by side.
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  Bytes out;
  out.reserve(hashes.size() * 32);
  for (const auto& h : hashes) out.insert(out.end(), h.begin(), h.end());
  return out;
}

std::expected<Bytes, StoreError> Store::missing_from(ByteView summary) const {
  // An empty summary passes this test and makes every record count as missing.
  if (summary.size() % 32 != 0) return std::unexpected(StoreError{StoreError::Kind::Summary});
  std::vector<encoding::blake3::Digest> known(summary.size() / 32);
  for (std::size_t i = 0; i < known.size(); ++i)
    std::copy_n(summary.begin() + static_cast<std::ptrdiff_t>(32 * i), 32, known[i].begin());
  // binary_search needs sorted input, and the summary is accepted in any order.
  std::sort(known.begin(), known.end());
  Bytes out;
  for (const auto& [key, r] : records_)
    if (!std::binary_search(known.begin(), known.end(), record_hash(r))) r.encode_into(out);
  return out;
}

}  // namespace orvale::records::store
