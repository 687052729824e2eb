/*
 * Checks the backup text in both directions against a payload built separately in the test.
 * Writing is compared digit by digit with that payload, and reading must return the seed from each
 * forgiven spelling. The fault cases then fix which error wins when several could apply, along
 * with its message. A last test swaps neighbouring digits, the slip of a hand copy, and expects an
 * error for each swap that changes the text.
 */
#include "orvale/identity_protocol/backup.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

#include "orvale/domain/tags.hpp"
#include "orvale/encoding/base32.hpp"
#include "orvale/identity_protocol/testing.hpp"

namespace orvale::identity_protocol::backup {
namespace {

using testing::seeded_seeds;

std::string without(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

// Builds a new string rather than editing in place, so one character can become several bytes, as
// with the three-byte ideographic space used below. Inserted text is not scanned again.
std::string replaced(std::string text, char from, std::string_view to) {
  std::string out;
  for (const char c : text) {
    if (c == from)
      out += to;
    else
      out.push_back(c);
  }
  return out;
}

// The 60 digits of a payload written by the rule: format, seed, the first 4
// bytes of SHA-256 over (backup tag, hashed_format, seed).
std::string digits_of(std::uint8_t format, const Seed& seed, std::uint8_t hashed_format) {
  // The format written and the format hashed are separate arguments, so a test can make a payload
  // whose checksum matches although its format byte is unknown, or the reverse.
  Bytes hashed(domain::kBackupTag.begin(), domain::kBackupTag.end());
  hashed.push_back(hashed_format);
  hashed.insert(hashed.end(), seed.begin(), seed.end());
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, hashed.data(), hashed.size());
  // The braces make a buffer of one byte with this value, not a buffer of that length.
  Bytes payload{format};
  payload.insert(payload.end(), seed.begin(), seed.end());
  payload.insert(payload.end(), digest, digest + 4);
  return encoding::base32::encode(payload);
}

TEST(BackupText, WritesTwelveGroupsOfFive) {
  Seed zero{};
  Seed ones;
  ones.fill(0xFF);
  // Format byte 00000001, then the seed: "04" then zeros for a zero seed;
  // 00000 00111 11111 ... for an all-ones seed. 33 bytes fill 52 digits.
  const struct {
    std::string name;
    Seed seed;
    std::string prefix;
  } cases[] = {
      {"zero seed", zero, "04" + std::string(50, '0')},
      {"all ones", ones, "07" + std::string(50, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = backup_text(c.seed);
    ASSERT_EQ(text.size(), 71u);
    for (std::size_t i = 0; i < text.size(); ++i) {
      SCOPED_TRACE(i);
      // Five digits and a space repeat every 6 characters, so spaces fall at 5, 11 and so on up to
      // 65. The last index, 70, is a digit.
      if (i % 6 == 5)
        EXPECT_EQ(text[i], ' ');
      else
        EXPECT_NE(encoding::base32::kAlphabet.find(text[i]), std::string_view::npos);
    }
    // Format and seed are 264 bits, and 52 digits cover 260 of them. The last 4 seed bits share
    // the 53rd digit with the checksum, so the fixed prefix ends before it; the next line compares
    // the whole text.
    EXPECT_EQ(without(text, ' ').substr(0, 52), c.prefix);
    EXPECT_EQ(without(text, ' '), digits_of(1, c.seed, 1));
  }
}

TEST(BackupText, ReadsBackInEveryForgivenForm) {
  const struct {
    std::string name;
    std::string (*form)(const std::string&);
  } forms[] = {
      {"as written", [](const std::string& t) { return t; }},
      {"upper case",
       [](const std::string& t) {
         std::string u = t;
         // The cast matters because toupper is undefined for negative values other than EOF, and
         // char may be signed.
         for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return u;
       }},
      {"unspaced", [](const std::string& t) { return without(t, ' '); }},
      {"hyphenated", [](const std::string& t) { return replaced(t, ' ', "-"); }},
      {"look-alikes",
       [](const std::string& t) { return replaced(replaced(t, '0', "O"), '1', "l"); }},
      {"lower look-alikes",
       [](const std::string& t) { return replaced(replaced(t, '0', "o"), '1', "i"); }},
      {"other white space",
       [](const std::string& t) { return "\t" + replaced(t, ' ', "\n\xE3\x80\x80") + " \r\n"; }},
  };
  for (const Seed& seed : seeded_seeds(24)) {
    const std::string text = backup_text(seed);
    // The first digit is the top five bits of the format byte 00000001, hence zero for every seed.
    EXPECT_EQ(text.front(), '0');
    for (const auto& f : forms) {
      SCOPED_TRACE(f.name + ": " + text);
      const auto back = read_backup(f.form(text));
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(*back, seed);
    }
  }
}

TEST(ReadBackup, ReportsFaultsInOrder) {
  const Seed seed = seeded_seeds(1)[0];
  const std::string good = without(backup_text(seed), ' ');
  std::string spare_bit = good;
  // The last digit can be only 0 or 16, and either way this sets one spare bit. Payload and
  // checksum remain right, so the rejection has to come from the spare-bit test.
  spare_bit.back() = spare_bit.back() == '0' ? '1' : 'h';  // 0 -> 1, 16 -> 17
  std::string changed_seed_digit = good;
  // Digit 10 holds payload bits 50 to 54, which lie in the seed. Picking between two letters
  // guarantees a real change.
  changed_seed_digit[10] = changed_seed_digit[10] == 'a' ? 'b' : 'a';
  struct Case {
    std::string name;
    std::string input;
    BackupError::Kind kind;
    std::string expected;
  };
  using K = BackupError::Kind;
  const std::string checksum =
      "the backup does not check out: a character is mistyped, missing or swapped";
  // Several inputs have two faults on purpose. "0u" is also too short and the good text followed
  // by "u" has a full set of digits, yet both must be reported as Character.
  const Case cases[] = {
      {"u alone", "u", K::Character, "'u' cannot be part of a backup"},
      {"u after a good text", good + "u", K::Character, "'u' cannot be part of a backup"},
      {"u at the front", "U" + good, K::Character, "'U' cannot be part of a backup"},
      {"character before length", "0u", K::Character, "'u' cannot be part of a backup"},
      {"underscore", good.substr(0, 10) + "_", K::Character, "'_' cannot be part of a backup"},
      {"quote", "'", K::Character, "'\\'' cannot be part of a backup"},
      {"not UTF-8", "0\xFF", K::Character, "'\xEF\xBF\xBD' cannot be part of a backup"},
      {"empty", "", K::Length, "a backup has 60 characters, this has 0"},
      {"only separators", " - -\t", K::Length, "a backup has 60 characters, this has 0"},
      {"59 kept", good.substr(0, 59), K::Length, "a backup has 60 characters, this has 59"},
      {"61 kept", good + "0", K::Length, "a backup has 60 characters, this has 61"},
      {"spare bits set", spare_bit, K::Checksum, checksum},
      {"seed digit changed", changed_seed_digit, K::Checksum, checksum},
      // The first digit holds format bits only: 00001 001.. is format 9.
      {"first digit changed", "1" + good.substr(1), K::Format,
       "this backup has format 9, which this program does not know"},
      {"format 2, checksum over 2", digits_of(2, seed, 2), K::Checksum, checksum},
      {"format 2, checksum over 1", digits_of(2, seed, 1), K::Format,
       "this backup has format 2, which this program does not know"},
      {"format 0", digits_of(0, seed, 1), K::Format,
       "this backup has format 0, which this program does not know"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_backup(c.input);
    ASSERT_FALSE(read);
    // Kind and message are compared separately, since the message also shows that the character,
    // count or format was filled in.
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().message(), c.expected);
  }
}

TEST(ReadBackup, SwappedNeighboursFailTheChecksum) {
  for (const Seed& seed : seeded_seeds(8)) {
    const std::string good = without(backup_text(seed), ' ');
    // The last pair is digits 57 and 58. The final digit stays in place, so its spare bits remain
    // clear and the checksum itself must catch the swap.
    for (std::size_t i = 0; i + 1 < 59; ++i) {
      // Swapping equal digits gives the same text, which is still a valid backup.
      if (good[i] == good[i + 1]) continue;
      SCOPED_TRACE(good + " at " + std::to_string(i));
      std::string swapped = good;
      std::swap(swapped[i], swapped[i + 1]);
      const auto read = read_backup(swapped);
      // A seed whose first byte is below 64 starts the text with "04". Swapped to "40", the format
      // byte reads 00100000, which is 32, while the two seed bits in the second digit stay 00, so
      // the checksum still matches.
      ASSERT_FALSE(read);
      // The checksum does not cover the format byte: swapping the first two
      // digits can leave the seed bits alone and give another format.
      if (i == 0 && read.error().kind == BackupError::Kind::Format) continue;
      EXPECT_EQ(read.error().kind, BackupError::Kind::Checksum);
    }
  }
}

}  // namespace
}  // namespace orvale::identity_protocol::backup
