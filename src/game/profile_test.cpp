/*
 * Checks the player profile at three levels: the text form that from_text reads and to_text
 * writes, the choice of the file's path from the environment, and the Storage object that loads
 * and saves the file. The text and path rules are mostly tables of cases run in a loop, with
 * parsed profiles compared through expect_same. The storage tests work on real files in a
 * directory that the StorageTest fixture makes for each test. They look at the returned profile,
 * the diagnostics stream and the names and bytes left on disk, so a reworded message or a leftover
 * file fails here.
 */
#include "game/profile.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/scoped_env.hpp"

namespace game::profile {
namespace {

using base::testing::ScopedVariable;

namespace fs = std::filesystem;
using namespace game::profile::storage;

// The exact bytes of a default profile: key order, a line feed after the last line too, an empty
// chosen list and volumes in short decimal form. The storage tests also compare saved files with
// it, so a new field or a changed default must be entered here.
constexpr std::string_view kDefaultText =
    "discovered=0\nseen_shadows=0\nspirits=0\nbest_depth=0\ndives=0\nlight_total=0\n"
    "chosen=\nmaster=0.8\nmusic=0.7\neffects=0.8\nfullscreen=false\n";

// Comparing the patterns instead of the floats separates -0 from 0, which == calls equal, and lets
// a NaN match an identical NaN, which == never does.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Field-by-field equality that also tells -0 from 0 in the volumes.
void expect_same(const Profile& actual, const Profile& expected) {
  // These are EXPECT checks, not ASSERT, so one run lists each field that differs. A field added
  // to Profile is not compared until it gets a line here, and the round trip tests would then pass
  // even if it were lost.
  EXPECT_EQ(actual.chosen, expected.chosen);
  EXPECT_EQ(bits(actual.master), bits(expected.master)) << actual.master;
  EXPECT_EQ(bits(actual.music), bits(expected.music)) << actual.music;
  EXPECT_EQ(bits(actual.effects), bits(expected.effects)) << actual.effects;
  EXPECT_EQ(actual.fullscreen, expected.fullscreen);
  EXPECT_EQ(actual.light_total, expected.light_total);
  EXPECT_EQ(actual.discovered, expected.discovered);
  EXPECT_EQ(actual.seen_shadows, expected.seen_shadows);
  EXPECT_EQ(actual.spirits, expected.spirits);
  EXPECT_EQ(actual.best_depth, expected.best_depth);
  EXPECT_EQ(actual.dives, expected.dives);
}

// [SECTION] Reader

struct ReadCase {
  // Shown through SCOPED_TRACE when the case fails, since the loop reports the same source line
  // for each case.
  std::string name;
  std::string text;
  // Receives a default Profile and sets just the fields the text should change. An empty lambda
  // therefore means that the whole text must leave the defaults standing.
  std::function<void(Profile&)> expect;  // changes from the default profile
};

// Each bad value costs its own field and nothing else: the field goes to its default while the
// other lines still count. A later line for the same key replaces the earlier one even when it is
// bad, so "dives=3" followed by "dives=x" gives 0, not 3. Volumes differ from counters in that
// numbers out of range are clamped, as 1.5 to 1, while a u32 or u64 that overflows falls back to
// the default.
TEST(ProfileFromText, OddLinesFallBackFieldByField) {
  // The largest value dives can hold; the neighbouring overflow case is one more, 4294967296, and
  // must read as the default rather than wrap to 0 by chance of arithmetic.
  const std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
  const std::vector<ReadCase> cases = {
      {"empty text", "", [](Profile&) {}},
      {"only line ends", "\n\r\n\n", [](Profile&) {}},
      {"negative", "dives=-3", [](Profile&) {}},
      {"empty value", "dives=5\ndives=", [](Profile&) {}},
      {"u32 overflow", "dives=4294967296", [](Profile&) {}},
      {"u32 max", "dives=4294967295", [=](Profile& p) { p.dives = u32_max; }},
      {"plus sign", "dives=+7", [](Profile& p) { p.dives = 7; }},
      {"double plus", "dives=++7", [](Profile&) {}},
      {"sign alone", "dives=+", [](Profile&) {}},
      {"trailing letters", "dives=7x", [](Profile&) {}},
      {"hex", "best_depth=0x10", [](Profile&) {}},
      {"decimal point", "best_depth=3.0", [](Profile&) {}},
      {"padded key and value", "  dives  =  12  ", [](Profile& p) { p.dives = 12; }},
      {"unicode blanks trimmed", "dives=\u00A012\u3000", [](Profile& p) { p.dives = 12; }},
      {"inner blank", "dives=1 2", [](Profile&) {}},
      {"leading zeros", "spirits=007", [](Profile& p) { p.spirits = 7; }},
      {"u64 max", "light_total=18446744073709551615",
       [](Profile& p) { p.light_total = std::numeric_limits<std::uint64_t>::max(); }},
      {"u64 overflow", "light_total=18446744073709551616", [](Profile&) {}},
      {"u32 fields", "discovered=4095\nseen_shadows=63\nspirits=31\nbest_depth=15",
       [](Profile& p) {
         // 4095, 63 and 31 have the lowest 12, 6 and 5 bits set. The fields are still read as
         // plain decimal numbers.
         p.discovered = 4095;
         p.seen_shadows = 63;
         p.spirits = 31;
         p.best_depth = 15;
       }},
      {"volume above one", "master=1.5", [](Profile& p) { p.master = 1.0f; }},
      {"volume below zero", "master=-0.2", [](Profile& p) { p.master = 0.0f; }},
      {"volume nan", "master=nan", [](Profile& p) { p.master = 0.0f; }},
      {"volume NaN any case", "music=NaN", [](Profile& p) { p.music = 0.0f; }},
      {"volume inf", "effects=INF", [](Profile& p) { p.effects = 1.0f; }},
      {"volume -infinity", "effects=-infinity", [](Profile& p) { p.effects = 0.0f; }},
      {"volume word", "master=loud", [](Profile&) {}},
      {"music word keeps its own default", "music=loud\nmusic=", [](Profile&) {}},
      {"volume lone point", "effects=.", [](Profile&) {}},
      {"volume exponent", "master=5e-1", [](Profile& p) { p.master = 0.5f; }},
      {"volume plus", "music=+0.25", [](Profile& p) { p.music = 0.25f; }},
      {"volume nan payload", "music=nan(1)", [](Profile&) {}},
      {"volume negative zero kept", "master=-0", [](Profile& p) { p.master = -0.0f; }},
      {"fullscreen true", "fullscreen=true", [](Profile& p) { p.fullscreen = true; }},
      {"fullscreen padded", "fullscreen = true ", [](Profile& p) { p.fullscreen = true; }},
      {"fullscreen wrong case", "fullscreen=True", [](Profile&) {}},
      {"fullscreen one", "fullscreen=1", [](Profile&) {}},
      {"chosen second piece has a space", "spirits=1\nchosen=Wisp, Nurse Eel",
       [](Profile& p) {
         p.spirits = 1;
         // With spirits=1 only the lowest bit is set, which awakens Wisp alone, so Nurse Eel could
         // not be kept here even if its piece were read without the leading blank.
         p.chosen = {SpiritKind::Wisp};
       }},
      {"chosen spirit not awakened", "chosen=Wisp", [](Profile&) {}},
      {"chosen before spirits", "chosen=Wisp,Old Turtle\nspirits=1",
       [](Profile& p) {
         p.spirits = 1;
         // The chosen line comes before the spirits line, yet Wisp is kept. Chosen names must
         // therefore be checked against spirits after the last line is read, not as they are met.
         // Old Turtle drops out because its bit is not in 1.
         p.chosen = {SpiritKind::Wisp};
       }},
      {"chosen keeps order and repeats", "spirits=31\nchosen=Old Turtle,Wisp,Wisp,Mother Pearl",
       [](Profile& p) {
         p.spirits = 31;
         // The list is neither sorted nor stripped of repeats: order and the second Wisp are part
         // of the value.
         p.chosen = {SpiritKind::OldTurtle, SpiritKind::Wisp, SpiritKind::Wisp,
                     SpiritKind::MotherPearl};
       }},
      {"chosen wrong case and empty pieces", "spirits=31\nchosen=wisp,,Lantern Jelly,",
       [](Profile& p) {
         p.spirits = 31;
         // Each piece is judged alone. "wisp" fails on its case, the two empty pieces are skipped,
         // and Lantern Jelly between them still counts.
         p.chosen = {SpiritKind::LanternJelly};
       }},
      {"chosen repeated line replaces", "spirits=31\nchosen=Wisp\nchosen=Nurse Eel",
       [](Profile& p) {
         p.spirits = 31;
         // The second chosen line replaces the list instead of adding to it, the same last-line
         // rule that the counters follow.
         p.chosen = {SpiritKind::NurseEel};
       }},
      {"repeated key takes the last", "dives=3\ndives=5", [](Profile& p) { p.dives = 5; }},
      {"repeated key with a bad last", "dives=3\ndives=x", [](Profile&) {}},
      {"unknown keys", "colour=blue\nDives=3\ndive=4\n=5", [](Profile&) {}},
      {"line without equals", "dives 3\nbest_depth=2", [](Profile& p) { p.best_depth = 2; }},
      {"value holds equals", "dives==3", [](Profile&) {}},
      {"last line without line feed", "best_depth=1\ndives=9", [](Profile& p) {
         p.best_depth = 1;
         p.dives = 9;
       }},
      {"windows line ends", "dives=4\r\nfullscreen=true\r\nmaster=0.5\r\n", [](Profile& p) {
         p.dives = 4;
         p.fullscreen = true;
         p.master = 0.5f;
       }},
      {"byte order mark is not blank", "\xEF\xBB\xBF" "dives=4", [](Profile&) {}},
  };
  // The expected profile is built without the parser, so a parsing mistake cannot hide by
  // appearing on both sides.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Profile expected;
    c.expect(expected);
    expect_same(Profile::from_text(c.text), expected);
  }
}

// Runs one text through the reader twice, once with each line feed turned into a carriage return
// and line feed, and asks for equal profiles. No value may keep the carriage return, or "true" and
// the last chosen name would stop matching.
TEST(ProfileFromText, WindowsLineEndsReadAsLineFeeds) {
  const std::string lf =
      "discovered=35\nseen_shadows=3\nspirits=9\nbest_depth=7\ndives=12\nlight_total=9000\n"
      "chosen=Wisp,Nurse Eel\nmaster=0.25\nmusic=1\neffects=0\nfullscreen=true\n";
  std::string crlf;
  for (const char c : lf) {
    // The carriage return goes in just before its line feed, so "dives=12\n" becomes
    // "dives=12\r\n".
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const Profile from_lf = Profile::from_text(lf);
  expect_same(Profile::from_text(crlf), from_lf);
  // Equality alone would also hold if both readings fell back to defaults, so two values are
  // checked directly. spirits=9 sets bits 0 and 3, which are Wisp and Nurse Eel, so both chosen
  // names survive.
  EXPECT_EQ(from_lf.chosen, (std::vector{SpiritKind::Wisp, SpiritKind::NurseEel}));
  EXPECT_EQ(from_lf.dives, 12u);
}

// [SECTION] Writer and round trip

TEST(ProfileToText, DefaultProfileMatchesByteForByte) {
  // The string holds "0.8" and "0.7", so the floats must be written in their shortest form and not
  // as widened doubles such as 0.800000011920929.
  EXPECT_EQ(Profile{}.to_text(), kDefaultText);
}

// Fills each field with a value that differs from its default and pins the whole text, which fixes
// the key order along with the number formats.
TEST(ProfileToText, FullProfileInFixedKeyOrder) {
  Profile p;
  p.discovered = 4095;
  p.seen_shadows = 63;
  p.spirits = 31;
  // The largest u32, and below it the largest u64. Writing either through a signed or narrower
  // type would change the digits.
  p.best_depth = 4294967295u;
  p.dives = 10;
  p.light_total = 18446744073709551615ull;
  // Deliberately not in the order of the spirit bits, so that a writer which sorts the list or
  // rebuilds it from spirits fails.
  p.chosen = {SpiritKind::OldTurtle, SpiritKind::MotherPearl, SpiritKind::LanternJelly};
  p.master = 1.0f;
  p.music = 0.0f;
  // Must be written as 0.0000001, not 1e-07: the writer uses plain decimals however small the
  // value, although the reader takes exponents as well.
  p.effects = 0.0000001f;
  p.fullscreen = true;
  EXPECT_EQ(p.to_text(),
            "discovered=4095\nseen_shadows=63\nspirits=31\nbest_depth=4294967295\ndives=10\n"
            "light_total=18446744073709551615\nchosen=Old Turtle,Mother Pearl,Lantern Jelly\n"
            "master=1\nmusic=0\neffects=0.0000001\nfullscreen=true\n");
}

// Sends whole profiles through to_text and from_text and expects the same values, down to the
// float bits. Entry 0 stays a default profile.
TEST(ProfileRoundTrip, KeepsEveryValue) {
  std::vector<Profile> profiles(4);
  profiles[1].chosen = {SpiritKind::Wisp, SpiritKind::NurseEel, SpiritKind::OldTurtle};
  // Bits 0, 3 and 4 stand for the three chosen spirits. The reader drops names whose bit is
  // missing, so without this line the list would come back empty.
  profiles[1].spirits = 0b11001;
  profiles[1].discovered = 0xFFFFFFFFu;
  profiles[1].light_total = std::numeric_limits<std::uint64_t>::max();
  profiles[1].fullscreen = true;
  // The float just below 1, about 0.99999994. Too few digits in the text would round it up to 1.
  profiles[2].master = std::nextafter(1.0f, 0.0f);
  // The smallest positive float, about 1.4e-45. It needs a long plain decimal and a reader that
  // does not flush tiny values to 0.
  profiles[2].music = std::numeric_limits<float>::denorm_min();
  // The sign must survive both the text and the clamp to 0..1; expect_same notices its loss
  // because it compares bits.
  profiles[2].effects = -0.0f;
  profiles[3].master = 0.1f;
  profiles[3].music = 1.0f / 3.0f;
  // The smallest normal float, at the edge where subnormal values begin.
  profiles[3].effects = std::numeric_limits<float>::min();
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    SCOPED_TRACE(i);
    expect_same(Profile::from_text(profiles[i].to_text()), profiles[i]);
  }
}

TEST(ProfileRoundTrip, EveryVolumeStepReadsBackBitForBit) {
  // A spread of f32 values over 0..1, as the settings sliders produce them.
  const std::uint32_t one = bits(1.0f);
  // For floats from 0 up, a larger bit pattern is a larger value, so counting from 0 to the
  // pattern of 1 stays inside the volume range. The step of 31337 gives 33997 values, from 0 up to
  // just under 1, and reaches the subnormals too.
  for (std::uint32_t b = 0; b <= one; b += 31337) {
    Profile p;
    p.master = std::bit_cast<float>(b);
    // Music walks the same range from the other end: at b = 0 it is exactly 1, so the upper bound
    // is covered although b itself does not land on it.
    p.music = std::bit_cast<float>(one - b);
    const Profile back = Profile::from_text(p.to_text());
    // ASSERT ends the loop at the first mismatch; otherwise a faulty writer could print thousands
    // of failures.
    ASSERT_EQ(bits(back.master), b) << p.to_text();
    ASSERT_EQ(bits(back.music), one - b) << p.to_text();
  }
}

// Band 0 is open from the start and each full three levels of best_depth opens the next, up to
// band 5. A depth of 14 gives 14 / 3 = 4, so bands 0 to 4; 15 gives band 5, and the largest u32
// still stops there instead of overflowing the 8-bit band value.
TEST(ProfileStartBands, UnlockEveryThreeLevels) {
  struct Case {
    std::uint32_t best_depth;
    std::vector<std::uint8_t> bands;
  };
  const std::vector<Case> cases = {
      {0, {0}},          {2, {0}},          {3, {0, 1}},
      {7, {0, 1, 2}},    {14, {0, 1, 2, 3, 4}}, {15, {0, 1, 2, 3, 4, 5}},
      {4294967295u, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.best_depth);
    Profile p;
    p.best_depth = c.best_depth;
    std::vector<std::uint8_t> got;
    // The order in which the bands are returned is checked too, as the vectors are compared
    // element by element.
    for (const Band b : p.unlocked_start_bands()) got.push_back(b.value);
    EXPECT_EQ(got, c.bands);
  }
}

// [SECTION] Location

TEST(StoragePath, FollowsXdgThenHome) {
  // Environment takes the XDG data directory first and the home directory second. An empty or
  // relative value counts as not set: a relative XDG value falls through to home, and when home is
  // no use either the result is no path at all.
  struct Case {
    std::string name;
    Environment environment;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"xdg wins", {"/data", "/home/u"}, fs::path("/data/murkmere/profile.txt")},
      {"xdg alone", {"/data", std::nullopt}, fs::path("/data/murkmere/profile.txt")},
      {"home", {std::nullopt, "/home/u"}, fs::path("/home/u/.local/share/murkmere/profile.txt")},
      {"empty xdg", {"", "/home/u"}, fs::path("/home/u/.local/share/murkmere/profile.txt")},
      {"relative xdg", {"data", "/home/u"}, fs::path("/home/u/.local/share/murkmere/profile.txt")},
      {"relative xdg, no home", {"data", std::nullopt}, std::nullopt},
      {"empty home", {std::nullopt, ""}, std::nullopt},
      {"relative home", {std::nullopt, "home/u"}, std::nullopt},
      {"neither", {std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path(c.environment), c.expected);
  }
}


// A fresh directory under the system's temporary directory, removed afterwards.
class StorageTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters in place with a unique ending and creates the directory,
  // which is why it gets a writable string and why root_ is copied only afterwards. The ASSERT
  // keeps a test body from running without its directory.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "profile-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown. Symbolic links inside are removed as links, and their targets are not followed.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Replaces whatever the file held. Binary mode keeps the bytes as given, which the invalid UTF-8
  // and line end cases need.
  static void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  // Returns the bytes unchanged. A file that cannot be opened gives an empty string, the same as
  // an empty file.
  static std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Lists the entries of one directory without descending, subdirectories included, so a forgotten
  // temporary file shows up as an extra name.
  std::vector<std::string> names_in(const fs::path& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted to make comparison with a
    // fixed list possible.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

// Covers the step from real process variables to a path, both through path() and through
// Storage::from_environment. Each block ends its pair of ScopedVariable objects before the next
// pair is made. An empty XDG_DATA_HOME must act like a missing one.
TEST_F(StorageTest, ProcessEnvironmentGivesThePath) {
  const fs::path home = root_ / "home";
  {
    ScopedVariable xdg("XDG_DATA_HOME", (root_ / "data").c_str());
    ScopedVariable h("HOME", home.c_str());
    EXPECT_EQ(path(), root_ / "data" / "murkmere" / "profile.txt");
    EXPECT_EQ(Storage::from_environment().file(), root_ / "data" / "murkmere" / "profile.txt");
  }
  {
    ScopedVariable xdg("XDG_DATA_HOME", "");
    ScopedVariable h("HOME", home.c_str());
    EXPECT_EQ(path(), home / ".local" / "share" / "murkmere" / "profile.txt");
  }
  {
    ScopedVariable xdg("XDG_DATA_HOME", nullptr);
    ScopedVariable h("HOME", nullptr);
    EXPECT_EQ(path(), std::nullopt);
  }
}

TEST_F(StorageTest, MissingDirectoryIsCreatedAndProfileReadBack) {
  // None of the three directories above the file exists yet, so save has to create the whole
  // chain.
  const fs::path file = root_ / "a" / "b" / "murkmere" / "profile.txt";
  Storage storage(file);
  std::ostringstream diagnostics;
  expect_same(storage.load(diagnostics), Profile{});
  EXPECT_EQ(diagnostics.str(), "");  // a missing file starts silently

  Profile p;
  p.dives = 3;
  p.spirits = 1;
  p.chosen = {SpiritKind::Wisp};
  p.master = 0.3f;
  storage.save(p, diagnostics);
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_EQ(read_file(file), p.to_text());
  // The profile must be the only entry, so whatever save used on its way to the final file is
  // gone.
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"profile.txt"});

