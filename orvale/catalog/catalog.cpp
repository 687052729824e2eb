/*
 * Keeps one directory store of pointer records and a map of works stores, one per publisher, under
 * a catalog name. The two are not tied together: publishers() and needs_pointer() read just the
 * directory, works() and len() just the map, so a publisher can be in one and not in the other.
 */
#include "orvale/catalog/catalog.hpp"

#include <algorithm>
#include <limits>

namespace orvale::catalog::catalog {

std::expected<StoreParameters, StoreError> directory_parameters(std::string_view name) {
  // "directory" and the zero byte take 10 bytes, so a catalog name of 245 bytes makes a store name
  // of 255.
  Bytes store_name = to_bytes("directory");
  store_name.push_back(0);
  store_name.insert(store_name.end(), name.begin(), name.end());
  return StoreParameters::make(std::nullopt, kDirectoryBits, kDirectoryCap, store_name);
}

std::expected<UnsignedRecord, StoreError> pointer(const PublicKey& publisher, std::uint64_t time) {
  return UnsignedRecord::make(publisher, to_bytes(kPointerSlot), time, {});
}

std::expected<Catalog, StoreError> Catalog::make(std::string_view name) {
  auto params = directory_parameters(name);
  if (!params) return std::unexpected(params.error());
  return Catalog(std::string(name), std::move(*params));
}

Catalog Catalog::with_directory(std::string_view name, StoreParameters params) {
  return Catalog(std::string(name), std::move(params));
}

std::expected<StoreParameters, StoreError> Catalog::works_parameters(
    const PublicKey& publisher) const {
  return works::works_parameters(name_, publisher);
}

// A lookup that adds nothing; works_of() is the one that creates a store.
const Works* Catalog::works(const PublicKey& publisher) const {
  const auto it = works_.find(publisher);
  return it == works_.end() ? nullptr : &it->second;
}

std::expected<Works*, StoreError> Catalog::works_of(const PublicKey& publisher) {
  auto it = works_.find(publisher);
  if (it == works_.end()) {
    // The parameters come before the insertion, so a failure leaves the map unchanged.
    auto params = works_parameters(publisher);
    if (!params) return std::unexpected(params.error());
    it = works_.emplace(publisher, Works(std::move(*params))).first;
  }
  // std::map does not move its elements, so this pointer stays good when more publishers are
  // added.
  return &it->second;
}

std::vector<PublicKey> Catalog::publishers() const {
  struct Pointer {
    std::uint64_t time;
    PublicKey author;
  };
  std::vector<Pointer> pointers;
  const ByteView slot(reinterpret_cast<const std::uint8_t*>(kPointerSlot.data()),
                      kPointerSlot.size());
  // The records come in key order (author, then slot), so a stable sort by
  // time keeps equal times in ascending key order.
  for (const auto& [key, record] : directory_.records())
    if (std::ranges::equal(record.slot(), slot)) pointers.push_back({record.time(), record.author()});
  std::stable_sort(pointers.begin(), pointers.end(),
                   [](const Pointer& a, const Pointer& b) { return a.time > b.time; });
  std::vector<PublicKey> out;
  out.reserve(pointers.size());
  for (const Pointer& p : pointers) out.push_back(p.author);
  return out;
}

bool Catalog::needs_pointer(const PublicKey& publisher, std::uint64_t now) const {
  const auto& records = directory_.records();
  const auto it = records.find(records::store::Key{publisher, to_bytes(kPointerSlot)});
  if (it == records.end()) return true;
  const std::uint64_t time = it->second.time();
  // Without the clamp, a time near the maximum would wrap to a small sum and look overdue. A
  // pointer of time 1000 is due at 87400: not at 87399, but at 87400 itself.
  const std::uint64_t due = time > std::numeric_limits<std::uint64_t>::max() - kPointerLifetime
                                ? std::numeric_limits<std::uint64_t>::max()
                                : time + kPointerLifetime;
  return now >= due;
}

std::size_t Catalog::len() const noexcept {
  std::size_t n = 0;
  for (const auto& [publisher, works] : works_) n += works.entries().size();
  return n;
}

}  // namespace orvale::catalog::catalog
