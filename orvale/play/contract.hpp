// The node interface's code and key values: contract code with its code
// hash, contract keys and delegate keys. Hashes are BLAKE3: the code hash
// of the module bytes, an instance id or delegate key over the code hash
// followed by the parameter bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "orvale/encoding/bytes.hpp"

namespace orvale::play {

using Hash32 = std::array<std::uint8_t, 32>;

// Module bytes and their code hash.
struct ContractCode {
  Bytes data;
  Hash32 code_hash{};

  // The code with its hash computed from the bytes.
  [[nodiscard]] static ContractCode from(Bytes data);
  friend bool operator==(const ContractCode&, const ContractCode&) = default;
};

// Shared, never copied: every store contract refers to the same code.
using SharedCode = std::shared_ptr<const ContractCode>;

// BLAKE3 over the code hash followed by the parameters.
[[nodiscard]] Hash32 derive_key(const Hash32& code_hash, ByteView parameters);

struct ContractKey {
  Hash32 instance{};
  Hash32 code{};
  friend bool operator==(const ContractKey&, const ContractKey&) = default;
};

// A contract as a put carries it: the code, the parameters and its key.
struct Contract {
  SharedCode code;
  Bytes parameters;
  ContractKey key;

  // The contract of this code with these parameters.
  [[nodiscard]] static Contract make(SharedCode code, Bytes parameters);
};

struct DelegateKey {
  Hash32 key{};
  Hash32 code_hash{};
  friend bool operator==(const DelegateKey&, const DelegateKey&) = default;
};

// A WebAssembly delegate: parameters, code and key.
struct Delegate {
  Bytes parameters;
  ContractCode code;
  DelegateKey key;

  // The delegate of this module with empty parameters.
  [[nodiscard]] static Delegate make(Bytes module);
};

}  // namespace orvale::play
