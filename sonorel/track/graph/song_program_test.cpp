// Song programs from in-memory sources: entry, imports, checks and queries;
// and the subtrack walks.

#include "sonorel/track/graph/song_program.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sonorel/track/graph/subtracks.hpp"
#include "sonorel/track/graph/testing.hpp"

namespace sonorel::track::graph {
namespace {

// Holds exactly one sound, so in the tests below a sound count of 1 means the import was found and
// 0 that it was not.
constexpr std::string_view kPalette = "# Sounds\n\n## bell\nsine 1\n";

TEST(SongProgram, BuildsFromSourcesWithThePalette) {
  // The import names a directory, but the source is called plainly "palette.track": the match is
  // by the last path component.
  const std::string piece =
      "# Imports\n\nsub/palette.track\n\n# Songs\n\n## first\n@tempo 90\n@layer a\n\n## second\n"
      "@length 32\n\n# Layers\n\n## a\nbell 0 0 4\nbell 6 0 2.5\n";
  auto program = SongProgram::from_sources("piece.track", {{"palette.track", std::string(kPalette)},
                                                           {"piece.track", piece}});
  ASSERT_TRUE(program.has_value()) << program.error().message();
  EXPECT_EQ(program->entry_name(), "first");
  EXPECT_EQ(program->entry_song().bpm, 90);
  EXPECT_NE(multisong::resolve_sound(program->document(), "bell"), nullptr);
  // The note at beat 6 lasting 2.5 ends last, at 8.5; the other one ends at 4.
  EXPECT_EQ(program->song_length("first"), 8.5f);
  // This song has no layers, so its length comes from "@length" alone.
  EXPECT_EQ(program->song_length("second"), 32.0f);
  EXPECT_EQ(program->song_length("third"), std::nullopt);
  EXPECT_FALSE(program->source_path().has_value());
}

// An import that matches neither a library nor a source is no error here: the program still builds
// and merely lacks the sounds. The counts 7 and 41 are those of the libraries themselves and must
// be updated when a library gains or loses a sound.
TEST(SongProgram, ImportsLibrariesAndSkipsMissingSources) {
  const struct {
    const char* name;
    std::string import;
    std::size_t sounds;
  } cases[] = {
      {"drums", "std:drums", 7},
      {"all", "std:instruments", 41},
      {"unknown library", "std:nothing", 0},
      {"unknown file", "missing.track", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = SongProgram::from_sources(
        "e", {{"e", "# Imports\n\n" + c.import + "\n\n# Songs\n\n## s\n@tempo 100\n"}});
    ASSERT_TRUE(program.has_value()) << program.error().message();
    EXPECT_EQ(program->document().sections.sounds.entries.size(), c.sounds);
  }
}

// Directories, a leading root, trailing slashes and "." make no difference to the match. The last
// three rows must find nothing: ".." names no file, "palette" is not "palette.track", and "/" has
// no component at all.
TEST(SongProgram, ImportsFindSourcesByTheLastPathComponent) {
  const struct {
    const char* name;
    std::string import;
    std::size_t sounds;
  } cases[] = {
      {"bare name", "palette.track", 1},
      {"under directories", "music/songs/palette.track", 1},
      {"trailing slash", "palette.track/", 1},
      {"trailing slashes and dots", "music/palette.track/./", 1},
      {"absolute", "/music/palette.track", 1},
      {"parent at the end", "palette.track/..", 0},
      {"directory of another name", "palette/", 0},
      {"root", "/", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = SongProgram::from_sources(
        "e", {{"e", "# Imports\n\n" + c.import + "\n\n# Songs\n\n## s\n@tempo 100\n"},
              {"palette.track", std::string(kPalette)}});
    ASSERT_TRUE(program.has_value()) << program.error().message();
    EXPECT_EQ(program->document().sections.sounds.entries.size(), c.sounds);
  }
}

TEST(SongProgram, EachSourceLoadsOncePerResolution) {
  // t1 .. t30, each importing the next under two directories: by resolved
  // path that is 2^30 - 1 loads; by the source matched, thirty.
  constexpr int kTexts = 30;
  std::vector<Source> sources;
  for (int i = 1; i <= kTexts; ++i) {
    std::string text;
    // {0} is used twice, so t1 imports x/t2 and y/t2, two paths that match the one source t2. The
    // last text imports nothing, which ends the chain.
    if (i < kTexts) text += fmt::format("@import x/t{0}\n@import y/t{0}\n", i + 1);
    if (i == 1) text += "# Songs\n\n## s\n@tempo 100\n";
    text += fmt::format("# Sounds\n\n## sound{}\nsine 1\n", i);
    sources.emplace_back(fmt::format("t{}", i), std::move(text));
  }
  auto program = SongProgram::from_sources("t1", sources);
  ASSERT_TRUE(program.has_value()) << program.error().message();
  // One sound per text: besides loading once, a text reached by two paths must not add its sound
  // twice.
  EXPECT_EQ(program->document().sections.sounds.entries.size(), static_cast<std::size_t>(kTexts));
}

// Each row reaches a different refusal. The preamble row does define a song, so it can fail only
// because of the directive above the first section. In the last row the first "e" has a song and
// the second has none, so the error proves that the second one was used.
TEST(SongProgram, Failures) {
  const struct {
    const char* name;
    std::string entry;
    std::vector<Source> sources;
    std::string error;
  } cases[] = {
      {"missing entry", "a.track", {{"palette.track", ""}, {"b.track", ""}},
       "line 0: entry 'a.track' is not among the given sources"},
      {"no song", "e", {{"e", "# Sounds\n\n## x\nsine 1\n"}}, "line 0: the entry document defines no song"},
      {"preamble directive", "e", {{"e", "@tempo 90\n# Songs\n\n## s\n@tempo 1\n"}},
       "line 1: '@tempo' outside a song block does nothing: only '@import' is a document-level "
       "directive, a song header belongs in a '## <name>' block under '# Songs'"},
      {"later source of one name wins", "e", {{"e", "# Songs\n\n## s\n"}, {"e", "# Sounds\n"}},
       "line 0: the entry document defines no song"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = SongProgram::from_sources(c.entry, c.sources);
    ASSERT_FALSE(program.has_value());
    EXPECT_EQ(program.error().message(), c.error);
  }
}

// The first song is picked after the imports are merged, so an entry text without songs starts on
// an imported one.
TEST(SongProgram, FirstImportedSongWhenTheEntryHasNone) {
  auto program = SongProgram::from_sources(
      "e", {{"e", "@import lib.track\n"}, {"lib.track", "# Songs\n\n## lib_song\n@tempo 80\n"}});
  ASSERT_TRUE(program.has_value()) << program.error().message();
  EXPECT_EQ(program->entry_name(), "lib_song");
}

// A and B place each other and C places itself, so those three are on cycles. D leads into the
// cycle but nothing leads back to D, so it is left out, and its placement of an unknown layer does
// not fail the build. Of the jumps, "16 s" has a beat and an existing song and is not reported,
// while "gone" appears once for each of the two songs that use it.
TEST(SongProgram, Queries) {
  auto program = SongProgram::from_sources(
      "e", {{"e",
             "# Songs\n\n## s\n@jump-at drop gone\n@jump-at 16 s\n\n## t\n@jump gone\n\n"
             "# Layers\n\n## A\nsubtrack B 0\n\n## B\nsubtrack A 0\n\n## C\nsubtrack C 4\n\n"
             "## D\nsubtrack A 0\nsubtrack nobody 0\n"}});
  ASSERT_TRUE(program.has_value()) << program.error().message();
  EXPECT_EQ(program->cyclic_subtracks(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(program->unresolved_jump_markers(), (std::vector<std::string>{"s::drop"}));
  EXPECT_EQ(program->unresolved_jump_targets(), (std::vector<std::string>{"gone", "gone"}));
}

// The path-skipping walk of the content end, written plainly, to compare
// the remembering walk against.
float naive_end(const multisong::TrackDocument& doc, const song::note::Layer& layer,
                std::vector<std::string>& path) {
  float end = 0;
  for (const auto& note : layer.notes) end = std::max(end, note.start + note.duration());
  for (const auto& placement : layer.subtracks) {
    const auto* placed = multisong::resolve_layer(doc, placement.layer);
    // Unknown layers add nothing, and a layer already on the path is not entered again, which is
    // what ends a cycle. The starting layer is not on the path, so it can be entered once more: a
    // layer with a note ending at 1 that places itself at 3 ends at 3 + 1 = 4.
    if (!placed || std::find(path.begin(), path.end(), placement.layer) != path.end()) continue;
    path.push_back(placement.layer);
    end = std::max(end, placement.start + naive_end(doc, *placed, path));
    // Taken off again so that only the layers leading here are barred; a sibling placement may
    // enter the same layer anew. This makes the cost grow with the number of paths, so the walk
    // suits only small graphs.
    path.pop_back();
  }
  return end;
}

// In the first text B ends at 5 + 2 = 7 when entered from A, but at 1 when entered through C,
// because C is then barred inside it. An end remembered by layer name alone would mix up the two,
// so what is remembered has to depend on the path as well.
TEST(Subtracks, RememberedEndsMatchThePathWalk) {
  const std::string texts[] = {
      // a cycle reached from two sides: B's end depends on the path
      "# Layers\n\n## A\nx 0 0 1\nsubtrack B 1\nsubtrack C 2\n\n## B\nx 0 0 1\nsubtrack C 5\n\n"
      "## C\nx 0 0 2\nsubtrack B 3\n",
      // a shared acyclic layer reached twice
      "# Layers\n\n## A\nsubtrack B 1\nsubtrack C 2\n\n## B\nsubtrack D 1\n\n## C\nsubtrack D 7\n\n"
      "## D\nx 0 0 1\nsubtrack A 0\n",
      "# Layers\n\n## A\nsubtrack A 3\nx 0 0 1\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto doc = multisong::TrackDocument::parse_with(text, false);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    // Each layer takes a turn as the start, since the same cycle gives different ends depending on
    // where it is entered.
    for (const auto& entry : doc->sections.layers.entries) {
      SCOPED_TRACE(entry.name);
      multisong::Song song;
      // With a single layer and no set length, the length of the song is the end of that layer's
      // content.
      song.layers = {entry.name};
      std::vector<std::string> path;
      const float expected = std::max(0.0f, naive_end(*doc, entry.value, path));
      EXPECT_EQ(song_length(*doc, song).value(), expected);
    }
  }
}

TEST(Subtracks, DeepNestingIsRefusedAndWideSharingIsFast) {
  std::string deep = "# Songs\n\n## s\n@layer L0\n\n# Layers\n";
  // Each layer places the next, giving a chain of 300, well past the limit of 256. The last one
  // places L300, which is not defined.
  for (int i = 0; i < 300; ++i) deep += fmt::format("\n## L{}\nsubtrack L{} 1\n", i, i + 1);
  auto program = SongProgram::from_sources("e", {{"e", deep}});
  ASSERT_FALSE(program.has_value());
  EXPECT_EQ(program.error().message(), "subtracks nested deeper than 256 layers");

  // 60 levels of two placements each: 2^60 paths, walked once per layer.
  std::string wide = "# Songs\n\n## s\n@layer L0\n\n# Layers\n";
  for (int i = 0; i < 60; ++i) {
    wide += fmt::format("\n## L{}\nsubtrack L{} 1\nsubtrack L{} 2\n", i, i + 1, i + 1);
  }
  wide += "\n## L60\nx 0 0 1\n";
  auto fast = SongProgram::from_sources("e", {{"e", wide}});
  ASSERT_TRUE(fast.has_value()) << fast.error().message();
  // The longest path takes the placement at beat 2 on all 60 levels and then the note of length 1:
  // 60 * 2 + 1 = 121.
  EXPECT_EQ(fast->song_length("s"), 121.0f);

  // Twelve layers each placing all others: 11! paths, but only 12 * 2^11
  // sets of marks. The longest walk from L0 passes every layer and L0 once
  // more (the first layer is not on its own path): 12 placements at beat 1,
  // then L0's note.
  std::string dense = "# Songs\n\n## s\n@layer L0\n\n# Layers\n";
  for (int i = 0; i < 12; ++i) {
    dense += fmt::format("\n## L{}\nx 0 0 1\n", i);
    for (int j = 0; j < 12; ++j) {
      // No layer places itself here, so L0 can be entered a second time only by way of another
      // layer.
      if (j != i) dense += fmt::format("subtrack L{} 1\n", j);
    }
  }
  auto answered = SongProgram::from_sources("e", {{"e", dense}});
  ASSERT_TRUE(answered.has_value()) << answered.error().message();
  EXPECT_EQ(answered->song_length("s"), 13.0f);
}

using graph::testing::all_placing_all;

TEST(Subtracks, EntangledPlacementsAreAnsweredOrRefusedAtOnce) {
  // Nine layers: every walk passes all nine once (the first is not on its
  // path until it places itself), so each layer ends at 9 + 1.
  auto nine = SongProgram::from_sources("e", {{"e", all_placing_all(9)}});
  ASSERT_TRUE(nine.has_value()) << nine.error().message();
  EXPECT_EQ(nine->song_length("s"), 10.0f);
  // Each layer places itself as well, so all nine are on a cycle.
  EXPECT_EQ(nine->cyclic_subtracks().size(), 9u);

  // Sixty layers: 2^60 sets of marks, refused once the steps run out.
  auto sixty = SongProgram::from_sources("e", {{"e", all_placing_all(60)}});
  // The refusal comes from building the program, so no program with an unmeasured song exists to
  // be queried.
  ASSERT_FALSE(sixty.has_value());
  EXPECT_EQ(sixty.error().message(),
            "subtrack placements take more than 1000000 steps to measure: break up the cycles");
}

TEST(Subtracks, RememberedEndsMatchThePathWalkOnRandomPlacements) {
  // Small random placement graphs, cycles and self placements included,
  // with placements of unknown layers and repeated layer names.
  std::mt19937 random(20);
  // The generator starts from a fixed seed, so one build of the test sees the same graphs on every
  // run.
  for (int round = 0; round < 60; ++round) {
    // At most six layers with at most three placements each keep the plain path walk affordable.
    const int layers = 1 + static_cast<int>(random() % 6);
    std::string text = "# Layers\n";
    for (int i = 0; i < layers; ++i) {
      text += fmt::format("\n## L{}\n", i);
      // About one layer in three gets no note, which also covers layers that are empty or end only
      // through their placements.
      if (random() % 3 != 0) text += fmt::format("x {} 0 {}\n", random() % 5, 1 + random() % 3);
      const int placements = static_cast<int>(random() % 4);
      for (int k = 0; k < placements; ++k) {
        // The index may equal the number of layers, and that name is not defined, so some
        // placements lead nowhere.
        text += fmt::format("subtrack L{} {}\n", random() % (layers + 1), random() % 7);
      }
    }
    if (random() % 4 == 0) text += "\n## L0\nx 0 0 50\n";  // a second L0, never placed
    // Shows the failing graph in full. The seed alone may not bring it back on another compiler,
    // because the order in which the arguments above draw their numbers is not fixed by the
    // language.
    SCOPED_TRACE(text);
    auto doc = multisong::TrackDocument::parse_with(text, false);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    for (const auto& entry : doc->sections.layers.entries) {
      SCOPED_TRACE(entry.name);
      std::vector<std::string> path;
      const float expected = std::max(0.0f, naive_end(*doc, entry.value, path));
      // Measures the layer object itself, so a second L0 is covered too, although no name leads to
      // it.
      EXPECT_EQ(layer_content_end(*doc, entry.value).value(), expected);
      // A song refers to layers by name and would find the first L0, so comparing its length with
      // the end of the second would be wrong.
      if (multisong::resolve_layer(*doc, entry.name) != &entry.value) continue;
      multisong::Song song;
      song.layers = {entry.name};
      EXPECT_EQ(song_length(*doc, song).value(), expected);
    }
  }
}

}  // namespace
}  // namespace sonorel::track::graph
