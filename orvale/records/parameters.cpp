/*
 * Builds, queries and serialises store parameters. The factories enforce the limits on name, cap,
 * prefix length and rule count, and the encoder relies on them when it narrows sizes to single
 * bytes. Decoding walks the bytes with one position and then passes the values through the same
 * factories, so decoded parameters obey the same rules as built ones.
 */
#include "orvale/records/parameters.hpp"

#include <algorithm>

namespace orvale::records::parameters {
namespace {

// Written as the first byte; decode refuses any other value there.
constexpr std::uint8_t kFormat = 0;

StoreError fail(StoreError::Kind kind) { return StoreError{kind}; }

}  // namespace

// The limit of 255 also lets encode store the prefix length in one byte.
std::expected<WorkRule, StoreError> WorkRule::make(ByteView prefix, std::uint8_t bits) {
  if (prefix.size() > error::kMaxSlot) return std::unexpected(fail(StoreError::Kind::Slot));
  return WorkRule(Bytes(prefix.begin(), prefix.end()), bits);
}

std::expected<StoreParameters, StoreError> StoreParameters::make(std::optional<PublicKey> owner,
                                                                 std::uint8_t default_bits,
                                                                 std::uint32_t cap,
                                                                 ByteView name) {
  if (name.empty() || name.size() > error::kMaxName)
    return std::unexpected(fail(StoreError::Kind::Name));
  if (cap == 0) return std::unexpected(fail(StoreError::Kind::Cap));
  StoreParameters p;
  p.owner_ = owner;
  p.default_bits_ = default_bits;
  p.cap_ = cap;
  p.name_.assign(name.begin(), name.end());
  return p;
}

std::expected<StoreParameters, StoreError> StoreParameters::with_work_rules(
    std::vector<WorkRule> rules) const {
  if (rules.size() > error::kMaxRules) return std::unexpected(fail(StoreError::Kind::Parameters));
  // Works on a copy, so this object stays unchanged; the new rules replace the old ones instead of
  // adding to them.
  StoreParameters p = *this;
  p.rules_ = std::move(rules);
  return p;
}

std::uint8_t StoreParameters::work_bits(ByteView slot) const noexcept {
  // Order matters: with "a" at 8 bits before "ab" at 12, the slot "abc" gets 8. An empty prefix
  // matches every slot, so rules after it are never reached.
  for (const WorkRule& rule : rules_) {
    const Bytes& prefix = rule.prefix();
    // The size test must come first, since std::equal would otherwise read past the end of a
    // shorter slot.
    if (prefix.size() <= slot.size() && std::equal(prefix.begin(), prefix.end(), slot.begin()))
      return rule.bits();
  }
  return default_bits_;
}

Bytes StoreParameters::encode() const {
  Bytes out;
  // Counts the largest fixed part, with an owner key, plus a length and a bits byte per rule;
  // prefix bytes are not included, so the buffer may still grow.
  out.reserve(2 + 32 + 2 + 4 + name_.size() + rules_.size() * 2);
  out.push_back(kFormat);
  if (owner_) {
    out.push_back(1);
    out.insert(out.end(), owner_->bytes().begin(), owner_->bytes().end());
  } else {
    out.push_back(0);
  }
  out.push_back(default_bits_);
  // Fits in a byte because with_work_rules allows at most 16 rules.
  out.push_back(static_cast<std::uint8_t>(rules_.size()));
  for (const WorkRule& rule : rules_) {
    out.push_back(static_cast<std::uint8_t>(rule.prefix().size()));
    out.insert(out.end(), rule.prefix().begin(), rule.prefix().end());
    out.push_back(rule.bits());
  }
  // Lowest byte first: a cap of 4096 (0x1000) becomes 00 10 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(cap_ >> (8 * i)));
  // The name has no length of its own, so it must stay last; decode takes all remaining bytes as
  // the name.
  out.insert(out.end(), name_.begin(), name_.end());
  return out;
}

// Every failure not named otherwise is Parameters; each length is checked
// against the bytes that remain before it is used.
std::expected<StoreParameters, StoreError> StoreParameters::decode(ByteView bytes) {
  const auto bad = std::unexpected(fail(StoreError::Kind::Parameters));
  std::size_t pos = 0;
  // pos never passes the end, because each advance follows a check, so this unsigned subtraction
  // cannot wrap.
  auto left = [&] { return bytes.size() - pos; };

  // 1. Format byte and owner flag.
  if (left() < 2 || bytes[0] != kFormat) return bad;
  const std::uint8_t owner_flag = bytes[1];
  pos = 2;

  // 2. The owner key, when flagged; an invalid key is Parameters.
  std::optional<PublicKey> owner;
  if (owner_flag == 1) {
    if (left() < 32) return bad;
    auto key = PublicKey::from_bytes(bytes.subspan(pos, 32));
    if (!key) return bad;
    owner = *key;
    pos += 32;
  } else if (owner_flag != 0) {
    return bad;
  }

  // 3. Default bits and rule count.
  if (left() < 2) return bad;
  const std::uint8_t default_bits = bytes[pos];
  const std::uint8_t rule_count = bytes[pos + 1];
  pos += 2;

  // 4. The rules: length, prefix, bits.
  std::vector<WorkRule> rules;
  for (std::size_t r = 0; r < rule_count; ++r) {
    if (left() < 1) return bad;
    const std::size_t length = bytes[pos++];
    // The extra byte is the bits value after the prefix: a length of 3 needs 4 more bytes, with
    // the bits at pos + 3.
    if (left() < length + 1) return bad;
    auto rule = WorkRule::make(bytes.subspan(pos, length), bytes[pos + length]);
    if (!rule) return std::unexpected(rule.error());
    rules.push_back(std::move(*rule));
    pos += length + 1;
  }

  // 5. The cap, then the name to the end.
  if (left() < 4) return bad;
  std::uint32_t cap = 0;
  for (int i = 0; i < 4; ++i) cap |= static_cast<std::uint32_t>(bytes[pos + i]) << (8 * i);
  pos += 4;

  // 6. and 7. Name and cap rules, then the rule count.
  auto params = make(owner, default_bits, cap, bytes.subspan(pos));
  // Name and Cap errors pass through unchanged, and they come before the rule count check: 17
  // rules with an empty name give Name, not Parameters.
  if (!params) return std::unexpected(params.error());
  return params->with_work_rules(std::move(rules));
}

}  // namespace orvale::records::parameters
