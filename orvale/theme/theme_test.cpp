/*
 * Checks the theme's values, setters, stylesheet handling, text reader and writer, and colour
 * rules through the public interface alone, by comparing exact strings and whole values. Many
 * tests walk a table of cases, and SCOPED_TRACE puts the row's name or input into a failure
 * message. Accepted and refused input often share one expected column, because the result is first
 * turned into a single string. The tests share only the hex helper, the constant page colours and
 * the outcome helper, so they can run in any order. Wording and order are part of what is checked,
 * so a changed message or a reordered line of output needs a matching edit here.
 */
#include "orvale/theme/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orvale::theme {
namespace {

// The text must be a valid colour: value() throws on a refusal, so a mistyped literal fails loudly
// instead of giving a wrong colour.
Color hex(std::string_view text) { return Color::from_str(text).value(); }

// Order is background, card, text: light paper, a lighter card and dark ink. The expected results
// of resolve and variables below are worked from these three, so changing one changes which
// colours survive and the mixes written out.
const BaseColors kPage{hex("#f6efe0"), hex("#fffdf6"), hex("#201b2e")};

TEST(ThemeColor, TextForms) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // text form, or the refusal
  };
  // Refused input must come back in the message exactly as given, which is why the row with a
  // leading blank keeps that blank inside the quotes. Trimming is the text reader's work, not the
  // colour parser's.
  const Case cases[] = {
      {"lower case", "#ff8800", "#ff8800"},
      {"upper case is read and written lower", "#FF8800", "#ff8800"},
      {"mixed digits", "#0a1B2c", "#0a1b2c"},
      {"five digits",
       "#ff880",
       "\"#ff880\" is not a color: use # followed by six hex digits, such as #ff8800"},
      {"no hash", "ff8800",
       "\"ff8800\" is not a color: use # followed by six hex digits, such as #ff8800"},
      {"leading blank is not trimmed here", " #ff8800",
       "\" #ff8800\" is not a color: use # followed by six hex digits, such as #ff8800"},
      {"empty", "", "\"\" is not a color: use # followed by six hex digits, such as #ff8800"},
      {"not hex", "#ff88zz",
       "\"#ff88zz\" is not a color: use # followed by six hex digits, such as #ff8800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto color = Color::from_str(c.text);
    // An accepted colour yields its text form and a refused one its message, so one comparison
    // covers both. A row that is wrongly accepted fails too, since "#ff880" could never print as
    // the refusal text.
    EXPECT_EQ(color ? color->to_string() : color.error().message(), c.expected);
  }
}

TEST(ThemeColor, ContrastAndLightness) {
  // Worked from the WCAG 2 formulas: #201b2e has luminance
  // 0.012881988758310876, #f6efe0 about 0.8553, #ff8800 about 0.3935.
  EXPECT_DOUBLE_EQ(hex("#201b2e").luminance(), 0.012881988758310876);
  // The dark colour comes first here and the lighter one first in the next check, yet both ratios
  // are above 1: the result must not depend on argument order.
  EXPECT_NEAR(Color::contrast(hex("#201b2e"), hex("#f6efe0")), 14.58, 0.005);
  EXPECT_NEAR(Color::contrast(hex("#ff8800"), hex("#201b2e")), 6.98, 0.005);
  // Both ends of the range: (1 + 0.05) / (0 + 0.05) = 21 for black and white, and equal luminances
  // divide to exactly 1.
  EXPECT_DOUBLE_EQ(Color::contrast(hex("#000000"), hex("#ffffff")), 21.0);
  EXPECT_DOUBLE_EQ(Color::contrast(hex("#777777"), hex("#777777")), 1.0);
  EXPECT_TRUE(hex("#f6efe0").is_light());
  EXPECT_FALSE(hex("#201b2e").is_light());
  // Luminance 0.179 is the border: #767676 lies just below (0.1812 is
  // #777777's), so one is light and the other not.
  EXPECT_TRUE(hex("#777777").is_light());
  // #747474 comes to about 0.175, under the strict 0.179 limit, so it counts as dark.
  EXPECT_FALSE(hex("#747474").is_light());
  // The fallback #000001 equals neither other argument, so the result shows which way the choice
  // went. Grey on the page background stays under 4.5 and is replaced; the dark ink, at about
  // 14.58, is returned unchanged.
  EXPECT_EQ(readable(hex("#777777"), hex("#f6efe0"), hex("#000001")), hex("#000001"));
  EXPECT_EQ(readable(hex("#201b2e"), hex("#f6efe0"), hex("#000001")), hex("#201b2e"));
}

