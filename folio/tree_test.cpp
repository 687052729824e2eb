/*
 * Tests the document tree and the errors around it, mostly as tables of named cases that share one
 * loop. Expected trees are written with the inst and block helpers and compared whole, so names,
 * lines, nesting and line numbers are covered by one equality. Later tests call trim_blank_edges
 * and reject_stray_meta directly, and the last one covers how ParseError values shift line
 * numbers, build messages and expose their causes.
 */
#include "folio/tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folio/internal/sample_sections.hpp"

namespace folio {
namespace {

using Lines = std::vector<std::string>;

// Takes the children last, unlike the member order of Instance, so that a leaf can leave them out.
// The line expected is that of the first body line after trimming.
Instance inst(std::string name, Lines lines, std::size_t line, std::vector<Instance> children = {}) {
  return Instance{std::move(name), std::move(lines), std::move(children), line};
}

// `first` is the line of the block's first deeper header and stays empty for a block without
// instances.
Block block(std::string name, Lines lines, std::size_t line, std::vector<Instance> instances = {},
            std::optional<std::size_t> first = std::nullopt) {
  return Block{std::move(name), std::move(lines), std::move(instances), line, first};
}

struct SplitCase {
  const char* name;
  std::string text;
  Lines preamble;
  std::vector<Block> blocks;
};

TEST(SplitDocument, BuildsTreesWithLineNumbers) {
  const SplitCase cases[] = {
      {"empty text", "", {}, {}},
      {"only a line feed", "\n", {""}, {}},
      {"preamble kept exactly", "  indented\n\n@import x\n\t\n", {"  indented", "", "@import x", "\t"}, {}},
      {"crlf ends lines like lf", "a\r\nb\r\n# S\r\nx\r\n", {"a", "b"}, {block("S", {"x"}, 4)}},
      {"lone cr stays in the line", "a\rb\n# S\nx\r", {"a\rb"}, {block("S", {"x\r"}, 3)}},
      {"lone cr at end of text after crlf", "# S\r\nx\r\n\r", {}, {block("S", {"x"}, 2)}},
      {"blank edges counted into line", "# A\n\n\nx\n\n", {}, {block("A", {"x"}, 4)}},
      {"unicode blank lines are blank", "# A\n\u00a0\u2028\nx\n \u3000\n", {}, {block("A", {"x"}, 3)}},
      {"byte order mark is not blank", "# A\n\xef\xbb\xbf\nx\n", {}, {block("A", {"\xef\xbb\xbf", "x"}, 2)}},
      {"byte order mark before header makes a body line", "\xef\xbb\xbf# A\n", {"\xef\xbb\xbf# A"}, {}},
      {"inner blank lines kept untrimmed", "# A\n x \n\n y\n", {}, {block("A", {" x ", "", " y"}, 2)}},
      {"all blank block", "# A\n\n \n", {}, {block("A", {}, 4)}},
      {"no blank after hash and empty name", "#A\n#\n", {}, {block("A", {}, 2), block("", {}, 3)}},
      {"blank before hash is a body line", "# A\n # not\n", {}, {block("A", {" # not"}, 2)}},
      {"instances and children",
       "# Sounds\nown\n## lead\n\nsine 1\n### env\nattack\n## pad\n# Songs\n## s\nx\n",
       {},
       {block("Sounds", {"own"}, 2,
              {inst("lead", {"sine 1"}, 5, {inst("env", {"attack"}, 7)}), inst("pad", {}, 9)}, 3),
        block("Songs", {}, 10, {inst("s", {"x"}, 11)}, 10)}},
      {"lines after a child go to the child until the next header",
       "# A\n## b\none\n### c\ntwo\nthree\n## d\nfour\n",
       {},
       {block("A", {}, 2, {inst("b", {"one"}, 3, {inst("c", {"two", "three"}, 5)}), inst("d", {"four"}, 8)}, 2)}},
      {"sibling after a deep child", "# A\n## b\n### c\n#### d\n### e\n",
       {},
       {block("A", {}, 2, {inst("b", {}, 3, {inst("c", {}, 4, {inst("d", {}, 5)}), inst("e", {}, 6)})}, 2)}},
  };
  for (const SplitCase& c : cases) {
    // Names the failing case in the output, since all cases share the assertions below.
    SCOPED_TRACE(c.name);
    auto split = split_document(c.text);
    // The text after << is evaluated only when the assertion fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(split.has_value()) << split.error().message();
    EXPECT_EQ(split->preamble, c.preamble);
    // Goes through the defaulted operator== of Block, which descends into each Instance and its
    // children.
    EXPECT_EQ(split->blocks, c.blocks);
  }
}

TEST(SplitDocument, RefusesHeadersWithoutParentOrTooDeep) {
  std::string deep = "# A\n";
  for (int level = 2; level <= 65; ++level) deep += std::string(level, '#') + " n\n";
  std::string just_enough = "# A\n";
  for (int level = 2; level <= 64; ++level) just_enough += std::string(level, '#') + " n\n";
  just_enough += "body\n";
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"first header is a subheader", "x\n## lead\n", "subheader without an enclosing header"},
      {"header then level three", "# A\n### x\n", "subheader without an enclosing header"},
      {"new top header closes the old path", "# A\n## B\n# C\n### x\n",
       "subheader without an enclosing header"},
      {"65 levels refused with line", deep, "line 65: header nested deeper than 64 levels"},
      {"64 levels accepted", just_enough, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto split = split_document(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(split.has_value());
      continue;
    }
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error().message(), c.message);
  }
  auto split = split_document(just_enough);
  // instances[0] is level 2, so 62 steps through the first child lead from there to level 64; at()
  // throws if a level is missing.
  const Instance* node = &split->blocks[0].instances[0];
  for (int level = 3; level <= 64; ++level) node = &node->children.at(0);
  EXPECT_EQ(node->lines, Lines{"body"});
  EXPECT_EQ(node->line, 65u);
  EXPECT_EQ(split_document(deep).error().kind(), ParseError::Kind::HeaderTooDeep);
  EXPECT_EQ(split_document(deep).error().line(), 65u);
}

