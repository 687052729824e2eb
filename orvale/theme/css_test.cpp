/*
 * Pins down how a themed stylesheet is checked and rewritten: it is either written out again with
 * its selectors confined to a scope class, or refused with one message and the line it applies to.
 * Most cases sit in tables that two shared helpers run through validate, comparing the whole
 * output or the whole message. The remaining tests call validate, validate_in, the tokenizer and
 * the name-collecting passes directly, because they look at size limits, usage flags, another
 * scope or bare tokens. The tests share no mutable state, so they can run in any order.
 */
#include "orvale/theme/css.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvale/theme/css/internal/testing.hpp"

namespace orvale::theme::css {
namespace {

// Builds inputs that sit exactly on a limit or one past it; with n at zero the result is empty.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The name only labels a failure. The expected text is compared character for character, so blanks
// and line feeds in the output count as part of the contract.
struct Accepted {
  std::string name, input, expected;
};

// ASSERT leaves only this helper, so the first input that is wrongly refused skips the rest of its
// table, while a mere difference in output lets the loop go on. A test that calls a second helper
// afterwards still reaches it.
void expect_accepted(const std::vector<Accepted>& cases) {
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = validate(c.input);
    // The streamed text is evaluated only when the assertion fails, which is exactly when there is
    // an error to read.
    ASSERT_TRUE(checked.has_value()) << checked.error().display();
    EXPECT_EQ(checked->css, c.expected);
  }
}

// The display text holds both line and wording, so rewording a message or reporting another line
// breaks the matching row.
struct Refused {
  std::string name, input, display;  // display: "line N: message"
};

void expect_refused(const std::vector<Refused>& cases) {
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = validate(c.input);
    // On failure this prints the CSS that got through, since an accepted input has no error to
    // show.
    ASSERT_FALSE(checked.has_value()) << checked->css;
    EXPECT_EQ(checked.error().display(), c.display);
  }
}

// Each selector in a list gets its own scope prefix: "a,i" becomes ".person-themed a,
// .person-themed i", because a single prefix in front would leave i unscoped. Comments vanish,
// rules are joined by one line feed, and an @-rule puts its contents on lines of their own.
TEST(CssValidate, WritesRulesAnewUnderTheScope) {
  // Own keyframes and font families are lowercased and prefixed with pc- and pf-, and their uses
  // must change in step. "a{animation:spin 1s}@keyframes spin{}" needs pc-spin in the first rule,
  // so the names have to be known before any rule is written. Names the sheet does not declare,
  // such as serif, stay as they are.
  expect_accepted({
      {"empty", "", ""},
      {"blanks and comments", " /* a */\n\t/* b */ ", ""},
      {"style rule", "a{color:red}", ".person-themed a { color: red; }"},
      {"empty block", "a{}", ".person-themed a { }"},
      {"empty declarations", "a{;;color:red;;}", ".person-themed a { color: red; }"},
      {"property lowercased", "a{COLOR:red}", ".person-themed a { color: red; }"},
      {"important", "a{color:red!important}", ".person-themed a { color: red !important; }"},
      {"rules in order", "b{x:1}\n/* c */\na,i{y:2;z:3}",
       ".person-themed b { x: 1; }\n.person-themed a, .person-themed i { y: 2; z: 3; }"},
      {"media", "@media screen{a{color:red}}",
       "@media screen {\n.person-themed a { color: red; }\n}"},
      {"media lowercased", "@MEDIA SCREEN{}", "@media screen {\n}"},
      {"layer without name", "@layer{}", "@layer  {\n}"},
      {"feature gets a space", "@media (min-width:600px){}", "@media (min-width: 600px) {\n}"},
      {"blanks kept but shrunk", "@media (  min-width :\n 600px ){}",
       "@media ( min-width : 600px ) {\n}"},
      {"range comparison", "@media (400px<=width<=700px){}", "@media (400px<=width<=700px) {\n}"},
      {"media list", "@media screen,print{}", "@media screen, print {\n}"},
      {"numbers in a condition", "@media (a:50%) and (b:1E3) and (c:2DPPX) and (d:1/2){}",
       "@media (a: 50%) and (b: 1E3) and (c: 2dppx) and (d: 1/2) {\n}"},
      {"supports", "@supports (display:grid) and (not (display:inline-grid)){a{display:grid}}",
       "@supports (display: grid) and (not (display: inline-grid)) {\n"
       ".person-themed a { display: grid; }\n}"},
      {"container", "@container card (min-width: 40em){.x{gap:1rem}}",
       "@container card (min-width: 40em) {\n.person-themed .x { gap: 1rem; }\n}"},
      {"string in a condition", "@supports font-tech( 'a \t b' ){}",
       "@supports font-tech( \"a b\" ) {\n}"},
      {"three deep", "@media a{@supports b{@layer c{x{y:z}}}}",
       "@media a {\n@supports b {\n@layer c {\n.person-themed x { y: z; }\n}\n}\n}"},
      {"keyframes", "@keyframes Spin{FROM{opacity:0}50.5%{opacity:.5}to{opacity:1}}",
       "@keyframes pc-spin {\nfrom { opacity: 0; }\n50.5% { opacity: .5; }\nto { opacity: 1; }\n}"},
      {"keyframe step list", "@keyframes x{0%, 100%{opacity:1}1e1%{}}",
       "@keyframes pc-x {\n0%, 100% { opacity: 1; }\n1e1% { }\n}"},
      {"keyframes used before they are declared", "a{animation:spin 1s}@keyframes spin{}",
       ".person-themed a { animation: pc-spin 1s; }\n@keyframes pc-spin {\n}"},
      {"keyframes inside media", "a{animation-name:x}@media print{@keyframes X{}}",
       ".person-themed a { animation-name: pc-x; }\n@media print {\n@keyframes pc-x {\n}\n}"},
      {"font face", "@font-face{font-family:x}", "@font-face { font-family: pf-x; }"},
      {"font face and its use",
       "@font-face{font-family:'My Face';src:url(\"data:font/woff2;base64,AA\") format('woff2')}"
       "a{font-family:'my face', serif}",
       "@font-face { font-family: \"pf-my face\"; src: url(\"data:font/woff2;base64,AA\") "
       "format(\"woff2\"); }\n.person-themed a { font-family: \"pf-my face\", serif; }"},
  });
}

