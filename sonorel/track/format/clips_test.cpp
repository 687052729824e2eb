/*
 * Checks the readers of track lines, motif notes, curve lines and placement overrides by giving
 * them short texts and comparing the result with expected values. Accepted lines are compared
 * field by field or as whole structs, so an unexpected change in another field of a struct shows
 * up too. Refused lines sit in tables of text and exact message, which makes the wording of the
 * errors part of what is tested. The tests that apply lines to an existing note or placement build
 * up state step by step, then check that a refused line leaves that state as it was.
 */
#include "sonorel/track/format/clips.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sonorel::track::format::clips {
namespace {

using song::Curve;
using song::WavePoint;
using song::note::MotifInstance;
using song::note::Note;
using song::note::NoteOverride;
using song::note::PitchStep;
using song::note::SubtrackInstance;

constexpr Curve kLinear = Curve::linear();
constexpr Curve kEase = Curve::ease();

// Uses EXPECT because ASSERT cannot return from a function with a result. The error is touched
// only when the check fails, as the streamed part is not evaluated otherwise. After a failure the
// caller gets a default Note and its own comparisons still run.
Note note_of(const std::string& text) {
  auto parsed = parse_track_line(text, 1);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().message();
  // A motif or subtrack line also parses, so the held type is tested before std::get, which would
  // throw on the wrong one.
  if (!parsed || !std::holds_alternative<Note>(*parsed)) return {};
  return std::get<Note>(*parsed);
}

TEST(NoteLine, ReadsNumbersAndOptions) {
  const Note plain = note_of("lead 1 4 2");
  EXPECT_EQ(plain.sound, "lead");
  EXPECT_EQ(plain.start, 1);
  EXPECT_EQ(plain.pitch, 4);
  EXPECT_TRUE(plain.pitch_steps.empty());
  // With no glide the whole duration sits in the tail: value 0, length 2, default curve.
  EXPECT_EQ(plain.pitch_tail, (PitchStep{0, 2, kEase}));
  EXPECT_EQ(plain.volume, 1);

  // A glide of 0 never leaves the base pitch, so it gives no points, not a flat pair.
  EXPECT_EQ(note_of("lead 0 0 1 glide 0").pitch_curve(), std::vector<WavePoint>{});
  EXPECT_EQ(note_of("lead 0 0 1 glide 2 linear").pitch_curve(),
            (std::vector<WavePoint>{{0, 0, kLinear}, {1, 2, kLinear}}));
  // The curve name after a glide offset is optional. "volume" is not a curve name, so the glide
  // takes ease and the word is left to be read as the next option. The end point comes back as
  // linear whatever curve the glide has.
  const Note glide_then_volume = note_of("lead 0 0 1 glide 2 volume 0.5");
  EXPECT_EQ(glide_then_volume.pitch_curve(), (std::vector<WavePoint>{{0, 0, kEase}, {1, 2, kLinear}}));
  EXPECT_EQ(glide_then_volume.volume, 0.5f);
  // A ramp runs from factor 1 to its target, so a target of 1 changes nothing and is stored as no
  // curve. A target of 0.5 gives the points (0, 1) and (1, 0.5).
  EXPECT_TRUE(note_of("lead 0 0 1 vol-ramp 1").volume_curve.empty());
  EXPECT_EQ(note_of("lead 0 0 1 vol-ramp 0.5 ease-in").volume_curve,
            (std::vector<WavePoint>{{0, 1, Curve{true, false}}, {1, 0.5f, kLinear}}));

  // The clip end is optional too: "repeat" is not taken as an end, so the range stays open. The
  // one repeat count goes to both the pitch and the volume curve.
  const Note clipped = note_of("lead 0 0 1 clip 0.5 repeat 2");
  EXPECT_EQ(clipped.clip, (song::note::ClipRange{0.5f, std::nullopt}));
  EXPECT_EQ(clipped.pitch_repeat, 2u);
  EXPECT_EQ(clipped.volume_repeat, 2u);
  EXPECT_EQ(note_of("lead 0 0 1 clip 0.5 1").clip, (song::note::ClipRange{0.5f, 1.0f}));
  EXPECT_EQ(note_of("lead 0 0 1 repeat 0").pitch_repeat, 0u);

  const Note arpeggio = note_of("lead 0 0 1 arpeggio 0 4 7 rate 8");
  EXPECT_EQ(arpeggio.arpeggio, (std::vector<float>{0, 4, 7}));
  EXPECT_EQ(arpeggio.arpeggio_rate, 8);

  // A second quoted text replaces the first, it is not appended.
  const Note text = note_of("voice 0 0 1 \"hello   big\" \"world\"");
  EXPECT_EQ(text.text, "world");
  EXPECT_FALSE(text.text_apostrophe);
  const Note three = note_of("voice 0 0 1 \"one two three\"");
  EXPECT_EQ(three.text, "one two three");
  // The leading apostrophe is taken off the text and kept as a flag, so "'tis" becomes "tis" with
  // the flag set.
  const Note apostrophe = note_of("voice 0 0 1 \"'tis\"");
  EXPECT_EQ(apostrophe.text, "tis");
  EXPECT_TRUE(apostrophe.text_apostrophe);
  EXPECT_EQ(note_of("voice 0 0 1 \"\"").text, "");
  // A negative start, an infinite pitch and a zero duration are all accepted by the line reader.
  EXPECT_EQ(note_of("lead -1 inf 0").start, -1);
}

TEST(NoteLine, RefusesWithExactMessages) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Some rows fix less obvious rules. The audio file ending is matched without regard to case, as
  // "drum.WAV" shows. Everything after "arpeggio" up to "rate" is read as an offset, so an option
  // name there fails as a number. The repeat count 4294967295 is the largest 32-bit value: it
  // would fit the field and is refused by the cap, not by overflow.
  const Case cases[] = {
      {"empty", "", "empty track line"},
      {"only a sound", "lead", "note needs start"},
      {"no pitch", "lead 0", "note needs pitch"},
      {"no duration", "lead 0 1", "note needs duration"},
      {"bad start", "lead x 1 1", "invalid number for start: 'x'"},
      {"bad duration", "lead 0 1 long", "invalid number for duration: 'long'"},
      {"old clip line", "drum.WAV 0 0 1",
       "audio clips were replaced by sampler sounds: define '<name>: sample \"drum.WAV\"' under "
       "'# Sounds' and place it as a note"},
      {"clip backwards", "lead 0 0 1 clip 2 1", "clip needs a start of at least 0 and an end after it"},
      {"clip negative", "lead 0 0 1 clip -1", "clip needs a start of at least 0 and an end after it"},
      {"clip without start", "lead 0 0 1 clip", "clip needs a start in seconds"},
      {"glide without offset", "lead 0 0 1 glide", "glide needs an offset"},
      {"volume without value", "lead 0 0 1 volume", "volume needs a value"},
      {"vol-ramp without target", "lead 0 0 1 vol-ramp", "vol-ramp needs a target factor"},
      {"arpeggio without rate", "lead 0 0 1 arpeggio 0 4 7", "arpeggio needs 'rate <steps per second>'"},
      {"arpeggio rate 0", "lead 0 0 1 arpeggio 0 rate 0", "arpeggio needs 'rate <steps per second>'"},
      {"arpeggio rate missing", "lead 0 0 1 arpeggio 0 rate", "arpeggio rate needs a value"},
      {"arpeggio without offset", "lead 0 0 1 arpeggio", "arpeggio needs an offset"},
      {"arpeggio option inside", "lead 0 0 1 arpeggio 0 4 volume",
       "invalid number for arpeggio offset: 'volume'"},
      {"repeat negative", "lead 0 0 1 repeat -1", "invalid repeat count '-1'"},
      {"repeat fraction", "lead 0 0 1 repeat 2.5", "invalid repeat count '2.5'"},
      {"repeat above the cap", "lead 0 0 1 repeat 4097", "invalid repeat count '4097'"},
      {"repeat huge", "lead 0 0 1 repeat 4294967295", "invalid repeat count '4294967295'"},
      {"repeat without count", "lead 0 0 1 repeat", "repeat needs a count"},
      {"text word", "lead 0 0 1 text \"x\"", "unexpected note token 'text'"},
      {"unterminated text", "lead 0 0 1 \"open words", "unterminated note text (missing '\"')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_track_line(c.text, 7);
    // Must stop the test here, since reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind(), ParseError::Kind::Line);
    // The readers do not count lines themselves; the number passed in, 7, has to come back
    // unchanged in the error.
    EXPECT_EQ(parsed.error().line(), 7u);
    EXPECT_EQ(parsed.error().text(), c.message);
  }
  // The cap itself is still allowed: 4096 passes where 4097 in the table fails.
  EXPECT_TRUE(parse_track_line("lead 0 0 1 repeat 4096", 1).has_value());
}

// Without a sound the first word is already the start, and the messages for missing numbers say
// "motif note" where a track line says "note". Options follow the three numbers as they do on a
// track line.
TEST(MotifNote, HasNoSound) {
  auto note = parse_motif_note("0.5 3 1 volume 0.25", 2);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->sound, "");
  EXPECT_EQ(note->start, 0.5f);
  EXPECT_EQ(note->pitch, 3);
  EXPECT_EQ(note->duration(), 1);
  EXPECT_EQ(note->volume, 0.25f);
  EXPECT_EQ(parse_motif_note("0.5", 2).error().text(), "motif note needs pitch");
  EXPECT_EQ(parse_motif_note("", 2).error().text(), "motif note needs start");
  EXPECT_EQ(parse_motif_note("0 0 x", 2).error().text(), "invalid number for duration: 'x'");
}

