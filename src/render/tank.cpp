#include "render/tank.hpp"

#include "game/tank.hpp"
#include "render/fish.hpp"
#include "render/light_drop.hpp"
#include "render/shadow.hpp"
#include "render/spirit.hpp"

namespace render {

void tank(vellumine::Canvas& canvas, const game::tank::Tank& tank, float time) {
  // Later lists paint over earlier ones: fish above pellets and spirits,
  // shadows above fish, motes on top.
  for (const game::Pellet& pellet : tank.pellets) {
    if (!pellet.consumed) light_drop::draw_pellet(canvas, pellet, time);
  }
  for (const game::Spirit& spirit : tank.spirits) spirit::draw(canvas, spirit, time);
  for (const game::Fish& fish : tank.fish) {
    if (fish.alive) fish::draw(canvas, fish::FishLook::of(fish), fish::Pose::of(fish), time);
  }
  for (const game::Shadow& shadow : tank.shadows) {
    if (shadow.alive) shadow::draw(canvas, shadow, time);
  }
  for (const game::Mote& mote : tank.motes) {
    if (!mote.collected) light_drop::draw_mote(canvas, mote);
  }
}

}  // namespace render
