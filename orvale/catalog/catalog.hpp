// A catalog: a named collection of works from many publishers. Each
// publisher announces itself with one pointer record in the catalog's open
// directory store (guarded by 24 bits of proof of work) and keeps its works
// in a works store of its own.
//
//   auto catalog = Catalog::make("main");
//   catalog->directory().merge(fetched_pointers);   // one merge per batch
//   for (const auto& publisher : catalog->publishers()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/catalog/works.hpp"

namespace orvale::catalog::catalog {

using identity::keys::PublicKey;
using records::Store;
using records::StoreError;
using records::StoreParameters;
using records::UnsignedRecord;
using works::Works;

inline constexpr std::uint8_t kDirectoryBits = 24;
inline constexpr std::uint32_t kDirectoryCap = 16384;
// A pointer is renewed one day after its time.
inline constexpr std::uint64_t kPointerLifetime = 86400;
// The slot of every pointer record.
inline constexpr std::string_view kPointerSlot = "works";

// Anyone may write, 24 work bits, cap 16384, name "directory", 0, catalog
// name; Name for a catalog name over 245 bytes.
[[nodiscard]] std::expected<StoreParameters, StoreError> directory_parameters(
    std::string_view name);

// The publisher's unsigned pointer record at time: slot "works", empty
// body, nonce 0.
[[nodiscard]] std::expected<UnsignedRecord, StoreError> pointer(const PublicKey& publisher,
                                                                std::uint64_t time);

class Catalog {
 public:
  // An empty directory with the standard parameters and no works stores.
  [[nodiscard]] static std::expected<Catalog, StoreError> make(std::string_view name);
  // An empty directory with the given parameters instead; no check is made.
  [[nodiscard]] static Catalog with_directory(std::string_view name, StoreParameters params);

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  // The directory store, open to the caller for merging fetched records.
  [[nodiscard]] Store& directory() noexcept { return directory_; }
  [[nodiscard]] const Store& directory() const noexcept { return directory_; }

  // The works-store parameters of a publisher in this catalog.
  [[nodiscard]] std::expected<StoreParameters, StoreError> works_parameters(
      const PublicKey& publisher) const;
  // The publisher's works, or nothing.
  [[nodiscard]] const Works* works(const PublicKey& publisher) const;
  // The publisher's works, created empty first when there are none.
  [[nodiscard]] std::expected<Works*, StoreError> works_of(const PublicKey& publisher);

  // The authors of the directory's "works" records, newest first; equal
  // times in key order.
  [[nodiscard]] std::vector<PublicKey> publishers() const;
  // True when the publisher has no pointer or it is a day old or older at
  // now (the sum saturating).
  [[nodiscard]] bool needs_pointer(const PublicKey& publisher, std::uint64_t now) const;

  // The listed entries over all publishers' works.
  [[nodiscard]] std::size_t len() const noexcept;
  [[nodiscard]] bool is_empty() const noexcept { return len() == 0; }

 private:
  Catalog(std::string name, StoreParameters params)
      : name_(std::move(name)), directory_(std::move(params)) {}
  std::string name_;
  Store directory_;
  std::map<PublicKey, Works> works_;
};

}  // namespace orvale::catalog::catalog
