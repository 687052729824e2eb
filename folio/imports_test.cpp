/*
 * Pins down the import code from single lines up to the walk over several documents. The strict
 * reader is checked alone and through Document, which shows that line numbers count from the top
 * of the document. The lenient readers, path resolution and keys follow, mostly as tables of input
 * and expected result. Only the cache key test touches the disk; the walk gets its texts from a
 * map held in memory.
 */
#include "folio/imports.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "folio/document.hpp"
#include "folio/internal/sample_sections.hpp"

namespace folio::imports {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

Import imp(std::string path, std::optional<std::string> alias = std::nullopt, bool refresh = false) {
  return Import{std::move(path), std::move(alias), refresh};
}

// Each row runs through parse_section_line on its own. A row with a message must fail with exactly
// that text; in the others an empty expected value stands for a blank line, which is a success
// without an import.
TEST(ImportsSection, ReadsLinesAndRefusesBadTokens) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<Import> expected;
    std::string message;  // non-empty: an error
  };
  const Case cases[] = {
      {"blank line", " \t\u00a0", std::nullopt, ""},
      {"path only", "std:drums", imp("std:drums"), ""},
      {"alias", "  lib/bass.track as Bass  ", imp("lib/bass.track", "Bass"), ""},
      {"refresh then alias", "x refresh as A", imp("x", "A", true), ""},
      {"as refresh names an alias", "x as refresh", imp("x", "refresh"), ""},
      {"unicode blanks separate", "x\u3000as\u2003A", imp("x", "A"), ""},
      {"missing alias", "x as", {}, "'as' needs an alias after it in import line 'x as'"},
      {"two aliases", "x as A as B", {}, "'as' given twice in import line 'x as A as B'"},
      {"refresh twice", "x refresh refresh", {}, "'refresh' given twice in import line 'x refresh refresh'"},
      {"unknown token", " x maybe ", {}, "unknown token 'maybe' in import line 'x maybe'"},
      {"case matters", "x AS A", {}, "unknown token 'AS' in import line 'x AS A'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parse_section_line(c.line);
    if (!c.message.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.message);
      // The value checks below would read a result that holds only an error.
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
  }
}

// Parses whole documents first, then calls parse_imports_section directly with a made-up starting
// line.
TEST(ImportsSection, ChecksBlocksWithDocumentLines) {
  using Doc = Document<internal::SampleSections>;
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"blank lines allowed", "# Imports\n\nstd:drums\n\nx as A\n", ""},
      {"bad line numbered in document", "\n# Imports\n\nstd:drums\n\nx as\n",
       "line 6: 'as' needs an alias after it in import line 'x as'"},
      {"instance numbered with its header line", "# Imports\nok\n\n## Extra\n",
       "line 4: '# Imports' takes no '## Extra' block, only 'path [as Alias] [refresh]' lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Doc::parse_with(c.text, true);
    if (c.message.empty()) {
      ASSERT_TRUE(doc.has_value());
      // SampleSections answers false for the name Imports, so a good block is expected among the
      // unknown sections.
      ASSERT_EQ(doc->unknown.size(), 1u);
      EXPECT_EQ(doc->unknown[0].name, "Imports");
      continue;
    }
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().kind(), ParseError::Kind::SectionAt);
    EXPECT_EQ(doc.error().message(), c.message);
    // The boxed source must still be an ImportsError, so that callers can get at its kind and
    // token and not just the text.
    EXPECT_NE(doc.error().source()->as<ImportsError>(), nullptr);
  }
  // The empty second entry yields no import, so three lines give two.
  auto imports = parse_imports_section({"a", "", "b refresh"}, 7);
  ASSERT_TRUE(imports.has_value());
  EXPECT_EQ(*imports, (std::vector<Import>{imp("a"), imp("b", {}, true)}));
  auto bad = parse_imports_section({"a", "", "b c"}, 7);
  ASSERT_FALSE(bad.has_value());
  // The bad entry has index 2, and 7 + 2 = 9.
  EXPECT_EQ(bad.error().line(), 9u);
  EXPECT_EQ(bad.error().source()->debug(), "UnknownToken { token: \"c\", line: \"b c\" }");
}

// Eight lines yield four imports. The indented line, the one with a tab and "@importd" miss the
// prefix, and the bare "@import " has no path.
TEST(PreambleImports, AreLenient) {
  const Lines preamble = {
      "@import a.track",
      " @import skipped.track",
      "@import\tskipped.track",
      "@import ",
      "@import b as One as Two refresh junk",
      "@import c as One as",
      "@importd",
      "@import   e  ",
  };
  // For b the second alias replaces the first and "junk" is ignored; for c the closing "as" has no
  // word after it and clears One.
  EXPECT_EQ(parse_imports(preamble),
            (std::vector<Import>{imp("a.track"), imp("b", "Two", true), imp("c"), imp("e")}));
}

