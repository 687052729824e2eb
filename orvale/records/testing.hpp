// Helpers for the tests of records and stores: keys from small seeds and
// records that are mined and signed for given parameters.
#pragma once

#include <string_view>

#include "orvale/identity/keys.hpp"
#include "orvale/records/parameters.hpp"
#include "orvale/records/record.hpp"

namespace orvale::records::testing {

using identity::keys::SecretKey;

inline SecretKey secret_key(std::uint8_t n) {
  identity::keys::Seed seed;
  seed.fill(n);
  return SecretKey::from_seed(seed);
}

inline StoreParameters open_store(std::string_view name = "test", std::uint32_t cap = 16,
                                  std::uint8_t bits = 0) {
  return StoreParameters::make(std::nullopt, bits, cap, to_bytes(name)).value();
}

// A record by the key's holder, mined and signed for the parameters.
inline Record signed_record(const SecretKey& author, const StoreParameters& params,
                            std::string_view slot, std::uint64_t time,
                            std::string_view body = "") {
  const auto fields =
      UnsignedRecord::make(author.public_key(), to_bytes(slot), time, to_bytes(body)).value();
  const UnsignedRecord mined = fields.mined(params);
  const auto signature = author.sign(record::kRecordPurpose, mined.statement(params));
  return mined.signed_with(params, signature).value();
}

}  // namespace orvale::records::testing
