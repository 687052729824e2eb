// The tank pass: everything alive in one tank for one frame, in the fixed
// order pellets, spirits, living fish, living shadows, motes.
//
//   canvas.save();
//   canvas.translate(shake.x, shake.y);
//   render::tank(canvas, dive.tank, clock);
//
// Sets no transform; the composite operation is SourceOver afterwards.
// Threading: the drawing thread only.
#pragma once

namespace vellumine {
class Canvas;
}
namespace game::tank {
struct Tank;
}

namespace render {

// Draws the tank's unconsumed pellets, its spirits, living fish and shadows
// and uncollected motes, each list in stored order. `time`: the running
// clock, seconds. Reads the tank only.
void tank(vellumine::Canvas& canvas, const game::tank::Tank& tank, float time);

}  // namespace render
