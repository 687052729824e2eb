// The dive: new dive, step (descent, attacks, counters, end), clicks, the
// shop and the threat levels.
#include "game/dive.hpp"

#include <cmath>
#include <limits>

#include "base/number.hpp"

namespace game::dive {
namespace {

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // Compares with the room left before adding, since the unsigned sum itself would wrap: one below
  // the maximum, plus 3, gives the maximum.
  return b > kMaxU32 - a ? kMaxU32 : a + b;
}

// The seeded generator's start: bit 0 of the seed does not matter.
constexpr std::uint64_t generator_state(std::uint64_t seed) {
  // Seeds 42 and 43 give the same state. Seeds 0 and 1 give the constant itself, so a zero seed
  // does not start the generator at zero.
  return (seed & ~std::uint64_t{1}) ^ 0x9E3779B97F4A7C15ULL;
}

// The attack timer's random stretch, 0.85 .. 1.15.
float jitter(float r) { return 0.85f + 0.29999995f * r; }

// Food value of a pellet at a Richer Light level.
float pellet_food(std::uint32_t richer_level) {
  if (richer_level <= 1) return 1.0f;
  if (richer_level == 2) return 1.7f;
  return 2.5f;
}

bool any_shadow_alive(const Tank& tank) {
  for (const Shadow& s : tank.shadows) {
    if (s.alive) return true;
  }
  return false;
}

}  // namespace

// --- Shop items ---------------------------------------------------------------------

std::optional<ShopItem> shop_item_of_byte(std::uint8_t byte) {
  // 9 is a gap in the numbering, so an upper limit alone would not do; 0 to 8 and 10 pass.
  // Checking here keeps later switches from meeting a value without an item.
  if (byte == 9 || byte > 10) return std::nullopt;
  return static_cast<ShopItem>(byte);
}

std::string shop_item_name(ShopItem item) {
  // Elixirs are settled first because the switch below has no case for them and would return an
  // empty name.
  if (auto a = elixir_adaptation(item)) {
    return std::string("Elixir of ") + std::string(adaptation_name(*a));
  }
  switch (item) {
    case ShopItem::FishEgg: return "Fish Egg";
    case ShopItem::RicherLight: return "Richer Light";
    case ShopItem::MoreLight: return "More Light";
    case ShopItem::BrighterFlare: return "Brighter Flare";
    case ShopItem::PearlPiece: return "Pearl Piece";
    default: return "";
  }
}

std::uint32_t elixir_price(Adaptation a) {
  switch (a) {
    case Adaptation::Armor: return 600;
    case Adaptation::Fins: return 500;
    case Adaptation::Spines: return 800;
    case Adaptation::Glow: return 900;
    case Adaptation::Jaw: return 750;
  }
  return 0;
}

// Any one form of the mask is enough, since is_available tests for an overlap: Fins opens with
// either Dart or Glider. The 0 at the end overlaps nothing and so keeps an item unavailable.
std::uint32_t elixir_form_mask(Adaptation a) {
  using form::Form;
  switch (a) {
    case Adaptation::Armor: return form_bit(Form::Ironscale);
    case Adaptation::Fins: return form_bit(Form::Dart) | form_bit(Form::Glider);
    case Adaptation::Spines: return form_bit(Form::UrchinFish);
    case Adaptation::Glow: return form_bit(Form::LanternFish) | form_bit(Form::Glimmer);
    case Adaptation::Jaw: return form_bit(Form::Hunter) | form_bit(Form::Leviathan);
  }
  return 0;
}

std::uint32_t pearl_formula(std::uint32_t depth) {
  // Rounds the price to a multiple of 50: depth 1 gives 1330 / 50 = 26.6, rounded to 27, so 1350.
  // The power can outgrow 32 bits at great depth, where a plain cast would be undefined.
  const float steps = std::round(std::pow(1.33f, static_cast<float>(depth)) * 1000.0f / 50.0f);
  return base::saturating_cast<std::uint32_t>(steps * 50.0f);
}

