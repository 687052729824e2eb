#pragma once
// A dive: one game in the aquarium from the first two fish to the end. It
// wraps the tank in the rules that make it a game: the player's light, clicks
// (pellets, motes, flares, elixirs), the shop with its upgrade tracks, elixirs
// and pearl pieces, the descent from one depth level to the next, timed
// shadow attacks with their warning, and the counters of the results screen.
//
//   game::Dive dive(seed, 0, spirits, profile.discovered);
//   dive.click({0, 0});                       // Fed: a pellet drops
//   dive.buy(game::ShopItem::FishEgg);        // BuyOutcome::Bought
//   dive.update(1.0f / 60);  take(dive.tank.events);
//
// The owner drains the tank's event list after every update: the counters
// read every event in the list, so events left in place are counted again.
//
// Threading: owned by one thread (the main thread); nothing is shared.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/adaptation.hpp"
#include "game/band.hpp"
#include "game/form.hpp"
#include "game/geometry.hpp"
#include "game/shadow.hpp"
#include "game/spirit.hpp"
#include "game/tank.hpp"

namespace game::dive {

// --- Shop items -----------------------------------------------------------------

// What the shop sells, one byte: the elixirs are their adaptation's index
// (0 Armor .. 4 Jaw); 9 never occurs.
enum class ShopItem : std::uint8_t {
  ElixirOfArmor = 0,
  ElixirOfFins = 1,
  ElixirOfSpines = 2,
  ElixirOfGlow = 3,
  ElixirOfJaw = 4,
  FishEgg = 5,
  RicherLight = 6,
  MoreLight = 7,
  BrighterFlare = 8,
  PearlPiece = 10,
};

// The elixir item of an adaptation.
[[nodiscard]] constexpr ShopItem elixir(Adaptation a) { return static_cast<ShopItem>(a); }

// The adaptation of an elixir item; nothing for any other item.
[[nodiscard]] constexpr std::optional<Adaptation> elixir_adaptation(ShopItem item) {
  return adaptation::adaptation_of_index(static_cast<std::uint8_t>(item));
}

// The item of a byte; nothing for 9 and bytes above 10.
[[nodiscard]] std::optional<ShopItem> shop_item_of_byte(std::uint8_t byte);

// Display name: "Fish Egg", "Richer Light", "More Light", "Brighter Flare",
// "Elixir of " and the adaptation's name, "Pearl Piece".
[[nodiscard]] std::string shop_item_name(ShopItem item);

// Price of an elixir, by adaptation: 600, 500, 800, 900, 750.
[[nodiscard]] std::uint32_t elixir_price(Adaptation a);

// Forms (bit i = Form i) any of which makes an adaptation's elixir available.
[[nodiscard]] std::uint32_t elixir_form_mask(Adaptation a);

// The shop's lanterns from left to right; the same in every state.
inline constexpr std::array<ShopItem, 10> kShopItems = {
    ShopItem::FishEgg,       ShopItem::RicherLight,  ShopItem::MoreLight,
    ShopItem::BrighterFlare, ShopItem::ElixirOfJaw,  ShopItem::ElixirOfGlow,
    ShopItem::ElixirOfArmor, ShopItem::ElixirOfFins, ShopItem::ElixirOfSpines,
    ShopItem::PearlPiece,
};

// The pearl piece formula at any depth: round(1.33^depth x 1000 / 50) x 50,
// all in f32, converted to u32 with saturation. The light jar sizes itself by
// it beyond the depths that sell pearls.
[[nodiscard]] std::uint32_t pearl_formula(std::uint32_t depth);

// Price of a pearl piece at a depth: `pearl_formula`; nothing from depth 15 on.
[[nodiscard]] std::optional<std::uint32_t> pearl_price(std::uint32_t depth);

// Starting light of a dive at a start depth: 150 + 120 x depth, saturating
// at 4,294,967,295 instead of wrapping.
[[nodiscard]] std::uint32_t starting_light(std::uint32_t depth);

// The kinds of one attack at a depth for the roster draw r in [0, 1); from
// depth 15 on, since_15 is the number of attacks since the dive first stood
// at depth 15 (this one counted), and every fourth adds a Lurker (at most 4).
[[nodiscard]] std::vector<ShadowKind> attack_roster(std::uint32_t depth, float r,
                                                    std::uint32_t since_15);

// --- Outcomes -------------------------------------------------------------------

enum class DivePhase : std::uint8_t { Play = 0, Descending = 1, Over = 2 };

enum class ClickOutcome : std::uint8_t {
  Gathered = 0,     // a mote was gathered (light carries its worth)
  Burned = 1,       // the flare hurt a shadow
  Unburned = 2,     // the flare hurt nothing
  Fed = 3,          // a pellet was dropped
  Infused = 4,      // the pending elixir was given to a fish
  TooDim = 5,       // light under 5
  TooMuchFood = 6,  // as many pellets in the water as More Light allows
  Nothing = 7,
};

// Result of Dive::click.
struct Click {
  ClickOutcome outcome = ClickOutcome::Nothing;
  std::uint32_t light = 0;  // light gained (Gathered only)

