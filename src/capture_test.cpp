/*
 * Pins down how command-line arguments become a launch: a window, the help text, or a recording
 * with its directory, seed, length and start depth. It also covers frame file names and the usage
 * text. Most tests walk a table of inputs and expected results, with a scoped trace that names the
 * failing row. Refusals are compared as whole messages, so changing the wording of an error means
 * changing these tables too. The tests share no state and can run in any order.
 */
#include "capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace capture {
namespace {

using Args = std::vector<std::string>;

// Builds the expected launch for a recording. The default seed, length and depth must match the
// parser's own, because the row that passes only --record compares against them.
Launch record(std::string dir, std::uint64_t seed = 1, float seconds = 10.0f,
              std::uint32_t depth = 0) {
  return Record{Recording{dir, seed, seconds, depth}};
}

TEST(ParseArguments, Launches) {
  struct Case {
    const char* name;
    Args args;
    Launch expected;
  };
  // Parsing goes left to right and stops at help, so the --seed without a value after -h is never
  // reached. An option that needs a value takes the next argument whatever it looks like, so
  // --record --help records into a directory named --help. A depth of 99 is kept as given,
  // although the usage text speaks of 0 to 14.
  const Case cases[] = {
      {"no arguments", {}, Window{}},
      {"help", {"--help"}, Help{}},
      {"short help", {"-h"}, Help{}},
      {"help ignores what follows", {"--help", "--bogus"}, Help{}},
      {"help after a good option", {"--record", "out", "-h", "--seed"}, Help{}},
      {"record with defaults", {"--record", "out"}, record("out")},
      {"last record wins", {"--record", "out", "--record", "again"}, record("again")},
      {"record takes a dash value", {"--record", "--seed"}, record("--seed")},
      {"record then help value", {"--record", "--help"}, record("--help")},
      {"plus sign on a seed", {"--record", "d", "--seed", "+7"}, record("d", 7)},
      {"largest seed",
       {"--seed", "18446744073709551615", "--record", "d"},
       record("d", 18446744073709551615ull)},
      {"depth beyond the banner", {"--record", "d", "--start-depth", "99"}, record("d", 1, 10, 99)},
      {"largest depth",
       {"--record", "d", "--start-depth", "4294967295"},
       record("d", 1, 10, 4294967295u)},
      {"options before record",
       {"--record-seconds", "2.5", "--seed", "3", "--start-depth", "4", "--record", "x"},
       record("x", 3, 2.5f, 4)},
      {"later values replace earlier ones",
       {"--seed", "3", "--seed", "4", "--record", "x"},
       record("x", 4)},
      {"empty directory name", {"--record", ""}, record("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto launch = parse_arguments(c.args);
    // The assertion leaves the test at the first refused row, so the dereference below it never
    // reads a missing value.
    ASSERT_TRUE(launch.has_value()) << launch.error();
    EXPECT_EQ(*launch, c.expected);
  }
}

TEST(ParseArguments, Errors) {
  struct Case {
    const char* name;
    Args args;
    const char* message;
  };
  // Values are checked as they are reached, so a length of 0 is reported even though --record
  // follows. The check that --record is there at all has to wait until the last argument, since
  // options may come before it. Whole numbers are bounded by their type: a seed of
  // 18446744073709551616 is one past 64 bits and a depth of 4294967296 is one past 32 bits, and
  // both are refused rather than wrapped. One leading plus is allowed, two are not.
  const Case cases[] = {
      {"unknown before help", {"--bogus", "--help"}, "unknown argument --bogus"},
      {"wrong case", {"--Help"}, "unknown argument --Help"},
      {"single dash long", {"-help"}, "unknown argument -help"},
      {"equals form", {"--record=out"}, "unknown argument --record=out"},
      {"combined short", {"-hh"}, "unknown argument -hh"},
      {"plain word", {"out"}, "unknown argument out"},
      {"empty argument", {""}, "unknown argument "},
      {"record without value", {"--record"}, "--record needs a value"},
      {"seconds without value", {"--record", "d", "--record-seconds"},
       "--record-seconds needs a value"},
      {"seed without value", {"--seed"}, "--seed needs a value"},
      {"depth without value", {"--start-depth"}, "--start-depth needs a value"},
      {"seed alone", {"--seed", "5"}, "--record-seconds, --seed and --start-depth need --record <dir>"},
      {"seconds alone", {"--record-seconds", "5"},
       "--record-seconds, --seed and --start-depth need --record <dir>"},
      {"depth alone", {"--start-depth", "5"},
       "--record-seconds, --seed and --start-depth need --record <dir>"},
      {"negative seed", {"--seed", "-1"}, "--seed expects a whole number, got -1"},
      {"fractional seed", {"--seed", "1.5"}, "--seed expects a whole number, got 1.5"},
      {"empty seed", {"--seed", ""}, "--seed expects a whole number, got "},
      {"lone plus", {"--seed", "+"}, "--seed expects a whole number, got +"},
      {"double plus", {"--seed", "++7"}, "--seed expects a whole number, got ++7"},
      {"seed overflow", {"--seed", "18446744073709551616"},
       "--seed expects a whole number, got 18446744073709551616"},
      {"hex seed", {"--seed", "0x10"}, "--seed expects a whole number, got 0x10"},
      {"padded seed", {"--seed", " 2"}, "--seed expects a whole number, got  2"},
      {"depth overflow", {"--start-depth", "4294967296"},
       "--start-depth expects a whole number, got 4294967296"},
      {"first error wins", {"--seed", "x", "--bogus"}, "--seed expects a whole number, got x"},
      {"error before record", {"--record-seconds", "0", "--record", "d"},
       "--record-seconds expects a positive number, got 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto launch = parse_arguments(c.args);
    ASSERT_FALSE(launch.has_value());
    EXPECT_EQ(launch.error(), c.message);
  }
}

TEST(ParseArguments, InvalidUtf8IsRefusedByName) {
  // The byte 0xff never occurs in UTF-8. The message shows U+FFFD, the bytes EF BF BD, in its
  // place, so the error text is itself valid UTF-8.
  const Args args = {"--record", "out\xff"};
  auto launch = parse_arguments(args);
  ASSERT_FALSE(launch.has_value());
  EXPECT_EQ(launch.error(), "argument out\xEF\xBF\xBD is not valid UTF-8");

  // 0xc3 opens a two-byte sequence that never gets its second byte. The encoding complaint comes
  // before the one about an unknown argument.
  const Args unknown = {"\xc3"};
  EXPECT_EQ(parse_arguments(unknown).error(), "argument \xEF\xBF\xBD is not valid UTF-8");

  // Each argument's encoding is checked only when parsing gets to it, so bad bytes after help do
  // no harm.
  const Args after_help = {"--help", "\xff"};
  EXPECT_EQ(parse_arguments(after_help).value(), Launch{Help{}});
}

TEST(ParseSeconds, AcceptsFinitePositiveNumbers) {
  struct Case {
    const char* text;
    float expected;
  };
  // The comparison is exact, so the text must round to the same float as the literal. The 3e17 row
  // sits just under the frame limit: at 60 frames a second it makes 1.8e19 frames, and a 64-bit
  // counter holds about 1.845e19.
  const Case cases[] = {
      {"2.5", 2.5f},     {"1e1", 10.0f},   {"10", 10.0f},        {"+3", 3.0f},
      {".5", 0.5f},      {"5.", 5.0f},     {"1E-1", 0.1f},       {"0.1", 0.1f},
      {"1e-40", 1e-40f}, {"3e17", 3e17f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto seconds = parse_seconds(c.text);
    ASSERT_TRUE(seconds.has_value()) << seconds.error();
    EXPECT_EQ(*seconds, c.expected);
  }
  // Subnormal: accepted, not flushed to zero.
  EXPECT_GT(parse_seconds("1e-40").value(), 0.0f);
}

TEST(ParseSeconds, RefusesEverythingElse) {
  // The whole text must be a number, so a space on either side or a trailing comma part is
  // refused. 1e-50 is too small for a float and would become zero, and 1e39 is above the largest
  // float, about 3.4e38.
  const char* cases[] = {"0",   "-0",  "-3",   "inf", "+inf", "-inf", "infinity", "nan",
                         "NaN", "abc", "",     ".",   "1e",   "e1",   " 2",       "2 ",
                         "0x10", "1e-50", "1e39", "1,5", "--1"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto seconds = parse_seconds(text);
    ASSERT_FALSE(seconds.has_value()) << *seconds;
    EXPECT_EQ(seconds.error(), std::string("--record-seconds expects a positive number, got ") + text);
  }
}

// A length whose frames do not fit the frame counter (u64) would record
// until the disk fills.
TEST(ParseSeconds, RefusesMoreFramesThanTheCounterHolds) {
  // 3.1e17 seconds at 60 frames each is 1.86e19, just past the counter's range. These are finite
  // floats, so they get a message of their own instead of the one for malformed numbers.
  for (const char* text : {"3.1e17", "1e30", "3.4028235e38"}) {
    SCOPED_TRACE(text);
    auto seconds = parse_seconds(text);
    ASSERT_FALSE(seconds.has_value()) << *seconds;
    EXPECT_EQ(seconds.error(), std::string("--record-seconds is too large, got ") + text);
  }
}

TEST(FramePath, PadsToFiveDigitsAndJoins) {
  struct Case {
    const char* dir;
    std::uint64_t index;
    const char* expected;
  };
  // Five digits is a minimum width, not a limit: 7 becomes 00007, while 123456 keeps all six
  // digits. A directory that already ends in a slash does not get a second one.
  const Case cases[] = {
      {"out", 0, "out/frame-00000.png"},
      {"out", 7, "out/frame-00007.png"},
      {"out", 99999, "out/frame-99999.png"},
      {"out", 123456, "out/frame-123456.png"},
      {"out/", 7, "out/frame-00007.png"},
      {"/tmp/a b", 1, "/tmp/a b/frame-00001.png"},
      {"out", 18446744073709551615ull, "out/frame-18446744073709551615.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(frame_path(c.dir, c.index).string(), c.expected);
  }
  // The member function must give the same form of path from the recording's own directory.
  EXPECT_EQ(Recording{"rec"}.frame_path(12).string(), "rec/frame-00012.png");
}

TEST(Usage, IsTheTenLinesWordForWord) {
  // Written out here rather than taken from the constant, so that a changed
  // word, space or line in the program's text fails.
  const char* const lines[] = {
      "Usage: murkmere [options]",
      "",
      "Without options the game starts in a window.",
      "",
      "Recording (no window, no audio, fixed 60 fps timestep, bot plays):",
      "  --record <dir>          write every frame as <dir>/frame-NNNNN.png, then "
      "<dir>/trailer.mp4 if ffmpeg exists",
      "  --record-seconds <n>    length of the recording in game seconds (default 10)",
      "  --seed <n>              seed of the run, the same seed gives the same frames (default 1)",
      "  --start-depth <n>       depth the dive starts at, 0 to 14 (default 0)",
      "  --help                  print this text",
  };
  std::string expected;
  for (const char* line : lines) {
    // The newline goes before every line but the first, so the expected text has none at its end.
    if (line != lines[0]) expected += '\n';
    expected += line;
  }
  EXPECT_EQ(std::string(kUsage), expected);
}

// Checks the layout apart from the wording, so a misaligned description is reported by its line.
TEST(Usage, IsTenLinesWithDescriptionsInColumn27) {
  const std::string usage(kUsage);
  ASSERT_NE(usage.back(), '\n');
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = usage.find('\n', start);
    // On the last line `end` is npos and the length is huge; substr cuts it to what remains. The
    // line is stored before the loop breaks, so it is counted too.
    lines.push_back(usage.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Usage: murkmere [options]");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], "");
  for (std::size_t i = 5; i < 10; ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_GT(lines[i].size(), 26u);
    EXPECT_EQ(lines[i].substr(0, 2), "  ");
    EXPECT_EQ(lines[i][25], ' ');
    EXPECT_NE(lines[i][26], ' ');
  }
}

}  // namespace
}  // namespace capture
