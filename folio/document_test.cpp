/*
 * Tests the document reader and writers with the sample sections as the client. Texts are read and
 * their blocks checked in Meta, the client's sections or the unknown list, while section lists are
 * also built by hand to check merging, renaming and origins. The last groups compare written text
 * exactly and read a document's own output back, which must hold the same content and write the
 * same bytes again.
 */
#include "folio/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folio/internal/sample_sections.hpp"

namespace folio {
namespace {

using internal::Refs;
using internal::SampleSections;
using internal::Words;
using Doc = Document<SampleSections>;
using Lines = std::vector<std::string>;

// The origin stays empty, as it is for an entry read from the document itself, so a test can see
// set_origin fill it.
Named<Words> word(std::string name, Lines lines) {
  return Named<Words>{std::move(name), Words{std::move(lines)}, std::nullopt};
}

// Keeps stored order and duplicates, so comparing the result checks both.
std::vector<std::string> names(const SectionList<Words>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list.entries) out.push_back(entry.name);
  return out;
}

TEST(Document, SortsBlocksIntoMetaSectionsAndUnknown) {
  // Words appears twice, and entries of the second block join the list of the first. The blocks
  // that nothing takes keep their text order in the unknown list.
  const std::string text =
      "@import lib.track\n"
      "# Words\n"
      "own line\n"
      "## lead\n"
      "\n"
      "one\n"
      "### dropped child\n"
      "two\n"
      "# Notes\n"
      "kept\n"
      "## n\n"
      "### deeper\n"
      "x\n"
      "# words\n"
      "# Meta\n"
      "title T\n"
      "# Imports\n"
      "a.track\n"
      "# Words\n"
      "## pad\n"
      "use lead\n";
  auto doc = Doc::parse_with(text, true);
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(doc->preamble, Lines{"@import lib.track"});
  EXPECT_EQ(doc->meta.title, "T");
  EXPECT_EQ(doc->sections.words.lines, Lines{"own line"});
  EXPECT_EQ(names(doc->sections.words), (std::vector<std::string>{"lead", "pad"}));
  // The blank line after the entry's header is dropped, and the child header with its line "two"
  // does not reach the entry's lines.
  EXPECT_EQ(doc->sections.words.get("lead")->lines, Lines{"one"});
  EXPECT_FALSE(doc->sections.words.entries[0].origin.has_value());
  ASSERT_EQ(doc->unknown.size(), 3u);
  EXPECT_EQ(doc->unknown[0].name, "Notes");
  EXPECT_EQ(doc->unknown[0].lines, Lines{"kept"});
  ASSERT_EQ(doc->unknown[0].instances.size(), 1u);
  EXPECT_EQ(doc->unknown[0].instances[0].children[0].lines, Lines{"x"});
  EXPECT_EQ(doc->unknown[1].name, "words");  // names match case-sensitively
  // An Imports block is checked while reading but still stored here, because import resolution
  // later collects its lines from the unknown list.
  EXPECT_EQ(doc->unknown[2].name, "Imports");
}

TEST(Document, StrictAndLenientReading) {
  struct Case {
    const char* name;
    std::string text;
    std::string strict_error;   // empty: reads
    std::string lenient_error;  // empty: reads
  };
  const Case cases[] = {
      {"no headers at all", "just text\n", "line outside any section: just text", ""},
      {"at lines pass both", "@tempo 120\n  @anything\n\n# Words\n", "", ""},
      {"entry failing on its third body line",
       "\n\n\n\n\n\n\n# Words\n## e\n\nfirst\nsecond\nbad\n", "line 13: bad line", "line 13: bad line"},
      {"entry failing with no line", "# Refs\n## r\nfail\n", "failed", "failed"},
      {"subheader first", "## x\n", "subheader without an enclosing header",
       "subheader without an enclosing header"},
      {"error in a later block ends reading", "# Words\n## ok\n# Imports\nx y\n",
       "line 4: unknown token 'y' in import line 'x y'", "line 4: unknown token 'y' in import line 'x y'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool strict : {true, false}) {
      auto doc = Doc::parse_with(c.text, strict);
      const std::string& expected = strict ? c.strict_error : c.lenient_error;
      if (expected.empty()) {
        // The streamed message is evaluated only when the check fails, and then doc does hold an
        // error.
        EXPECT_TRUE(doc.has_value()) << doc.error().message();
      } else {
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error().message(), expected);
      }
    }
  }
  auto bare = Doc::parse_with("just text\n", false);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->meta, meta::Meta{});
  EXPECT_TRUE(bare->sections.words.entries.empty());
  EXPECT_TRUE(bare->unknown.empty());
}