std::optional<std::uint32_t> pearl_price(std::uint32_t depth) {
  // is_available uses the same limit, so buy answers Unavailable here and does not reach the
  // missing price, which it would report as Maxed.
  if (depth >= kTrenchDepth) return std::nullopt;
  return pearl_formula(depth);
}

std::uint32_t starting_light(std::uint32_t depth) {
  // Computed in 64 bits, where the product cannot wrap, and then capped. Depth 7 gives 150 + 840 =
  // 990.
  const std::uint64_t light = 150 + 120 * std::uint64_t{depth};
  return light > kMaxU32 ? kMaxU32 : static_cast<std::uint32_t>(light);
}

std::vector<ShadowKind> attack_roster(std::uint32_t depth, float r, std::uint32_t since_15) {
  using K = ShadowKind;
  // The band picks the table, p is the place within the band, and r picks the row. The tests run
  // in order, so a row starts where the earlier ones stop: at depth 5, r = 0.6 gives an EelOfDusk
  // and r = 0.9 two Lurkers.
  const std::uint32_t band = depth / 3;
  const std::uint32_t p = depth % 3;
  std::vector<ShadowKind> roster;
  switch (band) {
    case 0: roster = {K::Lurker}; break;
    case 1:
      if (r < 0.5f) roster = {K::Lurker};
      else if (p == 2 && r >= 0.85f) roster = {K::Lurker, K::Lurker};
      else roster = {K::EelOfDusk};
      break;
    case 2:
      // This comes before the Hungerer row, so at depth 8 a low r brings a Maw; the Hungerer row
      // applies at depths 6 and 7.
      if (p == 2 && r < 0.4f) roster = {K::Maw};
      else if (r < 0.35f) roster = {K::Hungerer};
      else if (r < 0.7f) roster = {K::EelOfDusk, K::Lurker};
      else roster = {K::Maw};
      break;
    case 3:
      if (r < 0.3f) roster = {K::Maw, K::EelOfDusk};
      else if (r < 0.55f) roster = {K::Hungerer, K::Lurker};
      else if (p == 2 && r < 0.8f) roster = {K::AbyssEye};
      else roster = {K::EelOfDusk, K::EelOfDusk, K::Lurker};
      break;
    default:
      if (r < 0.3f) roster = {K::AbyssEye, K::EelOfDusk};
      else if (r < 0.6f) roster = {K::Maw, K::Hungerer};
      else roster = {K::Maw, K::EelOfDusk, K::EelOfDusk};
      break;
  }
  if (depth >= kTrenchDepth) {
    // One more Lurker for every four attacks, up to four: since_15 = 9 adds 2, and from 16 on it
    // stays at 4.
    const std::uint32_t extra = since_15 / 4 < 4 ? since_15 / 4 : 4;
    roster.insert(roster.end(), extra, K::Lurker);
  }
  return roster;
}

// --- New dive -------------------------------------------------------------------------

Dive::Dive(std::uint64_t seed, std::uint32_t start_depth, std::span<const SpiritKind> spirits,
           std::uint32_t known_forms)
    : tank(generator_state(seed)) {
  tank.add_fish({-120, 0}, 2.2f);
  tank.add_fish({120, 40}, 2.2f);
  // Asking a span for more elements than it has is undefined, so the count is cut to its size
  // first.
  const std::span<const SpiritKind> first = spirits.first(spirits.size() < 3 ? spirits.size() : 3);
  for (SpiritKind k : first) tank.add_spirit(k);  // a repeated kind is skipped there
  // Keeps the choice as given, so a repeated kind stays in this list although the tank holds it
  // once.
  chosen_spirits.assign(first.begin(), first.end());

  light = starting_light(start_depth);
  depth = start_depth;
  reached_depth_15 = depth >= kTrenchDepth;
  // Gives 80 to 110 seconds before the first warning. The draw shares the tank's generator, so
  // adding or moving a draw changes what a seed plays.
  next_attack_timer = jitter(tank.rng.next()) * 100.0f - 5.0f;

  forms = known_forms;
  // A grazer is known in any dive, but it is listed as new only if the caller did not already know
  // it.
  if ((forms & form_bit(Form::Grazer)) == 0) {
    forms |= form_bit(Form::Grazer);
    new_forms.push_back(Form::Grazer);
  }
}

