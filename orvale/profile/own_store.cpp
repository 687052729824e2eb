/*
 * Derives store parameters from a public key alone, so equal keys give equal parameters.
 */
#include "orvale/profile/own_store.hpp"

namespace orvale::profile {

std::expected<records::StoreParameters, records::StoreError> own_store(
    const identity::keys::PublicKey& person) {
  return records::StoreParameters::make(person, 0, kOwnStoreCap, to_bytes(kOwnStoreName));
}

}  // namespace orvale::profile