TEST(CssValidate, RefusesWithTheLineOfTheFault) {
  // Shared tail of the message for unknown @-rules. The rule's name comes before it in lowercase,
  // so "@PAGE" is reported as "@page".
  const std::string only =
      " is not allowed; only @media, @supports, @container, @layer, @keyframes and @font-face are";
  // One message covers every kind of token a condition may not hold, such as url(), brackets,
  // hashes and escaped names.
  const std::string condition =
      "an @-rule condition may only hold names, numbers, comparisons and parentheses";
  // The percent sign is required and both ends of the range are allowed: 0% and 100% pass in the
  // accepted table, while 101%, -1% and a bare 50 end here.
  const std::string step = "a keyframe step is from, to or a percentage from 0% to 100%";
  // The nesting cases fix the limit from both sides: three @-rules inside each other are accepted
  // above, and the fourth is refused here at its own line, 2. Some rows also fix which fault wins
  // when the input could be refused for more than one reason.
  expect_refused({
      {"lone closing brace", "}", "line 1: a closing brace has no opening one"},
      {"extra closing brace", "a{\n}\n}", "line 3: a closing brace has no opening one"},
      {"block never closed", "a{", "line 1: a block is never closed"},
      {"declaration never closed", "a{\ncolor:red", "line 2: a block is never closed"},
      {"last line is where the last token starts", "a{color:red\n", "line 1: a block is never closed"},
      {"nested rule", "a{\nb{}}", "line 2: nested rules are not allowed"},
      {"semicolon after selector", "a;", "line 1: expected a { after the selector"},
      {"brace after selector", "a}", "line 1: expected a { after the selector"},
      {"selector runs out", "a\nb", "line 2: expected a { after the selector"},
      {"top-level declaration", "color:red;", "line 1: expected a { after the selector"},
      {"name alone", "a{\nColor}", "line 2: Color needs a : and a value"},
      {"no colon", "a{color red}", "line 1: expected a : after color"},
      {"no name", "a{:red}", "line 1: expected a property name"},
      {"value fault", "a{color:red}\nb{color:#ggg}", "line 2: #ggg is not a color"},
      {"selector fault", "a{}\n\nb c +{}", "line 3: a selector cannot end with a combinator"},
      {"four deep", "@media a{@media b{@media c{\n@media d{}}}}", "line 2: @media is nested more than 3 deep"},
      {"url in condition", "@media url(x){}", "line 1: " + condition},
      {"bracket in condition", "@media [x]{}", "line 1: " + condition},
      {"hash in condition", "@media #a{}", "line 1: " + condition},
      {"bang in condition", "@media a!b{}", "line 1: " + condition},
      {"escaped unit in condition", "@media (a:1\\.5x){}", "line 1: " + condition},
      {"brace-free block in condition", "@media ;", "line 1: expected a { after @media"},
      {"escaped name in condition", "@media a\\.b{}", "line 1: " + condition},
      {"env in condition", "@supports env(x){}", "line 1: " + condition},
      {"semicolon is refused before the condition", "@media a;{}", "line 1: expected a { after @media"},
      {"condition never closes its parenthesis", "\n@media (a{}", "line 2: a parenthesis is never closed"},
      {"condition closes too much", "@media a){}", "line 1: a closing parenthesis has no opening one"},
      {"import", "@import x;", "line 1: @import" + only},
      {"page", "\n@PAGE{}", "line 2: @page" + only},
      {"charset", "@charset \"x\";", "line 1: @charset" + only},
      {"prefixed keyframes", "@-webkit-keyframes x{}", "line 1: @-webkit-keyframes" + only},
      {"layer statement", "@layer a;", "line 1: expected a { after @layer"},
      {"media without block", "@media screen", "line 1: expected a { after @media"},
      {"media never closed", "@media a{\nb{}", "line 2: @media is never closed"},
      {"keyframes without name", "@keyframes{}", "line 1: @keyframes needs a name"},
      {"keyframes at the end", "a{}@keyframes", "line 1: @keyframes needs a name"},
      {"keyframes keyword name", "@keyframes none{}", "line 1: none cannot be a keyframes name"},
      {"keyframes keyword in capitals", "@keyframes INHERIT{}", "line 1: inherit cannot be a keyframes name"},
      {"keyframes escaped name", "@keyframes a\\.b{}", "line 1: a.b cannot be a keyframes name"},
      {"keyframes two names", "@keyframes x y{}", "line 1: expected a { after the @keyframes name"},
      {"step above 100", "@keyframes x{101%{}}", "line 1: " + step},
      {"step below 0", "@keyframes x{\n-1%{}}", "line 2: " + step},
      {"empty step", "@keyframes x{from,{}}", "line 1: " + step},
      {"number step", "@keyframes x{50{}}", "line 1: " + step},
      {"two words", "@keyframes x{from to{}}", "line 1: " + step},
      {"keyframes never closed", "@keyframes x{from{}\nto{}", "line 2: @keyframes is never closed"},
      {"transition in a step", "@keyframes x{from{\ntransition:none}}",
       "line 2: transition cannot be used inside @keyframes"},
      {"font face with name", "@font-face x{}", "line 1: @font-face takes no name before its {"},
      {"font face from outside", "@font-face{src:url('https://x.example/f.woff2')}",
       "line 1: a font may only come from a data:font/ address, nothing is fetched from outside"},
      {"font face block never closed", "@font-face{", "line 1: a block is never closed"},
  });
}