// --- Step -----------------------------------------------------------------------------

// Input: dt seconds; the clicks and purchases since the last step have left
// their events in the tank's list.
// State: descent, clocks, the tank, the attack cycle, counters, the phase.
// Output: the tank's events of this step appended to its list.
void Dive::update(float dt) {
  if (phase == DivePhase::Over) return;
  // This may switch to Play on arrival, in which case the rest of this call already runs at the
  // new depth, attacks included.
  if (phase == DivePhase::Descending) step_descent(dt);

  seconds_fraction += dt;
  if (seconds_fraction >= 1) {
    // Whole seconds at once: the same as subtracting 1 at a time, without a
    // loop that a huge dt could make endless.
    const float whole = std::floor(seconds_fraction);
    // Keeps the remainder for the next step: 3.25 adds 3 seconds and leaves 0.25.
    seconds_fraction -= whole;
    seconds_below = saturating_add(seconds_below, base::saturating_cast<std::uint32_t>(whole));
  }

  add_light(tank.step(dt));

  if (phase == DivePhase::Play) step_attacks(dt);

  // Must follow the tank step and the attacks to include their events. It reads the whole list,
  // also what clicks and purchases left there, so the host has to empty the list between updates
  // or events are counted twice.
  count_events();

  if (attack_underway && !any_shadow_alive(tank)) {
    attack_underway = false;
    tank.events.push_back(Event::attack_over());
  }
  // Tested in play alone: if the last fish dies during a descent, the dive goes on until it
  // arrives and ends in that same update.
  if (phase == DivePhase::Play && tank.living_fish() == 0) phase = DivePhase::Over;
}

// Feeds both the light to spend and the running total, each stopping at its maximum. Light
// returned for a replaced elixir bypasses this, so it does not count as gathered.
void Dive::add_light(std::uint32_t amount) {
  light = saturating_add(light, amount);
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - light_gathered;
  light_gathered = amount > room ? std::numeric_limits<std::uint64_t>::max()
                                 : light_gathered + amount;
}

void Dive::step_descent(float dt) {
  const float t = descent_time + dt;
  if (t >= kDescentSeconds) {
    if (depth < kMaxU32) ++depth;
    pearl_pieces = 0;
    phase = DivePhase::Play;
    tank.turtle_used = false;
    // Drops a warning that was running when the descent began. Its successor's timer was already
    // set by announce_attack, so attacks continue after arrival.
    attack_warning.reset();
    shake = 0;
    for (Fish& f : tank.fish) f.hunger = std::fmax(f.hunger - 0.3f, 0.0f);
    // Remembers how many attacks came before the first arrival at this depth; the later attacks
    // are counted from that mark.
    if (depth >= kTrenchDepth && !reached_depth_15) {
      reached_depth_15 = true;
      attacks_at_depth_15 = attacks;
    }
    return;
  }
  descent_time = t;
  if (t < kDescentSweepSeconds) {
    tank.clear_threats();
    // Runs on each step of the sweep, so motes already collected must be skipped or their light
    // would be added again.
    for (std::size_t i = 0; i < tank.motes.size(); ++i) {
      if (!tank.motes[i].collected) add_light(tank.collect_mote(i));
    }
  }
}