// The line "bad token here" is dropped alone, so y from the same block still arrives. Section
// names are compared exactly, which keeps the lower-case block out.
TEST(ImportsOf, PreambleFirstThenImportsBlocksSkippingBadLines) {
  std::vector<UnknownSection> unknown = {
      {"Imports", {"x", "bad token here", "", "y as Y"}, {}},
      {"Notes", {"not an import"}, {}},
      {"imports", {"lower case is no imports block"}, {}},
      {"Imports", {"z"}, {}},
  };
  EXPECT_EQ(imports_of({"@import p", "stray"}, unknown),
            (std::vector<Import>{imp("p"), imp("x"), imp("y", "Y"), imp("z")}));
}

TEST(ResolveImportPath, FollowsSchemeAbsoluteUrlAndJoinRules) {
  struct Case {
    const char* name;
    std::optional<fs::path> base;
    std::string path;
    std::string expected;
  };
  // The drive letter row needs no Windows rule: the colon at 1 comes before the slash at 2, which
  // already counts as a scheme. In "a/b:c" the order is reversed, so the base is joined on.
  const Case cases[] = {
      {"built-in name with base", fs::path("songs"), "std:drums", "std:drums"},
      {"url path", fs::path("songs"), "https://host/a.track", "https://host/a.track"},
      {"drive letter", fs::path("songs"), "C:/music/a.track", "C:/music/a.track"},
      {"colon after slash is no scheme", fs::path("songs"), "a/b:c", "songs/a/b:c"},
      {"absolute path", fs::path("songs"), "/abs/a.track", "/abs/a.track"},
      {"no base", std::nullopt, "lib/a.track", "lib/a.track"},
      {"plain directory base", fs::path("songs/lib"), "a.track", "songs/lib/a.track"},
      {"url base with slashes", fs::path("https://host/dir//"), "a.track", "https://host/dir/a.track"},
      {"url base without slash", fs::path("https://host/dir"), "sub/a.track", "https://host/dir/sub/a.track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_import_path(c.base, c.path).string(), c.expected);
  }
  EXPECT_TRUE(has_scheme("std:drums"));
  EXPECT_FALSE(has_scheme("dir/x:y"));
  EXPECT_FALSE(has_scheme("plain"));
  EXPECT_TRUE(is_url("a://b"));
  EXPECT_FALSE(is_url("a:/b"));
}

TEST(CacheKey, CanonicalizesExistingFilesOnly) {
  const fs::path dir = fs::temp_directory_path() / fs::path("folio_cache_key_test");
  // Clears what an interrupted earlier run may have left behind.
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before any key is taken.
  std::ofstream(dir / "a.track") << "# Words\n";

  // The directory sub has to exist, because canonical walks through it before going back up.
  EXPECT_EQ(cache_key(dir / "a.track"), cache_key(dir / "sub" / ".." / "a.track"));
  EXPECT_EQ(cache_key(dir / "a.track"), fs::canonical(dir / "a.track").string());
  // No such file is expected, so canonical fails and the ".." stays as written.
  EXPECT_EQ(cache_key("missing/../x.track"), "missing/../x.track");
  EXPECT_EQ(cache_key("https://host/../a"), "https://host/../a");
  // The memory rule never looks at the file system.
  EXPECT_NE(memory_key(dir / "a.track"), memory_key(dir / "sub" / ".." / "a.track"));
  fs::remove_all(dir);
}

// The walk goes a, b, back to a (already visited), missing1, c, then other and std:drums. That
// order is what the pending list shows.
TEST(CollectMissing, WalksAvailableTextsDepthFirstOnce) {
  const std::map<fs::path, std::string> available = {
      {"root/a.track", "@import b.track\n@import missing1.track as M refresh\n# Imports\nc.track\n"},
      {"root/b.track", "@import a.track\n"},  // a cycle back to a
      {"root/c.track", "# Imports\n## bad\n@import never.track\n"},  // bad block: skipped
  };
  std::set<std::string> visited;
  std::vector<PendingImport> pending;
  collect_missing({imp("a.track"), imp("other.track"), imp("std:drums")}, fs::path("root"),
                  available, visited, pending);
  EXPECT_EQ(pending, (std::vector<PendingImport>{
                         {"root/missing1.track", "M", true},
                         {"root/other.track", std::nullopt, false},
                         {"std:drums", std::nullopt, false},
                     }));
  // A skipped text still counts as visited, while the imports inside it never get a key.
  EXPECT_TRUE(visited.contains("root/c.track"));
  EXPECT_FALSE(visited.contains("root/never.track"));

  // Keys already visited are not listed again.
  std::vector<PendingImport> again;
  // The visited set from the first walk is passed in again and already holds root/other.track.
  collect_missing({imp("other.track")}, fs::path("root"), available, visited, again);
  EXPECT_TRUE(again.empty());
}

}  // namespace
}  // namespace folio::imports