TEST(TrimBlankEdges, AddsLeadingBlanksToLineRecursively) {
  // Two leading blanks move the line from 10 to 12, and the blank between x and y stays. The child
  // holds nothing but blanks, a no-break space among them, so its list empties and its line moves
  // by three, from 20 to 23.
  Instance node = inst("a", {"", " ", "x", "", "y", "\t", ""}, 10,
                       {inst("b", {"\u00a0", "", ""}, 20)});
  trim_blank_edges(node);
  EXPECT_EQ(node.lines, (Lines{"x", "", "y"}));
  EXPECT_EQ(node.line, 12u);
  EXPECT_TRUE(node.children[0].lines.empty());
  EXPECT_EQ(node.children[0].line, 23u);
}

TEST(RejectStrayMeta, PassesBlanksAndAtLines) {
  struct Case {
    const char* name;
    Lines preamble;
    std::string message;
  };
  // The message carries the trimmed line, so the stray words come back without their outer blanks.
  // The '@import' line before them is passed over and does not end the search.
  const Case cases[] = {
      {"empty", {}, ""},
      {"blank and at lines", {"", "  @import x", "@anything", " \t"}, ""},
      {"plain words", {"@import x", "  stray words  "}, "line outside any section: stray words"},
      {"byte order mark is not blank", {"\xef\xbb\xbf"}, "line outside any section: \xef\xbb\xbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = reject_stray_meta(c.preamble);
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind(), ParseError::Kind::StrayLine);
      EXPECT_EQ(result.error().message(), c.message);
    }
  }
}

TEST(ParseError, ShiftsOnlySectionAtAndKeepsTheChain) {
  using internal::SampleError;
  const ParseError at = ParseError::section_at(3, box(SampleError("boom")));
  const ParseError moved = at.shifted(10);
  EXPECT_EQ(moved.line(), 12u);
  EXPECT_EQ(moved.message(), "line 12: boom");
  // Shifting keeps the same source object rather than an equal copy.
  EXPECT_EQ(moved.source(), at.source());

  // Errors that hold no line within a section come out of shifted() unchanged.
  const ParseError section = ParseError::section(box(SampleError("whole")));
  EXPECT_EQ(section.shifted(10).message(), "whole");
  EXPECT_EQ(ParseError::stray_line("x").shifted(5).message(), "line outside any section: x");
  // With a line the result reads like section_at; with nullopt it is a plain Section.
  EXPECT_EQ(ParseError::from_section_maybe_at(7, box(SampleError("m"))).message(), "line 7: m");
  EXPECT_EQ(ParseError::from_section_maybe_at(std::nullopt, box(SampleError("m"))).kind(),
            ParseError::Kind::Section);

  // Section is transparent: its cause is its source's cause. SectionAt and
  // Import give their source.
  const ParseError nested = ParseError::section(box(ParseError::section_at(2, box(SampleError("in")))));
  // The Section passes the question on to the SectionAt inside it, whose source is the "in" error,
  // so the SectionAt itself does not show up as a cause.
  ASSERT_NE(nested.cause(), nullptr);
  EXPECT_EQ(nested.cause()->message(), "in");
  EXPECT_EQ(at.cause(), at.source().get());
  const ParseError import = ParseError::import("x.track", at);
  ASSERT_NE(import.import_source(), nullptr);
  EXPECT_EQ(import.cause(), import.import_source());
  EXPECT_EQ(import.message(), "in import x.track: line 3: boom");
  EXPECT_EQ(import.debug(),
            "Import { path: \"x.track\", source: SectionAt { line: 3, source: SampleError(\"boom\") } }");
  EXPECT_EQ(ParseError::subheader_without_header().cause(), nullptr);
}

}  // namespace
}  // namespace folio
