/*
 * Tests the header-line parser at three levels: parse_header on single lines against a given path,
 * PathChanges::apply on its own, and a Parser fed a sequence of lines. The first two start each
 * case from a fresh path, while the last carries one path through all its steps and ends with a
 * refused header.
 */
#include "foliolex/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace foliolex {
namespace {

// `path` holds the open names before the line is read. header_name and pop are compared just for
// cases where `header` is true, and a set `error` ends the case before either is looked at.
struct HeaderCase {
  const char* name;
  std::string line;
  std::vector<std::string> path;
  // Expected outcome: an error, no header, or a header name with its pop count.
  std::optional<HeaderError> error;
  bool header;
  std::string header_name;
  std::size_t pop;
};

TEST(ParseHeader, RecognisesLevelsNamesAndRefusals) {
  // 64 hashes. With 63 open names that level still has a parent; with 64 open names one more hash
  // makes level 65, which also has a parent and so fails on the cap alone.
  const std::string deep(64, '#');
  const std::vector<std::string> path63(63, "n");
  const std::vector<std::string> path64(64, "n");
  const HeaderCase cases[] = {
      {"plain text", "hello", {}, {}, false, "", 0},
      {"blank before hash", " # A", {}, {}, false, "", 0},
      {"empty line", "", {"A"}, {}, false, "", 0},
      {"top header on empty path", "# Sounds", {}, {}, true, "Sounds", 0},
      {"top header closes everything", "# B", {"A", "x", "y"}, {}, true, "B", 3},
      {"no blank after hashes", "#Sounds", {}, {}, true, "Sounds", 0},
      {"name trimmed of unicode blanks", "##\u00a0 lead \u3000\t", {"A"}, {}, true, "lead", 0},
      {"lone hash has empty name", "#", {}, {}, true, "", 0},
      {"hashes inside name kept", "## a # b", {"A"}, {}, true, "a # b", 0},
      {"sibling closes its own level", "## b", {"A", "a"}, {}, true, "b", 1},
      {"subheader on empty path", "## lead", {}, HeaderError::MissingParent, false, "", 0},
      {"skips a level", "### x", {"A"}, HeaderError::MissingParent, false, "", 0},
      {"64 levels accepted", deep + " n", path63, {}, true, "n", 0},
      {"65 levels refused", deep + "# n", path64, HeaderError::TooDeep, false, "", 0},
      {"far too deep without parent is missing parent", std::string(200, '#'), {},
       HeaderError::MissingParent, false, "", 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // parse_header takes the path by non-const reference, so each case works on its own copy.
    std::vector<std::string> path = c.path;
    auto result = parse_header(c.line, path);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(result.has_value());
    // Success without a header is a result of its own: a body line gives no error and an empty
    // optional.
    ASSERT_EQ(result->has_value(), c.header);
    if (!c.header) continue;
    EXPECT_EQ((*result)->name, c.header_name);
    EXPECT_EQ((*result)->pop, c.pop);
    // The change must point at the caller's path, since apply() edits the path through this
    // pointer.
    EXPECT_EQ((*result)->stack, &path);
  }
}

TEST(PathChanges, ApplyNeverPopsMoreThanThePathHolds) {
  std::vector<std::string> path = {"A", "b"};
  // pop is 5 but the path holds two names, so both go and "C" lands at index 0.
  PathChanges changes{"C", &path, 5};
  EXPECT_EQ(changes.apply(), 0u);
  EXPECT_EQ(path, std::vector<std::string>{"C"});
}

TEST(Parser, TracksThePathAcrossLines) {
  Parser parser;
  struct Step {
    std::string line;
    bool header;
    std::size_t depth;
    std::vector<std::string> path_after;
  };
  // Each path_after depends on the steps before it. At "## d" the path is {A, b, c}, so 3 + 1 - 2
  // = 2 names are popped and d is pushed at index 1.
  const Step steps[] = {
      {"@import x", false, 0, {}},
      {"# A", true, 0, {"A"}},
      {"body", false, 0, {"A"}},
      {"## b", true, 1, {"A", "b"}},
      {"### c", true, 2, {"A", "b", "c"}},
      {"## d", true, 1, {"A", "d"}},
      {"# E", true, 0, {"E"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    auto kind = parser.line(step.line);
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(kind->is_header(), step.header);
    if (step.header) {
      EXPECT_EQ(kind->depth, step.depth);
    } else {
      EXPECT_EQ(kind->text, step.line);
    }
    EXPECT_EQ(parser.path(), step.path_after);
  }
  // E closed A and its children: a '###' header now has no parent, and the
  // refusal leaves the path as it was.
  auto refused = parser.line("### x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), HeaderError::MissingParent);
  EXPECT_EQ(parser.path(), std::vector<std::string>{"E"});
}

}  // namespace
}  // namespace foliolex
