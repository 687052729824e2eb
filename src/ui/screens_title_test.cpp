// The title, settings and credits screens: their texts, the title word's
// letters, the kelps' hover zone and values, and what each draws.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/screens.hpp"
#include "ui/screens_looks.hpp"
#include "ui/testing/recording_canvas.hpp"
#include "ui/testing/screen_recording.hpp"

namespace ui::screens {
namespace {

using testing::alpha_byte;
using testing::is_text;
using testing::params_of;
using testing::record;
using testing::RecordingCanvas;
using vellumine::renderer::Command;

// Every drawing made from this view shares one moment and one pointer position, so two recordings
// differ only through the screen or the profile. The view holds the profile's address, not a copy:
// the profile must outlive the view, and a test may change it between two draws.
AppView view_of(Screen screen, const game::profile::Profile& profile) {
  AppView app;
  app.screen = screen;
  app.time = 1.75f;
  app.pointer = {600, -300};
  app.profile = &profile;
  return app;
}

// The stored depth counts from zero, so best_depth 4 reads as "5", and a best depth of 0 gives an
// empty line whatever forms are found. Forms are counted by set bits: 0b10011 has three. The
// largest depth checks that the added one does not wrap round to 0 in 32 bits.
TEST(TitleTexts, RecordLine) {
  struct Case {
    const char* name;
    std::uint32_t best;
    std::uint32_t discovered;
    std::string expected;
  };
  const Case cases[] = {
      {"a fresh profile shows none", 0, 0, ""},
      {"never below the surface, forms found", 0, 0b111, ""},
      {"depth 4, forms 0, 1 and 4", 4, 0b10011, "deepest dive: 5   \u00b7   forms found: 3/12"},
      {"all twelve", 20, 0xFFF, "deepest dive: 21   \u00b7   forms found: 12/12"},
      {"the deepest count", std::numeric_limits<std::uint32_t>::max(), 1,
       "deepest dive: 4294967296   \u00b7   forms found: 1/12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::profile::Profile profile;
    profile.best_depth = c.best;
    profile.discovered = c.discovered;
    EXPECT_EQ(record_line(profile), c.expected);
  }
}

TEST(TitleWord, LettersStandCentredAndWave) {
  // At t = 0 each letter's wave is sin(-0.45 i); fade 1.
  const auto letters = title_letters(kTitleWord, -150, 0, 1);
  // Asserted, not expected, because the loop and the checks below index the letters. With eight
  // letters 74 apart the first stands at -(7 / 2) * 74 = -259.
  ASSERT_EQ(letters.size(), 8u);
  const char* expected = "MURKMERE";
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const float s = std::sin(-0.45f * static_cast<float>(i));
    EXPECT_EQ(letters[i].letter, std::string(1, expected[i]));
    EXPECT_NEAR(letters[i].centre.x, -259 + 74 * static_cast<float>(i), 1e-4);
    EXPECT_NEAR(letters[i].centre.y, -150 + 7 * s, 1e-4);
    EXPECT_NEAR(letters[i].alpha, 0.85f + 0.15f * s, 1e-6);
  }
  // Letter 0 at s = 0: blue 0.15 toward pale, (144.25, 232.25, 255) cut.
  EXPECT_EQ(letters[0].colour, (theme::Glow{144, 232, 255}));
  // Letter 3 is plain gold although its wave is far from zero there (sin(-1.35) is about -0.98),
  // so the mix toward pale does not touch it.
  EXPECT_EQ(letters[3].colour, theme::kGold);
  // Letter 2 at s = sin(-0.9) = -0.7833: 0.0717 toward pale.
  EXPECT_EQ(letters[2].colour, (theme::Glow{136, 231, 255}));
  // Faded out with the screen.
  for (const LetterLook& letter : title_letters(kTitleWord, -150, 3, 0)) {
    EXPECT_EQ(letter.alpha, 0);
  }
}

// Letter i of n belongs at 74 * (i - (n - 1) / 2), which gives -37 and 37 for two. Letters are
// UTF-8 sequences and not bytes: the five bytes of the fourth case make three letters. The byte
// 0xff can't begin a sequence, yet it must still come out as a letter of its own.
TEST(TitleWord, CentredForAnyLength) {
  struct Case {
    const char* name;
    std::string word;
    std::vector<float> xs;
  };
  const Case cases[] = {
      {"one letter", "M", {0}},
      {"two", "MU", {-37, 37}},
      {"three", "ABC", {-74, 0, 74}},
      {"two-byte letters count once", "\u00c9\u00b7E", {-74, 0, 74}},
      {"a stray byte stands alone", "A\xff", {-37, 37}},
      {"none", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto letters = title_letters(c.word, 0, 0.4f, 1);
    ASSERT_EQ(letters.size(), c.xs.size());
    std::string joined;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      EXPECT_NEAR(letters[i].centre.x, c.xs[i], 1e-4);
      joined += letters[i].letter;
    }
    // Joining the letters back gives the word byte for byte, so none was dropped, repeated or
    // replaced.
    EXPECT_EQ(joined, c.word);
  }
}

// The height follows -150 + 6 sin(0.5 t), the halo 0.1 + 0.05 (0.5 + 0.5 sin(0.4 pi t)). The pulse
// repeats every 5 seconds: at t = 1.25 its sine is 1 and the halo 0.15, at t = 3.75 the sine is -1
// and the halo 0.1. The two periods differ, so the bob and the pulse drift apart.
TEST(TitleWord, BobsAndPulses) {
  struct Case {
    const char* name;
    float time;
    float height;
    float halo;
  };
  const float pi = std::acos(-1.0f);
  const Case cases[] = {
      {"at the start", 0, -150, 0.125f},
      {"top of the bob, a quarter into the pulse", pi, -144,
       0.1f + 0.05f * (0.5f + 0.5f * std::sin(0.4f * pi * pi))},
      {"pulse at its height", 1.25f, -150 + 6 * std::sin(0.625f), 0.15f},
      {"pulse at its low", 3.75f, -150 + 6 * std::sin(1.875f), 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(title_height(c.time), c.height, 1e-4);
    EXPECT_NEAR(title_halo_alpha(c.time), c.halo, 1e-6);
  }
}

TEST(TitleScreen, RecordLineAddsOneTextAndTheHintComesLast) {
  // The number of commands one text takes is measured here and not written down, so the comparison
  // below holds if theme::text changes its number of shadow copies.
  const auto line_commands =
      record([](RecordingCanvas& rc) {
        theme::text(rc.canvas, rc.fonts, {0, 0}, "deepest dive", {16, 0, theme::Align::Center, 0},
                    theme::kGold.alpha(0.55f));
      }).size();
  game::profile::Profile fresh;
  game::profile::Profile diver;
  diver.best_depth = 4;
  diver.discovered = 0b10011;
  const auto draw = [](const game::profile::Profile& profile) {
    return record([&](RecordingCanvas& rc) {
      title(view_of(Screen::Title, profile), rc.canvas, rc.fonts, 1);
    });
  };
  const auto without = draw(fresh);
  const auto with = draw(diver);
  // Both drawings share time and pointer, so the record line is the only thing that can add
  // commands.
  EXPECT_EQ(with.size(), without.size() + line_commands);
  // The record line's own text: gold at 0.55 (140 / 255).
  bool gold_line = false;
  // Glow::alpha cuts the fraction: 0.55 * 255 = 140.25 becomes 140.
  for (const Command& c : with) gold_line = gold_line || (is_text(c) && alpha_byte(c) == 140);
  EXPECT_TRUE(gold_line);
  // The veil first; the hint over the jellies last, pale at 0.8 (204 / 255).
  EXPECT_EQ(alpha_byte(with.front()), 63);
  ASSERT_TRUE(is_text(with.back()));
  EXPECT_EQ(alpha_byte(with.back()), 204);
}

// The zone's edges are all outside it. The foot is at y 170 and the top at 170 - 260 = -90, so the
// zone runs from -120 (30 above the top) to 190 (20 below the foot), and less than 45 to either
// side of the base.
TEST(SettingsKelps, HoverZoneAndValues) {
  const std::vector<menu::Kelp> kelps = menu::settings_kelps();
  ASSERT_EQ(kelps.size(), 3u);
  // Only x is read from the layout; the y values in the cases rely on the foot and length noted
  // here and must follow if the kelps move.
  const float x = kelps[0].base.x;  // feet on y 170, 260 long
  struct Case {
    const char* name;
    vellumine::Position pointer;
    float hover;
  };
  const Case cases[] = {
      {"on the foot", {x, 170}, 1},        {"exactly 45 aside", {x + 45, 100}, 0},
      {"44.9 aside", {x - 44.9f, 100}, 1}, {"19 below the foot", {x, 189}, 1},
      {"20 below the foot", {x, 190}, 0},  {"30 above the top", {x, -120}, 0},
      {"29 above the top", {x, -119}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kelp_hover(kelps[0], c.pointer), c.hover);
  }
  // Three different values, so that two volumes read in each other's place would show.
  game::profile::Profile profile;
  profile.master = 0.1f;
  profile.music = 0.2f;
  profile.effects = 0.3f;
  EXPECT_EQ(kelp_volume(profile, 0), 0.1f);
  EXPECT_EQ(kelp_volume(profile, 1), 0.2f);
  EXPECT_EQ(kelp_volume(profile, 2), 0.3f);
}

TEST(SettingsScreen, OnlyTheVeilTellsWhereItWasOpenedFrom) {
  const game::profile::Profile profile;
  const auto draw = [&](Screen screen) {
    return record(
        [&](RecordingCanvas& rc) { settings(view_of(screen, profile), rc.canvas, rc.fonts, 1); });
  };
  const auto from_title = draw(Screen::SettingsFromTitle);
  const auto from_pause = draw(Screen::SettingsFromPaused);
  // Equal sizes keep the loop's index valid in both lists, and the next check makes front() valid.
  ASSERT_EQ(from_title.size(), from_pause.size());
  ASSERT_FALSE(from_title.empty());
  EXPECT_EQ(alpha_byte(from_title.front()), 114);
  EXPECT_EQ(alpha_byte(from_pause.front()), 178);
  // Command 0 is the veil, the one allowed to differ (114 against 178). The rest are compared by
  // their paint parameters, not by their vertices.
  for (std::size_t i = 1; i < from_title.size(); ++i) {
    EXPECT_EQ(params_of(from_title[i]), params_of(from_pause[i])) << i;
  }
}

TEST(SettingsScreen, KelpsShowTheProfileAndTheHoveredOne) {
  // A kelp under the pointer and another volume each change the drawing;
  // the kelps fade with the screen under one saved state.
  game::profile::Profile profile;
  // The profile is captured by reference, so a volume changed between two calls reaches the next
  // drawing.
  const auto draw = [&](vellumine::Position pointer, float fade) {
    AppView app = view_of(Screen::SettingsFromTitle, profile);
    app.pointer = pointer;
    return record([&](RecordingCanvas& rc) {
      // The saved state around the kelps has to be restored by the time the screen is drawn; a
      // depth left one higher would carry the screen's state into whatever is drawn next.
      const std::size_t depth = rc.canvas.save_depth();
      settings(app, rc.canvas, rc.fonts, fade);
      EXPECT_EQ(rc.canvas.save_depth(), depth);
    });
  };
  // Two drawings count as the same when they have as many commands with the same paint in the same
  // order. Vertices are not looked at, so a change of shape shows only where it changes the paint
  // or the number of commands.
  const auto same = [](const std::vector<Command>& a, const std::vector<Command>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(params_of(a[i]) == params_of(b[i]))) return false;
    }
    return true;
  };
  const auto away = draw({600, -300}, 1);
  EXPECT_FALSE(same(away, draw({-360, 100}, 1)));
  // The recording in `away` was taken before this change, with the profile's initial volume.
  profile.music = 0.1f;
  EXPECT_FALSE(same(away, draw({600, -300}, 1)));
  // At fade 0 nothing but the veil shows.
  const auto hidden = draw({600, -300}, 0);
  ASSERT_FALSE(hidden.empty());
  EXPECT_GT(alpha_byte(hidden.front()), 0);
  // The loop skips the veil at index 0, which has just been shown to be still visible.
  for (std::size_t i = 1; i < hidden.size(); ++i) EXPECT_EQ(alpha_byte(hidden[i]), 0) << i;
}

// The settings' texts stay off the water line and apart: the hint over
// the kelps clear of their percentages, "F11" clear of the Fullscreen
// jelly's bell; and they read clearly, both at least at 0.85.
TEST(SettingsScreen, TextsClearOfTheWaterLineAndOneAnother) {
  const game::profile::Profile profile;
  // The canvas is set up by hand and not through record(), because scene_box() needs it after the
  // drawing to look up the vertices. The flush comes before `first` is taken, so that work still
  // pending is not counted as the screen's.
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  rc.canvas.flush();
  rc.first = rc.canvas.commands().size();
  settings(view_of(Screen::SettingsFromTitle, profile), rc.canvas, rc.fonts, 1);
  const std::vector<Command> commands = rc.screen_commands();
  // A text's shadow copies lie within 2 of it.
  std::vector<std::array<float, 4>> boxes;
  // All the boxes are gathered before any are compared, since a caption must be held against texts
  // drawn after it as well.
  for (const Command& command : commands) {
    if (!is_text(command)) continue;
    const auto box = testing::scene_box(rc, command);
    EXPECT_FALSE(testing::overlap(box, testing::kWaterLine));
    boxes.push_back(box);
  }
  // Boxes count as copies of one text when all four edges agree within 2.5. At size 20 theme::text
  // puts its side shadows 0.98 to the left and right, so they lie 1.96 apart and still match.
  const auto copies = [](const std::array<float, 4>& a, const std::array<float, 4>& b) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (std::fabs(a[k] - b[k]) > 2.5f) return false;
    }
    return true;
  };
  std::size_t hints = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!is_text(commands[i])) continue;
    const auto box = testing::scene_box(rc, commands[i]);
    // A text is recognised by a point its box covers: (-140, -196) for the hint, (360, -70) for
    // the key. If either caption moves, its point has to move too.
    const bool hint = box[1] < -196 && box[3] > -196 && box[0] < -140 && box[2] > -140;
    const bool key = box[1] < -70 && box[3] > -70 && box[0] < 360 && box[2] > 360;
    if (!hint && !key) continue;
    ++hints;
    const std::array<int, 4> colour = testing::straight_bytes(commands[i]);
    // The shadow copies are dark and fail this colour test, so only the text itself is held to
    // 0.85 * 255 = 216.75, cut to 216.
    if (colour[0] == 225 && colour[1] == 245 && colour[2] == 255) {
      EXPECT_GE(colour[3], 216) << i;  // the text itself, in pale
    }
    for (const auto& other : boxes) {
      // Passes over the box itself and its shadow copies, which overlap it by design.
      if (copies(box, other)) continue;
      EXPECT_FALSE(testing::overlap(box, other))
          << i << ": " << box[0] << " " << box[1] << " " << box[2] << " " << box[3] << " with "
          << other[0] << " " << other[1] << " " << other[2] << " " << other[3];
    }
  }
  // Without this count the test would pass when neither caption is found at its point.
  EXPECT_EQ(hints, 8u);  // two texts of four copies
}

