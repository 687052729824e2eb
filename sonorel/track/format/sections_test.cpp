// The "Samples", "Tunings" and "Scales" entries, read through the document
// layer so that errors carry document lines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/number.hpp"
#include "base/text.hpp"
#include "folio/document.hpp"
#include "sonorel/song/sample.hpp"
#include "sonorel/song/tuning.hpp"
#include "sonorel/track/multisong/tuning.hpp"
#include "sonorel/track/serialize.hpp"

namespace sonorel::song {
namespace {

// Reads one entry body, given as text, as it would stand on document line 2.
template <class T>
std::expected<T, folio::ParseError> read(const std::string& body) {
  std::vector<std::string> lines;
  for (const std::string_view line : base::split_lines(body)) lines.emplace_back(line);
  folio::Instance instance{"e", lines, {}, 2};
  return folio::parse_nested<T>(instance);
}

// Every case runs a closed loop: read the body, compare with the expected sample, write it, read
// that text back, write again. The second text must equal the first, so writing has to settle
// after one pass.
TEST(SampleEntry, ReadsDirectives) {
  struct Case {
    const char* name;
    std::string body;
    sample::Sample expected;
  };
  sample::Sample pad;
  pad.file = "pad.wav";
  sample::Sample full = pad;
  // The "everything" body has three spaces inside the quoted path and the expected path has one,
  // which pins that runs of spaces in a path collapse when read.
  full.file = "my pad.wav";
  // "0.5.." leaves the end open, held as nullopt. A loop has no such form: "1.." is refused for
  // @loop in the next test.
  full.trim = note::ClipRange{0.5f, std::nullopt};
  full.stretch = 0.5f;
  full.reverse = true;
  full.gain = 2;
  full.fade_in = 0.1f;
  full.fade_out = 0;
  full.loop_range = std::pair{1.0f, 1.5f};
  sample::Sample later = pad;
  // "@trim 1.." followed by "@trim 0..2" must end as start 0 and end 2, so nothing of the earlier
  // directive may be merged in.
  later.trim = note::ClipRange{0, 2};
  const Case cases[] = {
      {"file only", "@file \"pad.wav\"\n", pad},
      {"everything", "\n@file \"my   pad.wav\"\n@trim 0.5..\n  @stretch 0.5\n@reverse\n@gain 2\n"
                     "@fade 0.1 0\n@loop 1..1.5\n",
       full},
      {"later directive replaces", "@file \"x.wav\"\n@trim 1..\n@trim 0..2\n@file \"pad.wav\"\n", later},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = read<sample::Sample>(c.body);
    // ASSERT leaves the whole test on failure, which keeps the dereferences below from touching a
    // value that is not there.
    ASSERT_TRUE(value.has_value()) << value.error().message();
    EXPECT_EQ(*value, c.expected);
    std::string out;
    value->serialize(out);
    auto back = read<sample::Sample>(out);
    ASSERT_TRUE(back.has_value()) << out;
    EXPECT_EQ(*back, *value);
    std::string again;
    back->serialize(again);
    EXPECT_EQ(again, out);
  }
  // The round trip alone would still pass if reader and writer changed together, so the exact text
  // and the order of its directives are pinned here.
  std::string out;
  full.serialize(out);
  EXPECT_EQ(out, "@file \"my pad.wav\"\n@trim 0.5..\n@stretch 0.5\n@reverse\n@gain 2\n@fade 0.1 0\n"
                 "@loop 1..1.5\n");
  // A sample with nothing but a file writes one line: fields at their defaults are left out.
  std::string plain;
  pad.serialize(plain);
  EXPECT_EQ(plain, "@file \"pad.wav\"\n");
}

TEST(SampleEntry, RefusesWithDocumentLines) {
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  // Messages about a missing file carry no line, as they concern the entry as a whole. The trim,
  // loop and other bad-line cases also lack "@file", so they show that an error on a line is
  // reported ahead of the missing file.
  const Case cases[] = {
      {"no file", "@gain 0.5\n", "a sample needs '@file \"<path>\"'"},
      {"empty body", "", "a sample needs '@file \"<path>\"'"},
      {"empty quoted path", "@file \"\"\n", "a sample needs '@file \"<path>\"'"},
      {"unquoted path", "@file pad.wav\n", "line 2: file needs a quoted path: @file \"pad.wav\""},
      {"missing closing quote", "\n@file \"pad.wav\n", "line 3: unterminated note text (missing '\"')"},
      {"word after path", "@file \"pad.wav\" x\n", "line 2: unexpected token 'x' after file"},
      {"trim backwards", "@trim 0.5..0.2\n", "line 2: trim must end after it starts"},
      {"trim negative", "@trim -1..2\n", "line 2: trim start must not be negative"},
      {"trim without dots", "@trim 0.5\n", "line 2: trim must be '<start>..[<end>]'"},
      {"trim without start", "@trim ..2\n", "line 2: invalid number for trim start: ''"},
      {"trim without word", "@trim\n", "line 2: trim needs '<start>..[<end>]' in seconds"},
      {"loop empty", "@loop 1..1\n", "line 2: loop must end after it starts"},
      {"loop without end", "@loop 1..\n", "line 2: invalid number for loop end: ''"},
      {"loop end checked before negative start", "@loop -1..x\n", "line 2: invalid number for loop end: 'x'"},
      {"loop negative", "@loop -1..2\n", "line 2: loop start must not be negative"},
      {"loop without dots", "@loop 1\n", "line 2: loop must be '<start>..<end>'"},
      {"stretch zero", "@stretch 0\n", "line 2: stretch must be a positive factor"},
      {"stretch negative", "@stretch -2\n", "line 2: stretch must be a positive factor"},
      {"stretch infinite", "@stretch inf\n", "line 2: stretch must be a positive factor"},
      {"stretch nan", "@stretch nan\n", "line 2: stretch must be a positive factor"},
      {"reverse takes nothing", "@reverse yes\n", "line 2: unexpected token 'yes' after reverse"},
      {"fade needs two", "@fade 0.1\n", "line 2: fade out needs a value"},
      {"fade negative", "@fade -0.1 0\n", "line 2: fade lengths must not be negative"},
      {"not a directive", "\n\n  file pad.wav \n",
       "line 4: 'file pad.wav' is not a sample parameter: a # Samples block holds only '@' lines "
       "(@file, @trim, @stretch, @reverse, @gain, @fade, @loop)"},
      {"unknown directive", "@pitch 2\n", "line 2: unknown sample parameter 'pitch'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = read<sample::Sample>(c.body);
    // Reading error() is valid only when no value is held, so this check has to come before the
    // message comparison.
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message(), c.message);
  }
}

TEST(TuningEntry, ReadsLinesAndWritesBack) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<float> steps;
    float period;
    // The expected text is the normal form, not the input: a period of 2 is omitted, fractions
    // become decimals, and evenly divided steps shrink to "equal n".
    std::string written;
  };
  // Ratios are divided by the first one, so "2 3" gives 1 and 1.5, while a first ratio of 0 or 1
  // leaves the list as it is. "equal 2" yields 1 and 2^(1/2), about 1.41421; the following 1.7 is
  // appended, and the uneven result is written as plain ratios.
  const Case cases[] = {
      {"empty body", "", {1}, 2, "1\n"},
      {"just ratios", "1/1 9/8 5/4 3/2\n", {1, 1.125f, 1.25f, 1.5f}, 2, "1 1.125 1.25 1.5\n"},
      {"period then ratios", "period 3/1\n1 1.2 1.5\n", {1, 1.2f, 1.5f}, 3, "period 3\n1 1.2 1.5\n"},
      {"divided by the first", "2 3\n", {1, 1.5f}, 2, "1 1.5\n"},
      {"first ratio 0 keeps all", "0/1 1/2\n", {0, 0.5f}, 2, "0 0.5\n"},
      {"first ratio 1 keeps all", "1 0.5\n", {1, 0.5f}, 2, "1 0.5\n"},
      {"equal 0", "equal 0\n", {1}, 2, "1\n"},
      {"equal resets period", "period 3\nequal 12 ignored words\n", Tuning::equal(12).steps, 2, "equal 12\n"},
      {"ratios after equal add to it", "equal 2\n1.7\n", {1, std::exp2(0.5f), 1.7f}, 2,
       "1 " + base::format_shortest(std::exp2(0.5f)) + " 1.7\n"},
      {"plus sign count", "equal +3\n", Tuning::equal(3).steps, 2, "equal 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tuning = read<Tuning>(c.body);
    ASSERT_TRUE(tuning.has_value()) << tuning.error().message();
    EXPECT_EQ(tuning->steps, c.steps);
    EXPECT_EQ(tuning->period, c.period);
    std::string out;
    tuning->serialize(out);
    EXPECT_EQ(out, c.written);
    auto back = read<Tuning>(out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->period, tuning->period);
    // The sizes must match before the loop, because it indexes both vectors by the size of one.
    // Steps read from written text may differ by up to 1e-6, whereas the period must match
    // exactly.
    ASSERT_EQ(back->steps.size(), tuning->steps.size());
    for (std::size_t i = 0; i < back->steps.size(); ++i) EXPECT_NEAR(back->steps[i], tuning->steps[i], 1e-6f);
  }
  EXPECT_EQ(read<Tuning>("equal 19\n")->steps.size(), 19u);
}

TEST(TuningEntry, RefusesBadLines) {
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  // 4097 is one past the accepted count. 18446744073709551615 is the largest 64-bit value and the
  // next case no longer fits 64 bits, yet both must give the same message. "1/2/3" is cut at its
  // first slash, leaving "2/3" as the denominator.
  const Case cases[] = {
      {"equal without count", "equal\n", "line 2: equal needs a step count"},
      {"equal word", "\nequal x\n", "line 3: invalid step count 'x'"},
      {"equal negative", "equal -1\n", "line 2: invalid step count '-1'"},
      {"equal past the cap", "equal 4097\n", "line 2: invalid step count '4097'"},
      {"equal huge", "equal 18446744073709551615\n", "line 2: invalid step count '18446744073709551615'"},
      {"equal overflow", "equal 18446744073709551616\n", "line 2: invalid step count '18446744073709551616'"},
      {"period without ratio", "period\n", "line 2: period needs a ratio"},
      {"zero denominator", "1/0\n", "line 2: ratio has zero denominator"},
      {"bad numerator", "x/2\n", "line 2: invalid number for ratio numerator: 'x'"},
      {"bad denominator", "1/2/3\n", "line 2: invalid number for ratio denominator: '2/3'"},
      {"bad ratio", "1 two\n", "line 2: invalid number for ratio: 'two'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tuning = read<Tuning>(c.body);
    ASSERT_FALSE(tuning.has_value());
    EXPECT_EQ(tuning.error().message(), c.message);
  }
  // Together with the refused 4097 above, this fixes the limit at exactly 4096.
  EXPECT_TRUE(read<Tuning>("equal 4096\n").has_value());
}

TEST(EqualSteps, RecognisesEqualDivisions) {
  using track::multisong::tuning::equal_steps;
  // A single step gives no count, which agrees with the table above, where a lone step is written
  // as "1".
  EXPECT_EQ(equal_steps(Tuning::equal(1)), std::nullopt);
  EXPECT_EQ(equal_steps(Tuning::equal(19)), 19u);
  EXPECT_EQ(equal_steps(Tuning::standard()), 12u);
  Tuning off = Tuning::standard();
  // Step 5 is 2^(5/12), about 1.3348, so this moves it by only about 0.00013. The match must be
  // tight enough to notice.
  off.steps[5] *= 1.0001f;
  EXPECT_EQ(equal_steps(off), std::nullopt);
  // Starting again from the standard tuning restores step 5, so the period is the sole difference
  // in this check.
  off = Tuning::standard();
  off.period = 2.001f;
  EXPECT_EQ(equal_steps(off), std::nullopt);
}

TEST(ScaleEntry, ReadsSortedSlotsAndWritesBack) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::uint64_t> slots;
    std::string written;
  };
  // Slots come out sorted and without repeats: "7 0 4 4 +2" becomes 0 2 4 7. An empty selection
  // writes a bare newline, which reads back as empty. The largest 64-bit index is kept, so reading
  // does not limit slots to the size of a tuning.
  const Case cases[] = {
      {"sorted and unique", "7 0 4 4 +2\n", {0, 2, 4, 7}, "0 2 4 7\n"},
      {"several lines", "0 2\n\n4\n", {0, 2, 4}, "0 2 4\n"},
      {"empty selects all", "", {}, "\n"},
      {"large index kept", "18446744073709551615\n", {18446744073709551615u}, "18446744073709551615\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scale = read<Scale>(c.body);
    ASSERT_TRUE(scale.has_value()) << scale.error().message();
    EXPECT_EQ(scale->slots, c.slots);
    std::string out;
    scale->serialize(out);
    EXPECT_EQ(out, c.written);
    EXPECT_EQ(read<Scale>(out)->slots, c.slots);
  }
  for (const std::string word : {"-1", "+", "1.5", "do"}) {
    SCOPED_TRACE(word);
    auto scale = read<Scale>("0\n" + word + "\n");
    ASSERT_FALSE(scale.has_value());
    EXPECT_EQ(scale.error().message(),
              "line 3: '" + word +
                  "' is not a slot index: a scale selects whole slots of its tuning's grid, "
                  "written as counting numbers");
  }
}

TEST(TrimFloat, WholeValuesAsIntegers) {
  using track::serialize::trim_float;
  EXPECT_EQ(trim_float(120), "120");
  // The sign of negative zero is dropped.
  EXPECT_EQ(trim_float(-0.0f), "0");
  EXPECT_EQ(trim_float(0.1f), "0.1");
  // Small and large values are written out in full, with no exponent.
  EXPECT_EQ(trim_float(1e-7f), "0.0000001");
  // The float nearest 1e20 is really 100000002004087734272. The expected text has the shortest
  // digits that identify it, padded with zeros.
  EXPECT_EQ(trim_float(1e20f), "100000000000000000000");
  // At -2^63 the expected text is again short digits padded with zeros, while 2^62 on the next
  // line keeps all its exact digits.
  EXPECT_EQ(trim_float(-9223372036854775808.0f), "-9223372000000000000");
  EXPECT_EQ(trim_float(4611686018427387904.0f), "4611686018427387904");
  EXPECT_EQ(trim_float(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(trim_float(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

}  // namespace
}  // namespace sonorel::song
