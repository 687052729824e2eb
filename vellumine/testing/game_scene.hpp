// For tests and benchmarks of every renderer: a 1280 x 720 frame shaped like
// a busy game's window: a full-screen gradient backdrop, 50 creature-like
// groups of 20 paths each (radial-gradient bodies, concave fins, round-joined strokes,
// additive glows) and two lines of text.
//
//   auto fonts = vellumine::testing::GameSceneFonts::load(canvas);
//   (void)vellumine::testing::draw_game_scene(canvas, *fonts, t);  // then flush
#pragma once

#include <cstddef>
#include <expected>

#include "vellumine/canvas.hpp"
#include "vellumine/error.hpp"

namespace vellumine::testing {

inline constexpr std::size_t kGameSceneCreatures = 50;
inline constexpr std::size_t kGameScenePathsPerCreature = 20;

// The two embedded fonts, added to one canvas.
struct GameSceneFonts {
  FontId regular;
  FontId bold;

  [[nodiscard]] static std::expected<GameSceneFonts, Error> load(Canvas& canvas);
};

// Draws the scene over the canvas's whole width x height; `t` (seconds)
// moves the creatures. Fails only when the text cannot be laid out.
[[nodiscard]] std::expected<void, Error> draw_game_scene(Canvas& canvas,
                                                         const GameSceneFonts& fonts, float t);

}  // namespace vellumine::testing
