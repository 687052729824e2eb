/*
 * Decides which trophies are due and records each one once per run. Profile trophies go from
 * earn_from_profile through profile_deserves to earn; play_trophy only names the trophy for an
 * event kind, and the caller passes it to earn. There earned_ filters repeats and new_ids_ queues
 * the rest until take_new_ids empties it.
 */
#include "game/achievements.hpp"

#include <bit>

#include "game/form.hpp"
#include "game/shadow.hpp"
#include "game/spirit.hpp"

namespace game::achievements {
namespace {

// count must stay below 32, as a shift by the full width is undefined. Six kinds give 0x3F.
constexpr std::uint32_t all_bits(std::size_t count) {
  return (std::uint32_t{1} << count) - 1;
}

constexpr std::uint32_t kAllShadows = all_bits(kShadowKindCount);  // bits 0..5
constexpr std::uint32_t kAllSpirits = all_bits(kSpiritKindCount);  // bits 0..4
// Every form but the root Grazer: bits 1..11.
constexpr std::uint32_t kGrownForms = all_bits(kFormCount) & ~form_bit(Form::Grazer);

}  // namespace

std::string_view id_text(Trophy trophy) {
  // Indexed by the trophy's number, so the order must match the enum.
  constexpr std::array<std::string_view, kTrophyCount> ids = {
      "first-spark",   "new-life",        "guardian",      "burn-the-dark",
      "first-form",    "naturalist",      "complete-codex", "know-the-dark",
      "awakened",      "spirit-choir",    "veteran",       "twilight-reef",
      "midnight-waters", "the-abyss",     "hadal-deep",    "endless-trench",
  };
  const auto i = static_cast<std::size_t>(trophy);
  return i < kTrophyCount ? ids[i] : std::string_view{};
}

bool profile_deserves(Trophy trophy, const profile::Profile& p) {
  // The counts run over all 32 bits of the set, as the file may hold any.
  const int forms = std::popcount(p.discovered);
  switch (trophy) {
    case Trophy::FirstSpark:
    case Trophy::NewLife:
    case Trophy::Guardian:
    case Trophy::BurnTheDark: return false;
    case Trophy::FirstForm: return (p.discovered & kGrownForms) != 0;
    // Unlike FirstForm, this count includes Grazer: Grazer and five others are enough.
    case Trophy::Naturalist: return forms >= 6;
    case Trophy::CompleteCodex: return forms >= 12;
    // Masked before comparing, so stray higher bits cannot spoil the match.
    case Trophy::KnowTheDark: return (p.seen_shadows & kAllShadows) == kAllShadows;
    case Trophy::Awakened: return (p.spirits & kAllSpirits) != 0;
    case Trophy::SpiritChoir: return (p.spirits & kAllSpirits) == kAllSpirits;
    case Trophy::Veteran: return p.dives >= 10;
    case Trophy::TwilightReef: return p.best_depth >= 3;
    case Trophy::MidnightWaters: return p.best_depth >= 6;
    case Trophy::TheAbyss: return p.best_depth >= 9;
    case Trophy::HadalDeep: return p.best_depth >= 12;
    case Trophy::EndlessTrench: return p.best_depth >= 15;
  }
  // Reached by a value outside the enum's sixteen.
  return false;
}

std::optional<Trophy> play_trophy(std::uint8_t event_kind) {
  switch (event_kind) {
    case 11: return Trophy::FirstSpark;
    case 5: return Trophy::NewLife;
    case 7: return Trophy::Guardian;
    case 14:
    case 17: return Trophy::BurnTheDark;
    default: return std::nullopt;
  }
}

void Trophies::earn(Trophy trophy) {
  const auto n = static_cast<unsigned>(trophy);
  // The range check is needed beside is_earned, which answers false for numbers past 15 and would
  // let them be queued.
  if (n >= kTrophyCount || is_earned(trophy)) return;
  earned_ |= std::uint32_t{1} << n;
  new_ids_.push_back(trophy);
}

void Trophies::earn_from_profile(const profile::Profile& profile) {
  for (const Trophy trophy : kAllTrophies) {
    // Can run again after each profile change, since earn ignores what is already recorded.
    if (profile_deserves(trophy, profile)) earn(trophy);
  }
}

std::vector<Trophy> Trophies::take_new_ids() {
  std::vector<Trophy> taken;
  // Only the queue is emptied; earned_ keeps its bits, so a taken trophy is not queued again.
  taken.swap(new_ids_);
  return taken;
}

}  // namespace game::achievements
