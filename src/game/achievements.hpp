#pragma once
// The sixteen trophies: four earned by moments of play, twelve that follow
// from the profile. Trophies records which were earned in this run and queues
// each newly earned one once, for the host to hand to the achievement client.
//
//   game::achievements::Trophies trophies;
//   trophies.earn_from_profile(profile);
//   for (Trophy t : trophies.take_new_ids()) client.unlock(id_text(t));
//
// Threading: none; Trophies belongs to the App on the main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/profile.hpp"

namespace game::achievements {

// One trophy; the values are the trophy numbers 0..15.
enum class Trophy : std::uint8_t {
  FirstSpark = 0,       // a mote is gathered
  NewLife = 1,          // a fish is born
  Guardian = 2,         // the Old Turtle saves a fish
  BurnTheDark = 3,      // a flare hurts a shadow, or a shadow is destroyed
  FirstForm = 4,        // any form other than Grazer discovered
  Naturalist = 5,       // at least 6 forms discovered
  CompleteCodex = 6,    // at least 12 forms discovered
  KnowTheDark = 7,      // all six shadow kinds seen
  Awakened = 8,         // any spirit awakened
  SpiritChoir = 9,      // all five spirits awakened
  Veteran = 10,         // at least 10 dives finished
  TwilightReef = 11,    // best depth >= 3
  MidnightWaters = 12,  // best depth >= 6
  TheAbyss = 13,        // best depth >= 9
  HadalDeep = 14,       // best depth >= 12
  EndlessTrench = 15,   // best depth >= 15
};

// Number of trophies.
inline constexpr std::size_t kTrophyCount = 16;

// All trophies in number order.
inline constexpr std::array<Trophy, kTrophyCount> kAllTrophies = {
    Trophy::FirstSpark,   Trophy::NewLife,        Trophy::Guardian,
    Trophy::BurnTheDark,  Trophy::FirstForm,      Trophy::Naturalist,
    Trophy::CompleteCodex, Trophy::KnowTheDark,   Trophy::Awakened,
    Trophy::SpiritChoir,  Trophy::Veteran,        Trophy::TwilightReef,
    Trophy::MidnightWaters, Trophy::TheAbyss,     Trophy::HadalDeep,
    Trophy::EndlessTrench,
};

// The id text the achievement client receives, e.g. "first-spark"; empty for
// a value beyond 15.
[[nodiscard]] std::string_view id_text(Trophy trophy);

// Whether the profile deserves the trophy; always false for the four play
// trophies (0..3), which no profile earns.
[[nodiscard]] bool profile_deserves(Trophy trophy, const profile::Profile& profile);

// The play trophy that a tank event of this kind earns in a played dive: kind
// 11 (mote gathered) FirstSpark, 5 (birth) NewLife, 7 (turtle rescue)
// Guardian, 14 and 17 (flare hit, shadow destroyed) BurnTheDark; else none.
[[nodiscard]] std::optional<Trophy> play_trophy(std::uint8_t event_kind);

// The trophies earned in one run and those not yet taken by the host.
class Trophies {
 public:
  // Earns one trophy: queues it unless it was already earned in this run.
  void earn(Trophy trophy);

  // Earns, in number order, every profile trophy the profile deserves.
  void earn_from_profile(const profile::Profile& profile);

  // The newly earned trophies in the order earned, leaving the queue empty.
  [[nodiscard]] std::vector<Trophy> take_new_ids();

  // The queue without taking it.
  [[nodiscard]] const std::vector<Trophy>& new_ids() const { return new_ids_; }

  // Bit n set when trophy n has been earned in this run.
  [[nodiscard]] std::uint32_t earned() const { return earned_; }

  // Whether the trophy has been earned in this run.
  [[nodiscard]] bool is_earned(Trophy trophy) const {
    const auto n = static_cast<unsigned>(trophy);
    return n < kTrophyCount && ((earned_ >> n) & 1u) != 0;
  }

 private:
  std::vector<Trophy> new_ids_;
  std::uint32_t earned_ = 0;
};

}  // namespace game::achievements
