#include "orvale/records/store.hpp"

#include <algorithm>

namespace orvale::records::store {

encoding::blake3::Digest record_hash(const Record& record) {
  return encoding::blake3::hash(record.encode());
}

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

void Store::put(const Record& record) {
  Key key{record.author(), record.slot()};
  const auto it = records_.find(key);
  if (it == records_.end()) {
    records_.emplace(std::move(key), record);
    return;
  }
  const Record& held = it->second;
  if (record.time() > held.time()) {
    it->second = record;
  } else if (record.time() == held.time() && record.encode() > held.encode()) {
    it->second = record;
  }
}

void Store::enforce_cap() {
  if (records_.size() <= params_.cap()) return;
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
  for (std::size_t i = params_.cap(); i < ranked.size(); ++i) records_.erase(ranked[i].at);
}

bool Store::put_and_cap(std::span<const Record> records) {
  const Map before = records_;
  for (const Record& r : records) put(r);
  enforce_cap();
  return records_ != before;
}

std::expected<bool, StoreError> Store::merge(std::span<const Record> records) {
  for (const Record& r : records) {
    auto checked = r.check(params_);
    if (!checked) return std::unexpected(checked.error());
  }
  return put_and_cap(records);
}

std::expected<bool, StoreError> Store::insert(const Record& record) {
  return merge(std::span<const Record>(&record, 1));
}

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
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  Bytes out;
  out.reserve(hashes.size() * 32);
  for (const auto& h : hashes) out.insert(out.end(), h.begin(), h.end());
  return out;
}

std::expected<Bytes, StoreError> Store::missing_from(ByteView summary) const {
  if (summary.size() % 32 != 0) return std::unexpected(StoreError{StoreError::Kind::Summary});
  std::vector<encoding::blake3::Digest> known(summary.size() / 32);
  for (std::size_t i = 0; i < known.size(); ++i)
    std::copy_n(summary.begin() + static_cast<std::ptrdiff_t>(32 * i), 32, known[i].begin());
  std::sort(known.begin(), known.end());
  Bytes out;
  for (const auto& [key, r] : records_)
    if (!std::binary_search(known.begin(), known.end(), record_hash(r))) r.encode_into(out);
  return out;
}

}  // namespace orvale::records::store
