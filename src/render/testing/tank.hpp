// A small fixed tank for creature drawing tests, laid out within about
// +-190 x +-150 units of its origin: four living fish and a dead one between
// them, four shadows (a Lurker dashing, a Maw burning, a Hungerer half full
// and an Eel of Dusk turned upward), the five spirits, pellets and motes,
// with one consumed pellet and one collected mote that must not show.
//
//   const game::Tank tank = render::testing::sample_tank();
//   render::tank(canvas, tank, 1.5f);
#pragma once

#include <cstdint>

#include "game/fish.hpp"
#include "game/shadow.hpp"
#include "game/spirit.hpp"
#include "game/tank.hpp"

namespace render::testing {

[[nodiscard]] inline game::Fish sample_fish(std::uint32_t id, game::Point at, float size,
                                            float facing) {
  game::Fish f;
  f.id = id;
  f.position = at;
  f.size = size;
  f.facing = facing;
  f.velocity = {40 * facing, 4};
  f.phase = 0.3f * static_cast<float>(id);
  return f;
}

[[nodiscard]] inline game::Tank sample_tank() {
  game::Tank tank(0x9E3779B97F4A7C15ULL ^ 7);

  tank.fish.push_back(sample_fish(1, {-120, -40}, 6, 1));
  game::Fish dead = sample_fish(2, {-40, -10}, 9, 1);
  dead.alive = false;
  tank.fish.push_back(dead);
  tank.fish.push_back(sample_fish(3, {30, -70}, 3, -1));
  tank.fish.push_back(sample_fish(4, {120, 20}, 12, -1));
  tank.fish.push_back(sample_fish(5, {-10, 110}, 1, 1));

  game::Shadow lurker = game::Shadow::create(11, game::ShadowKind::Lurker, {-130, 60}, tank.rng);
  lurker.start_dash({-300, 100});
  tank.shadows.push_back(lurker);
  game::Shadow maw = game::Shadow::create(12, game::ShadowKind::Maw, {140, -90}, tank.rng);
  maw.heading = {-1, 0.3f};
  maw.flash = 0.8f;
  maw.health = 60;
  tank.shadows.push_back(maw);
  game::Shadow hungerer = game::Shadow::create(13, game::ShadowKind::Hungerer, {60, 100}, tank.rng);
  hungerer.swallowed = 7;
  tank.shadows.push_back(hungerer);
  game::Shadow eel = game::Shadow::create(14, game::ShadowKind::EelOfDusk, {-60, -110}, tank.rng);
  eel.heading = {0.6f, -0.8f};
  tank.shadows.push_back(eel);

  const struct {
    game::SpiritKind kind;
    game::Point at;
    float velocity_x;
    float timer;
  } spirits[] = {
      {game::SpiritKind::Wisp, {-170, -120}, 30, 3},
      {game::SpiritKind::MotherPearl, {-150, 125}, 0, 10},
      {game::SpiritKind::LanternJelly, {175, -40}, 0, 5},
      {game::SpiritKind::NurseEel, {0, 40}, -60, 6},
      {game::SpiritKind::OldTurtle, {150, 130}, -1, 5},
  };
  for (const auto& s : spirits) {
    game::Spirit spirit;
    spirit.kind = s.kind;
    spirit.position = s.at;
    spirit.anchor = s.at;
    spirit.velocity = {s.velocity_x, 0};
    spirit.timer = s.timer;
    tank.spirits.push_back(spirit);
  }

  const float foods[] = {1, 1.7f, 2.5f, 1};
  for (int i = 0; i < 4; ++i) {
    game::Pellet p;
    p.position = {-80.0f + 60.0f * static_cast<float>(i), -135};
    p.food = foods[i];
    p.age = 0.5f;
    p.consumed = i == 3;
    tank.pellets.push_back(p);
  }
  const game::MoteKind looks[] = {game::MoteKind::Orb, game::MoteKind::Shard,
                                  game::MoteKind::Glimmer};
  for (int i = 0; i < 3; ++i) {
    game::Mote m;
    m.position = {-30.0f + 70.0f * static_cast<float>(i), 135};
    m.age = 1;
    m.phase = 1.5f;
    m.kind = looks[i];
    m.collected = i == 2;
    tank.motes.push_back(m);
  }
  return tank;
}

}  // namespace render::testing
