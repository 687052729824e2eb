/*
 * Checks the merging of two param maps and the three binding evaluations by exact float
 * comparison, covering lookup order, clamping, missing names and NaN.
 */
#include "sonorel/track/player/params.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sonorel::track::player::song_player {
namespace {

TEST(SongParams, LiveParamsWinOverTheSongs) {
  EXPECT_EQ(effective_params({{"a", 1}, {"b", 2}}, {{"b", 5}, {"c", 7}}),
            (Params{{"a", 1}, {"b", 5}, {"c", 7}}));
  EXPECT_EQ(effective_params({}, {}), Params{});
}

TEST(SongParams, Bindings) {
  // "mood" is in both maps with different values, so a result shows which one was read; "depth" is
  // above 1, so volume uses it whole (1.5 * 2 = 3) while cutoff and pan clamp it.
  const Params song{{"mood", 0.25f}, {"depth", 1.5f}};
  const Params live{{"mood", 0.5f}, {"zero", 0}};
  const float nan = std::nanf("");
  const Params broken{{"mood", nan}};
  struct Case {
    const char* name;
    float value;
    float expected;
  };
  // The midpoint cutoff is 200 + 3800 * 0.5 = 2100, and the song-only pan is -2 + 4 * 0.25 = -1.
  const Case cases[] = {
      {"volume: the live value first", eval_volume_binding({"mood", 2}, live, song), 1},
      {"volume: then the song's", eval_volume_binding({"depth", 2}, live, song), 3},
      {"volume: a param neither holds is 0", eval_volume_binding({"none", 2}, live, song), 0},
      {"volume: never below 0", eval_volume_binding({"mood", -2}, live, song), 0},
      {"volume: NaN gives 0", eval_volume_binding({"mood", 1}, broken, song), 0},
      {"cutoff: clamped to 1", eval_cutoff_binding({"depth", 200, 4'000}, live, song), 4'000},
      {"cutoff: between the bounds", eval_cutoff_binding({"mood", 200, 4'000}, live, song), 2'100},
      {"cutoff: never below 1 Hz", eval_cutoff_binding({"zero", -50, 0}, live, song), 1},
      {"cutoff: NaN gives 1 Hz", eval_cutoff_binding({"mood", 200, 4'000}, broken, song), 1},
      {"pan: unclamped bounds", eval_pan_binding({"depth", -2, 2}, live, song), 2},
      {"pan: the song's value", eval_pan_binding({"depth", -2, 2}, {}, {{"depth", 0.25f}}), -1},
      {"pan: a missing param is at0", eval_pan_binding({"none", -0.5f, 0.5f}, live, song), -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.expected);
  }
  // NaN never equals itself, so this case can't go in the table above.
  EXPECT_TRUE(std::isnan(eval_pan_binding({"mood", -1, 1}, broken, song)));
}

}  // namespace
}  // namespace sonorel::track::player::song_player