TEST(CurveLines, PointsAndApplication) {
  // Spaces on either side of a comma do not matter, and the last point, which names no curve, gets
  // ease.
  auto points = parse_wave_points("0 0 linear, 0.5 3 ease-out ,1 3", 1);
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ(*points, (std::vector<WavePoint>{{0, 0, kLinear}, {0.5f, 3, Curve{false, true}}, {1, 3, kEase}}));
  // A trailing or doubled comma leaves an empty point, which is refused just like a missing y, an
  // extra word or an empty text.
  for (const char* bad : {"0 0,", "0 0,,1 1", "0", "0 1 ease extra", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_wave_points(bad, 1).error().text(), "envelope point needs '<x> <y> [curve]'");
  }
  EXPECT_EQ(parse_wave_points("x 1", 1).error().text(), "invalid number for envelope x: 'x'");
  // Curve names are case-sensitive.
  EXPECT_EQ(parse_wave_points("0 1 Ease", 1).error().text(),
            "unknown curve 'Ease' (expected linear, ease-in, ease-out or ease)");

  EXPECT_TRUE(is_note_curve_line("pitch 0 0"));
  // Just the first word counts here. A bare "volume" is still a curve line, so that the missing
  // points are reported when it is applied.
  EXPECT_TRUE(is_note_curve_line("volume"));
  EXPECT_FALSE(is_note_curve_line("motif x"));

  Note note = note_of("lead 0 0 2 glide 5 vol-ramp 0.5");
  ASSERT_TRUE(apply_note_curve(note, "pitch 0 0 linear, 0.5 3 linear, 1 3 linear", 1));
  // The pitch line replaces the earlier glide. Its x values are fractions of the note's duration:
  // 0.5 of 2 gives a first step of length 1 that reaches 3, and the tail covers the other 1, so
  // the duration stays 2.
  EXPECT_EQ(note.pitch_steps, (std::vector<PitchStep>{{3, 1, kLinear}}));
  EXPECT_EQ(note.duration(), 2);
  ASSERT_TRUE(apply_note_curve(note, "volume 0 1, 1 0", 1));
  // A written-out curve keeps the last point's own curve, ease here, unlike the vol-ramp option,
  // which ends in linear.
  EXPECT_EQ(note.volume_curve, (std::vector<WavePoint>{{0, 1, kEase}, {1, 0, kEase}}));

  const Note before = note;
  EXPECT_EQ(apply_note_curve(note, "pitch", 3).error().message(), "line 3: note curve needs points");
  EXPECT_EQ(apply_note_curve(note, "pitch 0 0,", 3).error().text(), "envelope point needs '<x> <y> [curve]'");
  EXPECT_EQ(apply_note_curve(note, "pan 0 0", 3).error().text(), "unknown note curve 'pan'");
  EXPECT_EQ(note, before);
}

