// A person's own record store: it admits only that person's records, asks no
// proof of work and keeps 4096 records. Unlock records and the profile
// record live there side by side.
//
//   auto params = profile::own_store(key);
//   params->encode().size()   // 43
#pragma once

#include <expected>

#include "orvale/identity/keys.hpp"
#include "orvale/records/error.hpp"
#include "orvale/records/parameters.hpp"

namespace orvale::profile {

inline constexpr std::uint32_t kOwnStoreCap = 4096;
inline constexpr std::string_view kOwnStoreName = "own";

// The parameters of `person`'s own store: owner the person, 0 work bits, no
// rules, cap 4096, name "own". Never fails with these values; a caller
// treats an error as a failure of the store.
[[nodiscard]] std::expected<records::StoreParameters, records::StoreError> own_store(
    const identity::keys::PublicKey& person);

}  // namespace orvale::profile
