/*
 * Checks reading and writing of meta blocks, mostly through a whole document parse, so the
 * splitting into blocks ahead of Meta::from_block takes part as well. Two tables list accepted and
 * refused texts, and SCOPED_TRACE puts the name of the running case into failure messages. The
 * writing test compares exact text and also goes from text to value and back twice.
 */
#include "folio/meta.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folio/document.hpp"
#include "folio/internal/sample_sections.hpp"

namespace folio::meta {
namespace {

using Doc = Document<internal::SampleSections>;

// Here text is a whole document, header included. In expected, the members follow Meta's order of
// title, author, description and tags; an inner {} leaves an optional unset, while "" sets it to
// an empty string.
struct GoodCase {
  const char* name;
  std::string text;
  Meta expected;
};

TEST(Meta, ReadsDirectivesBareLinesAndSubsections) {
  const GoodCase cases[] = {
      {"no meta block", "# Words\n", {}},
      {"directive and bare forms", "# Meta\n@title Japanese Sounds\nauthor  A. Person \n",
       {"Japanese Sounds", "A. Person", {}, {}}},
      {"second title wins", "# Meta\ntitle one\n@title two\n", {"two", {}, {}, {}}},
      {"unicode blank splits the name", "# Meta\ntitle\u00a0Name\n", {"Name", {}, {}, {}}},
      {"description keeps leading blanks and inner blank lines",
       "# Meta\n## Description\n\n  first\n\nsecond\n\n", {{}, {}, "  first\n\nsecond", {}}},
      {"empty description still set", "# Meta\n## Description\n", {{}, {}, "", {}}},
      {"tags trimmed, blanks dropped, inner spaces kept",
       "# Meta\n## Tags\n\n   word  \ntwo words\n", {{}, {}, {}, {"word", "two words"}}},
      {"deeper instances ignored", "# Meta\n## Tags\na\n### More\nb\n", {{}, {}, {}, {"a"}}},
      {"later tags replace earlier", "# Meta\n## Tags\na\n## Tags\nb\n", {{}, {}, {}, {"b"}}},
      {"second meta block replaces the first whole",
       "# Meta\ntitle one\nauthor me\n## Tags\nt\n# Meta\ntitle two\n", {"two", {}, {}, {}}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Doc::parse_with(c.text, true);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_EQ(doc->meta, c.expected);
    // An entry here would mean that a block was carried along unread.
    EXPECT_TRUE(doc->unknown.empty());
  }
}

// Here body is what follows the '# Meta' header; the test puts the header in front.
struct BadCase {
  const char* name;
  std::string body;
  MetaError::Kind kind;
  std::string message;
};

TEST(Meta, RefusesBadLinesWithoutLineNumbers) {
  const BadCase cases[] = {
      {"directive without value", "@title\n", MetaError::Kind::EmptyValue, "meta '@title' needs a value"},
      {"bare word without value", "title  \n", MetaError::Kind::EmptyBareValue, "meta 'title' needs a value"},
      {"lone at sign", "@\n", MetaError::Kind::EmptyValue, "meta '@' needs a value"},
      {"at sign then blank and word", "@ title x\n", MetaError::Kind::UnknownDirective,
       "unknown meta directive '@'"},
      {"unknown directive", "@tempo 120\n", MetaError::Kind::UnknownDirective,
       "unknown meta directive '@tempo'"},
      {"empty value checked before the name", "@tempo\n", MetaError::Kind::EmptyValue,
       "meta '@tempo' needs a value"},
      {"bare line of two words", "  hello world \n", MetaError::Kind::NotADirective,
       "expected a '@directive value' line, got 'hello world'"},
      {"case matters", "Title x\n", MetaError::Kind::NotADirective,
       "expected a '@directive value' line, got 'Title x'"},
      {"unknown subsection", "## Credits\n", MetaError::Kind::UnknownSubsection,
       "unknown meta subsection '## Credits'"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading empty line moves the block down, and the exact message comparison below then
    // shows that no line number is added.
    auto doc = Doc::parse_with("\n# Meta\n" + c.body, false);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().kind(), ParseError::Kind::Section);
    EXPECT_EQ(doc.error().message(), c.message);
    // The source is handed out as the general error type, so it is narrowed to MetaError before
    // its kind can be compared.
    const auto* meta_error = doc.error().source()->as<MetaError>();
    ASSERT_NE(meta_error, nullptr);
    EXPECT_EQ(meta_error->kind(), c.kind);
    EXPECT_EQ(doc.error().cause(), nullptr);
  }
  // An own line fails before any instance is looked at.
  auto first = Meta::from_block({"@bad x"}, {Instance{"Credits", {}, {}, 3}});
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(), "unknown meta directive '@bad'");
  EXPECT_EQ(first.error().source()->debug(), "UnknownDirective(\"bad\")");
}

TEST(Meta, WritesTextThatReadsBack) {
  EXPECT_EQ([] { std::string out; Meta{}.serialize(out); return out; }(), "");

  Meta tags_only;
  // Without title and author, the empty line after the header comes from separate() alone: the
  // output ends in one line feed there and gets a second.
  tags_only.tags = {"a", "b c"};
  std::string out;
  tags_only.serialize(out);
  EXPECT_EQ(out, "# Meta\n\n## Tags\n\na\nb c\n");

  // The indented "#hash tag" is stored without its blanks, so it needs the blank that serialize
  // puts back. The two texts with a bare Description header cover a description that is set but
  // empty.
  const std::string texts[] = {
      "# Meta\n@title Japanese Sounds\nauthor someone\n## Description\n\n  x\n\ny\n## Tags\nt1\n  #hash tag\n",
      "# Meta\n## Description\n",
      "# Meta\n## Description\n\n\n",
      "# Meta\nauthor only\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto doc = Doc::parse_with(text, true);
    ASSERT_TRUE(doc.has_value());
    std::string written;
    doc->meta.serialize(written);
    auto back = Doc::parse_with(written, true);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->meta, doc->meta);
    // The first writing may differ from the source text, as '@title' becomes 'title', but writing
    // the value read back must give the same text again.
    std::string again;
    back->meta.serialize(again);
    EXPECT_EQ(again, written);
  }

  // Starts from text that is not empty, to show that serialize appends and sets the header off
  // with an empty line.
  Meta full{"T", "A", "line one\n\nline three", {"x"}};
  std::string text = "previous\n";
  full.serialize(text);
  EXPECT_EQ(text,
            "previous\n\n# Meta\n\ntitle T\nauthor A\n\n## Description\n\nline one\n\nline three\n"
            "\n## Tags\n\nx\n");
}

}  // namespace
}  // namespace folio::meta