TEST(ThemeValues, NamesAndPictures) {
  EXPECT_EQ(font_from_str("brush-hand").value(), Font::BrushHand);
  // Names match exactly, so a capital letter is enough for a refusal.
  EXPECT_EQ(font_from_str("Sans").error().message(),
            "\"Sans\" is not a font: use sans, serif, mono, rounded, brush, hand or brush-hand");
  EXPECT_EQ(tiling_from_str("tiled").value(), Tiling::Tiled);
  EXPECT_EQ(tiling_from_str("repeat").error().message(),
            "\"repeat\" is not a background tiling: use cover or tiled");

  struct Case {
    std::string name;
    bool valid;
  };
  // Only the part after the last dot is matched, so ".png" passes with nothing before the dot
  // while "banner." fails on an empty extension. U+0085 is the two bytes C2 85 in UTF-8, so a
  // check for bytes below 0x20 would not catch it. The last two rows sit on either side of the
  // limit: 251 + 4 = 255 bytes passes, 252 + 4 = 256 does not.
  const Case pictures[] = {
      {"Banner.PNG", true},  {".png", true},         {"a.jpeg", true},
      {"x.webp", true},      {"x.avif", true},       {"x.gif", true},
      {"banner", false},     {"banner.", false},     {"a/b.png", false},
      {"a\\b.png", false},   {"a\tb.png", false},    {"banner.bmp", false},
      {"", false},           {"a\xc2\x85.png", false},  // U+0085, a C1 control
      {std::string(251, 'a') + ".png", true},  // 255 bytes
      {std::string(252, 'a') + ".png", false},
  };
  for (const Case& c : pictures) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_picture_name(c.name), c.valid);
  }
}

TEST(ThemeValues, Sections) {
  const Sections all = {Section::Works, Section::Trophies, Section::About, Section::Activity};
  EXPECT_EQ(sections_text(all), "works, trophies, about, activity");
  // The order in the text is kept, not sorted back to the enum's order, and blanks on either side
  // of a comma are dropped.
  EXPECT_EQ(parse_sections("activity,about , trophies,works").value(),
            (Sections{Section::Activity, Section::About, Section::Trophies, Section::Works}));
  // The second text has four valid names, so counting pieces is not enough and the repeat must be
  // noticed. The third has all four but ends in a comma, which adds an empty fifth piece.
  for (const char* bad : {"works, trophies, about", "works, works, about, activity",
                          "works, trophies, about, activity,", "", "Works, trophies, about, activity"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_sections(bad).error().message(),
              "the sections must be works, trophies, about and activity, each once");
  }
}

TEST(ThemeSetters, RefusalsAndClears) {
  const Theme empty;
  EXPECT_EQ(empty.with_banner("a/b.png").error().message(),
            "\"a/b.png\" is not the file name of a PNG, JPEG, WebP, GIF or AVIF picture");
  EXPECT_EQ(empty.with_background_picture("x.bmp").error().kind, ThemeError::Kind::Picture);
  EXPECT_EQ(empty.with_sections(Sections{Section::Works}).error().kind, ThemeError::Kind::Sections);
  const Theme with_banner = empty.with_banner("b.png").value();
  EXPECT_EQ(with_banner.banner(), "b.png");
  // An absent name clears the field and cannot be refused. The result equals the default theme
  // again, so no trace of the earlier banner is left.
  EXPECT_TRUE(with_banner.with_banner(std::nullopt).value().is_empty());

  struct Case {
    std::string text;
    bool valid;
  };
  const Case references[] = {
      {"orvale://abc/def/ghi", true}, {"orvale:///def", false}, {"orvale://abc/", false},
      {"orvale://abc", false},        {"orvale://a b/c", false}, {"", false},
      {"https://abc/def", false},     {"orvale://abc/d\u3000e", false},
  };
  for (const Case& c : references) {
    SCOPED_TRACE(c.text);
    const auto result = empty.with_uses(c.text);
    EXPECT_EQ(result.has_value(), c.valid);
    if (!result) {
      EXPECT_EQ(result.error().message(),
                "\"" + c.text + "\" is not a reference to a work: use orvale://<publisher>/<work>");
    }
  }
}