void Dive::step_attacks(float dt) {
  shake = std::fmax(shake - dt, 0.0f);
  // While a warning runs, the timer for the next attack stands still. The gap between two warnings
  // is therefore the warning time plus that timer.
  if (attack_warning) {
    const float left = *attack_warning - dt;
    if (left <= 0) {
      arrive_attack();
    } else {
      attack_warning = left;
    }
    return;
  }
  next_attack_timer -= dt;
  if (next_attack_timer <= 0) announce_attack();
}

void Dive::announce_attack() {
  const float r1 = tank.rng.next();
  const std::uint32_t late = depth >= kTrenchDepth ? attacks - attacks_at_depth_15 : 0;
  // Attacks come closer together with depth and with each late attack, down to 25 s: depth 20 with
  // 5 late attacks gives 35 s, which the jitter spreads over about 30 to 40 s.
  const float base_seconds =
      std::fmax(60.0f - static_cast<float>(depth) - static_cast<float>(late), 25.0f);
  next_attack_timer = base_seconds * jitter(r1);
  // Drawn after r1; swapping the two draws would change the attacks a seed produces.
  const float r2 = tank.rng.next();
  attack_centre_x = r2 * 1024.0f - 512.0f;
  attack_warning = kWarningSeconds;
  tank.events.push_back(Event::attack_warned(attack_centre_x));
}

void Dive::arrive_attack() {
  const float centre = attack_centre_x;
  attack_warning.reset();
  shake = 1.5f;
  attack_underway = true;
  // Counted before since_15 is taken, so the first attack after reaching the trench has since_15 =
  // 1.
  attacks = saturating_add(attacks, 1);
  const std::uint32_t since_15 = depth >= kTrenchDepth ? attacks - attacks_at_depth_15 : 0;
  const std::vector<ShadowKind> roster = attack_roster(depth, tank.rng.next(), since_15);
  const Point school = tank.school_center();
  // Centres the row on the warned x: three shadows get offsets -120, 0 and 120, two get -60 and
  // 60.
  const float half_span = (static_cast<float>(roster.size()) - 1.0f) / 2.0f;
  for (std::size_t k = 0; k < roster.size(); ++k) {
    const ShadowKind kind = roster[k];
    const float offset = (static_cast<float>(k) - half_span) * 120.0f;
    Point at{centre + offset, 400};
    // An AbyssEye is kept within 400 of the middle and gets no dash, while the others start lower
    // and rush at the school.
    if (kind == ShadowKind::AbyssEye) at = {base::clamp(at.x, -400.0f, 400.0f), 230};
    tank.add_shadow(kind, at);
    if (kind != ShadowKind::AbyssEye) {
      // Half the offset narrows the row from 120 to 60 apart as it nears the school. back() is the
      // shadow just added, so nothing may be added in between.
      tank.shadows.back().start_dash({school.x + offset / 2.0f, school.y});
    }
    tank.events.push_back(Event::of_shadow(EventKind::AttackArrived, kind, at));
  }
}

void Dive::count_events() {
  for (const Event& e : tank.events) {
    switch (e.kind) {
      case EventKind::FishBorn: fish_born = saturating_add(fish_born, 1); break;
      case EventKind::FishDied: fish_lost = saturating_add(fish_lost, 1); break;
      case EventKind::FormReached:
        // The range check must come first, as it guards the conversion to a form and its bit. A
        // form already known is not listed as new again.
        if (e.payload < kFormCount && (forms & form_bit(e.form())) == 0) {
          forms |= form_bit(e.form());
          new_forms.push_back(e.form());
        }
        break;
      case EventKind::ShadowAppeared:
        // Shifting a 32-bit value by 32 or more is undefined, so larger payloads are skipped.
        if (e.payload < 32) shadows_seen |= std::uint32_t{1} << e.payload;
        break;
      case EventKind::ShadowDestroyed:
        if (e.shadow_kind() != ShadowKind::Remnant) {
          shadows_banished = saturating_add(shadows_banished, 1);
        }
        break;
      default: break;
    }
  }
}

