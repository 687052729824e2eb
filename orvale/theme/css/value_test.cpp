#include "orvale/theme/css/value.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvale/theme/css/internal/testing.hpp"

namespace orvale::theme::css::value {
namespace {

constexpr std::uint64_t kLine = 7;  // the line a caller passes for the declaration

struct Sheet {
  std::set<std::string> keyframes{"spin"};
  std::set<std::string> font_families{"brand"};
  Uses uses;
};

std::vector<token::Spanned> tokens_of(std::string_view text) {
  auto tokens = token::tokenize(text);
  EXPECT_TRUE(tokens.has_value()) << tokens.error().display();
  return tokens ? *tokens : std::vector<token::Spanned>{};
}

std::expected<std::string, CssError> check(Sheet& sheet, std::string_view name,
                                           std::string_view value, bool in_keyframes = false,
                                           bool font_face = false) {
  Context context{sheet.keyframes, sheet.font_families, sheet.uses, in_keyframes};
  const auto tokens = tokens_of(value);
  return font_face ? font_face_declaration(name, tokens, kLine, context)
                   : declaration(name, tokens, kLine, context);
}

struct Case {
  std::string name;
  std::string property;
  std::string value;
  std::string expected;  // the written value, or the error message
  bool ok = true;
};

void run(const std::vector<Case>& cases, bool in_keyframes = false, bool font_face = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet;
    auto written = check(sheet, c.property, c.value, in_keyframes, font_face);
    if (c.ok) {
      ASSERT_TRUE(written.has_value()) << written.error().display();
      EXPECT_EQ(*written, c.expected);
    } else {
      ASSERT_FALSE(written.has_value()) << *written;
      EXPECT_EQ(written.error().message, c.expected);
    }
  }
}

TEST(CssValue, WritesValuesInNormalForm) {
  run({
      {"keyword lowercased", "color", "RED", "red"},
      {"function spacing", "color", "rgb( 1 ,2,3 )", "rgb(1, 2, 3)"},
      {"calc kept", "width", "calc(100% - 2px)", "calc(100% - 2px)"},
      {"nested parentheses", "width", "calc((1px + 2px) * 3)", "calc((1px + 2px) * 3)"},
      {"slash is a word", "font", "12px/1.5 serif", "12px / 1.5 serif"},
      {"hash as written", "color", "#ABC", "#ABC"},
      {"eight digit hash", "color", "#aabbccdd", "#aabbccdd"},
      {"lowest number", "margin", "-100000px", "-100000px"},
      {"any plain unit", "width", "3Foo", "3foo"},
      {"string requoted", "content", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
      {"line feed in string", "content", "'a\\a b'", "\"a\\a b\""},
      {"less-than escaped in string", "content", "\"</style>\"", "\"\\3c /style>\""},
      {"important kept", "color", "red ! IMPORTANT", "red !important"},
      {"var allowed elsewhere", "color", "var(--a)", "var(--a)"},
      {"custom property", "--x", "Spin", "spin"},
      {"custom of 32 characters", "--" + std::string(30, 'a'), "1", "1"},
      {"picture address", "background", "url( \"data:image/png;base64,AA\" ) no-repeat",
       "url(\"data:image/png;base64,AA\") no-repeat"},
      {"capital data address kept", "background-image", "url('DATA:IMAGE/png,x')",
       "url(\"DATA:IMAGE/png,x\")"},
      {"cursor picture", "cursor", "url(\"data:image/png,x\"), auto",
       "url(\"data:image/png,x\"), auto"},
  });
}

TEST(CssValue, RefusesBadValues) {
  run({
      {"five digit hash", "color", "#abcde", "#abcde is not a color", false},
      {"hash not hex", "color", "#ggg", "#ggg is not a color", false},
      {"number too large", "width", "100001px", "the number 100001 is out of range (at most 100000)", false},
      {"percentage too large", "width", "1e6%", "the number 1e6 is out of range (at most 100000)", false},
      {"huge exponent", "width", "1e999", "the number 1e999 is out of range (at most 100000)", false},
      {"unit with escape", "width", "1\\.5x", "the unit .5x is not allowed", false},
      {"name with escape", "color", "re\\.d", "names may only use letters, digits, - and _ (escapes included)", false},
      {"bang", "color", "red ! blue", "the character ! is not allowed in a value", false},
      {"less-than", "width", "1 < 2", "the character < is not allowed in a value", false},
      {"at keyword", "color", "@x", "@x is not allowed in a value", false},
      {"colon", "color", "a:b", "a colon is not allowed in a value", false},
      {"brace", "color", "a{", "a brace is not allowed in a value", false},
      {"square bracket", "grid-template-columns", "[a] 1fr", "a square bracket is not allowed in a value", false},
      {"semicolon", "color", "a;b", "this is not allowed in a value", false},
      {"lone closing parenthesis", "width", ")", "a closing parenthesis has no opening one", false},
      {"parenthesis never closed", "width", "calc(1px", "a parenthesis is never closed", false},
      {"important only", "color", "!important", "the property color has no value", false},
      {"empty", "color", "", "the property color has no value", false},
      {"too long", "width", std::string(401, 'a'), "a value has at most 400 characters", false},
      {"string too long", "content", "'" + std::string(513, 'x') + "'", "a string has at most 512 characters", false},
      {"hand list counts", "font-family", "hand, hand, hand, hand, hand, hand",
       "a value has at most 400 characters", false},
  });
}

TEST(CssValue, RefusesPropertiesThatLoadOrRun) {
  const std::string load = " is not allowed: it could load or run something";
  run({
      {"src", "src", "x", "the property src" + load, false},
      {"behavior", "behavior", "x", "the property behavior" + load, false},
      {"moz binding", "-moz-binding", "x", "the property -moz-binding" + load, false},
      {"ms behavior", "-ms-behavior", "x", "the property -ms-behavior" + load, false},
      {"escaped name", "a.b", "x", "the property a.b" + load, false},
      {"custom of 33 characters", "--" + std::string(31, 'a'), "1",
       "custom property names have at most 32 characters", false},
  });
}

TEST(CssValue, OnlyDataAddressesPassInUrl) {
  const std::string shape = "url() takes one quoted data: address, like url(\"data:image/png;base64,...\")";
  const std::string picture = "a picture may only come from a data:image/ address, nothing is fetched from outside";
  run({
      {"unquoted", "background", "url(photo.png)", shape, false},
      {"empty", "background", "url()", shape, false},
      {"two strings", "background", "url(\"data:image/png,a\" \"b\")", shape, false},
      {"never closed", "background", "url(\"data:image/png,a\"", shape, false},
      {"outside address", "background", "url(\"https://x.example/a.png\")", picture, false},
      {"relative address", "background", "url('a.png')", picture, false},
      {"escaped address is judged resolved", "background", "url(\"\\64 ata:text/html,x\")", picture, false},
      {"escaped function name", "background", "\\75rl(\"https://x/a\")", picture, false},
      {"font address for a picture", "background", "url(\"data:font/woff2,AA\")", picture, false},
  });
}

TEST(CssValue, RefusesEveryFetchingOrReadingFunction) {
  const std::string fetch = "it can fetch a picture from outside; use url() with a data:image/ address";
  std::vector<Case> cases;
  for (const char* name : {"src", "image", "image-set", "-webkit-image-set", "cross-fade",
                           "-webkit-cross-fade", "element", "-moz-element", "paint"})
    cases.push_back({name, "background", std::string(name) + "(x)",
                     "the function " + std::string(name) + "() is not allowed: " + fetch, false});
  cases.push_back({"env", "width", "env(x)", "the function env() is not allowed: it reads the page", false});
  cases.push_back({"attr", "content", "attr(x)", "the function attr() is not allowed: it reads the page", false});
  cases.push_back({"expression", "width", "expression(x)",
                   "the function expression() is not allowed: it runs script", false});
  cases.push_back({"upper case", "background", "IMAGE(x)",
                   "the function image() is not allowed: " + fetch, false});
  cases.push_back({"escaped name", "width", "e\\78pression(x)",
                   "the function expression() is not allowed: it runs script", false});
  cases.push_back({"not a plain name", "width", "a\\.b(x)",
                   "the function a.b() is not allowed: it is not allowed", false});
  cases.push_back({"inside another function", "background", "linear-gradient(red, attr(x))",
                   "the function attr() is not allowed: it reads the page", false});
  run(cases);
}

TEST(CssValue, AnimationsOnlyNameTheSheetsKeyframes) {
  const std::string var_refused =
      "var() cannot be used in {}, because its value is checked and a variable would skip the check";
  auto var_message = [&](const std::string& property) {
    std::string m = var_refused;
    m.replace(m.find("{}"), 2, property);
    return m;
  };
  run({
      {"own keyframes prefixed", "animation", "Spin 1s infinite", "pc-spin 1s infinite"},
      {"keyword passes", "animation-name", "none", "none"},
      {"custom ident passes", "animation-name", "--x", "--x"},
      {"names inside parentheses", "animation", "spin 1s steps(4, jump-end)", "pc-spin 1s steps(4, jump-end)"},
      {"unknown name", "animation", "fade 1s", "fade is not a keyframes name defined in this stylesheet", false},
      {"var in name", "animation-name", "var(--a)", var_message("animation-name"), false},
      {"var in shorthand", "animation", "spin var(--d)", var_message("animation"), false},
      {"webkit own keyframes", "-webkit-animation", "spin 2s", "pc-spin 2s"},
      {"webkit unknown name", "-webkit-animation", "fade 1s",
       "fade is not a keyframes name defined in this stylesheet", false},
      {"webkit name unknown", "-webkit-animation-name", "fade",
       "fade is not a keyframes name defined in this stylesheet", false},
      {"webkit var", "-webkit-animation-name", "var(--a)", var_message("-webkit-animation-name"), false},
  });
}

TEST(CssValue, KeyframeStepsRefuseAnimationsAndTransitions) {
  run(
      {
          {"opacity passes", "opacity", "0", "0"},
          {"transition", "transition", "none", "transition cannot be used inside @keyframes", false},
          {"animation delay", "animation-delay", "1s", "animation-delay cannot be used inside @keyframes", false},
          {"webkit animation", "-webkit-animation", "spin", "-webkit-animation cannot be used inside @keyframes", false},
          {"webkit transition", "-webkit-transition", "none", "-webkit-transition cannot be used inside @keyframes", false},
      },
      /*in_keyframes=*/true);
}

TEST(CssValue, FontFaceDescriptors) {
  run(
      {
          {"font data with format", "src", "url(\"data:font/woff2;base64,AA\") format(\"woff2\")",
           "url(\"data:font/woff2;base64,AA\") format(\"woff2\")"},
          {"application font data", "src", "url('data:application/x-font-ttf,AA')",
           "url(\"data:application/x-font-ttf,AA\")"},
          {"family name prefixed", "font-family", "Brand", "pf-brand"},
          {"family string prefixed", "font-family", "'My Face'", "\"pf-my face\""},
          {"plain descriptor", "font-weight", "BOLD", "bold"},
          {"unknown descriptor", "unicode-range", "U+0025",
           "unicode-range is not allowed in @font-face; use font-family, src, font-weight, "
           "font-style, font-stretch, font-display, font-variant, font-feature-settings, "
           "size-adjust, ascent-override, descent-override, line-gap-override",
           false},
          {"local", "src", "url(\"data:font/woff2,AA\"), LOCAL(x)",
           "local() is not allowed in src: it would read the fonts installed on the viewer's machine",
           false},
          {"picture data as a font", "src", "url(\"data:image/png,AA\")",
           "a font may only come from a data:font/ address, nothing is fetched from outside", false},
          {"no important", "font-style", "normal !important",
           "the character ! is not allowed in a value", false},
      },
      false, /*font_face=*/true);
}

TEST(CssValue, FontFamiliesUseBuiltInAndOwnFaces) {
  Sheet sheet;
  auto written = check(sheet, "font-family", "Brand, 'BRAND', \"Other\", serif");
  ASSERT_TRUE(written.has_value()) << written.error().display();
  EXPECT_EQ(*written, "pf-brand, \"pf-brand\", \"Other\", serif");
  EXPECT_EQ(sheet.uses, Uses{});

  written = check(sheet, "font-family", "hand");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "\"orvale-hand\", \"Segoe Print\", \"Bradley Hand\", system-ui, sans-serif");
  EXPECT_EQ(sheet.uses, (Uses{false, true, false}));

  written = check(sheet, "font-family", "BRUSH");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "\"orvale-brush\", \"Brush Script MT\", system-ui, sans-serif");
  EXPECT_EQ(sheet.uses, (Uses{true, true, false}));  // marks stay set
}

