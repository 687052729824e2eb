/*
 * Adds creatures and items to a tank, finds what lies at a point and applies flares, elixirs and
 * mote pickups. Adding a fish, shadow or mote draws from the tank's one generator, so the order of
 * calls decides the random values each receives; fish and shadows also share one id counter. The
 * lookups yield the index or id that collect_mote, flare and infuse act on. A collected mote or
 * burned-out shadow is only marked and stays in its list until a step erases it, so indices hold
 * only until then. Fish searches rely on the grid matching the fish list.
 */
#include "game/tank.hpp"

#include <cmath>

#include "base/number.hpp"

namespace game::tank {
namespace {
constexpr float kTwoPi = 6.2831855f;
}  // namespace

float mote_radius(MoteKind k) {
  switch (k) {
    case MoteKind::Spark: return 6;
    case MoteKind::Glimmer: return 8;
    case MoteKind::Orb: return 11;
    case MoteKind::Pearl: return 14;
    case MoteKind::Shard: return 14;
  }
  // Reached only by a value outside the enum.
  return 14;
}

// Each limit belongs to the class above it: 24 is a Spark, 25 a Glimmer, 250 a Pearl. The grade
// test comes first, so it overrides the amount.
MoteKind mote_kind_for(const Fish& fish, std::uint32_t light) {
  if (fish.is_leviathan_grade()) return MoteKind::Shard;
  if (light < 25) return MoteKind::Spark;
  if (light < 80) return MoteKind::Glimmer;
  if (light < 250) return MoteKind::Orb;
  return MoteKind::Pearl;
}

std::uint32_t Tank::add_fish(Point position, float size) {
  const std::uint32_t id = next_id++;
  // One draw per statement fixes the order of the draws; as arguments of a single call their
  // evaluation order would be open.
  const float r1 = rng.next();
  const float r2 = rng.next();
  const float r3 = rng.next();
  const float r4 = rng.next();
  Fish f;
  f.intent = Intent{};
  f.id = id;
  f.position = position;
  f.velocity = Vector{std::cos(kTwoPi * r2), std::sin(kTwoPi * r2)} * 40.0f;
  f.size = size;
  f.hunger = 0.2f;
  f.health = 1;
  f.mote_timer = 3.0f + 4.0f * r1;
  // Targets span x -580 to 580 and y -190 to 280, the same area the tick uses when a fish picks a
  // new one.
  f.wander_target = Point{1160.0f * r3 - 580.0f, 470.0f * r4 - 190.0f};
  f.phase = r1;
  f.alive = true;
  // Must come before push_back: fish.size() is at this moment the index the new fish is about to
  // take.
  grid.insert(fish.size(), position);
  fish.push_back(f);
  return id;
}

std::uint32_t Tank::add_shadow(ShadowKind kind, Point position) {
  const std::uint32_t id = next_id++;
  shadows.push_back(Shadow::create(id, kind, position, rng));
  events.push_back(Event::of_shadow(EventKind::ShadowAppeared, kind, position));
  return id;
}

void Tank::add_spirit(SpiritKind kind) {
  // A second spirit of the same kind is ignored without an event.
  for (const Spirit& s : spirits) {
    if (s.kind == kind) return;
  }
  Point home;
  switch (kind) {
    case SpiritKind::MotherPearl: home = {-409.6f, 302.0f}; break;
    case SpiritKind::OldTurtle: home = {384.0f, 300.0f}; break;
    default:
      // The place depends on how many spirits of any kind are already present: x is -200 for the
      // first, 0 for the second, 200 for the third.
      home = {200.0f * static_cast<float>(spirits.size()) - 200.0f, -120.0f};
      break;
  }
  Spirit s;
  s.position = home;
  s.anchor = home;
  s.timer = 10;
  s.age = 0;
  s.kind = kind;
  spirits.push_back(s);
}

void Tank::index_fish() { grid.rebuild(fish); }

void Tank::drop_pellet(Point position, float food) {
  // Scene y grows downward, so the larger value is the lower point. The event below carries the
  // adjusted position.
  position.y = std::fmax(position.y, -236.0f);
  pellets.push_back(Pellet{position, food, 0, 0, false});
  events.push_back(Event::at(EventKind::PelletDropped, position));
}

void Tank::drop_mote(Point position, std::uint32_t light, MoteKind kind) {
  const float r = rng.next();
  motes.push_back(Mote{position, light, 0, 6.0f * r, kind, false});
  events.push_back(Event::at(EventKind::MoteDropped, position));
}

std::uint32_t Tank::collect_mote(std::size_t index) {
  if (index >= motes.size() || motes[index].collected) return 0;
  Mote& m = motes[index];
  // Marking instead of erasing keeps other mote indices valid, and a second call for the same mote
  // returns 0.
  m.collected = true;
  events.push_back(Event::mote_collected(m.light, m.position));
  return m.light;
}

std::size_t Tank::living_fish() const {
  std::size_t n = 0;
  for (const Fish& f : fish) n += f.alive ? 1 : 0;
  return n;
}

Point Tank::school_center() const {
  Vector sum{0, 0};
  std::size_t n = 0;
  for (const Fish& f : fish) {
    if (!f.alive) continue;
    sum += f.position;
    ++n;
  }
  // Guards the division when no fish lives.
  if (n == 0) return {0, 0};
  return sum / static_cast<float>(n);
}

void Tank::clear_threats() {
  for (Shadow& s : shadows) s.alive = false;
  shadows.clear();
}

std::optional<std::uint32_t> Tank::fish_at(Point p) const {
  return fish_grid::pick(grid, fish, p);
}

std::optional<std::size_t> Tank::mote_at(Point p, float reach) const {
  std::optional<std::size_t> best;
  float best_gap = 0;
  for (std::size_t i = 0; i < motes.size(); ++i) {
    const Mote& m = motes[i];
    if (m.collected) continue;
    // Subtracting the radius favours large motes: a Pearl 30 away has gap 16 and beats a Spark 25
    // away with gap 19.
    const float gap = geometry::distance(p, m.position) - mote_radius(m.kind);
    if (!(gap < reach)) continue;
    if (!best || gap < best_gap) {
      best = i;
      best_gap = gap;
    }
  }
  return best;
}

// Bodies can overlap, so among those covering p the closest centre wins; on a tie the earlier
// shadow stays.
std::optional<std::size_t> Tank::shadow_at(Point p) const {
  std::optional<std::size_t> best;
  float best_d = 0;
  for (std::size_t i = 0; i < shadows.size(); ++i) {
    const Shadow& s = shadows[i];
    if (!s.alive || !s.contains(p)) continue;
    const float d = geometry::distance(p, s.position);
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

std::optional<Prey> Tank::nearest_prey(const Fish& hunter, bool any_fry, float range) const {
  // With any_fry the choice depends on size alone and must exclude the hunter itself; otherwise
  // the fish's own prey rule decides.
  auto accept = [&](const Fish& f) {
    if (any_fry) return f.alive && f.id != hunter.id && f.size < 2.0f;
    return f.is_prey_for(hunter);
  };
  auto hit = nearest_fish(hunter.position, range, accept);
  if (!hit) return std::nullopt;
  const Fish& f = fish[hit->index];
  return Prey{f.position, f.id, hit->distance};
}

bool Tank::flare(std::size_t index, float strength, Point p) {
  if (index >= shadows.size()) return false;
  Shadow& s = shadows[index];
  // A Hungerer cannot be burned, and a dead shadow may still be listed until the next step; both
  // count as a miss.
  if (s.kind == ShadowKind::Hungerer || !s.alive) {
    events.push_back(Event::at(EventKind::FlareMissed, p));
    return false;
  }
  // An eye less than half open shrugs off the flare with a weak flash and keeps its health.
  if (s.kind == ShadowKind::AbyssEye && s.eye < 0.5f) {
    s.flash = 0.3f;
    events.push_back(Event::at(EventKind::FlareMissed, p));
    return false;
  }
  s.health -= strength;
  s.flash = 1;
  if (s.health <= 0) s.alive = false;
  s.knock(p, 40.0f);
  events.push_back(Event::at(EventKind::ShadowBurned, p));
  return true;
}

bool Tank::infuse(std::uint32_t fish_id, std::uint8_t adaptation) {
  const auto which = adaptation::adaptation_of_index(adaptation);
  if (!which) return false;
  Fish* target = nullptr;
  for (Fish& f : fish) {
    if (f.id == fish_id && f.alive) {
      target = &f;
      break;
    }
  }
  if (target == nullptr) return false;
  // The forms are read before and after the change, so an event is raised just for those newly
  // gained.
  const std::uint32_t before = target->nodes();
  const float least = *which == Adaptation::Jaw ? 0.62f : 0.78f;
  float& level = target->adaptations[*which];
  // Raises a level but never lowers it below its present value, up to 1: Jaw 0.3 becomes 0.62,
  // while 0.9 stays.
  level = std::fmin(std::fmax(level, least), 1.0f);
  target->flash = 1;
  const std::uint32_t after = target->nodes();
  for (Form f : kAllForms) {
    if ((after & form_bit(f)) && !(before & form_bit(f))) {
      events.push_back(Event::form_reached(f, target->position));
    }
  }
  return true;
}

}  // namespace game::tank