TEST(SectionList, MergesFirstWinsAndAppendsOwnLines) {
  SectionList<Words> mine;
  mine.lines = {"mine"};
  mine.entries = {word("lead", {"1"})};
  SectionList<Words> other;
  other.lines = {"theirs"};
  // Two entries named pad show that the first one also wins within the incoming list: "3" is kept
  // and "4" is dropped.
  other.entries = {word("lead", {"2"}), word("pad", {"3"}), word("pad", {"4"})};
  mine.merge_first_wins(std::move(other));
  EXPECT_EQ(mine.lines, (Lines{"mine", "theirs"}));
  EXPECT_EQ(names(mine), (std::vector<std::string>{"lead", "pad"}));
  EXPECT_EQ(mine.get("lead")->lines, Lines{"1"});
  EXPECT_EQ(mine.get("pad")->lines, Lines{"3"});
  EXPECT_EQ(mine.get("none"), nullptr);
}

TEST(SectionList, CollisionsRenamesAndOrigins) {
  SectionList<Words> existing;
  SectionList<Words> incoming;
  incoming.entries = {word("lead", {"use pad"}), word("pad", {"use lead"})};
  EXPECT_TRUE(incoming.collisions(existing, "Pal").empty());

  existing.entries = {word("lead", {})};
  const RenameMap renames = incoming.collisions(existing, "Pal");
  // Just lead exists on both sides, so pad gets no new name.
  EXPECT_EQ(renames, (RenameMap{{"lead", "Pal::lead"}}));
  incoming.apply_renames(renames);
  EXPECT_EQ(names(incoming), (std::vector<std::string>{"Pal::lead", "pad"}));
  // Renaming also reaches references inside bodies: pad keeps its name, but its line now points to
  // the renamed entry.
  EXPECT_EQ(incoming.entries[1].value.lines, Lines{"use Pal::lead"});

  // An origin that is already set must survive set_origin, which fills in only the empty ones.
  incoming.entries[0].origin = std::filesystem::path("first.track");
  incoming.set_origin("second.track");
  EXPECT_EQ(incoming.entries[0].origin, std::filesystem::path("first.track"));
  EXPECT_EQ(incoming.entries[1].origin, std::filesystem::path("second.track"));
}

// Counts its calls through a pointer, so copies of a value share one counter. A parsed value has a
// null pointer, which rename_references would dereference, so the entries are built directly with
// a counter.
struct Counting {
  static constexpr std::string_view section_name = "Counting";
  int* calls = nullptr;
  static std::expected<Counting, ParseError> parse(std::span<const std::string>) { return Counting{}; }
  void rename_references(const RenameMap&) { ++*calls; }
  void serialize(std::string&) const {}
};

TEST(SectionList, EmptyRenameMapCallsNoRenameReferences) {
  int calls = 0;
  SectionList<Counting> list;
  list.entries = {{"a", Counting{&calls}, std::nullopt}, {"b", Counting{&calls}, std::nullopt}};
  list.apply_renames({});
  EXPECT_EQ(calls, 0);
  // A non-empty map reaches every entry, renamed or not.
  list.apply_renames({{"zzz", "Pal::zzz"}});
  EXPECT_EQ(calls, 2);
}