// --- Clicks -----------------------------------------------------------------------------

Click Dive::click(Point p) {
  if (phase != DivePhase::Play) return {};

  // The order of the checks decides what a click means when things overlap: elixir, mote, shadow,
  // then food. A click that misses every fish keeps the elixir and goes on as a normal click.
  if (pending_elixir) {
    if (auto id = tank.fish_at(p)) {
      tank.infuse(*id, static_cast<std::uint8_t>(*pending_elixir));
      pending_elixir.reset();
      return {ClickOutcome::Infused, 0};
    }
  }

  if (auto mote = tank.mote_at(p, 26)) {
    const std::uint32_t gained = tank.collect_mote(*mote);
    add_light(gained);
    return {ClickOutcome::Gathered, gained};
  }

  if (auto index = tank.shadow_at(p)) {
    // A Hungerer is fed, not burned: the click goes on to drop a pellet.
    if (tank.shadows[*index].kind != ShadowKind::Hungerer) {
      // Level 1 gives 1.0 and level 3 gives 2.5. The level must be at least 1, since the unsigned
      // subtraction would wrap at 0.
      const float strength = 1.0f + 0.75f * static_cast<float>(brighter_flare_level - 1);
      const bool hurt = tank.flare(*index, strength, p);
      // Returns even if the shadow was not hurt, so such a click does not also drop food.
      return {hurt ? ClickOutcome::Burned : ClickOutcome::Unburned, 0};
    }
  }

  // Outside the water; a point that is not finite is outside everything and
  // must not put a pellet at NaN into the tank.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.y < tank::kSurfaceY ||
      p.y > tank::kFloorY) {
    return {};
  }
  // Checked before the light, so a full tank answers TooMuchFood even when the light is also too
  // low.
  if (tank.pellets.size() >= more_light_level) return {ClickOutcome::TooMuchFood, 0};
  if (light < 5) return {ClickOutcome::TooDim, 0};
  light -= 5;
  tank.drop_pellet(p, pellet_food(richer_light_level));
  return {ClickOutcome::Fed, 0};
}

// --- Shop -------------------------------------------------------------------------------

std::optional<std::uint32_t> Dive::price(ShopItem item) const {
  if (auto a = elixir_adaptation(item)) return elixir_price(*a);
  switch (item) {
    case ShopItem::FishEgg: return 100;
    case ShopItem::RicherLight:
      if (richer_light_level <= 1) return 200;
      if (richer_light_level == 2) return 600;
      return std::nullopt;
    case ShopItem::MoreLight:
      // From 300 at level 1 to 900 at level 5; level 6 has no price, which buy reports as Maxed.
      if (more_light_level <= 5) return 150 * (more_light_level + 1);
      return std::nullopt;
    case ShopItem::BrighterFlare:
      if (brighter_flare_level <= 4) return std::uint32_t{400} << brighter_flare_level;
      return std::nullopt;
    case ShopItem::PearlPiece: return pearl_price(depth);
    default: return std::nullopt;
  }
}

bool Dive::is_available(ShopItem item) const {
  if (auto a = elixir_adaptation(item)) return (forms & elixir_form_mask(*a)) != 0;
  switch (item) {
    case ShopItem::FishEgg:
    case ShopItem::RicherLight:
    case ShopItem::MoreLight:
    case ShopItem::BrighterFlare: return true;
    case ShopItem::PearlPiece: return depth < kTrenchDepth;
    default: return false;
  }
}

