// The two operations an application implements to be driven frame by frame
// by an app loop. They are resolved statically: a loop is a template over the
// application type, never a table of functions.
//
//   struct Game {
//     void update(float dt);        // hearth::Update: one fixed step of dt seconds
//     void render(Canvas& canvas);  // hearth::Render<Canvas>: draw one frame
//   };
#pragma once

namespace hearth {

// One step of the application; dt is the loop's fixed period in seconds.
template <class A>
concept Update = requires(A& app, float dt) { app.update(dt); };

// Draws one frame into the window's drawing surface C.
template <class A, class C>
concept Render = requires(A& app, C& surface) { app.render(surface); };

}  // namespace hearth
