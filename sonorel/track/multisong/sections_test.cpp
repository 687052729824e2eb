// Whole track texts: blocks into the eleven sections, the document checks,
// collision renaming, lookups, the writability check and the round trip.

#include "sonorel/track/multisong/sections.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sonorel::track::multisong {
namespace {

// Parses in non-strict mode. After a failed parse the helper records the failure and hands back an
// empty document, so the calling test goes on to its own checks instead of dereferencing an
// expected that holds an error.
TrackDocument parse(std::string_view text) {
  auto document = TrackDocument::parse_with(text, false);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  return document ? std::move(*document) : TrackDocument{};
}

// The layout carries the edge cases: '# Sounds' appears twice with '# Layers' between, the song
// 'intro' is defined twice, a subtitle track shares that name, and the last heading differs from a
// known one only in case. Changing any of these takes away what the tests below look for.
constexpr std::string_view kTrack = R"(# Songs

## intro
@tempo 100
@layer bass

## intro
@tempo 90

# Sounds

## lead
sine 1

# Layers

## bass
lead 0 0 1 "la la"

# Sounds

## pad
saw 0.5
@attack 0.2

# Waves

## wob
0 0
1 1 linear

# Subtitles

## intro
0 hello

# Motifs

## fill
0 0 1

# Snapshots

## calm
mood 0.5

# Reverb

## hall
room_size 0.9

# Samples

## kick
@file "kick.wav"

# Tunings

## et12
equal 12

# Scales

## major
0 2 4 5 7 9 11

# sounds

## ignored
x
)";

TEST(TrackSections, ReadsEveryBlockAndLooksUpByName) {
  const TrackDocument doc = parse(kTrack);
  // The two separate '# Sounds' blocks must end up in one list in text order, 'lead' first and
  // 'pad' second. A reader that replaced the list would leave one entry.
  ASSERT_EQ(doc.sections.sounds.entries.size(), 2u);
  EXPECT_EQ(doc.sections.sounds.entries[1].name, "pad");
  // Section headings match by exact case, so '# sounds' is kept as an unknown block and its body
  // 'x' is never read as a sound.
  ASSERT_EQ(doc.unknown.size(), 1u);
  EXPECT_EQ(doc.unknown[0].name, "sounds");
  ASSERT_NE(resolve_song(doc, "intro"), nullptr);
  EXPECT_EQ(resolve_song(doc, "intro")->bpm, 100);  // the first of two
  Jump jump;
  jump.target = "intro";
  // Comparing pointers shows that the jump lookup lands on the same first 'intro' and not on the
  // second one or a copy.
  EXPECT_EQ(resolve_jump(doc, jump), resolve_song(doc, "intro"));
  EXPECT_EQ(resolve_song(doc, "Intro"), nullptr);
  ASSERT_NE(resolve_layer(doc, "bass"), nullptr);
  EXPECT_EQ(resolve_layer(doc, "bass")->name, "bass");
  EXPECT_NE(resolve_sound(doc, "pad"), nullptr);
  EXPECT_NE(resolve_sample(doc, "kick"), nullptr);
  EXPECT_NE(resolve_tuning(doc, "et12"), nullptr);
  EXPECT_NE(resolve_scale(doc, "major"), nullptr);
  ASSERT_NE(resolve_wave(doc, "wob"), nullptr);
  EXPECT_EQ(resolve_wave(doc, "wob")->size(), 2u);
  ASSERT_NE(resolve_motif(doc, "fill"), nullptr);
  ASSERT_NE(resolve_subtitles(doc, "intro"), nullptr);
  EXPECT_EQ(resolve_subtitles(doc, "intro")->front().text, "hello");
  EXPECT_NE(resolve_snapshot(doc, "calm"), nullptr);
  ASSERT_NE(resolve_reverb_preset(doc, "hall"), nullptr);
  EXPECT_FLOAT_EQ(resolve_reverb_preset(doc, "hall")->room_size, 0.9f);
}

TEST(TrackSections, RoundTripsThroughTheWriter) {
  const TrackDocument doc = parse(kTrack);
  std::string text;
  // Only the sections are written, so the unknown block is absent from the text and the comparison
  // below covers the sections alone.
  doc.sections.serialize(text);
  const TrackDocument back = parse(text);
  EXPECT_TRUE(back.sections == doc.sections) << text;
  std::string again;
  back.sections.serialize(again);
  // Equal sections could still be written differently. Writing a second time and comparing the
  // text shows that the written form is stable.
  EXPECT_EQ(again, text);
  EXPECT_TRUE(check_writable(doc.sections).has_value());
}

TEST(TrackSections, AFailingEntryFailsTheDocumentOnItsLine) {
  // The harmonic without a weight is the first line of block 'b' but the seventh line of the text,
  // so this pins that errors count from the top of the document and not from the block.
  auto doc = TrackDocument::parse_with("# Sounds\n\n## a\nsine 1\n\n## b\nsine\n", false);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message(), "line 7: missing weight for 'sine'");
}