  // A second Storage holds nothing from the first, so the values can only come from the file.
  Storage again(file);
  expect_same(again.load(diagnostics), p);
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(StorageTest, SaveReplacesALongerFileWhole) {
  const fs::path file = root_ / "profile.txt";
  // The 5000 '#' characters form a line without an equals sign, which the reader skips, so
  // dives=77 still loads. If save wrote over the old bytes without cutting the file, their tail
  // would remain after the much shorter default text.
  write_file(file, std::string(5000, '#') + "\ndives=77\n");
  Storage storage(file);
  std::ostringstream diagnostics;
  EXPECT_EQ(storage.load(diagnostics).dives, 77u);
  storage.save(Profile{}, diagnostics);
  EXPECT_EQ(read_file(file), kDefaultText);
  EXPECT_EQ(diagnostics.str(), "");
}

// Without a path, load gives defaults and save does nothing, both silently; this is the state that
// path() leads to when neither variable is usable.
TEST_F(StorageTest, NoPathReadsAndWritesNothing) {
  Storage storage(std::nullopt);
  std::ostringstream diagnostics;
  expect_same(storage.load(diagnostics), Profile{});
  storage.save(Profile{}, diagnostics);
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(StorageTest, RegularFileWhereTheDirectoryShouldBe) {
  write_file(root_ / "data", "not a directory");
  const fs::path directory = root_ / "data" / "murkmere";
  Storage storage(directory / "profile.txt");
  std::ostringstream diagnostics;
  // The file cannot exist below a regular file: no profile, silently.
  expect_same(storage.load(diagnostics), Profile{});
  EXPECT_EQ(diagnostics.str(), "");

  storage.save(Profile{}, diagnostics);
  // The failure is reported for the directory that could not be made, not for the profile file,
  // and the message ends with the system's own words for the error.
  EXPECT_EQ(diagnostics.str(),
            "Could not create save directory " + directory.string() + ": Not a directory\n");
  EXPECT_EQ(read_file(root_ / "data"), "not a directory");
  // The next save tries again and reports again.
  storage.save(Profile{}, diagnostics);
  EXPECT_THAT(diagnostics.str(), ::testing::EndsWith(": Not a directory\n"));
}

TEST_F(StorageTest, DirectoryNamedProfileTxtCannotBeSavedOver) {
  const fs::path file = root_ / "profile.txt";
  fs::create_directory(file);
  write_file(file / "keep", "inside");
  Storage storage(file);  // saved without a load, so nothing moved it aside
  std::ostringstream diagnostics;
  storage.save(Profile{}, diagnostics);
  // The message names the profile's path, not that of the temporary file, so the player sees the
  // file that matters.
  EXPECT_EQ(diagnostics.str(),
            "Could not save profile to " + file.string() + ": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(read_file(file / "keep"), "inside");
  // The temporary file is removed again.
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"profile.txt"});
}

// Follows an unreadable profile through load, the move aside, a normal save and then a second
// unreadable profile at the same path.
TEST_F(StorageTest, InvalidUtf8ProfileIsMovedAsideNeverLost) {
  const fs::path file = root_ / "profile.txt";
  // The first line is valid by itself, but the bytes FF and FE can never occur in UTF-8. The whole
  // file is refused, so dives stays 0 instead of 5.
  const std::string bytes = "dives=5\n\xFF\xFE broken\n";
  write_file(file, bytes);
  Storage storage(file);
  std::ostringstream diagnostics;
  expect_same(storage.load(diagnostics), Profile{});
  EXPECT_EQ(diagnostics.str(),
            "Could not read profile from " + file.string() + ": not valid UTF-8 text\n"
            "Moved the unreadable profile to " + file.string() + ".unreadable\n");
  // Saving stays on because the old bytes now live under another name and the path is free.
  EXPECT_TRUE(storage.saving_enabled());
  EXPECT_EQ(read_file(root_ / "profile.txt.unreadable"), bytes);
  EXPECT_FALSE(fs::exists(file));

  // Play goes on with defaults and saves normally.
  storage.save(Profile{}, diagnostics);
  EXPECT_EQ(read_file(file), kDefaultText);

  // A second unreadable profile never goes over the first one moved aside.
  write_file(file, "\xC0\x80");
  std::ostringstream second;
  (void)Storage(file).load(second);
  EXPECT_THAT(second.str(), ::testing::EndsWith("Moved the unreadable profile to " +
                                                file.string() + ".unreadable-1\n"));
  EXPECT_EQ(read_file(root_ / "profile.txt.unreadable"), bytes);
  EXPECT_EQ(read_file(root_ / "profile.txt.unreadable-1"), "\xC0\x80");
}

// Unlike a save without a load, a load first renames the directory with its contents, which leaves
// the path free for the save that follows.
TEST_F(StorageTest, DirectoryInThePlaceOfTheProfileIsMovedAside) {
  const fs::path file = root_ / "profile.txt";
  fs::create_directory(file);
  write_file(file / "keep", "inside");
  Storage storage(file);
  std::ostringstream diagnostics;
  expect_same(storage.load(diagnostics), Profile{});
  EXPECT_EQ(diagnostics.str(),
            "Could not read profile from " + file.string() + ": Is a directory\n"
            "Moved the unreadable profile to " + file.string() + ".unreadable\n");
  EXPECT_EQ(read_file(root_ / "profile.txt.unreadable" / "keep"), "inside");
  storage.save(Profile{}, diagnostics);
  EXPECT_EQ(read_file(file), kDefaultText);
}

TEST_F(StorageTest, UnmovableProfileTurnsSavingOffForTheRun) {
  const fs::path file = root_ / "profile.txt";
  write_file(file, "\xFF");
  // Every name the profile could be moved to is taken.
  write_file(root_ / "profile.txt.unreadable", "old");
  // Together with the plain .unreadable name this takes 1000 names, the numbered ones running from
  // -1 to -999. The limit must match the one the storage code tries, or a free name would be
  // found.
  for (int i = 1; i < 1000; ++i) write_file(root_ / fmt::format("profile.txt.unreadable-{}", i), "");
  Storage storage(file);
  std::ostringstream diagnostics;
  expect_same(storage.load(diagnostics), Profile{});
  EXPECT_EQ(diagnostics.str(),
            "Could not read profile from " + file.string() + ": not valid UTF-8 text\n"
            "Could not move the unreadable profile aside from " + file.string() +
            ": no free name beside it\n"
            "The profile will not be saved during this run.\n");
  EXPECT_FALSE(storage.saving_enabled());

  // A fresh stream separates what the saves print from the three lines already printed by load.
  std::ostringstream later;
  storage.save(Profile{}, later);
  storage.save(Profile{}, later);
  EXPECT_EQ(later.str(), "");  // said once, at load
  // With no place to move it to, the unreadable file must stay as it is, so saving over it is what
  // has to be given up.
  EXPECT_EQ(read_file(file), "\xFF");
  EXPECT_EQ(read_file(root_ / "profile.txt.unreadable"), "old");
}

TEST_F(StorageTest, StaleTemporaryFileNeverReplacesTheProfile) {
  const fs::path file = root_ / "profile.txt";
  Profile saved;
  saved.dives = 4;
  write_file(file, saved.to_text());
  // What an interrupted save leaves behind: a partial temporary file.
  const fs::path stale = root_ / "profile.txt.tmp-Ab12Cd";
  // Its values differ from the saved profile and it breaks off inside a key, so a load that picked
  // it up would show dives=999 instead of 4.
  write_file(stale, "discovered=4095\ndives=999\nmas");

  Storage storage(file);
  std::ostringstream diagnostics;
  expect_same(storage.load(diagnostics), saved);

  Profile next = saved;
  next.dives = 5;
  storage.save(next, diagnostics);
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_EQ(read_file(file), next.to_text());
  // A save neither reuses nor cleans up a temporary file that it did not make itself.
  EXPECT_EQ(read_file(stale), "discovered=4095\ndives=999\nmas");
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"profile.txt", "profile.txt.tmp-Ab12Cd"}));
}

