// Tank::step: one tick of the aquarium.
//
// Input: the tank's records and generator state, and the step length dt.
// Output: changed records, events appended in phase order, and the light
// gathered by the Wisp. Every random choice is one draw of the tank's
// generator in the order below, so the same state gives the same tick.
//
//  1 clock             7 eaten fish marked dead    13 spirits work and move
//  2 pellets sink      8 fish motes dropped        14 deaths, the Old Turtle,
//  3 Hungerers feed    9 births hatch                 Remnants left behind
//  4 pellets tidied   10 pellets tidied, grid      15 dead shadows leave light
//  5 motes rise       11 shadows chase and strike  16 grid rebuilt
//  6 fish update      12 Abyss Eye spawns added
#include <algorithm>
#include <cmath>

#include "game/tank.hpp"

namespace game::tank {
namespace {

using geometry::distance;
using geometry::normalized;

// Scene width and height, in the form step_body takes its bounds.
constexpr Vector kBounds{kSceneWidth, kSceneHeight};

// What the fish phase leaves for phases 7 to 9.
struct QueuedMote {
  // The place at the moment of queueing; the fish may move on before the mote is created.
  Point position;
  std::uint32_t light;
  MoteKind kind;
};
// A birth waits until the fish loop has ended, because appending to the fish list could reallocate
// it and leave the reference to the fish being stepped dangling.
struct QueuedBirth {
  Point position;
  Adaptations levels;
};
// Collects the effects on the lists that must wait. Eaten prey, motes and births are applied in
// that order, which also fixes the order of their draws and events.
struct FishQueues {
  // Ids of prey. The same id can appear twice, since prey stays marked alive until phase 7;
  // marking it again changes nothing.
  std::vector<std::uint32_t> eaten;
  std::vector<QueuedMote> motes;
  std::vector<QueuedBirth> births;
};

// Phase 2.
void step_pellets(Tank& tank, float dt) {
  for (Pellet& p : tank.pellets) {
    p.age += dt;
    if (p.position.y < kFloorY) {
      // The sideways speed swings with age, which moves the pellet about 4 units to either side of
      // its path.
      p.position.x += 8.0f * std::sin(2.0f * p.age) * dt;
      // Falling from y = -236 to the floor at 320 takes 556 / 42, about 13 seconds.
      p.position.y += 42.0f * dt;
    } else {
      // The last falling tick may overshoot the floor, so the pellet is set back to it here on the
      // following tick.
      p.position.y = kFloorY;
      p.floor_time += dt;
      // After 1.5 s on the floor the pellet is spent. The consumed check keeps the event to a
      // single one, and the mark keeps Hungerers from swallowing it in the next phase.
      if (p.floor_time > 1.5f && !p.consumed) {
        p.consumed = true;
        tank.events.push_back(Event::at(EventKind::PelletSettled, {p.position.x, kFloorY}));
      }
    }
  }
}

// Phase 3: the first living Hungerer whose body covers a pellet swallows it.
void feed_hungerers(Tank& tank) {
  for (Pellet& p : tank.pellets) {
    if (p.consumed) continue;
    for (Shadow& s : tank.shadows) {
      if (!s.alive || s.kind != ShadowKind::Hungerer) continue;
      // Written as a negated comparison so that a distance that is not a number also counts as
      // outside.
      if (!(distance(s.position, p.position) < s.radius())) continue;
      p.consumed = true;
      s.swallowed += 1;
      s.flash = 1;
      // Each pellet swells the body, and with it the reach for the next one. Ten pellets make the
      // blobs 1.04^10, about 1.48 times their size.
      for (auto& b : s.blobs) b.radius *= 1.04f;
      // The tenth pellet bursts it. It stays in the list, marked dead, until phase 15 turns it
      // into light.
      if (s.swallowed >= 10) s.alive = false;
      tank.events.push_back(Event::at(EventKind::ShadowFed, p.position));
      // One pellet feeds one Hungerer; without the break an overlapping second one would swallow
      // it too.
      break;
    }
  }
}

void remove_consumed_pellets(Tank& tank) {
  std::erase_if(tank.pellets, [](const Pellet& p) { return p.consumed; });
}

// Phase 5.
void step_motes(Tank& tank, float dt) {
  for (Mote& m : tank.motes) {
    m.age += dt;
    m.phase += 2.5f * dt;
    m.position.x += 14.0f * std::sin(m.phase) * dt;
    // A new mote lingers for 0.4 s, rising at 10 units/s, then climbs at 32. Negative y is up.
    const float rise = m.age < 0.4f ? -10.0f : -32.0f;
    m.position.y += rise * dt;
    // A mote already gathered may still drift past the line here, so the collected check keeps it
    // from also being reported as lost.
    if (m.position.y < -246.0f && !m.collected) {
      m.collected = true;
      tank.events.push_back(Event::at(EventKind::MoteLost, m.position));
    }
  }
  // This also clears motes gathered since the previous mote phase, such as those the Wisp took
  // late in the last tick.
  std::erase_if(tank.motes, [](const Mote& m) { return m.collected; });
}

// The living shadow with the smallest gap (distance minus radius) to p.
struct ShadowGap {
  std::size_t index;
  float gap;
};
std::optional<ShadowGap> nearest_shadow(const Tank& tank, Point p) {
  std::optional<ShadowGap> best;
  for (std::size_t i = 0; i < tank.shadows.size(); ++i) {
    const Shadow& s = tank.shadows[i];
    if (!s.alive) continue;
    // Measured from the body's edge, so a large shadow counts as near sooner; the gap is negative
    // inside its radius.
    const float gap = distance(p, s.position) - s.radius();
    if (!best || gap < best->gap) best = ShadowGap{i, gap};
  }
  return best;
}

// The nearest pellet not consumed; ties to the earlier pellet.
std::optional<std::size_t> nearest_pellet(const Tank& tank, Point p, float* out_distance) {
  std::optional<std::size_t> best;
  float best_d = 0;
  for (std::size_t i = 0; i < tank.pellets.size(); ++i) {
    // Pellets eaten earlier in the fish phase are still in the list and must be passed over.
    if (tank.pellets[i].consumed) continue;
    const float d = distance(p, tank.pellets[i].position);
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  *out_distance = best_d;
  return best;
}

// Phase 6 for the fish at index i.
void step_one_fish(Tank& tank, std::size_t i, std::size_t n, float dt, FishQueues& q) {
  // The reference stays valid through the whole function because nothing here adds to or erases
  // from the fish list.
  Fish& f = tank.fish[i];
  // Kept for the searches, the events and above all for relocate at the end, which needs the
  // position the grid has on file.
  const Point old = f.position;
  const std::uint32_t forms_before = f.nodes();

  f.age += dt;
  f.phase += dt;
  f.flash = std::fmax(f.flash - 2.0f * dt, 0.0f);
  f.bite_cooldown = std::fmax(f.bite_cooldown - dt, 0.0f);
  f.struck = std::fmax(f.struck - 3.0f * dt, 0.0f);

  f.hunger = std::fmin(f.hunger + f.hunger_rate() * dt, 1.0f);
  if (f.hunger >= 1.0f) {
    if (f.health > 0.99f) tank.events.push_back(Event::at(EventKind::FishStarving, old));
    // Full health lasts nine seconds at full hunger. The fish is not marked dead here; phase 14
    // does that, so food or the Old Turtle can still rescue it.
    f.health -= dt / 9.0f;
  } else {
    // Recovery is slower than starvation: from nothing to full health takes 25 seconds.
    f.health = std::fmin(f.health + 0.04f * dt, 1.0f);
  }

  const float speed = f.max_speed();
  const float jaw = f.adaptations.jaw();
  f.intent = Intent{};
  Vector desired{0, 0};
  // Cleared by a branch below that finds something to do; a hungry fish with nothing in range
  // therefore wanders.
  bool wander = true;

  const auto threat = nearest_shadow(tank, old);
  // A large, hungry fish with a strong Jaw ignores shadows and goes on to hunt instead of fleeing.
  const bool stays = jaw > 0.9f && f.size >= 11.0f && f.hunger >= 0.5f;
  // Fleeing is tested first, so a frightened fish neither hunts nor feeds in that tick.
  if (threat && threat->gap < 150.0f && !stays) {
    // Fleeing.
    f.intent.kind = IntentKind::Flee;
    desired = normalized(old - tank.shadows[threat->index].position) * (1.35f * speed);
    f.adaptations.expose(Adaptation::Fins, 0.035f * dt);
    wander = false;
  } else if (f.hunger >= 0.5f && jaw > 0.5f) {
    // Hunting.
    if (auto prey = tank.nearest_prey(f, false, 380.0f)) {
      f.intent = Intent{IntentKind::Hunt, prey->id};
      desired = normalized(prey->position - old) * (1.25f * speed);
      if (prey->distance < f.reach() + 6.0f && f.bite_cooldown <= 0.0f) {
        // The prey is only queued. Its record stays unchanged until phase 7, so a prey fish later
        // in the list still takes its own step this tick.
        q.eaten.push_back(prey->id);
        f.hunger = std::fmax(f.hunger - 0.8f, 0.0f);
        // Growth by eating, here and from pellets, stops at size 16.
        f.size = std::fmin(f.size + 1.5f, 16.0f);
        f.flash = 1;
        f.health = std::fmin(f.health + 0.25f, 1.0f);
        f.bite_cooldown = 2;
        f.adaptations.expose(Adaptation::Jaw, 0.15f);
        tank.events.push_back(Event::at(EventKind::PreyEaten, old));
      }
      wander = false;
    }
  } else if (f.hunger >= 0.5f) {
    // Feeding (Jaw at most 0.5).
    if (!tank.pellets.empty()) {
      float d = 0;
      const auto pellet = nearest_pellet(tank, old, &d);
      if (pellet && d < 600.0f) {
        Pellet& p = tank.pellets[*pellet];
        f.intent.kind = IntentKind::SeekPellet;
        desired = normalized(p.position - old) * (1.2f * speed);
        // Reach grows the eating distance: a reach of 20 takes a pellet closer than 0.8 x 20 + 6 =
        // 22 units.
        if (d < 0.8f * f.reach() + 6.0f) {
          // Marked at once, so fish later in the order cannot eat the same pellet.
          p.consumed = true;
          f.hunger = std::fmax(f.hunger - 0.55f, 0.0f);
          f.size = std::fmin(f.size + p.food, 16.0f);
          f.flash = 1;
          f.health = std::fmin(f.health + 0.25f, 1.0f);
          f.adaptations.expose(Adaptation::Glow, p.food * 0.022f);
          tank.events.push_back(Event::at(EventKind::PelletEaten, old));
        }
        wander = false;
      }
    } else if (f.hunger > 0.75f) {
      // The chase eats nothing. It only exposes the fish to Jaw, by 0.02 per second and a further
      // 0.25 while close; above 0.5 Jaw the hunting branch takes over.
      if (auto prey = tank.nearest_prey(f, true, 228.0f)) {
        f.intent = Intent{IntentKind::Hunt, prey->id};
        desired = normalized(prey->position - old) * speed;
        if (prey->distance < f.reach() + 10.0f) f.adaptations.expose(Adaptation::Jaw, 0.25f * dt);
        f.adaptations.expose(Adaptation::Jaw, 0.02f * dt);
        wander = false;
      }
    }
  }

  if (wander) {
    f.wander_timer -= dt;
    // The three draws happen only when a new target is needed, so how far the generator advances
    // depends on what each fish does.
    if (f.wander_timer <= 0.0f || distance(old, f.wander_target) < 30.0f) {
      const float r1 = tank.rng.next();
      const float r2 = tank.rng.next();
      const float r3 = tank.rng.next();
      f.wander_timer = 2.5f + 3.5f * r1;
      f.wander_target = Point{1160.0f * r2 - 580.0f, 470.0f * r3 - 190.0f};
    }
    // A fish that is not hungry cruises at 0.4 of its top speed, a hungry one searches at 0.65.
    const float pace = f.hunger < 0.5f ? 0.4f : 0.65f;
    desired = normalized(f.wander_target - old) * (speed * pace);
  }

  // Steering, capped at 1.4 x the top speed.
  f.velocity = geometry::steer(f.velocity, desired, 3.0f * dt);
  const float cap = 1.4f * speed;
  const float v = geometry::length(f.velocity);
  // Scaling both components keeps the direction. The cap sits above the fastest desired speed, the
  // 1.35 of fleeing, and limits pushes such as the one from a strike.
  if (v > cap) f.velocity = f.velocity * (cap / v);
  f.position += f.velocity * dt;

  // Walls bounce at half the speed.
  const float r = f.reach();
  // Limits shrink with the body. For a reach of 10 they are x -630 to 630 and y -234 to 315.
  const float x_lo = r - 640.0f, x_hi = 640.0f - r;
  const float y_lo = 0.6f * r - 240.0f, y_hi = kFloorY - 0.5f * r;
  if (f.position.x < x_lo || f.position.x > x_hi) {
    // The clamp has to go with the bounce: halving the speed alone could leave the fish outside,
    // where the next tick would reverse it again.
    f.position.x = std::clamp(f.position.x, x_lo, x_hi);
    f.velocity.x *= -0.5f;
  }
  if (f.position.y < y_lo || f.position.y > y_hi) {
    f.position.y = std::clamp(f.position.y, y_lo, y_hi);
    f.velocity.y *= -0.5f;
  }

  // Between -8 and 8 the old facing is kept, so a nearly still fish does not flicker between
  // sides.
  if (std::fabs(f.velocity.x) > 8.0f) f.facing = f.velocity.x > 0 ? 1.0f : -1.0f;

  f.mote_timer -= dt;
  if (f.mote_timer <= 0.0f) {
    // The timer restarts even if no mote follows, so a starving fish misses its turn instead of
    // dropping one the moment it eats.
    f.mote_timer = f.adaptations.jaw() > 0.5f ? 11.0f : 8.5f;
    const auto light = f.mote_value();
    if (light && f.hunger < 1.0f) {
      q.motes.push_back(QueuedMote{f.position, *light, mote_kind_for(f, *light)});
    }
  }

  // Births already queued count toward the limit of 18: with 17 fish and one birth waiting, no
  // further fish breeds this tick. The timer holds its value while the conditions fail.
  if (!(f.adaptations.jaw() > 0.5f) && f.size >= 11.0f && f.hunger < 0.4f &&
      n + q.births.size() < 18) {
    f.breed_timer += dt;
    if (f.breed_timer > 45.0f) {
      f.breed_timer = 0;
      q.births.push_back(QueuedBirth{f.position, f.adaptations.inherited()});
    }
  }

  const std::uint32_t forms_after = f.nodes();
  for (Form form : kAllForms) {
    // Only a form absent at the start of this step and present now raises an event.
    if ((forms_after & form_bit(form)) && !(forms_before & form_bit(form))) {
      tank.events.push_back(Event::form_reached(form, f.position));
    }
  }

  // Moves the grid entry, so fish stepped later in this phase find this one at its new place.
  tank.grid.relocate(i, old, f.position);
}

// Spawns wait until the shadow loop ends, because adding to the shadow list could reallocate it
// under the reference held by step_one_shadow.
struct QueuedShadow {
  ShadowKind kind;
  Point position;
};

// Phase 11 for the shadow at index i.
void step_one_shadow(Tank& tank, std::size_t i, float dt, std::vector<QueuedShadow>& spawns) {
  Shadow& s = tank.shadows[i];
  const shadow::KindInfo& info = shadow::kind_info(s.kind);

  const auto chased = fish_grid::chase_target(tank.grid, tank.fish, s.position,
                                              info.sensing_range, s.kind == ShadowKind::Maw);
  // The target is chosen afresh each tick and cleared when no fish qualifies, so a stale id cannot
  // remain.
  s.target.reset();
  if (chased) s.target = tank.fish[*chased].id;

  Vector desired{0, 0};
  if (s.dash) {
    s.dash->elapsed += dt;
    // Time ends a dash whose target is never reached: 1.6 s at 620 units/s covers 992 units at
    // most.
    if (s.dash->elapsed > 1.6f || distance(s.position, s.dash->target) < 70.0f) {
      s.dash.reset();
      tank.events.push_back(Event::of_shadow(EventKind::DashEnded, s.kind, s.position));
      // Leaves the dash at chase speed along its heading for this tick; normal behaviour resumes
      // on the next one.
      desired = s.heading * info.chase_speed;
    } else {
      desired = normalized(s.dash->target - s.position) * shadow::kDashSpeed;
    }
  } else if (s.kind == ShadowKind::AbyssEye) {
    // Below y = 240 it is steered back up in proportion to the excess: at 300 the result is (240 -
    // 300) x 0.5 = -30. Higher up it gets no push.
    desired = Vector{0, (std::fmin(s.position.y, 240.0f) - s.position.y) * 0.5f};
  } else if (!chased) {
    if (!s.roam || distance(s.position, *s.roam) < 60.0f) {
      const float r1 = tank.rng.next();
      const float r2 = tank.rng.next();
      s.roam = Point{1160.0f * r1 - 580.0f, 470.0f * r2 - 190.0f};
    }
    desired = normalized(*s.roam - s.position) * info.roam_speed;
  } else {
    Vector dir = normalized(tank.fish[*chased].position - s.position);
    if (s.kind == ShadowKind::EelOfDusk) {
      s.phase += 4.0f * dt;
      const float w = 0.9f * std::sin(s.phase);
      // Adds up to 0.9 of the perpendicular direction, swinging with the phase, so the eel weaves
      // toward its prey. The result is not normalized again, so it can be longer than the chase
      // speed.
      dir = Vector{dir.x - w * dir.y, dir.y + w * dir.x};
    }
    desired = dir * info.chase_speed;
  }

  s.step_body(dt, desired, kBounds);

  if (s.kind == ShadowKind::AbyssEye) {
    // In each 7 s cycle the eye is meant to be open for the first 3.85 s and closed for the rest.
    const float open = std::fmod(s.age, 7.0f) / 7.0f < 0.55f ? 1.0f : 0.0f;
    // Eases toward that goal rather than jumping; the limit of 1 prevents overshoot on long steps.
    s.eye += (open - s.eye) * std::fmin(5.0f * dt, 1.0f);
    s.spawn_timer -= dt;
    if (s.spawn_timer <= 0.0f) {
      s.spawn_timer = 16;
      // The Lurker appears 40 units above the centre, in phase 12.
      spawns.push_back(QueuedShadow{ShadowKind::Lurker, s.position + Vector{0, -40}});
    }
  }

  if (s.kind == ShadowKind::Remnant && s.age > 30.0f) {
    const Point at = s.position;
    // Replaces the whole record in place: the id and position survive, while age, target and
    // timers start over. It costs 8 draws, seven blobs and the phase. The info reference still
    // holds the Remnant's constants afterwards.
    s = Shadow::create(s.id, ShadowKind::Lurker, at, tank.rng);
    // A ripened Lurker starts weakened, at 18 of its usual 50 health.
    s.health = 18;
    tank.events.push_back(Event::at(EventKind::RemnantRipened, at));
  }

  // A Lurker that has just ripened has a fresh cooldown of 1 s, so it cannot strike in the same
  // tick.
  if (s.strike_cooldown <= 0.0f && s.kind != ShadowKind::AbyssEye) {
    const float bite = 0.75f * s.radius();
    const auto struck = fish_grid::strike_target(tank.grid, tank.fish, s.position, bite);
    if (struck) {
      Fish& f = tank.fish[*struck];
      float cooldown = 0;
      if (s.kind == ShadowKind::Maw && f.size < 2.0f) {
        // Health -1 with alive cleared is the mark of a fish swallowed whole: phase 14 then
        // neither saves it nor leaves a Remnant.
        f.health = -1;
        f.alive = false;
        cooldown = 2.5f;
      } else {
        // The fish stays alive here even at zero health; phase 14 decides whether it dies, which
        // gives the Old Turtle its chance.
        f.health -= shadow::kind_info(s.kind).strike_damage * f.damage_factor();
        f.adaptations.expose(Adaptation::Armor, 0.14f);
        if (f.adaptations.armor() > 0.3f) f.adaptations.expose(Adaptation::Spines, 0.1f);
        const float spines = f.adaptations.spines();
        if (spines > 0.15f) {
          // Spines hurt the attacker: a level of 0.5 costs it 2 health.
          s.health -= 4.0f * spines;
          s.flash = 1;
          // Health does not decide a Hungerer's death; it ends by swallowing ten pellets.
          if (s.health <= 0.0f && s.kind != ShadowKind::Hungerer) s.alive = false;
        }
        cooldown = 1.2f;
      }
      f.struck = 1;
      f.velocity += normalized(f.position - s.position) * 160.0f;
      tank.events.push_back(Event::at(EventKind::FishStruck, f.position));
      s.strike_cooldown = cooldown;
    }
  }
}

// Phase 13. Returns the light the Wisp gathered.
std::uint32_t step_spirits(Tank& tank, float dt) {
  // Share of the gap to the wanted velocity closed this tick, kept within 0..1 so a long step
  // cannot overshoot.
  const float factor = std::fmin(std::fmax(2.0f * dt, 0.0f), 1.0f);
  std::uint32_t gathered = 0;
  for (std::size_t k = 0; k < tank.spirits.size(); ++k) {
    Spirit& sp = tank.spirits[k];
    sp.age += dt;
    sp.timer -= dt;
    // The target may be replaced below for this tick only, while the anchor is written back and
    // persists.
    Point target = sp.anchor;
    Point anchor = sp.anchor;
    switch (sp.kind) {
      case SpiritKind::Wisp: {
        std::optional<std::size_t> best;
        float best_d = 0;
        for (std::size_t m = 0; m < tank.motes.size(); ++m) {
          if (tank.motes[m].collected) continue;
          const float d = distance(sp.position, tank.motes[m].position);
          if (!best || d < best_d) {
            best = m;
            best_d = d;
          }
        }
        if (best) {
          Mote& mote = tank.motes[*best];
          target = mote.position;
          // Collection uses the distance from before this tick's move, and the mark stops another
          // gather or loss of the same mote.
          if (best_d < 22.0f) {
            mote.collected = true;
            tank.events.push_back(Event::mote_collected(mote.light, mote.position));
            gathered += mote.light;  // wraps
          }
        }
        break;
      }
      case SpiritKind::MotherPearl:
        // The timer starts at 10 s when the spirit is added and is set to 40 after each pearl.
        if (sp.timer <= 0.0f) {
          const float r = tank.rng.next();
          tank.motes.push_back(Mote{sp.position, 250, 0, 6.0f * r, MoteKind::Pearl, false});
          tank.events.push_back(Event::at(EventKind::MoteDropped, sp.position));
          tank.events.push_back(Event::of_spirit(SpiritKind::MotherPearl, sp.position));
          sp.timer = 40;
        }
        break;
      case SpiritKind::LanternJelly:
        // A slow path from the spirit's age, x within 486.4 of the centre and y from -160 to 0.
        // The target was read before this line, so the jelly heads for the previous tick's point.
        anchor = Point{486.4f * std::sin(0.15f * sp.age), 80.0f * std::sin(0.4f * sp.age) - 80.0f};
        for (Shadow& s : tank.shadows) {
          if (!s.alive || s.kind == ShadowKind::Hungerer) continue;
          if (!(distance(s.position, sp.position) < 90.0f)) continue;
          // A closed eye protects against the jelly's light just as it does against a flare.
          if (s.kind == ShadowKind::AbyssEye && s.eye < 0.5f) {
            s.flash = 0.3f;
            continue;
          }
          // Burning goes by time, not by tick: a Lurker with 50 health would last about 17 seconds
          // in the light.
          s.health -= 3.0f * dt;
          s.flash = 1;
          if (s.health <= 0.0f) s.alive = false;
        }
        break;
      case SpiritKind::NurseEel: {
        if (sp.timer <= 0.0f) {
          const Fish* hungriest = nullptr;
          for (const Fish& f : tank.fish) {
            if (!f.alive || f.adaptations.jaw() > 0.5f || !(f.hunger >= 0.5f)) continue;
            // With equal hunger the later fish wins, unlike the strict comparisons used for the
            // nearest searches.
            if (hungriest == nullptr || f.hunger >= hungriest->hunger) hungriest = &f;
          }
          if (hungriest != nullptr) {
            const Point at{hungriest->position.x, std::fmax(hungriest->position.y - 50.0f, -236.0f)};
            tank.pellets.push_back(Pellet{at, 1, 0, 0, false});
            tank.events.push_back(Event::at(EventKind::PelletDropped, at));
            tank.events.push_back(Event::of_spirit(SpiritKind::NurseEel, sp.position));
            // Reset only after a pellet is dropped. While no suitable fish is hungry the timer
            // stays run out, and the first one to become hungry is fed at once.
            sp.timer = 12;
          }
        }
        // The eel swims to a point 60 above the first hungry fish in list order, which need not be
        // the one it feeds.
        for (const Fish& f : tank.fish) {
          if (f.alive && f.hunger >= 0.5f) {
            target = f.position + Vector{0, -60};
            break;
          }
        }
        break;
      }
      case SpiritKind::OldTurtle:
        break;
    }
    const float speed = spirit::travel_speed(sp.kind);
    const float d = distance(sp.position, target);
    // Slows down on arrival: a Wisp at 220 units/s starts to brake once it is within 110 units.
    const Vector want = normalized(target - sp.position) * std::fmin(speed, 2.0f * d);
    sp.velocity = geometry::steer(sp.velocity, want, factor);
    sp.position += sp.velocity * dt;
    sp.anchor = anchor;
  }
  return gathered;
}

// Phase 14.
void resolve_deaths(Tank& tank) {
  bool turtle = !tank.turtle_used &&
                std::any_of(tank.spirits.begin(), tank.spirits.end(),
                            [](const Spirit& s) { return s.kind == SpiritKind::OldTurtle; });
  std::vector<Point> remnants;
  for (Fish& f : tank.fish) {
    if (!(f.health <= 0.0f)) continue;
    // Such a fish is already marked dead, so it uses up neither the turtle nor a Remnant. A living
    // fish struck to below -0.5 still passes on.
    if (!f.alive && f.health < -0.5f) continue;  // eaten or swallowed whole
    if (turtle) {
      // The first dying fish in list order takes the single rescue; clearing the local flag sends
      // the others to the branch below.
      tank.turtle_used = true;
      turtle = false;
      f.hunger = 0.2f;
      f.health = 0.6f;
      tank.events.push_back(Event::at(EventKind::FishSaved, f.position));
    } else {
      f.alive = false;
      remnants.push_back(f.position);
    }
  }
  for (const Fish& f : tank.fish) {
    // Covers eaten, swallowed, struck and starved fish alike, once each, since they are erased
    // right afterwards.
    if (!f.alive) tank.events.push_back(Event::at(EventKind::FishDied, f.position));
  }
  std::erase_if(tank.fish, [](const Fish& f) { return !f.alive; });
  // Added last, so ShadowAppeared follows all the deaths and the draws come in the order in which
  // the fish died.
  for (Point p : remnants) tank.add_shadow(ShadowKind::Remnant, p);
}

// Phase 15.
void settle_dead_shadows(Tank& tank) {
  // Lights are collected first, so every ShadowDestroyed event precedes the MoteDropped events and
  // the draws follow list order.
  std::vector<QueuedMote> lights;
  for (const Shadow& s : tank.shadows) {
    if (s.alive) continue;
    tank.events.push_back(Event::of_shadow(EventKind::ShadowDestroyed, s.kind, s.position));
    if (auto light = shadow::kind_info(s.kind).light_left; light && s.kind != ShadowKind::Remnant) {
      lights.push_back(QueuedMote{s.position, *light, MoteKind::Shard});
    }
  }
  std::erase_if(tank.shadows, [](const Shadow& s) { return !s.alive; });
  for (const QueuedMote& m : lights) {
    const float r = tank.rng.next();
    tank.motes.push_back(Mote{m.position, m.light, 0, 6.0f * r, m.kind, false});
    tank.events.push_back(Event::at(EventKind::MoteDropped, m.position));
  }
}

}  // namespace

std::uint32_t Tank::step(float dt) {
  clock += dt;
  step_pellets(*this, dt);
  feed_hungerers(*this);
  // Settled and swallowed pellets must be gone before the fish phase, which tests whether the list
  // is empty.
  remove_consumed_pellets(*this);
  step_motes(*this, dt);

  // Phase 6: fish, seeing earlier fish already moved and later ones not yet.
  grid.rebuild(fish);
  FishQueues queues;
  // The count at the start of the phase also serves as the base for the breeding limit.
  const std::size_t n = fish.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (fish[i].alive) step_one_fish(*this, i, n, dt, queues);
  }