TEST(CssValidate, TheOutputCannotCloseTheStyleElementOrOpenAComment) {
  expect_accepted({
      {"string in a value", "a{content:\"</style>\"}", ".person-themed a { content: \"\\3c /style>\"; }"},
      {"escaped in the source", "a{content:'\\3c/style>'}",
       ".person-themed a { content: \"\\3c /style>\"; }"},
      {"string in a condition", "@media \"</style>\"{}", "@media \"\\3c /style>\" {\n}"},
      // The space ending the escape stays; the blanks after it shrink to one.
      {"escape before blanks in a condition", "@media \"a<   b\"{}", "@media \"a\\3c  b\" {\n}"},
      {"line feed before blanks in a condition", "@media 'a\\a   b'{}", "@media \"a\\a  b\" {\n}"},
      {"less-than alone in a condition", "@media (width<600px){}", "@media (width<600px) {\n}"},
      {"slash and star kept apart", "@media a//**/*{}", "@media a/ * {\n}"},
      {"star and slash", "@media a*/b{}", "@media a*/b {\n}"},
      {"attribute value", "[title=\"</style>\"]{}", ".person-themed [title=\"\\3c /style>\"] { }"},
      {"picture address", "a{background:url(\"data:image/svg+xml,<svg></svg>\")}",
       ".person-themed a { background: url(\"data:image/svg+xml,\\3c svg>\\3c /svg>\"); }"},
  });
  // Outside a string the sign cannot be escaped without changing its meaning, so these inputs are
  // refused instead. A condition does allow a lone less-than sign for ranges such as
  // "width<600px", so only the pair is refused there. The pair is also caught when a comment
  // separates its halves, since dropping the comment would join them.
  expect_refused({
      {"tag in a condition", "@media </style>{}", "line 1: '</' is not allowed in a condition"},
      {"comment between", "@media\n</**//style{}", "line 2: '</' is not allowed in a condition"},
      {"tag in a value", "a{b:</style>}", "line 1: the character < is not allowed in a value"},
      {"tag in a selector", "</style>{}", "line 1: unexpected characters in a selector"},
  });
}