BuyOutcome Dive::buy(ShopItem item) {
  if (phase != DivePhase::Play || !is_available(item)) return BuyOutcome::Unavailable;
  const std::optional<std::uint32_t> cost = price(item);
  if (!cost) return BuyOutcome::Maxed;
  if (light < *cost) return BuyOutcome::TooDim;

  if (auto a = elixir_adaptation(item)) {
    // The new elixir is paid in full before the old one is refunded. With Jaw pending and 650
    // light, Armor leaves 650 - 600 + 750 = 800, but with 500 light it is refused despite the
    // refund.
    light -= *cost;
    const std::optional<Adaptation> before = pending_elixir;
    pending_elixir = *a;
    if (before) light = saturating_add(light, elixir_price(*before));
    return BuyOutcome::Bought;
  }
  switch (item) {
    case ShopItem::FishEgg: {
      // Checked before paying, so a full tank costs nothing. With 39 fish in the list one more
      // still fits.
      if (tank.fish.size() > 39) return BuyOutcome::Maxed;
      light -= *cost;
      const float x = tank.rng.next() * 896.0f - 448.0f;
      tank.add_fish({x, -220}, 0);
      tank.fish.back().velocity = {0, 60};
      // The next update counts this event into fish_born, so the counter is not raised here.
      tank.events.push_back(Event::at(EventKind::FishBorn, {x, -220}));
      break;
    }
    case ShopItem::RicherLight:
      light -= *cost;
      ++richer_light_level;
      break;
    case ShopItem::MoreLight:
      light -= *cost;
      ++more_light_level;
      break;
    case ShopItem::BrighterFlare:
      light -= *cost;
      ++brighter_flare_level;
      break;
    case ShopItem::PearlPiece:
      light -= *cost;
      ++pearl_pieces;
      // The third piece starts the descent, and step_descent sets the count back to zero on
      // arrival.
      if (pearl_pieces > 2) {
        phase = DivePhase::Descending;
        descent_time = 0;
      }
      break;
    default: return BuyOutcome::Unavailable;
  }
  return BuyOutcome::Bought;
}

// --- Queries ----------------------------------------------------------------------------

std::optional<Point> Dive::nearest_hungry(Point p) const {
  std::optional<Point> best;
  std::int32_t best_key = 0;
  for (const Fish& f : tank.fish) {
    // Written as a negated comparison so that a NaN hunger is skipped as well. Fish with a strong
    // jaw are left out, so food is aimed at grazers.
    if (!f.alive || !(f.hunger >= 0.5f) || f.adaptations.jaw() > 0.5f) continue;
    const std::int32_t key = base::total_order_key(geometry::distance(p, f.position));
    // Only a smaller key replaces the choice, so at equal distance the earlier fish wins.
    if (!best || key < best_key) {
      best = f.position;
      best_key = key;
    }
  }
  return best;
}

float Dive::dread() const {
  float warned = 0;
  if (attack_warning) {
    const float w = 1.0f - *attack_warning / kWarningSeconds;
    // The square root makes dread rise quickly at first: half of the warning gone already gives
    // about 0.71.
    warned = std::sqrt(base::clamp(w, 0.0f, 1.0f));
  }
  // Arrival sets shake to 1.5, so this starts at 1 just where the warning ended and then fades.
  return std::fmax(warned, shake / 1.5f);
}

float Dive::tremor() const {
  float heartbeat = 0;
  if (attack_warning) {
    const float left = *attack_warning;
    // Counts beats at 1.3 per second since the warning began; the fraction f is the place within
    // the current beat.
    const float b = (kWarningSeconds - left) * 1.3f;
    const float f = b - std::trunc(b);
    // A pulse fills the first 0.18 of a beat and fades to zero, and its peak grows from 0.35 to 1
    // over the warning. Halfway through, with f = 0.09, it is 0.675 * 0.5, about 0.34.
    if (f < 0.18f) heartbeat = ((1.0f - left / kWarningSeconds) * 0.65f + 0.35f) * (1.0f - f / 0.18f);
  }
  const float after = shake / 1.5f;
  // Squaring makes the shaking die down faster than dread: a shake of 0.75 gives 0.25 here and 0.5
  // there.
  return std::fmax(heartbeat, after * after);
}

}  // namespace game::dive