TEST(Placements, MotifAndSubtrackLines) {
  auto motif = parse_track_line("motif hook 8 lead", 1);
  ASSERT_TRUE(motif.has_value());
  // The struct order differs from the text order: name, sound, start, transpose, tuning, snap. The
  // text puts the start before the sound.
  EXPECT_EQ(std::get<MotifInstance>(*motif), (MotifInstance{"hook", "lead", 8, 0, {}, {}, {}, {}}));
  // Options may come in any order and a repeated one overwrites the earlier: transpose 2 gives way
  // to -3.
  auto options = parse_track_line("motif hook 8 lead transpose 2 snap major tuning just transpose -3", 1);
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(std::get<MotifInstance>(*options),
            (MotifInstance{"hook", "lead", 8, -3, "just", "major", {}, {}}));

  // The sound is optional for a subtrack, while a motif without one is refused.
  auto bare = parse_track_line("subtrack bass 4", 1);
  EXPECT_EQ(std::get<SubtrackInstance>(*bare), (SubtrackInstance{"bass", {}, 4, 0, {}, {}, {}, {}}));
  auto sounded = parse_track_line("subtrack bass 4 pluck snap minor", 1);
  EXPECT_EQ(std::get<SubtrackInstance>(*sounded),
            (SubtrackInstance{"bass", "pluck", 4, 0, {}, "minor", {}, {}}));
  // An option word right after the start is read as the option, not as a sound name.
  auto option_first = parse_track_line("subtrack bass 4 transpose 12", 1);
  EXPECT_EQ(std::get<SubtrackInstance>(*option_first), (SubtrackInstance{"bass", {}, 4, 12, {}, {}, {}, {}}));

  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"motif", "motif needs a name"},
      {"motif hook", "motif needs start"},
      {"motif hook x", "invalid number for start: 'x'"},
      {"motif hook 0", "motif needs a sound"},
      {"motif hook 0 lead gain 2", "unexpected motif token 'gain'"},
      {"motif hook 0 lead transpose", "transpose needs a value"},
      {"motif hook 0 lead tuning", "tuning needs a name"},
      {"motif hook 0 lead snap", "snap needs a scale name"},
      {"subtrack", "subtrack needs a name"},
      {"subtrack bass", "subtrack needs start"},
      {"subtrack bass 0 pluck other", "unexpected subtrack token 'other'"},
      {"subtrack bass 0 transpose x", "invalid number for transpose: 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_track_line(c.text, 1);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().text(), c.message);
  }
}

