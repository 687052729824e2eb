// The fixed domain tags of the social layer, mixed into every signature and
// into the record, work, trophy, persona, backup and agreement hashes.
//
// These values are part of the wire contract: every peer must use exactly the
// same bytes, in particular the records contract and the identity delegate
// that run inside the Freenet node. Changing one makes every existing
// signature, proof of work and derived key invalid.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvale::domain {

namespace internal {
template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> tag(const char (&text)[N]) {
  std::array<std::uint8_t, N - 1> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  return out;
}
}  // namespace internal

// Prefix of every signed message, before the tag byte (8 bytes).
inline constexpr auto kSignaturePrefix = internal::tag("orvale-1");
// First bytes of a record's work statement (15 bytes).
inline constexpr auto kRecordTag = internal::tag("orvale-record-1");
// First bytes hashed for a record's proof of work (13 bytes).
inline constexpr auto kWorkTag = internal::tag("orvale-work-1");
// Domain of trophy ids (15 bytes).
inline constexpr auto kTrophyTag = internal::tag("orvale-trophy-1");
// Domain of persona seeds (16 bytes).
inline constexpr auto kPersonaTag = internal::tag("orvale-persona-1");
// Domain of the seed backup check (20 bytes).
inline constexpr auto kBackupTag = internal::tag("orvale-seed-backup-1");
// Domain of derived agreement keys (18 bytes).
inline constexpr auto kAgreementTag = internal::tag("orvale-agreement-1");

static_assert(kSignaturePrefix.size() == 8);
static_assert(kRecordTag.size() == 15);
static_assert(kWorkTag.size() == 13);
static_assert(kTrophyTag.size() == 15);
static_assert(kPersonaTag.size() == 16);
static_assert(kBackupTag.size() == 20);
static_assert(kAgreementTag.size() == 18);

}  // namespace orvale::domain

namespace orvale::domain {

// The code hashes (BLAKE3, 32 bytes) of the two site programs that serve
// hosted works on the node, the current one first. PLACEHOLDERS: these stand
// in until the site programs' code hashes are known; every site address
// derived from them changes when they are replaced.
inline constexpr auto kSiteCodeCurrent = internal::tag("orvale-site-code-placeholder-2..");
inline constexpr auto kSiteCodeEarlier = internal::tag("orvale-site-code-placeholder-1..");

static_assert(kSiteCodeCurrent.size() == 32);
static_assert(kSiteCodeEarlier.size() == 32);

}  // namespace orvale::domain