  friend constexpr bool operator==(Click, Click) = default;
};

enum class BuyOutcome : std::uint8_t {
  Bought = 0,
  TooDim = 1,       // light below the price
  Maxed = 2,        // no price left, or the tank already holds 40 fish
  Unavailable = 3,  // not in play, or the item is not offered
};

// --- Dive -----------------------------------------------------------------------

// Seconds of a descent, and of its first part that gathers motes and clears
// shadows.
inline constexpr float kDescentSeconds = 4;
inline constexpr float kDescentSweepSeconds = 2;
// Seconds of an attack warning.
inline constexpr float kWarningSeconds = 5;
// Depth from which the shop has no pearl and attacks lengthen.
inline constexpr std::uint32_t kTrenchDepth = 15;

// Phases of a dive:
//
//   state       event                                  next
//   Play        third pearl piece of a depth bought     Descending (descent time 0)
//   Descending  descent time reaches 4 s                Play, one level deeper
//   Play        no fish alive after a step              Over
//   Descending  no fish alive                           Descending (ends after the descent)
//   Over        anything                                Over (update, clicks, shop do nothing)
//
// Attacks, within Play: the timer runs out, a 5 s warning (AttackWarned),
// the arrival (ShadowAppeared and AttackArrived per shadow), underway until
// no shadow lives (AttackOver). The timer runs again from the warning on, so
// a new warning may come while shadows remain; a descent freezes the timers
// and the shake and cancels a warning.
struct Dive {
  Tank tank;                                 // fish, food, motes, shadows, spirits, events
  std::vector<Form> new_forms;               // forms first reached in this dive; the owner empties it
  std::vector<SpiritKind> chosen_spirits;    // bound for this dive, at most three
  DivePhase phase = DivePhase::Play;
  float descent_time = 0;                    // seconds since the current descent began
  std::uint64_t light_gathered = 0;          // all light earned; never decreases
  std::uint32_t fish_born = 0;               // FishBorn events
  std::uint32_t fish_lost = 0;               // FishDied events
  std::uint32_t shadows_banished = 0;        // ShadowDestroyed events but Remnants
  std::uint32_t seconds_below = 0;           // whole seconds in play or descending
  std::optional<float> attack_warning;       // seconds before the announced attack arrives
  float attack_centre_x = 0;                 // scene x of the announced (or last) attack
  std::uint32_t light = 0;                   // the player's light; additions saturate
  std::uint32_t depth = 0;                   // depth level, 0 at the surface
  std::uint32_t pearl_pieces = 0;            // bought at this depth, 0..2
  std::uint32_t richer_light_level = 1;      // 1..3
  std::uint32_t more_light_level = 1;        // 1..6; pellets allowed in the water at once
  std::uint32_t brighter_flare_level = 1;    // 1..5
  float next_attack_timer = 0;               // seconds until the next attack is announced
  std::uint32_t forms = 0;                   // forms known in this dive, bit i = Form i
  std::uint32_t shadows_seen = 0;            // bit k = ShadowKind k appeared
  std::uint32_t attacks = 0;                 // attacks that have arrived
  std::uint32_t attacks_at_depth_15 = 0;     // attacks when the dive first stood at depth >= 15
  float shake = 0;                           // 1.5 at an arrival, falling by 1 per second
  float seconds_fraction = 0;                // part of a second not yet in seconds_below
  bool reached_depth_15 = false;
  bool attack_underway = false;              // from an arrival until no shadow lives
  std::optional<Adaptation> pending_elixir;  // bought, not yet given to a fish

  // A new dive: two fish, the first three spirits (each kind once), light
  // for the start depth, the first attack 80 to 110 s away, and the known
  // forms (Grazer added, and listed as new, when missing).
  Dive(std::uint64_t seed, std::uint32_t start_depth, std::span<const SpiritKind> spirits,
       std::uint32_t known_forms);

  // One step of dt seconds: descent, clock, tank, attacks, counters, end.
  // Does nothing once the dive is over.
  void update(float dt);

  // A primary click at a scene point: an elixir given, a mote gathered, a
  // shadow flared or a pellet dropped, or the reason nothing happened.
  Click click(Point p);

  // Buys an item; on any refusal nothing is spent or changed.
  BuyOutcome buy(ShopItem item);

  // The item's current price; nothing when it is at its maximum.
  [[nodiscard]] std::optional<std::uint32_t> price(ShopItem item) const;

  // Whether the item is offered now.
  [[nodiscard]] bool is_available(ShopItem item) const;

  // The shop's lanterns from left to right (kShopItems).
  [[nodiscard]] static std::span<const ShopItem> shop_items() { return kShopItems; }

  // Position of the living fish nearest p with hunger >= 0.5 and Jaw <= 0.5;
  // ties to the earlier fish.
  [[nodiscard]] std::optional<Point> nearest_hungry(Point p) const;

  // Threat level 0..1: rises over a warning, 1 at an arrival, then falls.
  [[nodiscard]] float dread() const;
  // Shake level >= 0: a heartbeat during a warning, the arrival's shake after.
  [[nodiscard]] float tremor() const;

  // The band of the current depth.
  [[nodiscard]] Band band() const { return Band::of_depth(depth); }

 private:
  void add_light(std::uint32_t amount);
  void step_descent(float dt);
  void step_attacks(float dt);
  void announce_attack();
  void arrive_attack();
  void count_events();
};

}  // namespace game::dive

namespace game {
using dive::BuyOutcome;
using dive::Click;
using dive::ClickOutcome;
using dive::Dive;
using dive::DivePhase;
using dive::ShopItem;
}  // namespace game
