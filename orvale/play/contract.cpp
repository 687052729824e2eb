/*
 * Builds contract and delegate values together with the keys derived from their bytes, hashing the
 * code first and then the code hash with the parameters.
 */
#include "orvale/play/contract.hpp"

#include "orvale/encoding/blake3.hpp"

namespace orvale::play {

ContractCode ContractCode::from(Bytes data) {
  ContractCode code;
  code.code_hash = encoding::blake3::hash(data);
  code.data = std::move(data);
  return code;
}

Hash32 derive_key(const Hash32& code_hash, ByteView parameters) {
  encoding::blake3::Hasher hasher;
  hasher.update(code_hash);
  hasher.update(parameters);
  return hasher.finalize();
}

Contract Contract::make(SharedCode code, Bytes parameters) {
  Contract contract;
  // Both key parts are read before the moves below, which leave code null; code must not be null
  // on entry.
  contract.key.code = code->code_hash;
  contract.key.instance = derive_key(code->code_hash, parameters);
  contract.code = std::move(code);
  contract.parameters = std::move(parameters);
  return contract;
}

Delegate Delegate::make(Bytes module) {
  Delegate delegate;
  delegate.code = ContractCode::from(std::move(module));
  delegate.key.code_hash = delegate.code.code_hash;
  // The parameters are still empty here, so the key hashes the code hash alone.
  delegate.key.key = derive_key(delegate.code.code_hash, delegate.parameters);
  return delegate;
}

}  // namespace orvale::play
