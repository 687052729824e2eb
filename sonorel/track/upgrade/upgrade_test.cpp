// The upgraders: old one-line sounds and top-level songs, and scale tunings.

#include "sonorel/track/upgrade/upgrade.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "sonorel/track/upgrade/scales.hpp"

namespace sonorel::track::upgrade {
namespace {

// On a parse failure the check is recorded and an empty document returned, so the calling test
// runs on. The streamed error is evaluated only when the check fails.
multisong::TrackDocument parse(std::string_view text) {
  auto document = multisong::TrackDocument::parse_with(text, false);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  return document ? std::move(*document) : multisong::TrackDocument{};
}

// Serializing lets the cases state the expected sounds as plain text.
std::string sounds_text(const multisong::TrackDocument& doc) {
  std::string out;
  doc.sections.sounds.serialize(out);
  return out;
}

TEST(UpgradePre020, ConvertsOneLineSounds) {
  struct Case {
    const char* name;
    std::string text;
    bool changed;
    std::string sounds;
  };
  // The first case mixes two waves with two directives, so both kinds of entry line appear in one
  // body. The last is already in block form and must answer false; its expected text differs from
  // the input just by the blank line the serializer puts after the section header.
  const Case cases[] = {
      {"lead", "# Sounds\nlead: saw 1, sine@2 0.3, attack 0.01, volume 0.5\n", true,
       "# Sounds\n\n## lead\nsaw 1\nsine@2 0.3\n@attack 0.01\n@volume 0.5\n"},
      {"empty entries dropped", "# Sounds\npad: sine 1,, volume 0.3\n", true,
       "# Sounds\n\n## pad\nsine 1\n@volume 0.3\n"},
      {"nothing to do", "# Sounds\n## a\nsine 1\n", false, "# Sounds\n\n## a\nsine 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    multisong::TrackDocument doc = parse(c.text);
    auto changed = upgrade_pre_0_20(doc, "main");
    ASSERT_TRUE(changed.has_value()) << changed.error().message();
    EXPECT_EQ(*changed, c.changed);
    EXPECT_TRUE(doc.sections.sounds.lines.empty());
    EXPECT_EQ(sounds_text(doc), c.sounds);
  }
  // Own lines that are all blank still count as a change.
  multisong::TrackDocument blank = parse("# Sounds\n\n## a\nsine 1\n");
  // The converter skips both lines, but the flag was taken from the non-empty list, so the answer
  // is true although the single block stays the only entry.
  blank.sections.sounds.lines = {"", "  "};
  auto changed = upgrade_pre_0_20(blank, "main");
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_EQ(blank.sections.sounds.entries.size(), 1u);
  // "volumes" merely begins with a directive word, so it gets no "@"; "vol-jitter" counts as one
  // word despite its hyphen.
  EXPECT_EQ(sound_entry_line("volumes 1"), "volumes 1");
  EXPECT_EQ(sound_entry_line("vol-jitter 0.1"), "@vol-jitter 0.1");
}

TEST(UpgradePre020, FailuresLeaveTheDocumentAsItWas) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"no colon", "# Sounds\nok: sine 1\nsine 1\n",
       "'sine 1' sits before the first block of '# Sounds' and is not a pre-0.20 sound definition "
       "either"},
      {"odd quotes", "# Sounds\nv: sample \"a.wav, sine 1\n",
       "sound 'v' has an unbalanced quote, so its entries cannot be split on commas safely"},
      {"twice", "# Sounds\nlead: sine 1\n## lead\nsaw 1\n",
       "sound 'lead' is defined both in the old one-line syntax and as a '## lead' block"},
      {"old header", "# Sound lead\nsine 1\n",
       "'# Sound lead' is a pre-0.13 header carrying its name, older than this upgrade handles: "
       "rewrite it as a '## <name>' block under a plural section header by hand first"},
      {"reader error", "# Sounds\nx: sine\n", "line 1: missing weight for 'sine'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    multisong::TrackDocument doc = parse(c.text);
    // The snapshot is compared by its sections; the preamble is not part of this check.
    const multisong::TrackDocument before = doc;
    auto changed = upgrade_pre_0_20(doc, "main");
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().message(), c.error);
    EXPECT_TRUE(doc.sections == before.sections);
  }
}