TEST(ThemeStylesheet, CheckedWhenSetStoredAsWrittenScopedWhenDrawn) {
  // The blank before the colon and the missing semicolon are deliberate: the drawn form is
  // normalised, so the stored and drawn texts differ by more than the added scope.
  const std::string css = "a { color : red }";
  const Theme theme = Theme{}.with_css(css).value();
  EXPECT_EQ(theme.custom_css(), css);  // as written, not the scoped form
  EXPECT_EQ(theme.drawn_css()->value(), ".person-themed a { color: red; }");
  // A refused stylesheet is an error, while a blank one succeeds and simply keeps none. Callers
  // must not read success as proof that a stylesheet is present.
  EXPECT_FALSE(Theme{}.with_css("@import url(x);").has_value());
  EXPECT_FALSE(Theme{}.with_css("  \n ").value().custom_css().has_value());
  EXPECT_FALSE(Theme{}.drawn_css().has_value());

  // Stored text is kept unchecked unless blank or oversized.
  EXPECT_EQ(Theme{}.with_stored_css("@import x").custom_css(), "@import x");
  EXPECT_FALSE(Theme{}.with_stored_css(" ").custom_css().has_value());
  EXPECT_FALSE(Theme{}.with_stored_css(std::string(kMaxStoredCss + 1, 'a')).custom_css());
  EXPECT_TRUE(Theme{}.with_stored_css(std::string(kMaxStoredCss, 'a')).custom_css());
  // A stored stylesheet that fails is checked anew when drawn.
  EXPECT_FALSE(Theme{}.with_stored_css("@import x").drawn_css()->has_value());
}

struct ReadCase {
  std::string name;
  std::string text;
  std::string expected;  // the theme's text form and its warnings, or the error
};

// Flattens a read into one string: the error alone, or the rewritten theme followed by its
// warnings. What to_text leaves out, such as picture names or a tiling without a background
// picture, cannot be seen this way and needs checks of its own.
std::string outcome(const std::expected<ThemeRead, ThemeTextError>& read) {
  if (!read) return "error: " + read.error().display();
  std::string out = read->theme.to_text();
  for (const ThemeWarning& w : read->warnings) out += "warning: " + w.message() + "\n";
  return out;
}

TEST(ThemeText, Reader) {
  const std::string header = "# orvale profile theme\n";
  const ReadCase cases[] = {
      {"empty text", "", header},
      {"blank and comment lines", "\n   \n# a comment\n\t\n", header},
      {"no blanks", "accent=#ff8800", header + "accent = #ff8800\n"},
      {"many blanks", "  accent   =   #ff8800  ", header + "accent = #ff8800\n"},
      {"value trimmed before the colour check", "text = \u00a0#201B2E", header + "text = #201b2e\n"},
      {"every key",
       "font = hand\r\nbackground-tiling = tiled\nsections = about, works, trophies, activity\n"
       "use = orvale://p/w\ncard = #ffffff\nbackground = #000000\n",
       header +
           "background = #000000\ncard = #ffffff\nfont = hand\nsections = about, works, trophies, "
           "activity\nuse = orvale://p/w\n"},
      {"last valid line wins", "font = sans\nfont = mono\n", header + "font = mono\n"},
      {"unknown key", "Accent = #ff8800",
       header + "warning: line 1: unknown key \"Accent\", skipped\n"},
      {"custom-css without a loader", "font = serif\ncustom-css = theme.css\n",
       header +
           "font = serif\nwarning: line 2: custom-css names a file and the stylesheet is not "
           "part of this text, skipped\n"},
      {"value may hold =", "use = orvale://a/b=c", header + "use = orvale://a/b=c\n"},
      {"missing equals", "hello", "error: line 1: expected `key = value`"},
      {"missing equals after comments", "#\n#\n#\n#\n#\n#\nhello",
       "error: line 7: expected `key = value`"},
      {"bad colour",
       "\n\naccent = #12345",
       "error: line 3: \"#12345\" is not a color: use # followed by six hex digits, such as "
       "#ff8800"},
      {"empty value", "font =", "error: line 1: \"\" is not a font: use sans, serif, mono, "
                                "rounded, brush, hand or brush-hand"},
      {"a bad line stops the reading", "Accent = x\nfont = nope\n",
       "error: line 2: \"nope\" is not a font: use sans, serif, mono, rounded, brush, hand or "
       "brush-hand"},
      {"sections refused", "sections = works, trophies, about,",
       "error: line 1: the sections must be works, trophies, about and activity, each once"},
      {"lone CR is part of the line", "font = sans\rfont = mono",
       "error: line 1: \"sans\\rfont = mono\" is not a font: use sans, serif, mono, rounded, "
       "brush, hand or brush-hand"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(Theme::read_text(Theme{}, c.text)), c.expected);
  }
}

