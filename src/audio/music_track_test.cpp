// The nine tracks with their files, groups and fades; when a switch changes
// the song; each track's song program; the fade level's step.

#include "audio/music_track.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sonorel/track/graph/song_program.hpp"

namespace murkmere::audio::music {
namespace {

// Takes each named track through file_name(), group(), fade_seconds() and program(), then checks
// the default value and the value 7.
TEST(MusicTrack, TheNineTracks) {
  const struct {
    Track track;
    std::string_view file;
    std::string_view entry;
    Group group;
    float fade;
  } cases[] = {
      {Track::band(0), "sunlit.track", "sunlit", Group::Band, 3.0f},
      {Track::band(1), "twilight.track", "twilight", Group::Band, 3.0f},
      {Track::band(2), "midnight.track", "midnight", Group::Band, 3.0f},
      {Track::band(3), "abyss.track", "abyss", Group::Band, 3.0f},
      {Track::band(4), "hadal.track", "hadal", Group::Band, 3.0f},
      {Track::band(5), "trench.track", "trench", Group::Band, 3.0f},
      {Track::menu(), "menu.track", "menu", Group::Menu, 3.0f},
      {Track::warning(), "warning.track", "warning", Group::Warning, 1.2f},
      {Track::danger(), "danger.track", "danger", Group::Danger, 0.6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(file_name(c.track), c.file);
    EXPECT_EQ(group(c.track), c.group);
    // Exact comparison holds because both sides come from the same float literals, with no
    // arithmetic between.
    EXPECT_EQ(fade_seconds(group(c.track)), c.fade);
    const auto built = program(c.track);
    // Ends the test on a failed build, since the next line dereferences the result.
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->entry_name(), c.entry);
  }
  EXPECT_EQ(Track{}, Track::menu());
  // 7 is never made: in the band group, with no file.
  EXPECT_EQ(group(Track{7}), Group::Band);
  EXPECT_EQ(file_name(Track{7}), "");
  const auto missing = program(Track{7});
  ASSERT_FALSE(missing.has_value());
  // program() puts the file name before the error; the name is empty here, so the message opens
  // with the bare separator.
  EXPECT_EQ(missing.error(), ": line 0: entry '' is not among the given sources");
}

// Covers the outcomes of switches(): no current track, a change of group, and a request within one
// group, where only a different band counts as a change.
TEST(MusicTrack, WhenASwitchChangesTheSong) {
  const struct {
    std::string name;
    std::optional<Track> current;
    Track next;
    bool switches;
  } cases[] = {
      {"from silence", std::nullopt, Track::band(2), true},
      {"from silence to the menu", std::nullopt, Track::menu(), true},
      {"the same band", Track::band(2), Track::band(2), false},
      {"another band", Track::band(2), Track::band(3), true},
      {"menu again", Track::menu(), Track::menu(), false},
      {"warning again", Track::warning(), Track::warning(), false},
      {"danger again", Track::danger(), Track::danger(), false},
      {"warning to danger", Track::warning(), Track::danger(), true},
      {"danger to warning", Track::danger(), Track::warning(), true},
      {"band to warning", Track::band(0), Track::warning(), true},
      {"danger to band", Track::danger(), Track::band(0), true},
      {"menu to band", Track::menu(), Track::band(0), true},
      {"band to menu", Track::band(5), Track::menu(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(switches(c.current, c.next), c.switches);
  }
}

// Each row is one update. Going up, 0.9 + 0.5 / 3 passes 1 and is held there; going down, 0.1 -
// 0.5 / 0.6 falls below 0 and is held at 0. With a zero fade the division gives infinity, and the
// clamp returns the target.
TEST(MusicTrack, StepLevel) {
  const struct {
    std::string name;
    float level, target, dt, fade;
    float expected;
  } cases[] = {
      {"fading in", 0, 1, 0.5f, 2, 0.25f},
      {"fading out", 1, 0, 0.3f, 0.6f, 0.5f},
      {"stops at the target going up", 0.9f, 1, 0.5f, 3, 1},
      {"stops at the target going down", 0.1f, 0, 0.5f, 0.6f, 0},
      {"at the target", 1, 1, 1.0f / 60, 3, 1},
      {"a zero step", 0.4f, 1, 0, 3, 0.4f},
      {"a zero fade jumps", 0.2f, 1, 1.0f / 60, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(step_level(c.level, c.target, c.dt, c.fade), c.expected);
  }
  // A slot at 0.4 fading out over 0.6 s is silent after 0.24 s of updates.
  float level = 0.4f;
  // Each update takes 0.01 / 0.6, about 0.0167, so 23 of them remove about 0.383 and leave about
  // 0.017, still above the bound.
  for (int i = 0; i < 23; ++i) level = step_level(level, 0, 0.01f, 0.6f);
  EXPECT_GT(level, 0.01f);
  level = step_level(level, 0, 0.01f, 0.6f);
  // 24 steps add up to 0.4, but rounding may leave a tiny remainder, hence the tolerance; one more
  // step is clamped to exactly 0.
  EXPECT_NEAR(level, 0.0f, 1e-6f);
  EXPECT_EQ(step_level(level, 0, 0.01f, 0.6f), 0.0f);
}

}  // namespace
}  // namespace murkmere::audio::music