// A profile written where none stood is made as any new file is (0666
// less the umask), whether it is the first save or the save after an
// unreadable profile was moved aside; a save over a profile keeps that
// file's mode, whatever the umask.
TEST_F(StorageTest, ANewProfileFileHasTheModeOfAnyNewFile) {
  struct Case {
    const char* name;
    const char* before;  // what stands at the path first: "" nothing, "unreadable", "0640"
    mode_t umask;
    fs::perms expected;
  };
  using P = fs::perms;
  // Mode 0644, which is 0666 with the bits of umask 022 removed; umask 027 leaves 0640 and 077
  // leaves 0600. The last case would also give 0644 for a new file, so its 0640 shows that the old
  // mode was kept.
  const P rw_r_r = P::owner_read | P::owner_write | P::group_read | P::others_read;
  const P rw_r = P::owner_read | P::owner_write | P::group_read;
  const Case cases[] = {
      {"first save", "", 022, rw_r_r},
      {"first save, umask 027", "", 027, rw_r},
      {"after an unreadable profile was moved aside", "unreadable", 022, rw_r_r},
      {"after an unreadable profile was moved aside, umask 077", "unreadable", 077,
       P::owner_read | P::owner_write},
      {"over a 0640 profile", "0640", 022, rw_r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / "case";
    fs::create_directories(dir);
    const fs::path file = dir / "profile.txt";
    const std::string_view before = c.before;
    if (before == "unreadable") write_file(file, "\xFF\xFE");
    if (before == "0640") {
      write_file(file, "dives=3\n");
      // Set explicitly because the mode write_file leaves depends on the umask the test was
      // started with.
      fs::permissions(file, rw_r);
    }
    // The umask belongs to the whole process. It is changed after the starting file is in place
    // and put back before the checks, and no ASSERT stands between that could return early and
    // leave it changed.
    const mode_t old_umask = ::umask(c.umask);
    Storage storage(file);
    std::ostringstream diagnostics;
    // The load must come first: in the unreadable cases it is what moves the old file away, so
    // that save finds nothing at the path.
    Profile p = storage.load(diagnostics);
    p.dives = 4;
    storage.save(p, diagnostics);
    ::umask(old_umask);
    EXPECT_EQ(read_file(file), p.to_text());
    EXPECT_EQ(fs::status(file).permissions(), c.expected);
    fs::remove_all(dir);
  }
}

TEST_F(StorageTest, SaveKeepsASymbolicLinkAndThePermissions) {
  // The real file has another name and another directory than the link, so a file written in the
  // wrong place is easy to tell.
  const fs::path kept = root_ / "elsewhere" / "murkmere-profile";
  fs::create_directory(root_ / "elsewhere");
  write_file(kept, "dives=1\n");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path file = root_ / "profile.txt";
  fs::create_symlink(kept, file);

  Storage storage(file);
  std::ostringstream diagnostics;
  Profile p = storage.load(diagnostics);
  EXPECT_EQ(p.dives, 1u);
  p.dives = 2;
  storage.save(p, diagnostics);
  EXPECT_EQ(diagnostics.str(), "");
  // Renaming a new file onto the link itself would turn it into a regular file and leave the
  // target with the old content.
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(read_file(kept), p.to_text());
  EXPECT_EQ(fs::status(kept).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(root_ / "elsewhere"), std::vector<std::string>{"murkmere-profile"});
}

TEST_F(StorageTest, SaveThroughALinkWhoseTargetDoesNotExistYet) {
  // Relative targets are read against the link's own directory, never the
  // working directory; a link to a link is followed to the end.
  struct Case {
    std::string name;
    // The first entry is the link at the profile's path; any further entry is a hop it leads to.
    std::vector<std::pair<std::string, std::string>> links;  // link name under root, target
    std::string written;  // where the profile must land, under root
  };
  const std::vector<Case> cases = {
      {"absolute target", {{"profile.txt", (fs::path("@") / "kept" / "p.txt").string()}},
       "kept/p.txt"},
      {"relative target", {{"profile.txt", "kept/p.txt"}}, "kept/p.txt"},
      {"target in a missing directory", {{"profile.txt", "new/dir/p.txt"}}, "new/dir/p.txt"},
      {"parent-relative target", {{"sub/profile.txt", "../kept/p.txt"}}, "kept/p.txt"},
      {"link to a link", {{"profile.txt", "sub/hop"}, {"sub/hop", "../kept/p.txt"}},
       "kept/p.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = root_ / "case";
    fs::create_directories(root / "kept");
    fs::create_directories(root / "sub");
    for (const auto& [name, target] : c.links) {
      std::string resolved = target;
      // A leading '@' stands for the case's root, which makes an absolute target. substr(2) drops
      // "@/" with its slash, because joining root with a path that starts with a slash would
      // discard root: "@/kept/p.txt" becomes root/kept/p.txt.
      if (resolved.starts_with('@')) resolved = (root / resolved.substr(2)).string();
      // Other targets are stored as written. For the two-link case, "../kept/p.txt" is meant from
      // sub, where the second link lives; read from root it would point outside the case's
      // directory.
      fs::create_symlink(resolved, root / name);
    }
    const fs::path file = root / c.links.front().first;
    Storage storage(file);
    std::ostringstream diagnostics;
    expect_same(storage.load(diagnostics), Profile{});  // a dangling link: no profile yet
    Profile p;
    p.dives = 9;
    storage.save(p, diagnostics);
    EXPECT_EQ(diagnostics.str(), "");
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(root / link.first)) << link.first;
    EXPECT_EQ(read_file(root / c.written), p.to_text());
    // No temporary file is left beside the target.
    const fs::path written = root / c.written;
    EXPECT_EQ(names_in(written.parent_path()),
              std::vector<std::string>{written.filename().string()});
    // The next save goes through the link again.
    p.dives = 10;
    storage.save(p, diagnostics);
    EXPECT_EQ(read_file(root / c.written), p.to_text());
    EXPECT_TRUE(fs::is_symlink(file));
    fs::remove_all(root);
  }
}

// The two links name each other, so following them never reaches a file. The save must give up
// with an error rather than run on or replace a link.
TEST_F(StorageTest, ALinkLoopIsReportedAndKept) {
  const fs::path file = root_ / "profile.txt";
  fs::create_symlink("other", file);
  fs::create_symlink("profile.txt", root_ / "other");
  Storage storage(file);
  std::ostringstream diagnostics;
  storage.save(Profile{}, diagnostics);
  EXPECT_EQ(diagnostics.str(), "Could not save profile to " + file.string() +
                                   ": Too many levels of symbolic links\n");
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::read_symlink(file), "other");
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"other", "profile.txt"}));
}

