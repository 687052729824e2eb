/*
 * Feeds selector text through the real tokenizer into scoped_list and compares the result, or the
 * error message, character for character. Most checks are rows of two tables, one of accepted and
 * one of refused selectors, and both run through the helper scope_text. Two further tests cover
 * the line an error carries and a scope with another class name. The included testing.hpp gives
 * GoogleTest a way to print a CssError as text.
 */
#include "orvale/theme/css/selector.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvale/theme/css/internal/testing.hpp"

namespace orvale::theme::css::selector {
namespace {

std::expected<std::string, CssError> scope_text(std::string_view text,
                                                const Scope& scope = default_scope()) {
  auto tokens = token::tokenize(text);
  // The streamed part is evaluated only when the check fails, so error() is not called on a result
  // that holds a value. EXPECT does not leave the function, hence the separate return below.
  EXPECT_TRUE(tokens.has_value()) << tokens.error().display();
  if (!tokens) return std::unexpected(tokens.error());
  return scoped_list(*tokens, 1, scope);
}

TEST(CssSelector, PlacesEverySelectorUnderTheScope) {
  struct Case {
    std::string name, input, expected;
  };
  // Several rows guard a single decision. "\\:root" is one Ident whose text is ":root", whereas
  // ":root .x" starts with a Colon and an Ident, so the two take different branches. "body p + q"
  // shows that siblings are fine once the selector has stepped inside the page.
  const std::vector<Case> cases = {
      {"list", "h1, .x", ".person-themed h1, .person-themed .x"},
      {"body is the page", "BODY", ".person-themed"},
      {"html is the page", "html", ".person-themed"},
      {"escaped :root ident", "\\:root", ".person-themed"},
      {"root pseudo-class", ":root .x", ".person-themed .x"},
      {"written scope stays", ".person-themed .x", ".person-themed .x"},
      {"child of the page", "html > p", ".person-themed > p"},
      {"leading child combinator", "> p", ".person-themed  > p"},
      {"siblings inside the page", "body p + q", ".person-themed p + q"},
      {"general sibling inside", "a ~ b", ".person-themed a ~ b"},
      {"compound on the page", "body.dark p", ".person-themed.dark p"},
      {"pseudo on the page", "body:hover", ".person-themed:hover"},
      {"case of pseudo names", "A:Hover::Before", ".person-themed a:hover::before"},
      {"class and id keep case", ".Card#Main", ".person-themed .Card#Main"},
      {"other case is another class", ".Person-Themed", ".person-themed .Person-Themed"},
      {"universal", "*", ".person-themed *"},
      {"blanks around combinators", "a  >\n b", ".person-themed a > b"},
      {"eight parts", "a b c d e f g h", ".person-themed a b c d e f g h"},
      {"four nested arguments", ":not(:not(:not(:not(.x))))",
       ".person-themed :not(:not(:not(:not(.x))))"},
      {"nth expression", "li:nth-child(2n+1)", ".person-themed li:nth-child(2n+1)"},
      {"nth with blanks", "li:nth-child( 2n - 1 )", ".person-themed li:nth-child( 2n - 1 )"},
      {"comma inside a function", ":is(.a, .b) c", ".person-themed :is(.a, .b) c"},
      {"relative argument", "a:has(> img)", ".person-themed a:has(> img)"},
      {"empty selector in a list", "a,,b", ".person-themed a, .person-themed, .person-themed b"},
      {"attribute requoted", "[data-x='1' i]", ".person-themed [data-x=\"1\" i]"},
      {"attribute operators", "a[href^=\"x\"][lang|=en]", ".person-themed a[href^=\"x\"][lang|=en]"},
      {"attribute less-than escaped", "[title~=\"</style>\"]", ".person-themed [title~=\"\\3c /style>\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = scope_text(c.input);
    // ASSERT ends the whole test at the first refused row, because the next line reads the value
    // and must not run without one. Later rows are then not tried.
    ASSERT_TRUE(written.has_value()) << written.error().display();
    EXPECT_EQ(*written, c.expected);
  }
}

TEST(CssSelector, RefusesWhatReachesOutsideOrIsMalformed) {
  struct Case {
    std::string name, input, message;
  };
  // The messages are spelled out because the constants in selector.cpp are local to that file. A
  // change of wording there must be repeated here.
  const std::string siblings = "siblings of .person-themed are outside the page and cannot be styled";
  const std::string page = ".person-themed is the page itself and can only start a selector";
  const std::string attribute = "an attribute selector looks like [name=\"value\"]";
  // "body.x + p" is refused because adding a class does not leave the page element. The nine-part
  // row without blanks shows that combinators count as well: eight of them raise the count from 1
  // to 9, and the error comes when "i" is reached.
  const std::vector<Case> cases = {
      {"leading sibling", "+ p", siblings},
      {"leading general sibling", "~ p", siblings},
      {"sibling of body", "body + p", siblings},
      {"sibling of the written scope", ".person-themed ~ p", siblings},
      {"sibling of the page compound", "body.x + p", siblings},
      {"scope class later", ".x .person-themed", page},
      {"scope class in arguments", ":not(.person-themed)", page},
      {"nine parts", "a b c d e f g h i", "a selector has at most 8 parts joined by combinators"},
      {"nine parts with combinators", "a>b>c>d>e>f>g>h>i", "a selector has at most 8 parts joined by combinators"},
      {"two combinators", "a > > b", "two combinators in a row"},
      {"ends with combinator", "a >", "a selector cannot end with a combinator"},
      {"five nested arguments", ":not(:not(:not(:not(:not(.x)))))", "pseudo-class arguments are nested too deep"},
      {"number attribute value", "[x=1]", attribute},
      {"attribute never closed", "[x", attribute},
      {"attribute with a colon", "[x:y]", attribute},
      {"attribute name quoted", "[\"x\"]", "expected an attribute name; names may only use letters, digits, - and _"},
      {"ampersand", "a & b", "& is not allowed in a selector"},
      {"colon alone", "a:", "expected a pseudo-class or pseudo-element after a colon"},
      {"colon number", "a:1", "expected a pseudo-class or pseudo-element after a colon"},
      {"dot alone", ". x", "expected a class name after the dot; names may only use letters, digits, - and _"},
      {"escaped element name", "a\\.b", "unexpected characters in a selector"},
      {"escaped id", "#a\\.b", "unexpected characters in a selector"},
      {"less-than", "a < b", "unexpected characters in a selector"},
      {"percentage", "50%", "unexpected characters in a selector"},
      {"percentage argument", "a:nth-child(50%)", "unexpected characters in a selector"},
      {"argument never closed", "a:not(b", "a parenthesis in a selector is never closed"},
      {"string outside attribute", "'a'", "unexpected characters in a selector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = scope_text(c.input);
    ASSERT_FALSE(written.has_value()) << *written;
    // Compares only the message; the line has its own test below.
    EXPECT_EQ(written.error().message, c.message);
  }
}

TEST(CssSelector, ErrorsCarryTheLineOfTheLastTokenTaken) {
  auto written = scope_text("a,\n\n+ b");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().line, 3u);

  // A selector list without tokens is one empty selector under the scope.
  auto empty = scoped_list({}, 5, default_scope());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, ".person-themed");
}

TEST(CssSelector, UsesOnlyTheScopeClassOfTheScope) {
  // With "page" as the scope class, "person-themed" loses its special role although the scope
  // still holds it. The check below therefore expects it to be placed under the page like any
  // other class.
  const Scope scope{"page", {"person-themed"}};
  auto written = scope_text("h1, .page > a, body", scope);
  ASSERT_TRUE(written.has_value()) << written.error().display();
  EXPECT_EQ(*written, ".page h1, .page > a, .page");
  written = scope_text(".person-themed", scope);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, ".page .person-themed");
  EXPECT_TRUE(plain_name("a-B_9"));
  // The empty text is refused too, which the selector code relies on when it tests the text of
  // tokens that carry none.
  EXPECT_FALSE(plain_name(""));
  EXPECT_FALSE(plain_name("a.b"));
}

}  // namespace
}  // namespace orvale::theme::css::selector