TEST(UpgradePre020, TurnsTheTopLevelSongIntoABlock) {
  // The preamble mixes an import, a tempo, a blank line and two jumps, one written as a path and
  // one as a bare name. It names no layers, so the song must pick up "a" and "b" from the blocks.
  multisong::TrackDocument doc = parse(
      "@import std:drums\n@tempo 90\n\n@jump songs/intro.track\n@jump plain\n# Layers\n\n## a\n\n## b\n");
  auto changed = upgrade_pre_0_20(doc, "main");
  ASSERT_TRUE(changed.has_value()) << changed.error().message();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(doc.preamble, std::vector<std::string>{"@import std:drums"});
  const multisong::Song* song = doc.sections.songs.get("main");
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->bpm, 90);
  EXPECT_EQ(song->layers, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(song->jumps[0].target, "intro");
  EXPECT_EQ(song->jumps[1].target, "plain");

  // With a song block present the preamble is not read at all: its tempo of 90 stays there beside
  // the song's own tempo of 1.
  multisong::TrackDocument has_song = parse("@tempo 90\n# Songs\n\n## s\n@tempo 1\n");
  auto unchanged = upgrade_pre_0_20(has_song, "main");
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_FALSE(*unchanged);
  EXPECT_EQ(has_song.preamble, std::vector<std::string>{"@tempo 90"});
}

TEST(UpgradeScaleTunings, SplitsPentaIntoGridAndScale) {
  multisong::TrackDocument doc = parse("# Layers\n\n## tune\n@tuning penta\nx 0 5 1\nx 1 2.5 1\n");
  std::vector<float> ratios;
  // Each ratio is 2^(slot/12), so the five steps fall exactly on slots of a 12-slot grid, which
  // lets the tuning split.
  for (const int slot : {0, 2, 4, 7, 9}) ratios.push_back(std::pow(2.0f, static_cast<float>(slot) / 12.0f));
  const song::Tuning penta = song::Tuning::from_ratios(2, ratios);
  doc.sections.tunings.entries.push_back({"penta", penta, std::nullopt});
  // Splitting the tuning separately gives the grid steps that the upgraded document is compared
  // with.
  const auto grid = penta.split_grid_and_scale(12);
  ASSERT_TRUE(grid.has_value());

  EXPECT_EQ(scales::upgrade_scale_tunings(doc, 12), std::vector<std::string>{"penta"});
  EXPECT_EQ(doc.sections.tunings.entries[0].value.steps.size(), 12u);
  EXPECT_EQ(doc.sections.tunings.entries[0].value.steps, grid->grid.steps);
  ASSERT_NE(doc.sections.scales.get("penta"), nullptr);
  EXPECT_EQ(doc.sections.scales.get("penta")->slots, (std::vector<std::uint64_t>{0, 2, 4, 7, 9}));
  const song::note::Layer& layer = doc.sections.layers.entries[0].value;
  EXPECT_EQ(layer.scale, "penta");
  // Degree 5 is one full turn of the five-step scale, hence slot 12. Degree 2.5 lies halfway
  // between degree 2 (slot 4) and degree 3 (slot 7), hence 5.5.
  EXPECT_EQ(layer.notes[0].pitch, 12);
  EXPECT_EQ(layer.notes[1].pitch, 5.5f);
}

TEST(UpgradeScaleTunings, NothingSplitsNothingChanges) {
  // This tuning already has as many steps as the grid has slots, so pitch 5 must stay 5 instead of
  // becoming 12 as it does under penta.
  multisong::TrackDocument doc = parse("# Tunings\n\n## et\nequal 12\n\n# Layers\n\n## a\n@tuning et\nx 0 5 1\n");
  const multisong::TrackDocument before = doc;
  EXPECT_TRUE(scales::upgrade_scale_tunings(doc, 12).empty());
  EXPECT_TRUE(doc.sections == before.sections);
}

