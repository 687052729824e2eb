/*
 * Feeds small directive bodies through the static `parse` of each entry type and compares the
 * resulting structs or error texts exactly. A body travels through `read`, which splits it into
 * lines; `song_of` adds a success check for song bodies that should be accepted. One table pins
 * the refusals with their line numbers, and the rename test edits a parsed song in place.
 * Comparisons lean on the defaulted `operator==`, so a field added to an entry joins the
 * whole-struct checks by itself.
 */
#include "sonorel/track/multisong/song.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/text.hpp"

namespace sonorel::track::multisong {
namespace {

template <class T>
std::expected<T, folio::ParseError> read(const std::string& body) {
  // `parse` takes a span of owned strings, so each view is copied and `lines` stays alive for the
  // whole call.
  std::vector<std::string> lines;
  for (const std::string_view line : base::split_lines(body)) lines.emplace_back(line);
  return T::parse(lines);
}

// The message operand runs only when the check fails, so `error()` is not touched on success.
// After a failure the default song lets the test go on to its other checks.
Song song_of(const std::string& body) {
  auto song = read<Song>(body);
  EXPECT_TRUE(song.has_value()) << song.error().message();
  return song ? *song : Song{};
}

TEST(SongEntry, Directives) {
  EXPECT_EQ(song_of(""), Song{});
  // Order and repetition matter here: marker 16 precedes 8 to show sorting, and the second `@param
  // mood` overrides the first. A bare `@layer` still adds a layer, with an empty name.
  const Song song = song_of(
      "@layer\n@layer two words\n@tempo 100 150\n@length 32\n@seed +7\n@signature 3\n"
      "@param mood\n@param mood 0.5\n@param depth 2\n@marker 16 drop\n@marker 8 chorus\n");
  EXPECT_EQ(song.layers, (std::vector<std::string>{"", "two words"}));
  EXPECT_EQ(song.bpm, 100);
  // The end tempo is stored relative to the start: 150 / 100 = 1.5.
  EXPECT_EQ(song.end_ratio, 1.5f);
  EXPECT_EQ(song.length, 32);
  EXPECT_EQ(song.seed, 7u);
  EXPECT_EQ(song.beats_per_bar, 3u);
  EXPECT_EQ(song.beat_unit, 4u);
  EXPECT_EQ(song.params, (std::map<std::string, float>{{"depth", 2}, {"mood", 0.5f}}));
  EXPECT_EQ(song.markers, (std::vector<Marker>{{"chorus", 8}, {"drop", 16}}));

  // With a start tempo of 0 the quotient 140 / 0 has no use, so the ratio stays 1.
  EXPECT_EQ(song_of("@tempo 0 140\n").end_ratio, 1);
  // Binding a parameter keeps the bpm read earlier, whereas a plain `@tempo` after a binding
  // clears it. The two directives therefore do not commute.
  const Song bound = song_of("@tempo 90\n@tempo param speed\n");
  EXPECT_EQ(bound.bpm, 90);
  EXPECT_EQ(bound.tempo_param, (TempoBinding{"speed", 1}));
  EXPECT_EQ(song_of("@tempo param speed 2\n@tempo 90\n").tempo_param, std::nullopt);
  EXPECT_EQ(song_of("@signature 6 8\n").beat_unit, 8u);
}

TEST(SongEntry, Jumps) {
  const Song song = song_of(
      "@jump b 4 tempo \u00d71.5 via fill sound bell if plays >= 2\n"
      "@jump b tempo *1.5\n"
      "@jump c if random < 0.25\n"
      "@jump d tempo 90 if mood != -1\n"
      "@jump-at 32 b\n"
      "@jump-at drop e 2\n");
  ASSERT_EQ(song.jumps.size(), 4u);
  Jump full{"b", 4, JumpTempo{CarryFactor{1.5f}}, song::JumpTransition{"fill", "bell"},
            JumpCondition{PlaysSource{}, Comparison::GreaterEqual, 2}};
  EXPECT_EQ(song.jumps[0], full);
  EXPECT_EQ(song.jumps[1].tempo, JumpTempo{CarryFactor{1.5f}});
  // Comparing the whole jump also proves that omitted clauses leave skip at 0 and tempo and
  // transition unset.
  EXPECT_EQ(song.jumps[2], (Jump{"c", 0, {}, {}, JumpCondition{RandomSource{}, Comparison::Less, 0.25f}}));
  EXPECT_EQ(song.jumps[3].tempo, JumpTempo{Bpm{90}});
  // A source word other than `plays` or `random` is taken as a parameter name.
  EXPECT_EQ(song.jumps[3].condition,
            (JumpCondition{ParamSource{"mood"}, Comparison::NotEqual, -1}));
  // Timed jumps go to their own list, which is why six lines give four jumps and two here. Parsing
  // accepts `drop` although this song defines no such marker; names are resolved later by
  // `beat_in`.
  ASSERT_EQ(song.jump_ats.size(), 2u);
  EXPECT_EQ(song.jump_ats[0].position, SongPosition{32.0f});
  EXPECT_EQ(song.jump_ats[1].position, SongPosition{std::string("drop")});
  EXPECT_EQ(song.jump_ats[1].jump.skip, 2);

  const std::vector<Marker> markers = {{"drop", 16}};
  EXPECT_EQ(SongPosition::from("drop").beat_in(markers), 16);
  EXPECT_EQ(SongPosition::from("gone").beat_in(markers), std::nullopt);
  // Text that reads as a float never reaches the marker search: `1e1` is beat 10.
  EXPECT_EQ(SongPosition::from("1e1").beat_in(markers), 10);
  EXPECT_EQ(SongPosition::from("0.5").display(), "0.5");
  EXPECT_EQ(SongPosition::from("drop").display(), "drop");
}

TEST(SongEntry, RefusesWithExactMessages) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Several rows pin how clauses are told apart. A word after the target that opens no clause is
  // read as the skip, and clauses have a fixed order, so `tempo` after `via` is refused where only
  // `if` may follow. The seed 4294967296 is 2^32, one more than 32 bits hold.
  const Case cases[] = {
      {"tempo 120\n", "expected an '@' directive, got 'tempo'"},
      {"@\n", "unknown global directive ''"},
      {"@Tempo 120\n", "unknown global directive 'Tempo'"},
      {"@import x\n", "'@import' belongs in the document header, not inside a song"},
      {"@tempo\n", "@tempo needs a value or 'param <name>'"},
      {"@tempo fast\n", "invalid number for tempo: 'fast'"},
      {"@tempo 100 x\n", "invalid number for end tempo: 'x'"},
      {"@tempo param\n", "@tempo param needs a parameter name"},
      {"@tempo param s x\n", "invalid number for tempo scale: 'x'"},
      {"@length 16 beats\n", "invalid number for length: '16 beats'"},
      {"@seed -1\n", "invalid seed '-1'"},
      {"@seed\n", "invalid seed ''"},
      {"@seed 4294967296\n", "invalid seed '4294967296'"},
      {"@signature\n", "@signature needs <beats_per_bar> [beat_unit]"},
      {"@signature 0\n", "invalid positive integer for beats_per_bar: '0'"},
      {"@signature 4 x\n", "invalid positive integer for beat_unit: 'x'"},
      {"@signature 4 4 4\n", "@signature takes only <beats_per_bar> [beat_unit]"},
      {"@param\n", "@param needs a name"},
      {"@param a x\n", "invalid number for param default: 'x'"},
      {"@param a 1 2\n", "@param takes only <name> [default]"},
      {"@marker\n", "@marker needs a beat"},
      {"@marker 8\n", "@marker needs a name"},
      {"@marker x y\n", "invalid number for marker beat: 'x'"},
      {"@marker 8 16\n", "marker name '16' is a number, which a jump target could not tell apart from a beat"},
      {"@marker 8 chorus\n@marker 9 chorus\n", "marker 'chorus' is defined twice in this song"},
      {"@jump\n", "@jump needs a target"},
      {"@jump b quickly\n", "invalid number for jump skip: 'quickly'"},
      {"@jump-at x b quickly\n", "invalid number for jump-at skip: 'quickly'"},
      {"@jump b tempo\n", "jump 'tempo' needs a value"},
      {"@jump b tempo *x\n", "invalid number for jump tempo carry factor: 'x'"},
      {"@jump b tempo x\n", "invalid number for jump tempo: 'x'"},
      {"@jump b via\n", "jump 'via' needs a motif name"},
      {"@jump b via m\n", "jump 'via' needs 'sound <name>'"},
      {"@jump b via m with s\n", "expected 'sound', got 'with'"},
      {"@jump b via m sound\n", "jump 'via sound' needs a sound name"},
      {"@jump b via m sound s tempo 2\n", "expected 'if', got 'tempo'"},
      {"@jump b tempo 2 5\n", "expected 'if', got '5'"},
      {"@jump b 1 2\n", "expected 'if', got '2'"},
      {"@jump b if\n", "condition needs a source"},
      {"@jump b if mood\n", "condition needs a comparison"},
      {"@jump b if mood = 1\n", "unknown comparison '='"},
      {"@jump b if mood >\n", "condition needs a value"},
      {"@jump b if mood > x\n", "invalid number for condition value: 'x'"},
      {"@jump b if plays > 2.5\n", "plays condition needs a whole number, got '2.5'"},
      {"@jump b if mood > 1 extra\n", "extra tokens after condition"},
      {"@jump-at\n", "@jump-at needs a beat or marker name"},
      {"@jump-at 4\n", "@jump-at needs a target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto song = read<Song>("\n" + c.body);
    // Leaves the test at the first body wrongly accepted, because `error()` may only be read on a
    // failed result.
    ASSERT_FALSE(song.has_value());
    const std::size_t failing = static_cast<std::size_t>(std::count(c.body.begin(), c.body.end(), '\n')) + 1;
    EXPECT_EQ(song.error().message(), "line " + std::to_string(failing) + ": " + c.message);
  }
}

TEST(SongEntry, RenamesLayersTargetsAndTransitions) {
  // The same name fills every role, so the checks can tell which ones a rename reaches.
  Song song = song_of("@layer lead\n@layer pad\n@jump lead via lead sound lead\n@jump-at lead lead\n@marker 1 lead\n");
  song.rename_references({{"lead", "Pal::lead"}});
  EXPECT_EQ(song.layers, (std::vector<std::string>{"Pal::lead", "pad"}));
  EXPECT_EQ(song.jumps[0].target, "Pal::lead");
  EXPECT_EQ(song.jumps[0].transition, (song::JumpTransition{"Pal::lead", "Pal::lead"}));
  EXPECT_EQ(song.jump_ats[0].jump.target, "Pal::lead");
  // Positions and marker names belong to the song itself and keep their text. Renaming one without
  // the other would stop `beat_in` from finding the marker.
  EXPECT_EQ(song.jump_ats[0].position, SongPosition{std::string("lead")});
  EXPECT_EQ(song.markers[0].name, "lead");
}

TEST(OtherEntries, SubtitlesSnapshotsAndReverb) {
  // Only the first space separates beat from text, so the inner double space survives. The blank
  // line yields no subtitle, while `12` alone yields one with empty text.
  auto subtitles = read<subtitle::SubtitleTrack>("8 second  line \"q\"\n\n12\n-0 first\n");
  ASSERT_TRUE(subtitles.has_value());
  // Negative zero equals zero in float comparison, so this checks the sorted place, not the sign.
  EXPECT_EQ(subtitles->subtitles,
            (std::vector<song::Subtitle>{{-0.0f, "first"}, {8, "second  line \"q\""}, {12, ""}}));
  EXPECT_EQ(read<subtitle::SubtitleTrack>("x hello\n").error().message(),
            "line 1: invalid number for subtitle beat: 'x'");

  // The later `volume` wins, and a no-break space separates name from value just as a plain one
  // does.
  auto snapshot = read<snapshot::Snapshot>("volume 0.5\nvolume 0.7\nmood\u00a0-1\n");
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->values, (std::map<std::string, float>{{"mood", -1}, {"volume", 0.7f}}));
  EXPECT_EQ(read<snapshot::Snapshot>("volume\n").error().message(),
            "line 1: snapshot entry needs '<param> <value>'");
  // One space is consumed as the separator; the second stays in the value and shows in the
  // message.
  EXPECT_EQ(read<snapshot::Snapshot>("volume  loud\n").error().message(),
            "line 1: invalid snapshot value ' loud'");

