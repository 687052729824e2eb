// The built-in libraries and the source reader.

#include "sonorel/track/format/source.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "sonorel/track/multisong/sections.hpp"

namespace sonorel::track::format::source {
namespace {

TEST(StdLibraries, ParseWithTheirSoundsAndRewriteTheirSoundsText) {
  // The expected number of "## " entries under "# Sounds" in each library; adding or removing a
  // sound means changing its count here. std:instruments is left out because it holds only
  // imports, and its whole text is compared at the end instead.
  const struct {
    const char* name;
    std::size_t sounds;
  } cases[] = {{"std:orchestral", 15}, {"std:chiptune", 7}, {"std:drums", 7},
               {"std:electronic", 7}, {"std:japanese", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = std_source(c.name);
    // Fatal, since text is dereferenced from here on.
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(text->ends_with("\n"));
    auto doc = multisong::TrackDocument::parse_with(*text, true);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_EQ(doc->sections.sounds.entries.size(), c.sounds);
    EXPECT_TRUE(doc->unknown.empty());
    std::string out;
    doc->sections.serialize(out);
    // Writing the parsed sounds back must give the library text from "# Sounds" to its end, byte
    // for byte. A library edit therefore has to use the writer's own directive order and number
    // spelling, even where another spelling would parse to the same sound.
    EXPECT_EQ(out, text->substr(text->find("# Sounds")));
  }
  EXPECT_EQ(std_source("std:instruments"),
            "@import std:orchestral\n@import std:chiptune\n@import std:drums\n@import "
            "std:electronic\n@import std:japanese\n");
}

TEST(StdLibraries, NamesAreExact) {
  EXPECT_FALSE(std_source("std:Drums").has_value());
  EXPECT_FALSE(std_source("drums").has_value());
  // The prefix test and the lookup are separate questions: "std:" alone counts as a library path
  // though no library has that name.
  EXPECT_TRUE(is_std_path("std:"));
  EXPECT_FALSE(is_std_path("lib/std:drums"));
  // The byte 0xff never occurs in UTF-8, so the path is rejected despite its prefix.
  EXPECT_FALSE(is_std_path(std::string("std:\xff")));
  EXPECT_TRUE(std_import("std:drums").has_value());
  EXPECT_FALSE(std_import("std:nothing").has_value());
}

TEST(ReadSource, LibrariesAddressesAndFiles) {
  EXPECT_EQ(read_source("std:drums").value(), std_source("std:drums").value());
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string error;
  };
  // Each row reaches a different refusal in read_source, and each message quotes the path.
  const Case cases[] = {
      {"unknown library", "std:nope",
       "import 'std:nope': read error: unknown std import (enable the 'std-instruments' feature)"},
      {"address", "https://example.org/a.track",
       "import download 'https://example.org/a.track': the 'online' feature is disabled"},
      {"missing file", "testdata/no-such-file.track",
       "import 'testdata/no-such-file.track': read error: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = read_source(c.path);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), c.error);
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sonorel_source_test";
  std::filesystem::create_directories(dir);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(dir / "a.track") << "# Sounds\n";
  std::ofstream(dir / "bad.track") << "\xff\n";
  EXPECT_EQ(read_source(dir / "a.track").value(), "# Sounds\n");
  EXPECT_FALSE(read_source(dir / "bad.track").has_value());
  auto folio_form = track::read_source("std:nope");
  ASSERT_FALSE(folio_form.has_value());
  // The track overload must report Section, not the ImportRead kind inside it.
  EXPECT_EQ(folio_form.error().kind(), folio::ParseError::Kind::Section);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sonorel::track::format::source