// The passing cases show the limits of the check: a real import is accepted, and preamble text
// without an '@' is left alone. The failing ones split into two messages, one for other directives
// and one for near misses of '@import'.
TEST(CheckMetaDirectives, RefusesDirectivesAndImportLookalikes) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {"real import", "@import std:pads as P\n# Songs\n", ""},
      {"plain text is not examined", "hello\n# Songs\n", ""},
      {"tempo", "\n\n@tempo 120\n# Songs\n",
       "line 3: '@tempo' outside a song block does nothing: only '@import' is a document-level "
       "directive, a song header belongs in a '## <name>' block under '# Songs'"},
      {"lone at sign", "@\n",
       "line 1: '@' outside a song block does nothing: only '@import' is a document-level "
       "directive, a song header belongs in a '## <name>' block under '# Songs'"},
      {"blank after the at sign", "@ import x\n",
       "line 1: '@ import x' looks like an import but is not one: write '@import <path>' at the "
       "start of the line"},
      {"indented", "  @import x\n",
       "line 1: '  @import x' looks like an import but is not one: write '@import <path>' at the "
       "start of the line"},
      {"tab", "@import\tx\n",
       "line 1: '@import\tx' looks like an import but is not one: write '@import <path>' at the "
       "start of the line"},
      {"no path", "@import \n",
       "line 1: '@import ' looks like an import but is not one: write '@import <path>' at the "
       "start of the line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing has to succeed even for the bad texts, because the preamble is judged by the
    // separate check and not by the parser.
    const TrackDocument doc = parse(c.text);
    auto ok = check_meta_directives(doc);
    if (c.error.empty()) {
      EXPECT_TRUE(ok.has_value()) << ok.error().message();
    } else {
      // A fatal assertion leaves the whole test function, so the remaining table rows do not run
      // after a failure here; the trace names the row that stopped it.
      ASSERT_FALSE(ok.has_value());
      EXPECT_EQ(ok.error().kind(), folio::ParseError::Kind::Section);
      EXPECT_EQ(ok.error().message(), c.error);
    }
  }
}

// A line such as 'lead: sine 1' gets the hint about the replaced one-line syntax, with the name
// filled in. A name with a blank or an empty name before the colon falls back to the general hint,
// as does a line in another section.
TEST(CheckSectionPreambles, NamesTheLineAndAHint) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // Shared tail of the general hint for '# Sounds'; the rows put the quoted line in front of it.
  const std::string move_sounds =
      "sits before the first block of '# Sounds', where nothing reads it: move it into a '## "
      "<name>' block under '# Sounds'";
  const Case cases[] = {
      {"clean", "# Sounds\n\n## a\nsine 1\n", ""},
      {"old sound line", "# Sounds\nlead: sine 1\n",
       "'lead: sine 1' sits before the first block of '# Sounds', where nothing reads it: the "
       "pre-0.20 one-line sound syntax was replaced by a '## lead' block, one harmonic per line "
       "and every setting as its own '@' directive"},
      {"blank in the name", "# Sounds\nmy lead: sine 1\n", "'my lead: sine 1' " + move_sounds},
      {"leading colon", "# Sounds\n: sine 1\n", "': sine 1' " + move_sounds},
      {"layers", "# Songs\n\n## s\n@tempo 1\n\n# Layers\n  x\n## a\n",
       "'x' sits before the first block of '# Layers', where nothing reads it: move it into a '## "
       "<name>' block under '# Layers'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackDocument doc = parse(c.text);
    auto ok = check_section_preambles(doc);
    if (c.error.empty()) {
      EXPECT_TRUE(ok.has_value());
    } else {
      ASSERT_FALSE(ok.has_value());
      // The 'layers' row also pins trimming: the text holds the line with two leading blanks, but
      // the message quotes it as 'x'.
      EXPECT_EQ(ok.error().message(), c.error);
    }
  }
}

// Only the sound 'lead' exists on the other side, yet the incoming layer 'lead' is renamed as
// well, because one set of colliding names is applied to all sections. The song 's' collides with
// nothing and keeps its name.
TEST(QualifyCollisions, OneMapRenamesEverySection) {
  const TrackDocument existing = parse("# Sounds\n\n## lead\nsine 1\n");
  TrackDocument incoming = parse(
      "# Songs\n\n## s\n@layer lead\n\n# Layers\n\n## lead\nlead 0 0 1\n\n# Sounds\n\n## lead\nsaw 1\n");
  TrackSections::qualify_collisions(existing.sections, incoming.sections, "Pal");
  EXPECT_EQ(incoming.sections.sounds.entries[0].name, "Pal::lead");
  EXPECT_EQ(incoming.sections.layers.entries[0].name, "Pal::lead");
  // References must follow the renamed entries, here the note's sound and below the song's layer;
  // otherwise they would point at the existing 'lead' or at nothing.
  EXPECT_EQ(incoming.sections.layers.entries[0].value.notes[0].sound, "Pal::lead");
  EXPECT_EQ(incoming.sections.songs.entries[0].value.layers[0], "Pal::lead");
  EXPECT_EQ(incoming.sections.songs.entries[0].name, "s");
}

TEST(CheckWritable, RefusesTextsThatDoNotReadBack) {
  struct Case {
    const char* name;
    std::string text;
    // Chooses where the text goes: true puts it in the file path of a sample zone, false in the
    // text of a layer note.
    bool sound_zone;
  };
  const Case cases[] = {
      {"quote inside", "a\"b", false},
      {"doubled blank", "a  b", false},
      {"edge blank", " a", true},
      {"tab", "a\tb", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The values are set directly and not parsed, since the check is about values that the text
    // form cannot give back.
    TrackSections sections;
    if (c.sound_zone) {
      song::sound::Sound sound;
      sound.sample_zones.push_back({song::sample::FileSource{c.text}});
      sections.sounds.entries.push_back({"s", sound, std::nullopt});
    } else {
      song::note::Layer layer;
      layer.notes.emplace_back();
      layer.notes.back().text = c.text;
      sections.layers.entries.push_back({"l", layer, std::nullopt});
    }
    auto ok = check_writable(sections);
    ASSERT_FALSE(ok.has_value());
    // Only the quoted value and the fixed lead-in are compared, so the wording of the reason after
    // the colon may differ from row to row.
    EXPECT_TRUE(ok.error().message().starts_with("'" + c.text + "' cannot be written: "))
        << ok.error().message();
  }
}

}  // namespace
}  // namespace sonorel::track::multisong