// In "\d}" the brace is no hex digit, so the escape is a carriage return followed by a brace
// inside the string. The output keeps it as "\d " with a closing blank. In "\d  x" the first blank
// ends the escape and the second belongs to the text, so both must survive the shrinking of
// blanks.
TEST(CssValidate, StringsCannotEndEarly) {
  // An escaped CR or FF is a line break to CSS; written raw it would end the
  // string and leave "body{...}" as a rule outside the scope.
  expect_accepted({
      {"escaped carriage return", "a{content:\"\\d} body{color:red}\"}",
       ".person-themed a { content: \"\\d } body{color:red}\"; }"},
      {"escaped form feed", "a{content:'\\c}'}", ".person-themed a { content: \"\\c }\"; }"},
      {"escaped carriage return in a condition", "@media '\\d  x'{}", "@media \"\\d  x\" {\n}"},
      {"escaped carriage return in an attribute", "[a='\\d']{}", ".person-themed [a=\"\\d \"] { }"},
  });
  for (const char* text : {"a{content:\"\\d} body{color:red}\"}", "@media '\\c x'{}"}) {
    SCOPED_TRACE(text);
    auto checked = validate(text);
    ASSERT_TRUE(checked.has_value());
    // Reading the output back shows that what was written is itself acceptable to the tokenizer,
    // which comparing it with a fixed text does not show.
    auto again = token::tokenize(checked->css);
    ASSERT_TRUE(again.has_value()) << again.error().display();
    // Neither character may appear raw in the output, since CSS treats both as line breaks.
    EXPECT_EQ(checked->css.find_first_of("\r\f"), std::string::npos);
  }
}

// Names must be compared after their escapes are decoded, because a browser decodes them as well.
// "\62 ehavior" is behavior: 62 is the code of b, and the blank is needed because the e that
// follows is a hex digit too. "\75rl" needs no blank, as r is not one.
TEST(CssValidate, EscapesCannotSmuggleARefusedName) {
  const std::string only =
      " is not allowed; only @media, @supports, @container, @layer, @keyframes and @font-face are";
  // The expected messages show the decoded name, so these rows fail both when a name slips through
  // and when it is reported in its escaped spelling.
  expect_refused({
      {"escaped import", "@\\69mport 'x';", "line 1: @import" + only},
      {"escaped behavior", "a{\\62 ehavior:x}",
       "line 1: the property behavior is not allowed: it could load or run something"},
      {"escaped src", "a{s\\72 c:x}",
       "line 1: the property src is not allowed: it could load or run something"},
      {"escaped url", "a{background:\\75rl(x)}",
       "line 1: url() takes one quoted data: address, like url(\"data:image/png;base64,...\")"},
      {"escaped expression", "a{width:e\\78pression(1)}",
       "line 1: the function expression() is not allowed: it runs script"},
      {"escaped url in a condition", "@media u\\72l(x){}",
       "line 1: an @-rule condition may only hold names, numbers, comparisons and parentheses"},
      {"escaped local", "@font-face{src:\\6c ocal(x)}",
       "line 1: local() is not allowed in src: it would read the fonts installed on the viewer's "
       "machine"},
      {"escaped scope class", ".x .person\\-themed{}",
       "line 1: .person-themed is the page itself and can only start a selector"},
      {"escaped webkit animation in a step", "@keyframes k{to{-webkit-\\61nimation:k}}",
       "line 1: -webkit-animation cannot be used inside @keyframes"},
  });
}