TEST(CssValue, BuiltInPictureAndFilterDoNotCountTowardTheLimit) {
  Sheet sheet;
  auto written = check(sheet, "filter", "ink-wobble");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "url(#orvale-ink-wobble)");
  EXPECT_TRUE(sheet.uses.ink_wobble);

  // "paper" is only replaced in backgrounds; elsewhere it is a plain word.
  written = check(sheet, "color", "paper");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "paper");

  // Many paper textures together are far beyond 400 characters and pass.
  written = check(sheet, "background", "paper, paper, paper, " + std::string(300, 'a'));
  ASSERT_TRUE(written.has_value()) << written.error().display();
  EXPECT_TRUE(written->starts_with("url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='200' height='200'%3E%3Cfilter id='n'%3E%3CfeTurbulence"));
  EXPECT_TRUE(written->find("%3C/svg%3E\"), url(") != std::string::npos);
  EXPECT_FALSE(sheet.uses.brush || sheet.uses.hand);
}

TEST(CssValue, LengthLimitLeavesOutAddressesAndLessThanEscapes) {
  Sheet sheet;
  const std::string a400(400, 'a');
  auto written = check(sheet, "width", a400);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->size(), 400u);

  // A long data address is not counted, but its url(, quotes and ) are.
  const std::string address = "data:image/png;base64," + std::string(5000, 'A');
  written = check(sheet, "background", "url(\"" + address + "\") " + std::string(392, 'b'));
  ASSERT_TRUE(written.has_value()) << written.error().display();
  written = check(sheet, "background", "url(\"" + address + "\") " + std::string(393, 'b'));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), CssError("a value has at most 400 characters", kLine));

  // Each "<" is written as four characters but counts as one.
  written = check(sheet, "content", "'" + std::string(398, '<') + "'");
  ASSERT_TRUE(written.has_value()) << written.error().display();
  EXPECT_EQ(written->size(), 2 + 4 * 398u);
  EXPECT_EQ(written->find("</"), std::string::npos);
  written = check(sheet, "content", "'" + std::string(399, '<') + "'");
  ASSERT_FALSE(written.has_value());

  const std::string s512(512, 'x');
  written = check(sheet, "content", "'" + s512 + "'");
  ASSERT_FALSE(written.has_value());  // 514 characters with the quotes
  EXPECT_EQ(written.error().message, "a value has at most 400 characters");
}

TEST(CssValue, FaultsCarryTheTokenLineOrTheDeclarationLine) {
  Sheet sheet;
  auto written = check(sheet, "color", "red\n\n#ggg");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), CssError("#ggg is not a color", 3));

  written = check(sheet, "background", "red,\nurl(x)");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().line, 2u);

  written = check(sheet, "width", "calc(\n1px");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), CssError("a parenthesis is never closed", kLine));
}

TEST(CssValue, QuotedEscapesWhatCouldEndTheStringOrTheStyleElement) {
  EXPECT_EQ(quoted(""), "\"\"");
  EXPECT_EQ(quoted("a\nb\"c\\d<e\xC3\xA9"), "\"a\\a b\\\"c\\\\d\\3c e\xC3\xA9\"");
  EXPECT_EQ(quoted("\r\f\t"), "\"\\d \\c \t\"");
  EXPECT_TRUE(is_animation_keyword("ease-in-out"));
  EXPECT_TRUE(is_animation_keyword("revert"));
  EXPECT_FALSE(is_animation_keyword("NONE"));  // callers pass lowercased text
  EXPECT_FALSE(is_animation_keyword("spin"));
}

}  // namespace
}  // namespace orvale::theme::css::value