  // Out-of-range values are clamped instead of refused: 3 becomes 1, and keys not given keep their
  // defaults.
  auto mix = read<ReverbPreset>("mix 3\n");
  ASSERT_TRUE(mix.has_value());
  EXPECT_EQ(*mix, (ReverbPreset{0.5f, 0.7f, 1, 0.01f}));
  EXPECT_EQ(read<ReverbPreset>("predelay -1\n")->predelay, 0);
  // NaN ends up as 0 for the predelay but passes through for the decay, which needs `isnan`
  // because NaN never equals itself.
  EXPECT_EQ(read<ReverbPreset>("predelay nan\n")->predelay, 0);
  EXPECT_TRUE(std::isnan(read<ReverbPreset>("decay nan\n")->decay));
  EXPECT_EQ(read<ReverbPreset>("room_size -2\ndecay 0.2\n")->room_size, 0);
  EXPECT_EQ(read<ReverbPreset>("damping 0.5\n").error().message(), "line 1: unknown reverb key 'damping'");
  // The value is read before the key is checked, so a line with both wrong reports the value.
  EXPECT_EQ(read<ReverbPreset>("damping x\n").error().message(), "line 1: invalid reverb value 'x'");
  EXPECT_EQ(read<ReverbPreset>("mix\n").error().message(), "line 1: invalid reverb value ''");
}

}  // namespace
}  // namespace sonorel::track::multisong
