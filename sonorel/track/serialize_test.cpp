// The writer of songs, subtitles, snapshots, reverb presets and sounds: the
// text each writes, and that the text reads back to the same entry.

#include "sonorel/track/serialize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "folio/section.hpp"
#include "sonorel/song/sound.hpp"
#include "sonorel/track/multisong/song.hpp"

namespace sonorel::track {
namespace {

// Runs the parser of any entry type on a plain string. The split lines are views, so they are
// copied into owned strings for the vector that parse takes.
template <class T>
std::expected<T, folio::ParseError> read(std::string_view body) {
  std::vector<std::string> lines;
  for (const std::string_view line : base::split_lines(body)) lines.emplace_back(line);
  return T::parse(lines);
}

// serialize appends to the string it is given, so each call starts from a fresh one and the result
// holds this value's text alone.
template <class T>
std::string write(const T& value) {
  std::string out;
  value.serialize(out);
  return out;
}

// Reads `body`, checks the written text, then that it reads back equal.
template <class T>
void check_round_trip(std::string_view body, std::string_view expected) {
  auto value = read<T>(body);
  // ASSERT returns from this helper only, which keeps the dereference below from touching a
  // missing value while the caller's loop goes on to its next case.
  ASSERT_TRUE(value.has_value()) << value.error().message();
  const std::string text = write(*value);
  EXPECT_EQ(text, expected);
  // Reads the written text, not the original body, so the comparison below shows that nothing was
  // lost in writing.
  auto back = read<T>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, *value);
  // A second write must give the same text, which shows that the written form is stable even when
  // the body was not in that form.
  EXPECT_EQ(write(*back), text);
}

// The body may use any accepted order or spelling; the expected text is the one form the writer
// produces.
struct Case {
  const char* name;
  std::string body;
  std::string expected;
};

TEST(SongWriter, WritesDirectivesInOrder) {
  // An empty body still writes the tempo line. The "everything" case gives its lines out of order
  // on purpose: mood comes before alpha in the body but after it in the output, and "*2" comes
  // back with a multiplication sign.
  const Case cases[] = {
      {"defaults", "", "@tempo 120\n"},
      {"tempo ramp", "@tempo 100 150", "@tempo 100 150\n"},
      {"bound tempo keeps its bpm", "@tempo 90\n@tempo param speed 2",
       "@tempo 90\n@tempo param speed 2\n"},
      {"everything",
       "@jump-at drop b\n@marker 8 drop\n@layer bass\n@length 32\n@param mood 0.5\n@param alpha 1\n"
       "@seed 7\n@signature 3 8\n@jump b 4 tempo *2 via fill sound bell if plays >= 3\n"
       "@jump c tempo 90 if mood < 0.25\n@jump d if random != 0.5",
       "@tempo 120\n@signature 3 8\n@seed 7\n@param alpha 1\n@param mood 0.5\n@length 32\n"
       "@layer bass\n@marker 8 drop\n"
       "@jump b 4 tempo \u00d72 via fill sound bell if plays >= 3\n"
       "@jump c tempo 90 if mood < 0.25\n@jump d if random != 0.5\n@jump-at drop b\n"},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure reported inside the helper, which would otherwise show
    // only the helper's own line.
    SCOPED_TRACE(c.name);
    check_round_trip<multisong::Song>(c.body, c.expected);
  }
}

TEST(SmallEntryWriters, WriteTheirLines) {
  // Covers a line with a time and no text, and a double space inside a text that has to survive.
  check_round_trip<multisong::subtitle::SubtitleTrack>("1.5\n4 go  now", "1.5\n4 go  now\n");
  // Entries come out ordered by name, not in the order they were read.
  check_round_trip<multisong::snapshot::Snapshot>("b 0.25\na 1", "a 1\nb 0.25\n");
  // One given value is enough: the other three are filled with defaults and, unlike in a sound,
  // written out.
  check_round_trip<multisong::ReverbPreset>("mix 0.3",
                                            "room_size 0.5\ndecay 0.7\nmix 0.3\npredelay 0.01\n");
}

TEST(SoundWriter, WritesDirectivesInOrder) {
  const Case cases[] = {
      {"one sine", "sine 1", "sine 1\n"},
      {"multiplier and duty", "sine@2 0.18\nhard_square 0.5 duty 0.25", "sine@2 0.18\nhard_square 0.5 duty 0.25\n"},
      {"shorthands", "sub 0.5\nsquare 1\ntri 1", "triangle@0.5 0.5\nsoft_square 1\ntriangle 1\n"},
      {"envelope and filter",
       "@volume 0.4\n@filter 800\n@decay 0.22 ease-out\n@attack 0.002\n@vibrato 5 0.3 hard_square\n"
       "@tremolo 4 0.2\n@sustain 0.5\n@noise 0.1\n@slide 2 0.1\n@steps 4\n@distortion 0.3",
       "@distortion 0.3\n@steps 4\n@attack 0.002\n@decay 0.22 ease-out\n@sustain 0.5\n@noise 0.1\n"
       "@vibrato 5 0.3 hard_square\n@tremolo 4 0.2\n@slide 2 0.1\n@filter 800\n@volume 0.4\n"},
      {"filter with envelope", "@filter 800 2 0.5 linear", "@filter 800 2 0.5 linear\n"},
      {"samples and voice",
       "@sample \"a b.wav\" @ 60..72\n@sample kick\n@voice alto tilt 0.5 ensemble 3\n@arpeggio 0 4 7 rate 8",
       "@sample \"a b.wav\" @ 60..72\n@sample kick\n@voice alto tilt 0.5 ensemble 3\n@arpeggio 0 4 7 rate 8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check_round_trip<song::sound::Sound>(c.body, c.expected);
  }
}

// Checks the text alone, without the round trip, because the 0.5 seconds in the body have no place
// in the output when the envelope amount is 0.
TEST(SoundWriter, FilterTimeWithoutEnvelopeIsLeftOut) {
  auto sound = read<song::sound::Sound>("@filter 800 0 0.5");
  ASSERT_TRUE(sound.has_value());
  EXPECT_EQ(write(*sound), "@filter 800\n");
}

TEST(SoundWriter, CustomWavesNamedLikeShorthandsReadBack) {
  // Here "wave sub" names a custom wave, so it must come out as "sub@1" and not as the triangle
  // that a bare "sub" stands for. Names that no multiplier can protect keep the "wave" form.
  const Case cases[] = {
      {"sub", "wave sub 0.5", "sub@1 0.5\n"},
      {"fifth with multiplier", "wave@2 fifth 1", "fifth@2 1\n"},
      {"square", "wave square 1", "wave square 1\n"},
      {"tri with multiplier", "wave@3 tri 0.5", "wave@3 tri 0.5\n"},
      {"wave", "wave wave 1", "wave wave 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check_round_trip<song::sound::Sound>(c.body, c.expected);
  }
}

TEST(SongWriter, HugeWholeValuesKeepTheirDigits) {
  // Both values lie beyond 2^63 in size, so they take the format_shortest path of trim_float. The
  // nearest float to 1e20 is 100000002004087734272, yet the shortest digits that read back are a 1
  // and zeros.
  check_round_trip<multisong::Song>("@length 1e20", "@tempo 120\n@length 100000000000000000000\n");
  check_round_trip<multisong::subtitle::SubtitleTrack>("-1e19 x", "-10000000000000000000 x\n");
}

}  // namespace
}  // namespace sonorel::track

namespace sonorel::song::sound {
namespace {

TEST(SoundPresets, WriteTheirHarmonicsDistortionAndVolume) {
  // These sounds are built in code instead of being parsed, so format_sound is called directly and
  // only its text is compared.
  const struct {
    const char* name;
    Sound sound;
    std::string text;
  } cases[] = {
      {"bass_dirty", Sound::bass_dirty(),
       "sine 0.4\ntriangle 0.2\nsoft_square 0.1\ntriangle@0.5 0.3\n@distortion 2\n@volume 0.05\n"},
      {"bass", Sound::bass(), "sine 0.5\ntriangle 0.3\ntriangle@0.5 0.2\n@volume 0.06\n"},
      {"guitar", Sound::guitar(),
       "sine 0.3\ntriangle 0.3\nsoft_square 0.2\nsine@2 0.15\nsine@1.5 0.1\n@distortion 3\n@volume 0.05\n"},
      {"chiptune", Sound::chiptune(),
       "triangle 0.6\nsoft_square 0.2\nsine@2 0.1\ntriangle@0.5 0.1\n@volume 0.05\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(track::serialize::format_sound(c.sound), c.text);
  }
}

}  // namespace
}  // namespace sonorel::song::sound