// The caption over the Fullscreen jelly is the key, "F11" in pale, or,
// while the refusal's toast stands (held back on the settings opened from
// the pause, where no toast is drawn), "unavailable" in red; on both
// settings screens.
TEST(SettingsScreen, TheFullscreenCaptionTellsARefusal) {
  const game::profile::Profile profile;
  const Toast refusal{kFullscreenRefusedTitle, kFullscreenRefusedBody, 2, theme::kBlue};
  const Toast other{"Twilight Reef", "Depth 4", 0, theme::kBlue};
  struct Case {
    const char* name;
    Screen screen;
    std::vector<Toast> toasts;
    bool told;
  };
  // In the second case the refusal stands behind another toast, so looking at the first toast
  // alone would miss it. The third case shows that a toast of another kind leaves the key in
  // place.
  const Case cases[] = {
      {"from the title", Screen::SettingsFromTitle, {}, false},
      {"from the title, refused", Screen::SettingsFromTitle, {other, refusal}, true},
      {"from the pause, another toast", Screen::SettingsFromPaused, {other}, false},
      {"from the pause, refused", Screen::SettingsFromPaused, {refusal}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas rc = RecordingCanvas::make();
    rc.canvas.translate(640, 360);
    rc.canvas.flush();
    rc.first = rc.canvas.commands().size();
    AppView app = view_of(c.screen, profile);
    app.toasts = c.toasts;
    settings(app, rc.canvas, rc.fonts, 1);
    // The caption's own copy: the last text command across x 360, y -70.
    std::optional<std::array<float, 4>> box;
    // Each match overwrites the one before. theme::text draws its shadows first, so what remains
    // is the colour of the text itself.
    std::array<int, 4> colour{};
    for (const Command& command : rc.screen_commands()) {
      if (!is_text(command)) continue;
      const auto b = testing::scene_box(rc, command);
      if (b[1] < -70 && b[3] > -70 && b[0] < 360 && b[2] > 360) {
        box = b;
        colour = testing::straight_bytes(command);
      }
    }
    ASSERT_TRUE(box);
    const float width = (*box)[2] - (*box)[0];
    // The width tells the long word from the short key, the colour tells red from pale; both have
    // to change together.
    if (c.told) {
      EXPECT_GT(width, 90);
      EXPECT_EQ(colour[0], 255);
      EXPECT_EQ(colour[1], 70);
    } else {
      EXPECT_LT(width, 45);
      EXPECT_EQ(colour[0], 225);
      EXPECT_EQ(colour[1], 245);
    }
  }
}

TEST(Credits, TableAndRows) {
  ASSERT_EQ(CREDITS.size(), 12u);
  EXPECT_EQ(CREDITS[0], "MURKMERE");
  EXPECT_EQ(CREDITS[2], "Design, code, light and shadow");
  EXPECT_EQ(CREDITS[3], "quillane and a school of agents");
  EXPECT_EQ(CREDITS[8], "Font: Rubik");
  EXPECT_EQ(CREDITS[9], "Built with vellumine, hearthloop, wispweave and sonorel");
  EXPECT_EQ(CREDITS[11], "Thank you for keeping the light alive.");
  // The empty entries are gaps between the groups: they keep their place in the row spacing but
  // draw nothing.
  for (std::size_t k : {1, 4, 7, 10}) EXPECT_TRUE(CREDITS[k].empty()) << k;
  for (std::size_t k : {5, 6}) EXPECT_FALSE(CREDITS[k].empty()) << k;
  // Without sway (0.8 t + 0.4 k = 0) the rows run 36 apart from -184 to 176.
  struct Case {
    std::size_t k;
    float y;
  };
  // Row k rests at -220 + 36 k, so row 6 at -4. Passing t = -0.5 k makes 0.8 t + 0.4 k zero and
  // takes the sway out.
  for (const Case& c : {Case{1, -184}, Case{2, -148}, Case{6, -4}, Case{11, 176}}) {
    SCOPED_TRACE(c.k);
    EXPECT_NEAR(credits_line_y(c.k, -0.5f * static_cast<float>(c.k)), c.y, 1e-4);
  }
  // Each row 0.4 rad behind the one above: at t = 0 row 1 sways 3 sin 0.4.
  EXPECT_NEAR(credits_line_y(1, 0), -184 + 3 * std::sin(0.4f), 1e-4);
  // The title rests where row 0 would, at -220.
  EXPECT_NEAR(credits_title_y(0), -220, 1e-6);
}

TEST(Credits, DrawsTheFilledLinesOnly) {
  // The veil, the title (a glowing text), seven lines of one text each,
  // then the Back jelly.
  const game::profile::Profile profile;
  // The sizes of a line, the heading and the jelly are measured with the same calls the screen is
  // expected to make, so the sum below needs no fixed command counts.
  const auto line = record([](RecordingCanvas& rc) {
                      theme::text(rc.canvas, rc.fonts, {0, 0}, "Font: Rubik",
                                  {20, 0, theme::Align::Center, 0}, theme::kPale.alpha(0.75f));
                    }).size();
  const auto heading = record([](RecordingCanvas& rc) {
                         theme::glowing_text(rc.canvas, rc.fonts, {0, 0}, "MURKMERE",
                                             {46, 8, theme::Align::Center, 1}, theme::kBlue, 1);
                       }).size();
  const auto jelly = record([&](RecordingCanvas& rc) {
                       jellies(view_of(Screen::Credits, profile), rc.canvas, rc.fonts, 1);
                     }).size();
  const auto drawn = record([&](RecordingCanvas& rc) {
    credits(view_of(Screen::Credits, profile), rc.canvas, rc.fonts, 1);
  });
  // Twelve entries less four empty ones and the title leave seven lines. This is asserted because
  // the loop below indexes by these sizes.
  ASSERT_EQ(drawn.size(), 1 + heading + 7 * line + jelly);
  EXPECT_EQ(alpha_byte(drawn.front()), 127);
  // Each line's own text is pale at 0.75 (191 / 255).
  for (std::size_t k = 0; k < 7; ++k) {
    // Index 0 is the veil, then come the heading and the groups of `line` commands. The text
    // itself closes its group, after the shadows, hence the last index of group k.
    EXPECT_EQ(alpha_byte(drawn[1 + heading + (k + 1) * line - 1]), 191) << k;
  }
}

}  // namespace
}  // namespace ui::screens
