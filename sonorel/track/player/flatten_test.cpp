#include "sonorel/track/player/flatten.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::flatten {
namespace {

using testing::parse_document;

constexpr std::string_view kDocument = R"(# Motifs

## two
0 0 1
1 2 1

## five
0 0 1
1 1 1
2 2 1
3 3 1
4 4 1

## empty

# Scales

## triad
0 4 7

# Tunings

## seven
equal 7

# Layers

## hook
motif two 4 bell transpose 12

## trimmed
motif five 0 bell
  trim 1 2

## trimmed_skip
motif five 0 bell
  trim 1 2
  note 1 skip
  note 1 volume 0.5

## open_trim
motif five 0 bell
  trim 1 18446744073709551615

## snapped
motif two 0 bell transpose 11 snap triad
motif two 0 bell transpose 2 snap triad
motif two 0 bell transpose -1 snap triad

## a
subtrack b 0

## b
subtrack a 0

## self
subtrack self 0

## no_motif
motif missing 0 bell

## no_tuning
motif empty 0 bell tuning missing

## no_scale
motif two 0 bell snap missing

## no_layer
subtrack missing 0

## outer
@root 220
lead 0 0 1
subtrack inner 8 transpose 3 tuning seven
subtrack inner 16 pad

## inner
@root 330
plain 1 0 1
)";

std::vector<float> starts(const std::vector<PlacedNote>& notes) {
  std::vector<float> out;
  for (const auto& [note, voicing] : notes) out.push_back(note.start);
  return out;
}
std::vector<float> pitches(const std::vector<PlacedNote>& notes) {
  std::vector<float> out;
  for (const auto& [note, voicing] : notes) out.push_back(note.pitch);
  return out;
}

std::expected<std::vector<PlacedNote>, PlayerError> flatten_named(
    const multisong::TrackDocument& document, std::string_view name,
    std::size_t max_notes = kMaxPlacedNotes) {
  const DocumentBank bank(document);
  static const song::Tuning standard = song::Tuning::standard();
  return flatten_layer(*bank.layer(name), standard, 440.0f, bank, max_notes);
}

TEST(Flatten, PlacesMotifsWithOffsetTransposeSoundTrimAndOverrides) {
  const auto document = parse_document(kDocument);
  struct Case {
    const char* layer;
    std::vector<float> starts;
    std::vector<float> pitches;
  };
  const Case cases[] = {
      {"hook", {4, 5}, {12, 14}},
      {"trimmed", {1, 2}, {1, 2}},
      {"trimmed_skip", {2}, {2}},
      // from 1 with the largest count: from + count would wrap to 0.
      {"open_trim", {1, 2, 3, 4}, {1, 2, 3, 4}},
      // 11 -> 12 (0 + 12 is 1 away), 13 -> 12; 2 -> 0 (tie with 4), 4 stays; -1 -> 0, 1 -> 0.
      {"snapped", {0, 1, 0, 1, 0, 1}, {12, 12, 0, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    auto placed = flatten_named(document, c.layer);
    ASSERT_TRUE(placed.has_value()) << placed.error().message();
    EXPECT_EQ(starts(*placed), c.starts);
    EXPECT_EQ(pitches(*placed), c.pitches);
    for (const auto& [note, voicing] : *placed) EXPECT_EQ(note.sound, "bell");
  }
}

TEST(Flatten, SubtracksCarryOffsetsSoundsAndTheirTuningsRoot) {
  const auto document = parse_document(kDocument);
  auto placed = flatten_named(document, "outer");
  ASSERT_TRUE(placed.has_value()) << placed.error().message();
  ASSERT_EQ(placed->size(), 3u);
  const DocumentBank bank(document);
  // Own note in the given tuning and root.
  EXPECT_EQ((*placed)[0].first.sound, "lead");
  EXPECT_EQ((*placed)[0].second.root, 440.0f);
  // A tuning on the instance brings the referenced layer's root.
  EXPECT_EQ((*placed)[1].first.start, 9.0f);
  EXPECT_EQ((*placed)[1].first.pitch, 3.0f);
  EXPECT_EQ((*placed)[1].first.sound, "plain");
  EXPECT_EQ((*placed)[1].second.tuning, bank.tuning("seven"));
  EXPECT_EQ((*placed)[1].second.root, 330.0f);
  // Without one, the passed tuning and root; the instance's sound replaces the note's.
  EXPECT_EQ((*placed)[2].first.start, 17.0f);
  EXPECT_EQ((*placed)[2].first.sound, "pad");
  EXPECT_EQ((*placed)[2].second.root, 440.0f);
}

TEST(Flatten, LookupFailuresAndCyclesGiveTheirTexts) {
  const auto document = parse_document(kDocument);
  const std::pair<const char*, const char*> cases[] = {
      // a -> b -> a -> b: b is the first name met again on the way down.
      {"a", "cyclic subtrack 'b'"},
      {"self", "cyclic subtrack 'self'"},
      {"no_motif", "unknown motif 'missing'"},
      {"no_tuning", "unknown tuning 'missing'"},
      {"no_scale", "unknown scale 'missing'"},
      {"no_layer", "unknown layer 'missing'"},
  };
  for (const auto& [layer, message] : cases) {
    SCOPED_TRACE(layer);
    auto placed = flatten_named(document, layer);
    ASSERT_FALSE(placed.has_value());
    EXPECT_EQ(placed.error().message(), message);
  }
}

TEST(Flatten, SnapRoundsHalvesAwayFromZeroWithAnEmptyScale) {
  const song::Tuning tuning = song::Tuning::standard();
  const song::Scale none;
  EXPECT_EQ(snap_pitch(3.5f, none, tuning), 4.0f);
  EXPECT_EQ(snap_pitch(-2.5f, none, tuning), -3.0f);
  EXPECT_EQ(snap_pitch(std::nanf(""), none, tuning), 0.0f);
}

TEST(Flatten, SnapRewritesPitchStepsAgainstTheRunningUnsnappedValue) {
  song::note::Note note;
  note.sound = "x";
  note.pitch = 0.4f;
  note.pitch_steps = {{1.4f, 1, {}}};  // 0.4 -> 1.8, snaps 0 -> 2
  note.pitch_tail = {1.4f, 1, {}};     // 1.8 -> 3.2, snaps 2 -> 3
  const song::Tuning tuning = song::Tuning::standard();
  const song::Scale whole{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  std::vector<PlacedNote> out;
  const song::note::Note source[] = {note};
  ASSERT_TRUE(push_placed_notes(source, 0, 0, nullptr, tuning, 440, nullptr, &whole, out).has_value());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first.pitch, 0.0f);
  EXPECT_EQ(out[0].first.pitch_steps[0].delta, 2.0f);
  EXPECT_EQ(out[0].first.pitch_tail.delta, 1.0f);
}

TEST(Flatten, RefusesDeepNestingAndTooManyNotes) {
  // A chain of 258 layers nests 257 subtracks deep.
  std::string chain = "# Layers\n";
  for (int i = 0; i < 258; ++i) chain += fmt::format("\n## c{}\nsubtrack c{} 0\n", i, i + 1);
  chain += "\n## c258\nx 0 0 1\n";
  const auto deep = parse_document(chain);
  auto too_deep = flatten_named(deep, "c0");
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message(), "subtracks nested deeper than 256 layers");
  // 256 levels are fine.
  EXPECT_TRUE(flatten_named(deep, "c2").has_value());

  // Each level places the next twice: 2^15 leaves of 64 notes = 2,097,152,
  // stopped at a lowered cap (the real one costs seconds under the sanitizers).
  std::string doubling = "# Layers\n";
  for (int i = 0; i < 15; ++i) doubling += fmt::format("\n## d{0}\nsubtrack d{1} 0\nsubtrack d{1} 1\n", i, i + 1);
  doubling += "\n## d15\n";
  for (int i = 0; i < 64; ++i) doubling += fmt::format("x {} 0 1\n", i);
  const auto wide = parse_document(doubling);
  auto many = flatten_named(wide, "d0", 1000);
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().message(), "layer 'd0' places more than 1048576 notes");
  auto fits = flatten_named(wide, "d13", 256);  // 4 x 64 notes, exactly the cap
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->size(), 256u);
}

