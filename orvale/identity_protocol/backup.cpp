/*
 * Turns a seed into a text for writing down, and such a text back into a seed. Writing packs
 * format byte, seed and checksum into a payload, encodes it as base32 and spaces it into groups.
 * Reading runs the other way: it collects digit values, tests their count and spare bits, repacks
 * them into bytes, and compares the checksum before it looks at the format. The order of these
 * tests decides which error a faulty text gets. Working buffers are wiped by scope guards, so
 * early returns are covered too.
 */
#include "orvale/identity_protocol/backup.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/text.hpp"
#include "orvale/domain/tags.hpp"
#include "orvale/encoding/base32.hpp"
#include "orvale/encoding/quote.hpp"

namespace orvale::identity_protocol::backup {
namespace {

// One format byte, 32 of seed and 4 of checksum. These 296 bits need 60 digits of 5 bits, which
// hold 300 and so leave 4 spare.
constexpr std::size_t kPayload = 37;
constexpr std::size_t kChecksum = 4;
constexpr std::size_t kGroup = 5;

using Payload = std::array<std::uint8_t, kPayload>;

// Wipes a buffer when it goes out of scope, on every path.
template <class Buffer>
struct Wiped {
  Buffer& buffer;
  ~Wiped() { sodium_memzero(buffer.data(), buffer.size()); }
};

// The first 4 bytes of SHA-256 of (backup tag, 1, seed). The byte 1 is
// hashed whatever format byte a text carries.
std::array<std::uint8_t, kChecksum> checksum(const std::uint8_t* seed) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, domain::kBackupTag.data(), domain::kBackupTag.size());
  const std::uint8_t format = kFormat;
  crypto_hash_sha256_update(&state, &format, 1);
  crypto_hash_sha256_update(&state, seed, 32);
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256_final(&state, digest.data());
  sodium_memzero(&state, sizeof state);
  std::array<std::uint8_t, kChecksum> out;
  std::copy_n(digest.begin(), kChecksum, out.begin());
  return out;
}

BackupError error(BackupError::Kind kind) {
  BackupError e;
  e.kind = kind;
  return e;
}

}  // namespace

std::string BackupError::message() const {
  switch (kind) {
    case Kind::Character:
      return fmt::format("{} cannot be part of a backup", encoding::quoted_char(character));
    case Kind::Length:
      return fmt::format("a backup has 60 characters, this has {}", count);
    case Kind::Format:
      return fmt::format("this backup has format {}, which this program does not know", format);
    case Kind::Checksum:
      return "the backup does not check out: a character is mistyped, missing or swapped";
  }
  // Reached if kind holds a value outside the enumerators.
  return "unknown backup error";
}

std::string backup_text(const Seed& seed) {
  Payload payload;
  // The guard refers to the buffer, so it must be declared after it: destruction runs in reverse,
  // and the wipe happens while the buffer still exists.
  const Wiped<Payload> wipe_payload{payload};
  payload[0] = kFormat;
  std::copy(seed.begin(), seed.end(), payload.begin() + 1);
  const auto sum = checksum(seed.data());
  std::copy(sum.begin(), sum.end(), payload.begin() + 33);

  std::string digits = encoding::base32::encode(payload);
  const Wiped<std::string> wipe_digits{digits};
  std::string text;
  // 60 digits and 11 spaces make 71. Reserving them up front keeps the string from growing step by
  // step, which would leave partial copies of the backup in freed memory.
  text.reserve(kCharacters + kCharacters / kGroup - 1);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % kGroup == 0) text.push_back(' ');
    text.push_back(digits[i]);
  }
  return text;
}

std::expected<Seed, BackupError> read_backup(std::string_view text) {
  // 1. The digit values, with the first character that is no digit.
  std::array<std::uint8_t, kCharacters> values{};
  const Wiped<std::array<std::uint8_t, kCharacters>> wipe_values{values};
  std::size_t kept = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (!decoded) {
      BackupError e = error(BackupError::Kind::Character);
      e.character = U'\uFFFD';
      return std::unexpected(e);
    }
    pos += decoded->length;
    const char32_t c = decoded->code_point;
    if (c == U'-' || base::is_white_space(c)) continue;
    const auto value = encoding::base32::value_of(c);
    if (!value) {
      BackupError e = error(BackupError::Kind::Character);
      e.character = c;
      return std::unexpected(e);
    }
    // Digits past the 60th are counted but not stored. The scan goes on, so a bad character
    // further along is still reported before the length, and the length error gives the full
    // count.
    if (kept < kCharacters) values[kept] = *value;
    ++kept;
  }

  // 2. Exactly 60 digits; of the last only the top bit is payload.
  if (kept != kCharacters) {
    BackupError e = error(BackupError::Kind::Length);
    e.count = kept;
    return std::unexpected(e);
  }
  // The last digit holds payload bit 295 in its top bit, so a valid text ends in the value 0 or
  // 16.
  if ((values[kCharacters - 1] & 0x0F) != 0)
    return std::unexpected(error(BackupError::Kind::Checksum));
  Payload payload{};
  const Wiped<Payload> wipe_payload{payload};
  for (std::size_t bit = 0; bit < kPayload * 8; ++bit) {
    // Both sides number bits from the highest. Bit 7, for example, is taken from values[1] shifted
    // right by 2 and becomes the lowest bit of payload[0]; a text starting "04" thus gives format
    // 1.
    const std::uint8_t set = (values[bit / 5] >> (4 - bit % 5)) & 1;
    payload[bit / 8] = static_cast<std::uint8_t>(payload[bit / 8] | (set << (7 - bit % 8)));
  }

  // 3. The checksum, computed as for format 1; 4. then the format.
  const auto sum = checksum(payload.data() + 1);
  if (!std::equal(sum.begin(), sum.end(), payload.begin() + 33))
    return std::unexpected(error(BackupError::Kind::Checksum));
  // An unknown format can get this far because the checksum does not cover the byte found in the
  // text.
  if (payload[0] != kFormat) {
    BackupError e = error(BackupError::Kind::Format);
    e.format = payload[0];
    return std::unexpected(e);
  }
  Seed seed;
  std::copy_n(payload.begin() + 1, seed.size(), seed.begin());
  return seed;
}

}  // namespace orvale::identity_protocol::backup
