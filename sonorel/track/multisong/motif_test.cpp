/*
 * Checks that motif and wave bodies parse, report errors at the right line and survive being
 * written and read again. A shared template helper builds a nested instance from the body text and
 * parses it as the requested entry type. Expected output is compared as exact text, and the reread
 * value is then compared with the first.
 */
#include "sonorel/track/multisong/motif.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "sonorel/track/format/clips.hpp"
#include "sonorel/track/multisong/wave.hpp"
#include "sonorel/track/serialize.hpp"

namespace sonorel::track::multisong {
namespace {

using song::Curve;
using song::WavePoint;

// T is the entry type and has to be named by the caller, since it cannot be deduced from the
// arguments. first_line sets the document line of the body's first line.
template <class T>
std::expected<T, folio::ParseError> read(const std::string& body, std::size_t first_line = 1) {
  std::vector<std::string> lines;
  for (const std::string_view line : base::split_lines(body)) lines.emplace_back(line);
  return folio::parse_nested<T>(folio::Instance{"e", lines, {}, first_line});
}

TEST(Motif, ReadsNotesAndCurveLines) {
  EXPECT_TRUE(read<motif::Motif>("")->notes.empty());
  // Mixes a blank line, a tab followed by a space, and plain spaces, all of which must leave both
  // curves attached to the second note.
  auto motif = read<motif::Motif>("2 0 1\n\n0 4 2 glide 3\n\t volume 0 1, 1 0.5\n  pitch 0 0 linear, 1 5\n");
  ASSERT_TRUE(motif.has_value()) << motif.error().message();
  ASSERT_EQ(motif->notes.size(), 2u);
  EXPECT_EQ(motif->notes[0].start, 2);  // kept in line order
  EXPECT_EQ(motif->notes[1].sound, "");
  EXPECT_EQ(motif->notes[1].volume_curve, (std::vector<WavePoint>{{0, 1, Curve::ease()}, {1, 0.5f, Curve::ease()}}));
  // The last pitch point has no curve word and still reads as linear, while volume points without
  // one read as ease.
  EXPECT_EQ(motif->notes[1].pitch_curve(),
            (std::vector<WavePoint>{{0, 0, Curve::linear()}, {1, 5, Curve::linear()}}));

  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"curve first", "  pitch 0 0, 1 1\n", "line 10: indented curve without a preceding motif note"},
      {"indented note", "0 0 1\n  1 0 1\n", "line 11: indented motif line must be a 'pitch'/'volume' curve"},
      {"directive is a note", "@tempo 3\n", "line 10: invalid number for start: '@tempo'"},
      {"bad curve", "0 0 1\n\n  volume 0 1,\n", "line 12: envelope point needs '<x> <y> [curve]'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = read<motif::Motif>(c.body, 10);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), c.message);
  }
}

TEST(Motif, WritesNoteLinesThatReadBack) {
  // The text is in the writer's own form, including the single quote inside the quoted text, so
  // that output and input can match exactly.
  const std::string body =
      "0 0 1 \"'la la\" glide 2 ease-in volume 0.5 vol-ramp 0.25 linear clip 0.5 1 arpeggio 0 4 rate 8 "
      "repeat 3\n"
      "1.5 -2 0.5\n"
      "2 0 2\n  pitch 0 0 linear, 0.5 3 linear, 1 3 linear\n  volume 0 1, 0.5 0, 1 1\n";
  auto motif = read<motif::Motif>(body);
  ASSERT_TRUE(motif.has_value()) << motif.error().message();
  std::string out;
  motif->serialize(out);
  EXPECT_EQ(out,
            "0 0 1 \"'la la\" glide 2 ease-in volume 0.5 vol-ramp 0.25 linear clip 0.5 1 arpeggio 0 4 "
            "rate 8 repeat 3\n"
            "1.5 -2 0.5\n"
            "2 0 2\n  pitch 0 0 linear, 0.5 3 linear, 1 3 linear\n  volume 0 1, 0.5 0, 1 1\n");
  auto back = read<motif::Motif>(out);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, *motif);
  // format_note puts the sound first, so an empty sound leaves a leading space. A motif line
  // written that way would read back as an indented line, which is why motifs have their own
  // formatter.
  EXPECT_EQ(serialize::format_note(motif->notes[1]).substr(0, 1), " ");  // empty sound
}

TEST(Wave, ReadsCheckedPointsAndWritesBack) {
  auto wave = read<wave::Wave>("0 -1 linear\n\n   0.5 1\n0.5 0 ease-out\n1 -1 ease-in\n");
  ASSERT_TRUE(wave.has_value()) << wave.error().message();
  // Two points at x 0.5 are kept in written order. The flag pair {false, true} is ease-out and
  // {true, false} is ease-in.
  EXPECT_EQ(wave->points, (std::vector<WavePoint>{{0, -1, Curve::linear()},
                                                   {0.5f, 1, Curve::ease()},
                                                   {0.5f, 0, Curve{false, true}},
                                                   {1, -1, Curve{true, false}}}));
  std::string out;
  wave->serialize(out);
  // Blank lines and indentation are not kept, so the output differs from the input here while the
  // points stay equal.
  EXPECT_EQ(out, "0 -1 linear\n0.5 1\n0.5 0 ease-out\n1 -1 ease-in\n");
  EXPECT_EQ(*read<wave::Wave>(out), *wave);
  EXPECT_TRUE(read<wave::Wave>("")->points.empty());

  struct Case {
    std::string body;
    std::string message;
  };
  // Covers both sides of the range, nan, a falling x (0.6 then 0.5), too few and too many words,
  // and words that do not parse.
  const Case cases[] = {
      {"1.5 0\n", "line 1: wave x must be within 0..=1"},
      {"-0.1 0\n", "line 1: wave x must be within 0..=1"},
      {"nan 0\n", "line 1: wave x must be within 0..=1"},
      {"0.6 0\n0.5 1\n", "line 2: wave vertices must run in non-decreasing x"},
      {"0\n", "line 1: wave vertex needs '<x> <y>' plus an optional curve"},
      {"0 1 ease x\n", "line 1: wave vertex needs '<x> <y>' plus an optional curve"},
      {"0 1 smooth\n", "line 1: unknown curve 'smooth' (expected linear, ease-in, ease-out or ease)"},
      {"x 1\n", "line 1: invalid number for wave x: 'x'"},
      {"0 y\n", "line 1: invalid number for wave y: 'y'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto bad = read<wave::Wave>(c.body);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), c.message);
  }
}

}  // namespace
}  // namespace sonorel::track::multisong