TEST_F(StorageTest, ReadTextTellsMissingFromUnreadable) {
  write_file(root_ / "good", "dives=1\n");
  write_file(root_ / "file", "x");
  // 1048577 bytes, one more than the limit of 1048576, and otherwise plain ASCII, so size is the
  // only ground for refusing it.
  write_file(root_ / "big", std::string((1u << 20) + 1, 'a'));
  // E9 opens a three-byte sequence in UTF-8, but the file ends there, so the text is incomplete.
  write_file(root_ / "latin1", "caf\xE9");
  fs::create_directory(root_ / "dir");
  struct Case {
    std::string name;
    fs::path file;
    // Empty together with an empty reason means that the read succeeded and found no file, which
    // is not an error.
    std::optional<std::string> text;  // for a successful read
    std::string reason;               // for a failed one
  };
  const std::vector<Case> cases = {
      {"regular", root_ / "good", "dives=1\n", ""},
      {"missing", root_ / "none", std::nullopt, ""},
      {"parent is a file", root_ / "file" / "profile.txt", std::nullopt, ""},
      {"directory", root_ / "dir", std::nullopt, "Is a directory"},
      {"too large", root_ / "big", std::nullopt, "larger than 1048576 bytes"},
      {"not utf-8", root_ / "latin1", std::nullopt, "not valid UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = read_text(c.file);
    if (c.reason.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // successful result.
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.text);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, ErrorKind::Read);
      EXPECT_EQ(got.error().message(),
                "Could not read profile from " + c.file.string() + ": " + c.reason);
    }
  }
}

}  // namespace
}  // namespace game::profile