TEST(Writers, ListsAndUnknownBlocksWriteExactText) {
  SectionList<Words> empty;
  std::string out;
  empty.serialize(out);
  // A list with neither lines nor entries writes nothing, not even its header.
  EXPECT_EQ(out, "");

  SectionList<Words> list;
  list.entries = {word("a", {"one"}), word("b", {"two", "three"})};
  list.serialize(out);
  EXPECT_EQ(out, "# Words\n\n## a\none\n\n## b\ntwo\nthree\n");

  std::string with_lines = "x";  // a one-character output always gets the line feed
  list.lines = {"own"};
  list.serialize(with_lines);
  EXPECT_EQ(with_lines, "x\n# Words\n\nown\n\n## a\none\n\n## b\ntwo\nthree\n");

  // Text that already ends in an empty line gets no further separator.
  std::string sep = "a\n\n";
  separate(sep);
  EXPECT_EQ(sep, "a\n\n");

  // The child instance is written one header level deeper, and an instance without lines still
  // writes its header. The zero line numbers do not show in the output.
  UnknownSection notes{"Notes", {"kept"},
                       {Instance{"n", {"x"}, {Instance{"deep", {"y"}, {}, 0}}, 0},
                        Instance{"m", {}, {}, 0}}};
  std::string written;
  notes.serialize(written);
  EXPECT_EQ(written, "# Notes\n\nkept\n\n## n\nx\n\n### deep\ny\n\n## m\n");
}

// The preamble is not written, so the round-trip texts below start directly with a header.
std::string write(const Doc& doc) {
  std::string out;
  doc.meta.serialize(out);
  doc.sections.serialize(out);
  for (const UnknownSection& section : doc.unknown) section.serialize(out);
  return out;
}

TEST(Writers, WrittenDocumentsReadBackAndWriteIdentically) {
  // The texts cover inner blank lines, indentation, deep nesting and empty names, since each could
  // be lost in writing.
  const std::string texts[] = {
      "# Meta\ntitle A\n## Tags\nx\n# Words\nown\n## a\n one\n\n two\n# Refs\n## r\nuse a\n",
      "# Notes\n\n  indented\n\n## n\n### deep\n#### deeper\nz\n## m\nq\n# Imports\nx as Y refresh\n",
      "# \n## \n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto doc = Doc::parse_with(text, true);
    ASSERT_TRUE(doc.has_value());
    // The first output may differ from the source text in layout, so the byte comparison at the
    // end is between two outputs.
    const std::string once = write(*doc);
    auto back = Doc::parse_with(once, true);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->meta, doc->meta);
    EXPECT_EQ(back->sections.words.lines, doc->sections.words.lines);
    EXPECT_EQ(names(back->sections.words), names(doc->sections.words));
    for (std::size_t i = 0; i < doc->sections.words.entries.size(); ++i) {
      EXPECT_EQ(back->sections.words.entries[i].value, doc->sections.words.entries[i].value);
    }
    // The counts are asserted first because the loops index both lists.
    ASSERT_EQ(back->unknown.size(), doc->unknown.size());
    for (std::size_t i = 0; i < doc->unknown.size(); ++i) {
      EXPECT_EQ(back->unknown[i].name, doc->unknown[i].name);
      EXPECT_EQ(back->unknown[i].lines, doc->unknown[i].lines);
      ASSERT_EQ(back->unknown[i].instances.size(), doc->unknown[i].instances.size());
      // Names, lines and nesting match; line numbers move with the layout.
      for (std::size_t k = 0; k < doc->unknown[i].instances.size(); ++k) {
        const Instance& a = back->unknown[i].instances[k];
        const Instance& b = doc->unknown[i].instances[k];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.lines, b.lines);
        EXPECT_EQ(a.children.size(), b.children.size());
      }
    }
    EXPECT_EQ(write(*back), once);
  }
}

TEST(ParseNested, ShiftsErrorsToDocumentLines) {
  const Instance instance{"e", {"ok", "bad"}, {}, 10};
  auto value = parse_nested<Words>(instance);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message(), "line 11: bad line");
  auto good = parse_nested<Words>(Instance{"e", {"ok"}, {}, 10});
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->lines, Lines{"ok"});
}

}  // namespace
}  // namespace folio
