// The scripted player's rules: shadows first, then motes, then food, then
// shopping, elixirs and pearls.
#include "game/bot.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/number.hpp"

namespace game::bot {
namespace {

// Buys an item and tells whether the purchase went through.
bool bought(Dive& dive, ShopItem item) { return dive.buy(item) == BuyOutcome::Bought; }

bool has_jaw(const Fish& f) { return f.adaptations.jaw() > 0.5f; }

// The rules of the shop, tried in order; true once one has bought.
bool shop(Dive& dive, std::size_t living, std::size_t grazers) {
  if (living < 3 && dive.light >= 160 && bought(dive, ShopItem::FishEgg)) return true;

  if (dive.richer_light_level <= 2) {
    const std::optional<std::uint32_t> p = dive.price(ShopItem::RicherLight);
    if (p && std::uint64_t{dive.light} >= std::uint64_t{*p} + 60 &&
        bought(dive, ShopItem::RicherLight)) {
      return true;
    }
  }
  if (dive.more_light_level <= 2 &&
      std::uint64_t{dive.light} >= 150 * std::uint64_t{dive.more_light_level} + 210 &&
      bought(dive, ShopItem::MoreLight)) {
    return true;
  }
  if (grazers <= 6 && dive.light >= 160 && bought(dive, ShopItem::FishEgg)) return true;

  const std::uint32_t level = dive.brighter_flare_level;
  if (level < flare_target(dive.depth) &&
      std::uint64_t{dive.light} >= (std::uint64_t{400} << level) + 60 &&
      bought(dive, ShopItem::BrighterFlare)) {
    return true;
  }
  return false;
}

}  // namespace

std::uint32_t flare_target(std::uint32_t depth) {
  if (depth <= 3) return 1;
  if (depth <= 6) return 3;
  if (depth <= 8) return 4;
  return 5;
}

// Input: the dive and the step dt.
// State: the cooldown and the target point.
// Output: clicks and purchases on the dive, in the order of the rules.
void Bot::act(Dive& dive, float dt) {
  cooldown -= dt;
  if (cooldown > 0 || dive.phase != DivePhase::Play) return;
  cooldown = kBotCooldown;
  const Tank& tank = dive.tank;

  // Shadows: burn the one nearest the last target; feed a Hungerer from above.
  std::optional<std::size_t> nearest;
  std::int32_t nearest_key = 0;
  std::optional<std::size_t> hungerer;
  for (std::size_t i = 0; i < tank.shadows.size(); ++i) {
    const Shadow& s = tank.shadows[i];
    if (!s.alive) continue;
    if (s.kind == ShadowKind::Hungerer) {
      if (!hungerer) hungerer = i;
      continue;
    }
    const std::int32_t key = base::total_order_key(geometry::distance(target, s.position));
    if (!nearest || key < nearest_key) {
      nearest = i;
      nearest_key = key;
    }
  }
  if (nearest) {
    target = tank.shadows[*nearest].position;
    dive.click(target);
    return;
  }
  if (hungerer) {
    const Point at = tank.shadows[*hungerer].position;
    dive.click({at.x, std::fmax(at.y - 60.0f, -240.0f)});
  }

  // Motes: the richest one older than half a second.
  std::optional<std::size_t> richest;
  for (std::size_t i = 0; i < tank.motes.size(); ++i) {
    const Mote& m = tank.motes[i];
    if (m.collected || !(m.age > 0.5f)) continue;
    if (!richest || m.light >= tank.motes[*richest].light) richest = i;
  }
  if (richest) {
    target = tank.motes[*richest].position;
    dive.click(target);
    return;
  }

  // Food for the hungry fish nearest the last target.
  if (std::optional<Point> p = dive.nearest_hungry(target)) {
    target = {p->x, std::fmax(p->y - 40.0f, -235.0f)};
    dive.click(target);
  }

  std::size_t living = 0;
  std::size_t grazers = 0;
  for (const Fish& f : tank.fish) {
    if (!f.alive) continue;
    ++living;
    if (!has_jaw(f)) ++grazers;
  }

  if (shop(dive, living, grazers)) return;

  // A Jaw elixir while the school is mostly grazers and hunters are few.
  if (grazers >= 6 && living > grazers) {
    std::size_t hunters = 0;
    for (const Fish& f : tank.fish) {
      if (has_jaw(f)) ++hunters;
    }
    if (hunters < 2 && !dive.pending_elixir && dive.light >= 810) {
      (void)dive.buy(dive::elixir(Adaptation::Jaw));
    }
  }

  // A pending elixir goes to the largest grazer.
  if (dive.pending_elixir) {
    const Fish* largest = nullptr;
    for (const Fish& f : tank.fish) {
      if (!f.alive || has_jaw(f)) continue;
      if (!largest || f.size >= largest->size) largest = &f;
    }
    if (largest) dive.click(largest->position);
  }

  if (dive.depth <= 14) {
    const std::optional<std::uint32_t> p = dive.price(ShopItem::PearlPiece);
    if (p && std::uint64_t{dive.light} >= std::uint64_t{*p} + 60) {
      (void)dive.buy(ShopItem::PearlPiece);
    }
  }
}

}  // namespace game::bot