TEST(ScaleHelpers, MapPitchAndOverrides) {
  song::GridAndScale grid{song::Tuning::equal(12), {0, 2, 4, 7, 9}};
  // Degree -1 is the last step one octave down: 9 - 12 = -3. Degree 4.5 lies between slot 9 and
  // slot 12, the first step of the next octave, so it maps to 10.5.
  EXPECT_EQ(scales::map_pitch(grid, -1), -3);
  EXPECT_EQ(scales::map_pitch(grid, 4.5f), 10.5f);
  song::note::Note glide;
  glide.pitch = 1;
  // The step of 2 is relative to pitch 1, so it ends on degree 3. Its new size is the distance
  // between the mapped ends, 7 - 2 = 5, and therefore depends on where the note starts.
  glide.pitch_tail = {2, 1, {}};
  scales::remap_note(glide, grid);
  EXPECT_EQ(glide.pitch, 2);
  EXPECT_EQ(glide.pitch_tail.delta, 5);  // degree 3 is slot 7
  // The note at index 0 has pitch 1 and a glide of two degrees. The first override brings its own
  // pitch and takes only the glide from here; the third has no pitch and takes the anchor's.
  const std::vector<scales::Anchor> anchors{{1, 2.0f}};
  std::vector<song::note::NoteOverride> overrides(3);
  overrides[0].index = 0;
  overrides[0].pitch = 2;  // moved: keeps its glide of two degrees
  overrides[1].index = 5;  // no anchor: untouched
  overrides[1].volume = 0.5f;
  overrides[2].index = 0;
  overrides[2].pitch_curve = std::vector<song::WavePoint>{{0, 0, {}}, {1, 1, {}}};
  scales::remap_overrides(overrides, &anchors, grid);
  EXPECT_EQ(overrides[0].pitch, 4);
  EXPECT_EQ(overrides[0].glide, 5);  // slot 9 - slot 4
  EXPECT_FALSE(overrides[1].pitch.has_value());
  EXPECT_EQ((*overrides[2].pitch_curve)[1].y, 2);  // degree 2 (slot 4) - degree 1 (slot 2)
}

// Starts count up from 0 in list order, so a note's place in the list is also its place in play
// order, which is what an override index refers to.
std::vector<song::note::Note> notes_at(std::initializer_list<float> pitches) {
  std::vector<song::note::Note> notes;
  float start = 0;
  for (const float pitch : pitches) {
    notes.emplace_back();
    notes.back().start = start++;
    notes.back().pitch = pitch;
  }
  return notes;
}

TEST(Pinning, SnapsOrPinsNotesTheTranspositionMisplaces) {
  const song::Scale penta{{0, 2, 4, 7, 9}};
  const scales::Pinning pinning{penta, "penta", 12};
  struct Case {
    const char* name;
    float transpose;
    std::optional<std::string> snap;
    std::vector<song::note::Note> notes;
    bool changed;
    std::optional<std::string> snap_after;
    std::vector<std::pair<std::uint64_t, float>> pins;  // override index, pitch
  };
  // A transposition of 2 slots is one degree here. In the first case slot 4 would land on 6, off
  // the scale, where the next degree is 7, so the placement snaps. In the second the same note is
  // pinned to 5, because the transposition still applies on top: 5 + 2 = 7.
  const Case cases[] = {
      {"snapping places every note", 2, std::nullopt, notes_at({0, 4, 9}), true, "penta", {}},
      {"an off-scale note blocks the snap, so one note is pinned", 2, std::nullopt, notes_at({1, 4}),
       true, std::nullopt, {{1, 5}}},
      {"already in place", 0, std::nullopt, notes_at({0, 4}), false, std::nullopt, {}},
      {"transposition off the scale", 1, std::nullopt, notes_at({0, 4}), false, std::nullopt, {}},
      {"snapping to another scale", 2, "other", notes_at({0, 4}), false, "other", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> snap = c.snap;
    std::vector<song::note::NoteOverride> overrides;
    EXPECT_EQ(pinning.pin(penta, c.transpose, snap, overrides, std::nullopt, c.notes), c.changed);
    EXPECT_EQ(snap, c.snap_after);
    // Stops the test on a size mismatch, since the loop indexes the expected pins by the
    // overrides' count.
    ASSERT_EQ(overrides.size(), c.pins.size());
    for (std::size_t i = 0; i < overrides.size(); ++i) {
      EXPECT_EQ(overrides[i].index, c.pins[i].first);
      EXPECT_EQ(overrides[i].pitch, c.pins[i].second);
    }
  }
}

}  // namespace
}  // namespace sonorel::track::upgrade