TEST(Placements, OverrideLines) {
  MotifInstance placement{"hook", "lead", 0, 0, {}, {}, {}, {}};
  // An index with no fields still adds an entry.
  ASSERT_TRUE(apply_motif_override(placement, "note 2", 1));
  // The later pitch wins, so 7 is kept and not 1. In the text both leading apostrophes are dropped
  // and the two spaces become one.
  ASSERT_TRUE(apply_motif_override(
      placement, "note +3 skip pitch 1 start 2 duration 3 glide 4 volume 0.5 pitch 7 text \"''so  long\"", 2));
  ASSERT_TRUE(apply_motif_override(placement, "note 0 volume 1 pitch-curve 0 0 linear, 1 2", 3));
  ASSERT_TRUE(apply_motif_override(placement, "trim 1 4", 4));
  // A second trim replaces the first, whereas each note line appends an entry.
  ASSERT_TRUE(apply_motif_override(placement, "trim 0 2", 5));
  ASSERT_EQ(placement.overrides.size(), 3u);
  NoteOverride empty;
  empty.index = 2;
  // Entries keep the order of the lines, here 2, 3, 0, and are not sorted by index.
  EXPECT_EQ(placement.overrides[0], empty);
  NoteOverride full;
  full.index = 3;
  full.skip = true;
  full.pitch = 7;
  full.start = 2;
  full.duration = 3;
  full.glide = 4;
  full.volume = 0.5f;
  full.text = "so long";
  EXPECT_EQ(placement.overrides[1], full);
  EXPECT_EQ(placement.overrides[2].pitch_curve,
            (std::vector<WavePoint>{{0, 0, kLinear}, {1, 2, kEase}}));
  EXPECT_EQ(placement.overrides[2].volume, 1);
  EXPECT_EQ(placement.trim, (song::note::PlacementTrim{0, 2}));

  struct Case {
    std::string text;
    std::string message;
  };
  // 18446744073709551616 is one more than the largest 64-bit value. The two "gain" rows show the
  // order of checks: the value is read as a number before the field name is judged, so "gain loud"
  // reports the number and "gain 3" the unknown field.
  const Case cases[] = {
      {"", "empty placement override"},
      {"volume 2", "placement override must be 'note' or 'trim', got 'volume'"},
      {"note", "note override needs an index"},
      {"note -1", "invalid index for note index: '-1'"},
      {"note 18446744073709551616", "invalid index for note index: '18446744073709551616'"},
      {"note 2 volume", "override 'volume' needs a value"},
      {"note 2 gain 3", "unknown override field 'gain'"},
      {"note 2 gain loud", "invalid number for gain: 'loud'"},
      {"note 1 text word", "override text must be quoted"},
      {"note 1 text \"open", "unterminated note text (missing '\"')"},
      {"note 1 pitch-curve 0 0,", "envelope point needs '<x> <y> [curve]'"},
      {"trim 2", "trim needs <from> <count>"},
      {"trim 2 4 8", "trim takes only <from> <count>"},
      {"trim -1 4", "invalid index for trim from: '-1'"},
      {"trim 1 x", "invalid index for trim count: 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The placement already holds three overrides and a trim, so a half-applied line would show as
    // a difference.
    const MotifInstance before = placement;
    auto ok = apply_motif_override(placement, c.text, 9);
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error().message(), "line 9: " + c.message);
    EXPECT_EQ(placement, before);
  }
  SubtrackInstance sub{"bass", {}, 0, 0, {}, {}, {}, {}};
  ASSERT_TRUE(apply_subtrack_override(sub, "note 1 skip", 1));
  // at() throws if the entry was not added, which fails the test instead of reading past the end.
  EXPECT_TRUE(sub.overrides.at(0).skip);
}

}  // namespace
}  // namespace sonorel::track::format::clips