TEST(CssValidate, KeepsToTheLimits) {
  // The byte limit is checked before tokenizing.
  const std::string at_limit = "/*" + std::string(kMaxBytes - 4, 'x') + "*/";
  // Two characters open the comment, 32764 fill it and two close it, which makes 32768. The
  // literal ties kMaxBytes to the number spelled out in the message below.
  ASSERT_EQ(at_limit.size(), 32768u);
  auto checked = validate(at_limit);
  ASSERT_TRUE(checked.has_value()) << checked.error().display();
  EXPECT_EQ(checked->css, "");
  // One quote and 32768 letters make 32769 bytes. The string is never closed, so getting the size
  // message shows that the length is judged first.
  const std::string above = "'" + std::string(kMaxBytes, 'x');
  checked = validate(above);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().display(), "line 1: the stylesheet has 32769 bytes, at most 32768 are allowed");

  const std::string rules_refused = "a stylesheet has at most 1000 rules";
  struct Case {
    std::string name, input;
    bool ok;
  };
  // Each row lands on a limit or one past it. With 999 rules, an @media holding one more gives
  // 1000 and passes, so the wrapper is free, while two keyframe steps give 1001 and fail. The 8001
  // declarations take only 32007 bytes, below the byte limit, so it is their count that refuses
  // them.
  const std::vector<Case> cases = {
      {"1000 rules", repeat("a{}", 1000), true},
      {"1001 rules", repeat("a{}", 1001), false},
      {"media does not count", repeat("a{}", 999) + "@media x{a{}}", true},
      {"keyframe steps count", repeat("a{}", 999) + "@keyframes k{from{}to{}}", false},
      {"font faces count", repeat("a{}", 1000) + "@font-face{}", false},
      {"8000 declarations", "a{" + repeat("b:c;", 8000) + "}", true},
      {"8001 declarations", "a{" + repeat("b:c;", 8001) + "}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checked = validate(c.input);
    // A row can fail in either direction, so the error is read only when there is one.
    EXPECT_EQ(checked.has_value(), c.ok) << (checked ? "" : checked.error().display());
  }
  checked = validate(repeat("a{}\n", 1001));
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), CssError(rules_refused, 1001));
  checked = validate("a{" + repeat("b:c;", 8000) + "\n\nb:c}");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), CssError("a stylesheet has at most 8000 declarations", 3));
}

// The flags depend on property and value together: brush and hand count in font-family and
// ink-wobble in filter, while the same words under content, color or width pass without setting
// anything. Case does not matter, and rules inside @media count as well.
TEST(CssValidate, ReportsTheMarksOfTheCheck) {
  struct Case {
    std::string name, input;
    Uses uses;
  };
  // The first flag belongs to brush; the other two are set by the row that uses both hand and
  // ink-wobble.
  const std::vector<Case> cases = {
      {"none", "a{color:red;font-family:serif}", {}},
      {"hand and ink wobble", "a{font-family:hand}b{filter:ink-wobble}", {false, true, true}},
      {"brush in a media rule", "@media print{a{font-family:Brush, serif}}", {true, false, false}},
      {"keywords elsewhere set nothing", "a{content:hand;color:brush;width:ink-wobble}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = validate(c.input);
    ASSERT_TRUE(checked.has_value()) << checked.error().display();
    EXPECT_EQ(checked->uses, c.uses);
  }
}

TEST(CssValidate, ChecksForTheGivenScope) {
  const Scope scope{"profile-7", {}};
  // body stands for the page itself, so it turns into the scope class alone instead of a
  // descendant of it. A selector that already starts with the scope class is not prefixed a second
  // time.
  auto checked = validate_in("body{margin:0}.profile-7 a{color:red}", scope);
  ASSERT_TRUE(checked.has_value()) << checked.error().display();
  EXPECT_EQ(checked->css, ".profile-7 { margin: 0; }\n.profile-7 a { color: red; }");

  // A scope class that is not a plain name could break out of the rules.
  checked = validate_in("a{}", Scope{"x{}</style>", {}});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().line, 1u);

  const Scope standard = default_scope();
  EXPECT_EQ(standard.scope_class, "person-themed");
  // The size and both ends of the list are fixed here, so adding or removing a page class means
  // updating this test.
  ASSERT_EQ(standard.page_classes.size(), 14u);
  EXPECT_EQ(standard.page_classes.front(), "banner");
  EXPECT_EQ(standard.page_classes.back(), "card");
}

// Both passes work on plain tokens and must cope with input that is not well formed, such as an
// @font-face directly followed by another.
TEST(CssValidate, PrePassesCollectOwnKeyframesAndFamilies) {
  // Names are collected in lowercase, at any depth and across line feeds. The quoted keyframes
  // name 'c' is left out, only the first family of "Fa, Fb" is taken, and a font-family outside
  // @font-face is ignored.
  auto tokens = token::tokenize(
      "@keyframes A{}@media x{@KEYFRAMES\n b{}}@keyframes 'c'{}"
      "@font-face{font-family:Fa, Fb}@font-face { FONT-FAMILY : 'My Face' }"
      "@font-face{font-weight:bold}a{font-family:outside}"
      "@font-face @font-face{font-family:nested}");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(keyframe_names(*tokens), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(font_family_names(*tokens), (std::set<std::string>{"fa", "my face", "nested"}));
}

}  // namespace
}  // namespace orvale::theme::css
