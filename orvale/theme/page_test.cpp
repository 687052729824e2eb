/*
 * Checks the page stylesheet builder, the font-face rules and the theme choice texts by their
 * exact output. The page_style cases compare whole CSS strings, so a change to the order, spacing
 * or wording of declarations in page.cpp or theme.cpp needs a matching change here. Errors are
 * checked by their messages and line numbers, and base addresses by calling font_face directly.
 */
#include "orvale/theme/page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvale/theme/choice.hpp"

namespace orvale::theme {
namespace {

using fonts::FontFile;

// These stacks repeat the ones in Theme::variables and must change with them. They are CSS values,
// unlike fonts::kBrush and its siblings, which are font files.
constexpr std::string_view kHand =
    R"("orvale-hand", "Segoe Print", "Bradley Hand", system-ui, sans-serif)";
constexpr std::string_view kBrush = R"("orvale-brush", "Brush Script MT", system-ui, sans-serif)";

TEST(PageStyle, FromThemeTextAndStylesheet) {
  struct Case {
    std::string name;
    std::string theme_text;
    std::optional<std::string> css;
    std::string expected_css;
    std::vector<FontFile> files;
    // Defaults to false, so only the case whose stylesheet uses the filter has to name it.
    bool ink_wobble = false;
  };
  const std::string sans = "system-ui, sans-serif";
  // The dropped text colour #777777 reaches a contrast of about 3.9 on the base background #f6efe0
  // and 4.4 on the base card #fffdf6, both under the 4.5 that Theme::resolve asks for. In the
  // accent case no card is set, so --accent-soft mixes into the base card #fffdf6.
  const Case cases[] = {
      {"empty", "", std::nullopt, "", {}},
      {"sans",
       "font = sans",
       std::nullopt,
       ".person-themed { --font: " + sans + "; font-family: " + sans + "; --display: " + sans +
           "; }\n",
       {}},
      {"brush gives a display face and no font",
       "font = brush",
       std::nullopt,
       ".person-themed { --display: " + std::string(kBrush) + "; }\n",
       {fonts::kBrush}},
      {"brush-hand",
       "font = brush-hand",
       std::nullopt,
       ".person-themed { --font: " + std::string(kHand) + "; font-family: " + std::string(kHand) +
           "; --display: " + std::string(kBrush) + "; }\n",
       {fonts::kBrush, fonts::kHandRegular, fonts::kHandBold}},
      {"a dropped text colour leaves nothing", "text = #777777", std::nullopt, "", {}},
      {"accent",
       "accent = #ff8800",
       std::nullopt,
       ".person-themed { --accent: #ff8800; --accent-soft: color-mix(in srgb, #ff8800 22%, "
       "#fffdf6); }\n",
       {}},
      {"ink and background add their page rules",
       "background = #ffffff\ntext = #000000",
       std::nullopt,
       ".person-themed { --bg: #ffffff; --ink: #000000; color-scheme: light; --muted: "
       "color-mix(in srgb, #000000 66%, #ffffff); --field: color-mix(in srgb, #fffdf6 92%, "
       "#000000); --chip: color-mix(in srgb, #fffdf6 86%, #000000); --hover: color-mix(in srgb, "
       "#fffdf6 90%, #000000); --border: #000000; color: #000000; background-color: var(--bg); "
       "}\n",
       {}},
      {"custom-css line ignored, the argument used",
       "custom-css = theme.css",
       "a { color: red }",
       ".person-themed a { color: red; }\n",
       {}},
      {"a blank stylesheet is none", "", " \n\t\n", "", {}},
      {"stylesheet faces and filter",
       "",
       "h1 { font-family: hand } p { filter: ink-wobble; font-family: brush }",
       ".person-themed h1 { font-family: " + std::string(kHand) +
           "; }\n.person-themed p { filter: url(#orvale-ink-wobble); font-family: " +
           std::string(kBrush) + "; }\n",
       {fonts::kBrush, fonts::kHandRegular, fonts::kHandBold},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view points into the string held by the case, which outlives the call.
    const auto style = page::page_style(
        c.theme_text, c.css ? std::optional<std::string_view>(*c.css) : std::nullopt,
        css::default_scope());
    // Stops the test here on a failure, since the checks below dereference style.
    ASSERT_TRUE(style) << style.error().message();
    EXPECT_EQ(style->css, c.expected_css);
    EXPECT_EQ(style->font_files, c.files);
    EXPECT_EQ(style->ink_wobble, c.ink_wobble);
    // This also holds for the case with a custom-css line, whose warning page_style_on filters
    // out.
    EXPECT_TRUE(style->warnings.empty());
    // The frame rule does not depend on the theme, so it is expected even where css is empty.
    EXPECT_EQ(style->frame_css,
              ".person-themed-frame { contain: paint style; overflow: clip; isolation: isolate; }\n");
  }
}

TEST(PageStyle, ErrorsAndWarnings) {
  // Both arguments are bad. The text already fails at its first line, which has no equals sign, so
  // the stylesheet is not looked at.
  const auto bad_text = page::page_style("a\n\nhello", "@import x;", css::default_scope());
  ASSERT_FALSE(bad_text);  // the theme text is reported first
  EXPECT_EQ(bad_text.error().message(), "theme.txt line 1: expected `key = value`");
  const auto bad_css = page::page_style("", "\n@import url(x);", css::default_scope());
  ASSERT_FALSE(bad_css);
  EXPECT_EQ(bad_css.error().kind, page::PageError::Kind::Css);
  EXPECT_TRUE(bad_css.error().message().starts_with("theme.css line 2: ")) << bad_css.error().message();

  const auto warned = page::page_style("Accent = #ff8800\ncustom-css = theme.css\nzap = 1",
                                       std::nullopt, css::default_scope())
                          .value();
  ASSERT_EQ(warned.warnings.size(), 2u);
  EXPECT_EQ(warned.warnings[0].message(), "line 1: unknown key \"Accent\", skipped");
  EXPECT_EQ(warned.warnings[1].line, 3u);

  // Changing the scope class must move the theme rule, the stylesheet's selectors and the frame
  // class together.
  css::Scope scope = css::default_scope();
  scope.scope_class = "page-7";
  const auto scoped = page::page_style("font = mono", "a{color:red}", scope).value();
  EXPECT_TRUE(scoped.css.starts_with(".page-7 { --font: ")) << scoped.css;
  EXPECT_NE(scoped.css.find(".page-7 a { color: red; }\n"), std::string::npos);
  EXPECT_EQ(scoped.frame_css,
            ".page-7-frame { contain: paint style; overflow: clip; isolation: isolate; }\n");
}

TEST(PageStyle, FontFaces) {
  page::PageStyle style;
  EXPECT_EQ(style.font_faces("/fonts"), "");
  style.font_files = {fonts::kBrush};
  const std::string rule =
      "@font-face { font-family: \"orvale-brush\"; font-weight: 400; src: "
      "url(\"/fonts/ma-shan-zheng-subset.woff2\") format(\"woff2\"); font-display: swap; }\n";
  EXPECT_EQ(style.font_faces("/fonts"), rule);
  // The file name is joined with a slash even when the address already ends in one, so "/fonts/"
  // gives two.
  EXPECT_NE(style.font_faces("/fonts/").find("url(\"/fonts//ma-shan-zheng-subset.woff2\")"),
            std::string::npos);
  // Both files share one family name and differ by weight, and their rules follow the order of the
  // list.
  style.font_files = {fonts::kHandRegular, fonts::kHandBold};
  EXPECT_EQ(style.font_faces("https://cdn.example/f"),
            "@font-face { font-family: \"orvale-hand\"; font-weight: 400; src: "
            "url(\"https://cdn.example/f/kalam-regular-subset.woff2\") format(\"woff2\"); "
            "font-display: swap; }\n"
            "@font-face { font-family: \"orvale-hand\"; font-weight: 700; src: "
            "url(\"https://cdn.example/f/kalam-bold-subset.woff2\") format(\"woff2\"); "
            "font-display: swap; }\n");
}

TEST(PageStyle, BaseAddressCannotLeaveItsString) {
  // A quote, a backslash, a line feed or "</style>" in the base address stay
  // inside the CSS string.
  struct Case {
    std::string base;
    std::string url;
  };
  // A line feed becomes "\a " and a less-than sign "\3c ". The space ends the hex escape: without
  // it "/a\nb" would give "\ab", which CSS reads as one other character.
  const Case cases[] = {
      {"/f\"); } body { x: (\"", "url(\"/f\\\"); } body { x: (\\\"/kalam-bold-subset.woff2\")"},
      {"/a\\b", "url(\"/a\\\\b/kalam-bold-subset.woff2\")"},
      {"/a\nb", "url(\"/a\\a b/kalam-bold-subset.woff2\")"},
      {"</style><script>", "url(\"\\3c /style>\\3c script>/kalam-bold-subset.woff2\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const std::string rule = fonts::kHandBold.font_face(c.base);
    EXPECT_NE(rule.find(c.url), std::string::npos) << rule;
    // Looks at the whole rule, since an HTML parser ends a style element at "</style" even inside
    // a CSS string.
    EXPECT_EQ(rule.find("</"), std::string::npos);
    EXPECT_EQ(rule.find('\n'), std::string::npos);
  }
}

TEST(ThemeChoice, Texts) {
  using choice::ThemeChoice;
  EXPECT_EQ(choice::from_str("over-people").value(), ThemeChoice::OverPeople);
  EXPECT_EQ(choice::name(ThemeChoice::PortalDefault), "portal-default");
  EXPECT_EQ(choice::from_str("Everywhere").error().message(),
            "\"Everywhere\" is not a theme choice: use main-pages, over-people, everywhere or "
            "portal-default");
  struct Case {
    std::optional<std::string> stored;
    ThemeChoice expected;
  };
  // from_stored maps texts that are no choice names: "hide" becomes PortalDefault, while "show",
  // an empty text and no stored value all become MainPages.
  const Case stored[] = {{std::nullopt, ThemeChoice::MainPages},
                         {"hide", ThemeChoice::PortalDefault},
                         {"everywhere", ThemeChoice::Everywhere},
                         {"show", ThemeChoice::MainPages},
                         {"", ThemeChoice::MainPages}};
  for (const Case& c : stored) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    EXPECT_EQ(choice::from_stored(c.stored ? std::optional<std::string_view>(*c.stored)
                                           : std::nullopt),
              c.expected);
  }
}

}  // namespace
}  // namespace orvale::theme
