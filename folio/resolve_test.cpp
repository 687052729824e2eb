/*
 * Checks how a parsed document takes in the sections of the sources it imports: merge order, load
 * counts, aliases, errors and limits. The tests fill a MemoryLoader with texts, parse a root
 * document, resolve it through a loader made from that object, and compare the outcome with what
 * they expect. Recorded loads are compared as well as merged entries, because loading a source
 * twice can leave the entries unchanged.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folio/document.hpp"
#include "folio/internal/sample_sections.hpp"

namespace folio {
namespace {

using internal::SampleSections;
using internal::Words;
using Doc = Document<SampleSections>;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Answers texts by file name, whatever the directories, and records every
// load in order (as the song program's loader does).
struct MemoryLoader {
  std::map<std::string, std::string> texts;
  std::vector<std::string> loads;
  // Runs parallel to loads: element i is the flag passed with path i.
  std::vector<bool> refreshes;

  imports::Loader loader() {
    imports::Loader l;
    // Captures this, so the MemoryLoader must stay alive and in place for as long as the loader is
    // used.
    l.load = [this](const fs::path& path, bool refresh) -> std::optional<std::string> {
      // Recorded before the lookup, so a source that is not found, such as missing.track, still
      // appears in loads.
      loads.push_back(path.string());
      refreshes.push_back(refresh);
      const auto it = texts.find(path.filename().string());
      // Resolution passes over a source answered with nullopt and goes on without an error, as
      // missing.track and std:drums show.
      if (it == texts.end()) return std::nullopt;
      return it->second;
    };
    return l;
  }
};

// The text must parse, since the return below needs a value. EXPECT records a failure and carries
// on; ASSERT would require a function returning void.
Doc parse(const std::string& text) {
  auto doc = Doc::parse_with(text, false);
  EXPECT_TRUE(doc.has_value()) << doc.error().message();
  return std::move(*doc);
}

std::vector<std::string> names(const SectionList<Words>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list.entries) out.push_back(entry.name);
  return out;
}

TEST(ResolveImports, MergesDepthFirstLoadingEachKeyOnce) {
  MemoryLoader memory;
  memory.texts = {
      {"a.track", "@import b.track\n@import c.track\n# Words\n## from_a\n## shared\na\n"},
      {"b.track", "@import a.track\n# Words\n## from_b\n## shared\nb\n"},  // cycle back to a
      {"c.track", "@import c.track\n# Words\n## from_c\n"},                // imports itself
      {"d.track", "# Words\n## from_d\n## shared\nd\n"},
  };
  // Uses both import forms, '@import' lines and an '# Imports' block. The walk loads a, then a's
  // imports b and c, and only then d; b's import of a and c's import of itself meet sources
  // already loaded and add no load.
  Doc doc = parse("@import a.track\n# Imports\nb.track\nd.track\nmissing.track\n# Words\n## root\n");
  auto ok = doc.resolve_imports_with_strictness(std::nullopt, false, false, memory.loader());
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(memory.loads, (std::vector<std::string>{"a.track", "b.track", "c.track", "d.track",
                                                    "missing.track"}));
  // The root's own entries first; an import's imports right after it.
  EXPECT_EQ(names(doc.sections.words),
            (std::vector<std::string>{"root", "from_a", "shared", "from_b", "from_c", "from_d"}));
  // The name 'shared' occurs in a, b and d; a is merged first, so its lines stay.
  EXPECT_EQ(doc.sections.words.get("shared")->lines, Lines{"a"});
  // Entries of the root carry no origin, while merged ones carry the path they were loaded from.
  EXPECT_FALSE(doc.sections.words.entries[0].origin.has_value());
  EXPECT_EQ(doc.sections.words.entries[1].origin, fs::path("a.track"));
  EXPECT_EQ(doc.sections.words.entries[3].origin, fs::path("b.track"));
  // Only sections travel: the imported preambles and blocks stay behind.
  EXPECT_EQ(doc.unknown.size(), 1u);
}

TEST(ResolveImports, RootSourceImportedAgainLoadsOnceAndAddsNothingNew) {
  MemoryLoader memory;
  // The root text itself does not count as loaded, so root.track is loaded once. That copy imports
  // root.track again, which is skipped, and its 'lead' loses to the one already present.
  const std::string root = "@import root.track\n# Words\n## lead\nmine\n";
  memory.texts = {{"root.track", root}};
  Doc doc = parse(root);
  ASSERT_TRUE(doc.resolve_imports_with_strictness(std::nullopt, false, false, memory.loader()));
  EXPECT_EQ(memory.loads, std::vector<std::string>{"root.track"});
  EXPECT_EQ(names(doc.sections.words), std::vector<std::string>{"lead"});
}

TEST(ResolveImports, AliasQualifiesCollisionsAndReferences) {
  MemoryLoader memory;
  // The clash is in Words but the reference sits in Refs, so the aliased case also shows that a
  // rename reaches the other section types of the imported document.
  memory.texts = {{"pal.track", "# Words\n## lead\ntheirs\n# Refs\n## song\nuse lead\n"}};
  struct Case {
    const char* name;
    std::string root;
    std::vector<std::string> word_names;
    std::string reference;
  };
  // With the alias the imported lead becomes Pal::lead and its reference follows. Without one the
  // imported lead is dropped, and "use lead" then names the root's entry.
  const Case cases[] = {
      {"with alias", "# Imports\npal.track as Pal\n# Words\n## lead\nmine\n", {"lead", "Pal::lead"},
       "use Pal::lead"},
      {"without alias the clash is dropped", "# Imports\npal.track\n# Words\n## lead\nmine\n", {"lead"},
       "use lead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = parse(c.root);
    ASSERT_TRUE(doc.resolve_imports_with_strictness(std::nullopt, false, false, memory.loader()));
    EXPECT_EQ(names(doc.sections.words), c.word_names);
    EXPECT_EQ(doc.sections.words.get("lead")->lines, Lines{"mine"});
    ASSERT_EQ(doc.sections.refs.entries.size(), 1u);
    EXPECT_EQ(doc.sections.refs.entries[0].value.lines, Lines{c.reference});
  }
}

TEST(ResolveImports, AliasAppliesAgainstEverythingMergedSoFar) {
  MemoryLoader memory;
  memory.texts = {
      {"first.track", "# Words\n## pad\nfirst\n"},
      {"second.track", "# Words\n## pad\nsecond\n## solo\n"},
  };
  // The root has no entries, so the clash over 'pad' is between the two imports. 'solo' clashes
  // with nothing and stays unqualified despite the alias.
  Doc doc = parse("@import first.track\n@import second.track as Two\n");
  ASSERT_TRUE(doc.resolve_imports_with_strictness(std::nullopt, false, false, memory.loader()));
  EXPECT_EQ(names(doc.sections.words), (std::vector<std::string>{"pad", "Two::pad", "solo"}));
}

TEST(ResolveImports, WrapsErrorsOfTheFailingDocumentOnly) {
  MemoryLoader memory;
  memory.texts = {
      {"x.track", "# Words\n## e\nbad\n"},
      {"outer.track", "@import inner.track\n"},
      {"inner.track", "# Words\n## e\n\nbad\n"},
      {"stray.track", "stray words\n# Words\n"},
  };
  struct Case {
    const char* name;
    std::string root;
    bool strict;
    std::string message;  // empty: succeeds
  };
  // In the last case both the root and the import hold a stray line, and the root's is the one
  // reported.
  const Case cases[] = {
      {"error on line 3 of an import", "@import x.track\n", false, "in import x.track: line 3: bad line"},
      {"two levels down names the innermost", "@import outer.track\n", false,
       "in import inner.track: line 4: bad line"},
      {"strict stray line in an import", "@import stray.track\n", true,
       "in import stray.track: line outside any section: stray words"},
      {"lenient stray line in an import loads", "@import stray.track\n", false, ""},
      {"strict stray line in the root", "root stray\n@import stray.track\n", true,
       "line outside any section: root stray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The helper parses with false, so the root's stray line gets through here and is judged by
    // c.strict during resolution.
    Doc doc = parse(c.root);
    auto ok = doc.resolve_imports_with_strictness(std::nullopt, false, c.strict, memory.loader());
    if (c.message.empty()) {
      EXPECT_TRUE(ok.has_value());
      continue;
    }
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error().message(), c.message);
  }
  Doc doc = parse("@import x.track\n");
  auto ok = doc.resolve_imports_with_strictness(std::nullopt, false, false, memory.loader());
  // The outer error names the import and the inner one keeps its kind and line, so a caller can
  // read them without taking the message apart.
  ASSERT_EQ(ok.error().kind(), ParseError::Kind::Import);
  EXPECT_EQ(ok.error().text(), "x.track");
  EXPECT_EQ(ok.error().import_source()->kind(), ParseError::Kind::SectionAt);
  EXPECT_EQ(ok.error().import_source()->line(), 3u);
}

TEST(ResolveImports, ResolvesAgainstBasesAndKeysByTheLoadersRule) {
  MemoryLoader memory;
  // Imports resolve against the directory of the importing source: sub/y.track in lib/lib.track
  // becomes lib/sub/y.track, and z.track in that becomes lib/sub/z.track. std:drums gets no such
  // prefix. It and z.track have no text here, yet their loads are recorded.
  memory.texts = {
      {"x.track", "# Words\n## x\n"},
      {"lib.track", "@import sub/y.track\n@import std:drums\n"},
      {"y.track", "@import z.track\n"},
  };
  // Written differently, the two x imports have different memory keys, so x
  // is read twice and the second merge adds nothing.
  Doc doc = parse("@import some/dir/x.track\n@import x.track\n@import lib/lib.track refresh\n");
  ASSERT_TRUE(doc.resolve_imports_with_strictness(std::nullopt, false, false, memory.loader()));
  EXPECT_EQ(memory.loads,
            (std::vector<std::string>{"some/dir/x.track", "x.track", "lib/lib.track",
                                      "lib/sub/y.track", "lib/sub/z.track", "std:drums"}));
  // The 'refresh' after lib/lib.track holds for that load alone; the sources it imports are loaded
  // without it.
  EXPECT_EQ(memory.refreshes, (std::vector<bool>{false, false, true, false, false, false}));
  EXPECT_EQ(names(doc.sections.words), std::vector<std::string>{"x"});

  // A loader keying by file name loads x once; a base prefixes root imports;
  // the run's refresh flag reaches every load.
  MemoryLoader by_name;
  by_name.texts = memory.texts;
  imports::Loader loader = by_name.loader();
  // The key decides what counts as the same source: both paths give "x.track", so the second
  // import causes no load.
  loader.key = [](const fs::path& path) { return path.filename().string(); };
  Doc again = parse("@import some/dir/x.track\n@import x.track\n");
  ASSERT_TRUE(again.resolve_imports_with_strictness(fs::path("songs"), true, false, loader));
  EXPECT_EQ(by_name.loads, std::vector<std::string>{"songs/some/dir/x.track"});
  EXPECT_EQ(by_name.refreshes, std::vector<bool>{true});
}

TEST(ResolveImports, RefusesEndlessImportChains) {
  // Every directory level answers with the same text, so each import names a
  // new path one level deeper.
  MemoryLoader memory;
  // The loader matches by file name alone while the path grows by one "sub/" each time. No key
  // repeats, so the chain is ended by the depth limit and not by the check for loaded sources.
  memory.texts = {{"loop.track", "@import sub/loop.track\n# Words\n## w\n"}};
  Doc doc = parse("@import loop.track\n");
  auto ok = doc.resolve_imports_with_strictness(std::nullopt, false, false, memory.loader());
  ASSERT_FALSE(ok.has_value());
  EXPECT_EQ(ok.error().kind(), ParseError::Kind::ImportTooDeep);
  // The loads are loop.track under 0 to 63 "sub/" parts. The path with 64, built below, is refused
  // before it is loaded.
  EXPECT_EQ(memory.loads.size(), kMaxImportDepth);
  std::string deepest = "loop.track";
  for (std::size_t i = 0; i < kMaxImportDepth; ++i) deepest = "sub/" + deepest;
  EXPECT_EQ(ok.error().message(), "import " + deepest + " is nested deeper than 64 levels");
  // Entries merged before the failure remain.
  EXPECT_EQ(names(doc.sections.words), std::vector<std::string>{"w"});
}

TEST(ResolveImports, LoadsEachMatchedSourceOnceAndBoundsTheLoads) {
  // t1 .. t30, each importing the next under two directories: 2^30 - 1
  // resolved paths, but thirty sources.
  constexpr int kTexts = 30;
  MemoryLoader memory;
  // Stops at t29, because t30 is the leaf that holds the single entry.
  for (int i = 1; i < kTexts; ++i) {
    memory.texts[fmt::format("t{}", i)] = fmt::format("@import x/t{0}\n@import y/t{0}\n", i + 1);
  }
  memory.texts[fmt::format("t{}", kTexts)] = "# Words\n## last\n";
  // The path in the expected error can be recomputed. In the walk, a step into x moves on by one
  // node, and a step into y from t(i) by 2^(30-i), which is the x subtree passed over plus one.
  // With t1 as node 1, eighteen x steps reach 19, seven y steps add 2048 down to 32 and reach
  // 4083, and x, y, y, x add 1, 8, 4 and 1 to reach 4097.
  const struct {
    const char* name;
    bool keyed_by_name;
    std::size_t loads;
    std::string error;  // empty: resolves
  } cases[] = {
      {"keyed by the file name the loader matches", true, kTexts, ""},
      {"keyed by the resolved path", false, kMaxImportLoads,
       // the 4097th node of the depth-first walk over the binary tree of paths
       "import x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/y/y/y/y/y/y/y/x/y/y/x/t30 would load more than "
       "4096 sources in one resolution"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one MemoryLoader, so without this the second count would include the loads
    // of the first.
    memory.loads.clear();
    imports::Loader loader = memory.loader();
    // By file name x/t2 and y/t2 are one source; by path they are two, and the number of sources
    // doubles at each level.
    if (c.keyed_by_name) loader.key = [](const fs::path& path) { return path.filename().string(); };
    Doc doc = parse("@import t1\n");
    auto ok = doc.resolve_imports_with_strictness(std::nullopt, false, false, loader);
    // Holds for the failing case too: the source over the limit is refused before it is loaded.
    EXPECT_EQ(memory.loads.size(), c.loads);
    if (c.error.empty()) {
      ASSERT_TRUE(ok.has_value()) << ok.error().message();
      EXPECT_EQ(names(doc.sections.words), std::vector<std::string>{"last"});
    } else {
      ASSERT_FALSE(ok.has_value());
      EXPECT_EQ(ok.error().kind(), ParseError::Kind::TooManyImports);
      EXPECT_EQ(ok.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace folio
