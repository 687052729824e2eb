// The audio texts read, and every song file builds a song program from the
// music palette alone.

#include "audio/content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonorel/track/graph/song_program.hpp"

namespace murkmere::audio {
namespace {

using sonorel::track::graph::SongProgram;
using sonorel::track::multisong::TrackDocument;

// The counts are exact, so adding or removing a sound or motif in either palette means changing
// the number here. The 22 effects also match the row count of kDurations in cue.cpp, which holds
// its own list of sound names and lengths.
TEST(AudioContent, PalettesRead) {
  auto effects = TrackDocument::parse_with(effects_palette(), false);
  ASSERT_TRUE(effects.has_value()) << effects.error().message();
  EXPECT_EQ(effects->sections.sounds.entries.size(), 22u);
  EXPECT_EQ(effects->meta.title, "Murkmere Effects");
  auto palette = TrackDocument::parse_with(music::palette(), true);
  ASSERT_TRUE(palette.has_value()) << palette.error().message();
  EXPECT_EQ(palette->sections.sounds.entries.size(), 16u);
  EXPECT_EQ(palette->sections.motifs.entries.size(), 27u);
  EXPECT_TRUE(palette->preamble.empty());
}

TEST(AudioContent, EverySongBuildsFromThePaletteAlone) {
  // Rows pair with song_files() by index, so both must keep the same order. The length applies to
  // every song section in the file, not to their sum: all 4 sections of menu.track must each
  // measure 32.
  const struct {
    std::string_view file;
    std::string_view entry;
    std::size_t sections;
    float length;
  } expected[] = {
      {"menu.track", "menu", 4, 32},         {"sunlit.track", "sunlit", 6, 32},
      {"twilight.track", "twilight", 5, 32}, {"midnight.track", "midnight", 5, 32},
      {"abyss.track", "abyss", 5, 32},       {"hadal.track", "hadal", 5, 32},
      {"trench.track", "trench", 5, 32},     {"warning.track", "warning", 1, 16},
      {"danger.track", "danger", 4, 32},
  };
  const auto files = music::song_files();
  // Fatal on purpose: the loop indexes expected[i], and the block after it reads files[7], so a
  // different count must stop the test first.
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(files[i].name, expected[i].file);
    auto program = SongProgram::from_sources(
        files[i].name, {{"palette.track", std::string(music::palette())},
                        {std::string(files[i].name), std::string(files[i].text)}});
    ASSERT_TRUE(program.has_value()) << program.error().message();
    const TrackDocument& doc = program->document();
    EXPECT_EQ(program->entry_name(), expected[i].entry);
    EXPECT_EQ(doc.sections.songs.entries.size(), expected[i].sections);
    EXPECT_TRUE(program->unresolved_jump_targets().empty());
    EXPECT_TRUE(program->unresolved_jump_markers().empty());
    EXPECT_TRUE(program->cyclic_subtracks().empty());
    for (const auto& song : doc.sections.songs.entries) {
      SCOPED_TRACE(song.name);
      // Compared without a tolerance; 16 and 32 are exact as floats.
      EXPECT_EQ(program->song_length(song.name), expected[i].length);
      for (const std::string& layer_name : song.value.layers) {
        const auto* layer = sonorel::track::multisong::resolve_layer(doc, layer_name);
        // An ASSERT because the next loop dereferences the layer. The checks on sounds and motifs
        // below only test for null, so they carry on and report each missing name.
        ASSERT_NE(layer, nullptr) << layer_name;
        for (const auto& note : layer->notes) {
          EXPECT_NE(sonorel::track::multisong::resolve_sound(doc, note.sound), nullptr) << note.sound;
        }
        for (const auto& placement : layer->motifs) {
          EXPECT_NE(sonorel::track::multisong::resolve_motif(doc, placement.motif), nullptr);
          EXPECT_NE(sonorel::track::multisong::resolve_sound(doc, placement.sound), nullptr);
        }
      }
    }
  }
  // The warning loops on itself until the music switches away.
  auto warning = SongProgram::from_sources(
      "warning.track", {{"palette.track", std::string(music::palette())},
                        {"warning.track", std::string(files[7].text)}});
  ASSERT_TRUE(warning.has_value());
  // The size is asserted before jumps[0] is read; an absent condition on that single jump is what
  // makes the loop unconditional.
  ASSERT_EQ(warning->entry_song().jumps.size(), 1u);
  EXPECT_EQ(warning->entry_song().jumps[0].target, "warning");
  EXPECT_FALSE(warning->entry_song().jumps[0].condition.has_value());
}

// Each text is parsed, written, parsed again and written again. The first comparison shows that no
// section content is lost, the second that the writer's output is stable.
TEST(AudioContent, SongFilesRoundTripThroughTheWriter) {
  std::vector<std::string_view> texts{music::palette(), effects_palette()};
  for (const auto& file : music::song_files()) texts.push_back(file.text);
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    auto doc = TrackDocument::parse_with(text, false);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    ASSERT_TRUE(sonorel::track::multisong::check_writable(doc->sections).has_value());
    std::string written;
    doc->sections.serialize(written);
    auto back = TrackDocument::parse_with(written, false);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Only the sections are compared, so a difference in the title or preamble would not fail
    // here.
    EXPECT_TRUE(back->sections == doc->sections) << written;
    std::string again;
    back->sections.serialize(again);
    // Compared with the first written form rather than the source text, whose layout need not
    // match the writer's.
    EXPECT_EQ(again, written);
  }
}

}  // namespace
}  // namespace murkmere::audio
