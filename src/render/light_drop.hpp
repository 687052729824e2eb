// The lights that float in the tank: food pellets (`draw_pellet`) and the
// five looks of light motes (`draw_mote`), and the star polygon (`star`)
// they and other creatures are built from.
//
//   render::light_drop::draw_pellet(canvas, pellet, clock);
//   render::light_drop::draw_mote(canvas, mote);
//
// Both leave the canvas's transform as they found it and SourceOver as the
// composite operation.
// Threading: the drawing thread only.
#pragma once

#include <cstdint>

#include "vellumine/geometry.hpp"
#include "vellumine/path.hpp"

namespace vellumine {
class Canvas;
}
namespace game::tank {
struct Pellet;
struct Mote;
}  // namespace game::tank

namespace render::light_drop {

// A closed star of n outer points at radius `outer` and n inner ones at
// `inner`; vertex 0 is an outer point straight above the centre when the
// rotation is 0. For n = 0 the path holds only a close.
[[nodiscard]] vellumine::Path star(vellumine::Position centre, float outer, float inner,
                                   std::uint32_t n, float rotation);

// One pellet: its glows, the swaying drop coloured by its food value, an
// outline for richer food and a sparkle for the richest; fading out while
// it lies on the floor. `time`: game clock, seconds.
void draw_pellet(vellumine::Canvas& canvas, const game::tank::Pellet& pellet, float time);

// One mote in its look (spark, glimmer, orb, pearl or shard), faded in over
// its first quarter second and animated by its phase.
void draw_mote(vellumine::Canvas& canvas, const game::tank::Mote& mote);

}  // namespace render::light_drop
