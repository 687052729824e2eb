/*
 * Keeps the shop lanterns' display values and the eased light and pearl counts, and words the item
 * texts. The order of Dive::shop_items is shared by all of it: one index gives a lantern's place,
 * its hit box and its entry in hover, bought and denied. update sizes those lists and moves them
 * on by the elapsed seconds; on_bought and on_denied set an entry to 1, which later updates fade
 * to 0.
 */
#include "ui/hud.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace ui::hud {

namespace {

float read(const std::vector<float>& list, std::size_t i) noexcept {
  return i < list.size() ? list[i] : 0.0f;
}

// An item not on sale, or a list not yet sized by update, changes nothing. A repeated event
// restarts the fade instead of adding to it.
void set_first(std::vector<float>& list, ShopItem item) {
  const std::span<const ShopItem> items = game::Dive::shop_items();
  const auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return;
  const auto i = static_cast<std::size_t>(it - items.begin());
  if (i < list.size()) list[i] = 1.0f;
}

// The form an elixir turns a fish into, by adaptation.
game::Form elixir_form(game::Adaptation a) {
  switch (a) {
    case game::Adaptation::Armor:
      return game::Form::Ironscale;
    case game::Adaptation::Fins:
      return game::Form::Dart;
    case game::Adaptation::Spines:
      return game::Form::UrchinFish;
    case game::Adaptation::Glow:
      return game::Form::LanternFish;
    case game::Adaptation::Jaw:
      return game::Form::Hunter;
  }
  return game::Form::Grazer;
}

}  // namespace

// Spreads the lanterns from -465 to 310. With ten the spacing is about 86.1, so index 3 stands
// near -206.7; a single lantern stands at -465, without dividing by zero.
float lantern_x(std::size_t index, std::size_t count) noexcept {
  const float spacing = count > 1 ? 775.0f / static_cast<float>(count - 1) : 0.0f;
  return spacing * static_cast<float>(index) - 465;
}

// Each hit box is 76 wide and 88 high, edges excluded. Up to eleven lanterns the boxes stay apart;
// with more they overlap and the lower index wins.
std::optional<std::size_t> lantern_index(std::size_t count, Position point) noexcept {
  if (!(std::fabs(point.y - kRestY) < 44)) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::fabs(point.x - lantern_x(i, count)) < 38) return i;
  }
  return std::nullopt;
}

std::optional<ShopItem> Hud::lantern_at(const game::Dive&, Position point) {
  const std::span<const ShopItem> items = game::Dive::shop_items();
  const std::optional<std::size_t> i = lantern_index(items.size(), point);
  if (!i) return std::nullopt;
  return items[*i];
}

void Hud::update(const game::Dive& dive, Position pointer, float dt) {
  const std::span<const ShopItem> items = game::Dive::shop_items();
  const std::size_t n = items.size();
  hover.resize(n, 0.0f);
  bought.resize(n, 0.0f);
  denied.resize(n, 0.0f);

  const std::optional<ShopItem> hovered = lantern_at(dive, pointer);
  // The exponential makes the easing independent of frame rate: two short steps cover the same
  // share as one long one. At 1/60 s, k is about 0.21.
  const float k = 1 - std::exp(-14 * dt);
  for (std::size_t i = 0; i < n; ++i) {
    const float target = hovered && items[i] == *hovered ? 1.0f : 0.0f;
    hover[i] = hover[i] + (target - hover[i]) * k;
    // Linear fades: from 1, bought lasts 0.5 s and denied 0.4 s.
    bought[i] = std::fmax(bought[i] - 2 * dt, 0.0f);
    denied[i] = std::fmax(denied[i] - 2.5f * dt, 0.0f);
  }

  const auto light = static_cast<float>(dive.light);
  const float s = shown_light + (light - shown_light) * (1 - std::exp(-9 * dt));
  // Easing alone only creeps towards the target, so the last unit is snapped.
  shown_light = std::fabs(s - light) < 1 ? light : s;

  const auto pearls = static_cast<float>(dive.pearl_pieces);
  shown_pearls = shown_pearls + (pearls - shown_pearls) * (1 - std::exp(-6 * dt));
}

void Hud::on_bought(ShopItem item) { set_first(bought, item); }
void Hud::on_denied(ShopItem item) { set_first(denied, item); }

float Hud::hover_at(std::size_t lantern) const noexcept { return read(hover, lantern); }
float Hud::bought_at(std::size_t lantern) const noexcept { return read(bought, lantern); }
float Hud::denied_at(std::size_t lantern) const noexcept { return read(denied, lantern); }

std::string item_name(ShopItem item) { return game::dive::shop_item_name(item); }

std::string item_description(const game::Dive& dive, ShopItem item) {
  if (const auto a = game::dive::elixir_adaptation(item)) {
    const std::string form(game::form_name(elixir_form(*a)));
    // One discovered form from the mask is enough.
    if ((dive.forms & game::dive::elixir_form_mask(*a)) != 0) {
      return "Touch a fish to turn it into a " + form + ".";
    }
    return "Undiscovered. Let a fish evolve into a " + form + " first.";
  }
  switch (item) {
    case ShopItem::FishEgg:
      return "A new fry drifts down. Feed it and it grows.";
    case ShopItem::RicherLight:
      return "Light pellets nourish more (level " + std::to_string(dive.richer_light_level) +
             " of 3).";
    case ShopItem::MoreLight:
      // Widened before the addition so that it cannot wrap in a narrower type.
      return std::to_string(std::uint64_t{dive.more_light_level} + 1) +
             " pellets may sink at once.";
    case ShopItem::BrighterFlare:
      return "Your flare burns shadows harder (level " + std::to_string(dive.brighter_flare_level) +
             " of 5).";
    case ShopItem::PearlPiece:
      return dive.depth < game::dive::kTrenchDepth
                 ? "Three pieces make a pearl. A pearl takes the tank deeper."
                 : "There is no bottom here.";
    default:
      return "";
  }
}

}  // namespace ui::hud
