// Seed backup text: a 32-byte master seed written by hand as 60 characters
// of lower-case Crockford base32 in 12 groups of 5, with a format byte and a
// checksum; read back forgiving case, spaces, hyphens and look-alikes.
//
//   std::string text = backup_text(seed);   // "0....  ....." (71 characters)
//   auto seed = read_backup(typed);         // or a BackupError
//
// Payload (37 bytes): format 1, the seed (32), the first 4 bytes of
// SHA-256 of (backup tag, the byte 1, the seed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "orvale/identity/keys.hpp"

namespace orvale::identity_protocol::backup {

using identity::keys::Seed;

// The only payload format this program writes and reads.
inline constexpr std::uint8_t kFormat = 1;
// Characters of a backup, without the spaces between the groups.
inline constexpr std::size_t kCharacters = 60;

// Why a text is not a backup, in the order the tests are made.
struct BackupError {
  enum class Kind : std::uint8_t {
    Character,  // character: one that no digit reads as, as written
    Length,     // count: the number of digits kept, other than 60
    Format,     // format: a format byte other than 1
    Checksum,   // the checksum does not match, or the spare bits are set
  };
  Kind kind = Kind::Checksum;
  char32_t character = 0;
  std::size_t count = 0;
  std::uint8_t format = 0;

  // E.g. "'u' cannot be part of a backup".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const BackupError&, const BackupError&) = default;
};

// The backup text of a seed: 71 characters, starting with '0'.
[[nodiscard]] std::string backup_text(const Seed& seed);

// The seed of a backup text. White space (Unicode) and '-' are skipped;
// the first character that is no digit is Character (a byte that is not
// UTF-8 is reported as U+FFFD); then Length; then Checksum (non-zero spare
// bits in the last character included); then Format. Every copy of the
// seed made on the way is wiped.
[[nodiscard]] std::expected<Seed, BackupError> read_backup(std::string_view text);

}  // namespace orvale::identity_protocol::backup
