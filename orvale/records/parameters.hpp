// Store parameters: what a record store accepts (an optional owner, the
// proof of work per slot, the cap) and its name. Their encoding is the
// store's identity on the node.
//
//   auto params = StoreParameters::make(owner, 0, 4096, to_bytes("own"));
//   auto bytes = params->encode();
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "orvale/encoding/bytes.hpp"
#include "orvale/identity/keys.hpp"
#include "orvale/records/error.hpp"

namespace orvale::records::parameters {

using identity::keys::PublicKey;

// The work bits that slots starting with a prefix need.
class WorkRule {
 public:
  // A rule; a prefix of 256 bytes or more is Slot.
  [[nodiscard]] static std::expected<WorkRule, StoreError> make(ByteView prefix,
                                                                std::uint8_t bits);

  [[nodiscard]] const Bytes& prefix() const noexcept { return prefix_; }  // 0..255 bytes
  [[nodiscard]] std::uint8_t bits() const noexcept { return bits_; }
  friend bool operator==(const WorkRule&, const WorkRule&) = default;

 private:
  WorkRule(Bytes prefix, std::uint8_t bits) : prefix_(std::move(prefix)), bits_(bits) {}
  Bytes prefix_;
  std::uint8_t bits_;
};

class StoreParameters {
 public:
  // Parameters with no work rules; a name of 0 or over 255 bytes is Name,
  // otherwise a cap of 0 is Cap.
  [[nodiscard]] static std::expected<StoreParameters, StoreError> make(
      std::optional<PublicKey> owner, std::uint8_t default_bits, std::uint32_t cap,
      ByteView name);
  // Reads the wire form; see the .cpp for the exact checks.
  [[nodiscard]] static std::expected<StoreParameters, StoreError> decode(ByteView bytes);

  // The same parameters with these rules; more than 16 rules is Parameters.
  [[nodiscard]] std::expected<StoreParameters, StoreError> with_work_rules(
      std::vector<WorkRule> rules) const;

  // The bits of the first rule whose prefix begins the slot, else the
  // default bits.
  [[nodiscard]] std::uint8_t work_bits(ByteView slot) const noexcept;
  // The wire form: 0, owner flag (and key), default bits, rule count, rules,
  // cap (u32 LE), name.
  [[nodiscard]] Bytes encode() const;

  [[nodiscard]] const std::optional<PublicKey>& owner() const noexcept { return owner_; }
  [[nodiscard]] std::uint8_t default_bits() const noexcept { return default_bits_; }
  [[nodiscard]] const std::vector<WorkRule>& work_rules() const noexcept { return rules_; }
  [[nodiscard]] std::uint32_t cap() const noexcept { return cap_; }      // at least 1
  [[nodiscard]] const Bytes& name() const noexcept { return name_; }     // 1..255 bytes
  friend bool operator==(const StoreParameters&, const StoreParameters&) = default;

 private:
  StoreParameters() = default;
  std::optional<PublicKey> owner_;
  std::uint8_t default_bits_ = 0;
  std::vector<WorkRule> rules_;
  std::uint32_t cap_ = 1;
  Bytes name_;
};

}  // namespace orvale::records::parameters

namespace orvale::records {
using parameters::StoreParameters;
using parameters::WorkRule;
}  // namespace orvale::records