// What placed notes hold is taken before it is kept: the list for every
// note counted, then each note's own text, sound name and curves as it is
// placed (a tree of placements copies them for every note). A refusal ends
// the flattening with its error.
TEST(Flatten, TakesWhatPlacedNotesHoldBeforeKeepingIt) {
  const auto document = parse_document(R"(# Motifs

## sung
0 0 1 "a text long enough to leave a string's own room" glide 2
1 2 1

# Layers

## inner
tone 0 0 1 "another text past fifteen characters"
motif sung 0 a_sound_name_past_fifteen_characters

## outer
subtrack inner 0
subtrack inner 4
)");
  const DocumentBank bank(document);
  const song::Tuning tuning = song::Tuning::standard();
  std::vector<std::uint64_t> taken;
  const TakeBytes count = [&](std::uint64_t bytes) -> std::expected<void, PlayerError> {
    taken.push_back(bytes);
    return {};
  };
  auto placed = flatten_layer(*bank.layer("outer"), tuning, 440, bank, kMaxPlacedNotes, &count);
  ASSERT_TRUE(placed.has_value()) << placed.error().message();
  ASSERT_EQ(placed->size(), 6u);
  ASSERT_EQ(taken.size(), 7u);
  EXPECT_EQ(taken[0], 6 * sizeof(PlacedNote));
  std::uint64_t heap = 0;
  for (std::size_t i = 0; i < placed->size(); ++i) {
    EXPECT_EQ(taken[i + 1], note_heap_bytes((*placed)[i].first)) << i;
    heap += taken[i + 1];
  }
  // Every note holds its sound name; the texts and the glide's steps add.
  EXPECT_GT(heap, 6u * 36);
  // The same placed without taking.
  const auto plain = flatten_layer(*bank.layer("outer"), tuning, 440, bank);
  ASSERT_EQ(plain->size(), placed->size());
  for (std::size_t i = 0; i < plain->size(); ++i) EXPECT_EQ((*plain)[i].first, (*placed)[i].first);

  // A take that refuses past a limit ends the placing there.
  std::uint64_t room = taken[0] + taken[1] + taken[2];
  const TakeBytes limited = [&](std::uint64_t bytes) -> std::expected<void, PlayerError> {
    if (bytes > room) return std::unexpected(PlayerError::song_too_long("outer", "a limit"));
    room -= bytes;
    return {};
  };
  auto refused = flatten_layer(*bank.layer("outer"), tuning, 440, bank, kMaxPlacedNotes, &limited);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), PlayerError::song_too_long("outer", "a limit"));
}

}  // namespace
}  // namespace sonorel::track::player::flatten