  // Phase 7.
  for (std::uint32_t id : queues.eaten) {
    for (Fish& f : fish) {
      if (f.id == id) {
        f.alive = false;
        // Tells phase 14 that the fish was eaten, so no Remnant rises from it.
        f.health = -1;
        break;
      }
    }
  }
  // Phase 8.
  for (const QueuedMote& m : queues.motes) {
    const float r = rng.next();
    motes.push_back(Mote{m.position, m.light, 0, 6.0f * r, m.kind, false});
    events.push_back(Event::at(EventKind::MoteDropped, m.position));
  }
  // Phase 9.
  for (const QueuedBirth& b : queues.births) {
    add_fish(b.position, 0);
    // add_fish has just appended the newborn, so back() is that fish; its starting hunger of 0.2
    // is replaced as well.
    fish.back().adaptations = b.levels;
    fish.back().hunger = 0.1f;
    events.push_back(Event::at(EventKind::FishBorn, b.position));
  }
  // Phase 10.
  remove_consumed_pellets(*this);
  // Takes in the newborns and the deaths just marked, so the shadow phase searches the present
  // list.
  grid.rebuild(fish);

  // Phases 11 and 12.
  std::vector<QueuedShadow> spawns;
  const std::size_t shadow_count = shadows.size();
  for (std::size_t i = 0; i < shadow_count; ++i) {
    if (shadows[i].alive) step_one_shadow(*this, i, dt, spawns);
  }
  for (const QueuedShadow& q : spawns) {
    // Shadows spawned here do not act until the next tick, though the Lantern Jelly can already
    // burn them in this one.
    add_shadow(q.kind, q.position);
    shadows.back().health = 18;
  }

  // Phases 13 to 16.
  const std::uint32_t gathered = step_spirits(*this, dt);
  resolve_deaths(*this);
  settle_dead_shadows(*this);
  // Deaths erased fish and shifted the indices behind them, so lookups between ticks need a fresh
  // grid.
  grid.rebuild(fish);
  return gathered;
}

}  // namespace game::tank