TEST(ThemeText, ReaderKeepsTheBaseAndItsPictures) {
  // The text read next names neither banner nor accent, so both must come through from this base
  // while card alone is set.
  const Theme base = Theme{}.with_banner("b.png").value().with_accent(hex("#ff8800"));
  const auto read = Theme::read_text(base, "card = #ffffff\n").value();
  EXPECT_EQ(read.theme.banner(), "b.png");
  EXPECT_EQ(read.theme.accent(), hex("#ff8800"));
  EXPECT_EQ(read.theme.card(), hex("#ffffff"));
  // "background-tiling" applies with or without a background picture.
  EXPECT_EQ(Theme::read_text(Theme{}, "background-tiling = tiled").value().theme.background_tiling(),
            Tiling::Tiled);
}

TEST(ThemeText, LoaderOutcomes) {
  // Filled through a reference captured by the loader below, so it must outlive that loader. The
  // loader copies each name into a string instead of keeping the view.
  std::vector<std::string> asked;
  const CssLoader good = [&](std::string_view name) -> std::expected<std::string, std::string> {
    asked.emplace_back(name);
    return std::string("p { color: blue }");
  };
  const CssLoader missing = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("theme.css cannot be read"));
  };
  const CssLoader bad = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::string("\n@import url(x);");
  };
  const CssLoader blank = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::string("  ");
  };
  const std::string text = "font = sans\ncustom-css = theme.css\ncustom-css = other.css\n";
  const auto read = Theme::read_text_with_css(Theme{}, text, good).value();
  EXPECT_EQ(read.theme.custom_css(), "p { color: blue }");
  EXPECT_TRUE(read.warnings.empty());
  // Each custom-css line calls the loader, in order, even though a later one replaces the earlier.
  EXPECT_EQ(asked, (std::vector<std::string>{"theme.css", "other.css"}));

  EXPECT_EQ(Theme::read_text_with_css(Theme{}, text, missing).error().display(),
            "line 2: theme.css cannot be read");
  const auto refused = Theme::read_text_with_css(Theme{}, text, bad).error();
  EXPECT_EQ(refused.kind, ThemeTextError::Kind::Stylesheet);
  EXPECT_EQ(refused.line, 2u);
  EXPECT_TRUE(refused.display().starts_with("line 2: the stylesheet is rejected: line 2: "))
      << refused.display();
  const Theme with_css = Theme{}.with_css("a { color: red }").value();
  // A blank file counts as a stylesheet of none and removes the one the base had.
  EXPECT_FALSE(Theme::read_text_with_css(with_css, text, blank).value().theme.custom_css());
}

TEST(ThemeText, Writer) {
  EXPECT_EQ(Theme{}.to_text(), "# orvale profile theme\n");
  const Theme picture = Theme{}.with_background_picture("bg.png").value();
  // With a background picture the tiling is written even at its default, but the picture's name is
  // not.
  EXPECT_EQ(picture.to_text(), "# orvale profile theme\nbackground-tiling = cover\n");
  // Tiling without a picture is not written.
  EXPECT_EQ(Theme{}.with_tiling(Tiling::Tiled).to_text(), "# orvale profile theme\n");
  // The setters run in another order than the lines come out, which shows that the writer's order
  // is fixed. Those that can refuse need value() before the chain goes on.
  const Theme full = Theme{}
                         .with_text(hex("#101010"))
                         .with_card(hex("#fefefe"))
                         .with_background(hex("#ffffff"))
                         .with_accent(hex("#AA0000"))
                         .with_font(Font::BrushHand)
                         .with_css("a{color:red}")
                         .value()
                         .with_uses("orvale://pub/work")
                         .value()
                         .with_sections(Sections{Section::Activity, Section::About,
                                                 Section::Trophies, Section::Works})
                         .value()
                         .with_background_picture("bg.webp")
                         .value()
                         .with_tiling(Tiling::Tiled)
                         .with_banner("banner.png")
                         .value();
  EXPECT_EQ(full.to_text(),
            "# orvale profile theme\n"
            "accent = #aa0000\n"
            "background = #ffffff\n"
            "card = #fefefe\n"
            "text = #101010\n"
            "font = brush-hand\n"
            "background-tiling = tiled\n"
            "sections = activity, about, trophies, works\n"
            "custom-css = theme.css\n"
            "use = orvale://pub/work\n");
  // The text reads back to the same theme, less pictures and stylesheet.
  const Theme back = Theme::read_text(Theme{}, full.to_text()).value().theme;
  // Reading without a loader skips the custom-css line, so the stylesheet is removed here to
  // match. The tiling stays Tiled on both sides: its line was written, and clearing the picture
  // must not reset it.
  EXPECT_EQ(back, full.without_css().with_banner(std::nullopt).value()
                      .with_background_picture(std::nullopt).value());
}

TEST(ThemeColors, ResolveAndDropped) {
  struct Case {
    std::string name;
    Theme theme;
    ResolvedColors expected;
    std::vector<std::string> dropped;
  };
  const Color light_grey = hex("#777777");
  // Expected colours stand in the order accent, background, card, text. In the grey row, #777777
  // reaches about 4.48 on white, just short of 4.5, so it goes; the base ink then reads on white
  // (about 16.7) but not on #303030 (about 1.3), so only the background stays. In the last row
  // white fails on the base card at about 1.02, and the base ink gets about 1.26 on black, so both
  // colours are lost.
  const Case cases[] = {
      {"nothing set", Theme{}, {}, {}},
      {"accent kept against the fixed dark", Theme{}.with_accent(hex("#ff8800")),
       {hex("#ff8800"), {}, {}, {}}, {}},
      {"dark accent dropped", Theme{}.with_accent(hex("#302040")), {}, {"accent"}},
      // #777777 on #f6efe0 is about 4.08: dropped, and background and card are
      // judged against the base text.
      {"grey text dropped, then background judged by the base ink",
       Theme{}.with_text(light_grey).with_background(hex("#ffffff")).with_card(hex("#303030")),
       {{}, hex("#ffffff"), {}, {}},
       {"card", "text"}},
      {"text judged by the theme's own background even when that is dropped",
       Theme{}.with_text(hex("#ffffff")).with_background(hex("#000000")).with_card(hex("#000000")),
       {{}, hex("#000000"), hex("#000000"), hex("#ffffff")},
       {}},
      // White text fails on the base card; the base ink then fails on black.
      {"text kept only when it reads on both background and card",
       Theme{}.with_text(hex("#ffffff")).with_background(hex("#000000")),
       {},
       {"background", "text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolvedColors resolved = c.theme.resolve(kPage);
    EXPECT_EQ(resolved, c.expected);
    // Only colours the theme sets can be reported, so a theme with nothing set gives an empty list
    // although all four are missing from the result.
    EXPECT_EQ(dropped_from(resolved, c.theme), c.dropped);
  }
}

TEST(ThemeColors, Variables) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Theme{}.variables(kPage, "var(--accent)"), Pairs{});
  // Without a card of its own, the theme's soft accent is mixed over the base card #fffdf6.
  EXPECT_EQ(Theme{}.with_accent(hex("#ff8800")).variables(kPage, "var(--accent)"),
            (Pairs{{"accent", "#ff8800"},
                   {"accent-soft", "color-mix(in srgb, #ff8800 22%, #fffdf6)"}}));
  // A font alone brings no colour variables, so the default accent "x" appears nowhere.
  EXPECT_EQ(Theme{}.with_font(Font::Serif).variables(kPage, "x"),
            (Pairs{{"font", "Georgia, 'Times New Roman', serif"}}));
  // One surviving card colour is enough to bring in the whole derived group. Missing parts come
  // from the page: its ink and background in "muted", and the default accent's text, inserted as
  // given, in "accent-soft".
  EXPECT_EQ(Theme{}.with_card(hex("#ffffff")).variables(kPage, "var(--accent)"),
            (Pairs{{"card", "#ffffff"},
                   {"scheme", "light"},
                   {"muted", "color-mix(in srgb, #201b2e 66%, #f6efe0)"},
                   {"field", "color-mix(in srgb, #ffffff 92%, #201b2e)"},
                   {"chip", "color-mix(in srgb, #ffffff 86%, #201b2e)"},
                   {"hover", "color-mix(in srgb, #ffffff 90%, #201b2e)"},
                   {"accent-soft", "color-mix(in srgb, var(--accent) 22%, #ffffff)"}}));
  const Pairs dark = Theme{}
                         .with_background(hex("#101018"))
                         .with_text(hex("#f0f0f0"))
                         .with_card(hex("#202028"))
                         .with_font(Font::BrushHand)
                         .variables(kPage, "var(--accent)");
  // ASSERT stops the test here on a short list; the fixed indexes below would otherwise read past
  // its end.
  ASSERT_GE(dark.size(), 5u);
  EXPECT_EQ(dark[0], (std::pair<std::string, std::string>{"bg", "#101018"}));
  // The three set colours fill places 0 to 2, so the scheme follows at 3. The brush-hand font adds
  // a "display" entry after "font", which is why the font is looked up second from the end.
  EXPECT_EQ(dark[3], (std::pair<std::string, std::string>{"scheme", "dark"}));
  EXPECT_EQ(dark.back().first, "display");
  EXPECT_EQ(dark[dark.size() - 2],
            (std::pair<std::string, std::string>{
                "font", "\"orvale-hand\", \"Segoe Print\", \"Bradley Hand\", system-ui, sans-serif"}));
}

}  // namespace
}  // namespace orvale::theme
