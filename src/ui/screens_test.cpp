// The interface frame: each screen's veil, the jellies' fade and drop, the
// toasts, the pointer mark, the pause screen, and that a frame keeps the
// canvas state and repeats itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "ui/hud_passes.hpp"
#include "ui/screens.hpp"
#include "ui/screens_looks.hpp"
#include "ui/testing/recording_canvas.hpp"

namespace ui::screens {
namespace {

using testing::alpha_byte;
using testing::is_text;
using testing::params_of;
using testing::record;
using testing::RecordingCanvas;
using vellumine::renderer::Command;

// What one App frame reads: a dive with its HUD, a fresh profile, the
// pointer off every jelly.
struct Scene {
  game::Dive dive{11, 2, {}, 0};
  hud::Hud hud;
  game::profile::Profile profile;
  std::vector<Toast> toast_list;
  std::vector<float> hover;

  Scene() {
    dive.light = 600;
    hud.update(dive, {0, 0}, 1.0f / 60);
    hud.shown_light = 600;
  }

  [[nodiscard]] AppView view(Screen screen, float transition = 1) const {
    AppView app;
    app.screen = screen;
    app.time = 2.5f;
    app.transition = transition;
    app.pointer = {-600, -20};
    app.hover = hover;
    app.toasts = toast_list;
    app.hud = &hud;
    app.dive = &dive;
    app.profile = &profile;
    return app;
  }
};

std::vector<Command> record_frame(const AppView& app) {
  return record([&](RecordingCanvas& rc) { render(app, rc.canvas, rc.fonts); });
}

// The scene-space y range of a command's vertices.
std::array<float, 2> y_range(const RecordingCanvas& rc, const Command& command) {
  const auto b = testing::scene_box(rc, command);
  return {b[1], b[3]};
}

constexpr std::array<Screen, 9> kScreens = {
    Screen::SettingsFromTitle,
    Screen::SettingsFromPaused,
    Screen::Title,
    Screen::Prepare,
    Screen::Codex,
    Screen::Credits,
    Screen::Playing,
    Screen::Paused,
    Screen::Results,
};

TEST(Veil, AlphaOfEachScreen) {
  struct Case {
    const char* name;
    Screen screen;
    float alpha;
    int byte;  // quantised down to n / 255
  };
  const Case cases[] = {
      {"title", Screen::Title, 0.25f, 63},
      {"prepare", Screen::Prepare, 0.35f, 89},
      {"codex", Screen::Codex, 0.55f, 140},
      {"settings from the title", Screen::SettingsFromTitle, 0.45f, 114},
      {"settings from the pause", Screen::SettingsFromPaused, 0.7f, 178},
      {"credits", Screen::Credits, 0.5f, 127},
      {"paused, at full fade", Screen::Paused, 0.55f, 140},
      {"results", Screen::Results, 0.6f, 153},
      {"playing has none", Screen::Playing, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(veil_alpha(c.screen), c.alpha);
    EXPECT_EQ(static_cast<int>(theme::kDeep.alpha(c.alpha).a * 255 + 0.5f), c.byte);
  }
}

TEST(Veil, DrawnFirstAtFullStrengthRightAfterAScreenChange) {
  // Transition 0: the veil is already there; everything else that fades is
  // invisible, save the pointer mark (and the title's halo, not faded).
  const Scene scene;
  struct Case {
    const char* name;
    Screen screen;
    int veil;
  };
  const Case cases[] = {
      {"title", Screen::Title, 63},
      {"settings from the title", Screen::SettingsFromTitle, 114},
      {"settings from the pause", Screen::SettingsFromPaused, 178},
      {"credits", Screen::Credits, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto commands = record_frame(scene.view(c.screen, 0));
    ASSERT_GT(commands.size(), 3u);
    EXPECT_EQ(alpha_byte(commands.front()), c.veil);
    EXPECT_EQ(params_of(commands.front()).inner_col[0], params_of(commands.front()).outer_col[0]);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (is_text(commands[i])) {
        EXPECT_EQ(alpha_byte(commands[i]), 0) << i;
      }
    }
  }
}

TEST(Frame, PointerMarkOnEveryScreenButPlaying) {
  const Scene scene;
  for (Screen screen : kScreens) {
    SCOPED_TRACE(static_cast<int>(screen));
    const auto commands = record_frame(scene.view(screen));
    ASSERT_GE(commands.size(), 2u);
    // The glow: blue at 0.22 (56 / 255) fading to nothing; the dot pale at
    // 0.95 (242 / 255).
    const auto& glow = params_of(commands[commands.size() - 2]);
    const auto& dot = params_of(commands.back());
    const bool marked = alpha_byte(commands[commands.size() - 2]) == 56 && glow.outer_col[3] == 0 &&
                        alpha_byte(commands.back()) == 242 && dot.inner_col == dot.outer_col;
    EXPECT_EQ(marked, screen != Screen::Playing);
  }
}

TEST(Frame, PlayingIsTheHudAloneAndNothingWithoutADive) {
  const Scene scene;
  const auto hud_alone = record([&](RecordingCanvas& rc) {
    scene.hud.render(rc.canvas, rc.fonts, scene.dive, -600, -20, 2.5f);
  });
  const auto playing = record_frame(scene.view(Screen::Playing));
  ASSERT_EQ(playing.size(), hud_alone.size());
  for (std::size_t i = 0; i < playing.size(); ++i) {
    EXPECT_EQ(params_of(playing[i]), params_of(hud_alone[i])) << i;
  }
  AppView no_dive = scene.view(Screen::Playing);
  no_dive.dive = nullptr;
  EXPECT_TRUE(record_frame(no_dive).empty());
}

TEST(Frame, PauseShowsTheHudUnderAFadingVeil) {
  const Scene scene;
  const std::size_t hud_commands =
      record([&](RecordingCanvas& rc) {
        scene.hud.render(rc.canvas, rc.fonts, scene.dive, -600, -20, 2.5f);
      }).size();
  struct Case {
    const char* name;
    float transition;
    int veil;
  };
  // ease(0.5) = 0.5: 0.275 -> 70 / 255; full: 0.55 -> 140 / 255.
  const Case cases[] = {{"just paused", 0, 0}, {"half way", 0.5f, 70}, {"settled", 1, 140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto paused = record_frame(scene.view(Screen::Paused, c.transition));
    ASSERT_GT(paused.size(), hud_commands + 2);
    EXPECT_EQ(alpha_byte(paused[hud_commands]), c.veil);
    EXPECT_FALSE(is_text(paused[hud_commands]));
  }
  // Without a dive the veil comes first.
  AppView no_dive = scene.view(Screen::Paused);
  no_dive.dive = nullptr;
  EXPECT_EQ(alpha_byte(record_frame(no_dive).front()), 140);
}

TEST(Frame, KeepsTheCanvasStateAndRepeatsItself) {
  Scene scene;
  scene.toast_list = {{"Sunlit Shallows", "Feed them. Keep the dark away.", 1.2f, theme::kBlue}};
  scene.hover = {0, 0.5f, 1};
  scene.profile.best_depth = 4;
  for (Screen screen : kScreens) {
    SCOPED_TRACE(static_cast<int>(screen));
    const AppView app = scene.view(screen, 0.7f);
    const auto draw = [&](RecordingCanvas& rc) {
      const std::size_t depth = rc.canvas.save_depth();
      const float alpha = rc.canvas.state().alpha;
      render(app, rc.canvas, rc.fonts);
      EXPECT_EQ(rc.canvas.save_depth(), depth);
      EXPECT_EQ(rc.canvas.state().alpha, alpha);
    };
    const auto first = record(draw);
    const auto second = record(draw);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(params_of(first[i]), params_of(second[i])) << i;
    }
  }
}

TEST(Jellies, FadeInAndRiseSixtyUnitsIntoPlace) {
  const Scene scene;
  struct Drawn {
    std::vector<Command> commands;
    std::vector<std::array<float, 2>> ys;
  };
  const auto draw = [&](float fade) {
    RecordingCanvas rc = RecordingCanvas::make();
    rc.canvas.translate(640, 360);
    jellies(scene.view(Screen::Title), rc.canvas, rc.fonts, fade);
    Drawn drawn{rc.screen_commands(), {}};
    for (const Command& c : drawn.commands) drawn.ys.push_back(y_range(rc, c));
    return drawn;
  };
  const Drawn hidden = draw(0);
  const Drawn shown = draw(1);
  ASSERT_EQ(hidden.commands.size(), shown.commands.size());
  ASSERT_GT(shown.commands.size(), 5u);
  std::size_t compared = 0;
  for (std::size_t i = 0; i < shown.commands.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(alpha_byte(hidden.commands[i]), 0);
    if (is_text(shown.commands[i])) continue;  // glyph quads snap to pixels
    EXPECT_NEAR(hidden.ys[i][0], shown.ys[i][0] + 60, 1e-3);
    EXPECT_NEAR(hidden.ys[i][1], shown.ys[i][1] + 60, 1e-3);
    ++compared;
  }
  EXPECT_GT(compared, 5u);
  EXPECT_GT(alpha_byte(shown.commands.front()), 0);
  for (const auto& [fade, drop] :
       {std::pair{0.0f, 60.0f}, std::pair{0.5f, 30.0f}, std::pair{1.0f, 0.0f}}) {
    EXPECT_EQ(jelly_drop(fade), drop);
  }
}

TEST(Jellies, AMissingHoverCountsAsNone) {
  Scene scene;
  const auto draw = [&](std::vector<float> hover) {
    scene.hover = std::move(hover);
    return record(
        [&](RecordingCanvas& rc) { jellies(scene.view(Screen::Title), rc.canvas, rc.fonts, 1); });
  };
  const auto none = draw({});
  const auto zeros = draw({0, 0, 0, 0, 0});
  const auto third = draw({0, 0, 1});
  ASSERT_EQ(none.size(), zeros.size());
  for (std::size_t i = 0; i < none.size(); ++i) {
    EXPECT_EQ(params_of(none[i]), params_of(zeros[i])) << i;
  }
  bool differs = none.size() != third.size();
  for (std::size_t i = 0; !differs && i < none.size(); ++i) {
    differs = !(params_of(none[i]) == params_of(third[i]));
  }
  EXPECT_TRUE(differs);
}

TEST(Jellies, EachScreenDrawsItsOwnList) {
  // Every jelly records about as many commands as another, so the count
  // follows the list: none on Playing, one on Codex and Credits, five on the
  // title, three on the pause.
  const Scene scene;
  const auto count = [&](Screen screen) {
    return record([&](RecordingCanvas& rc) { jellies(scene.view(screen), rc.canvas, rc.fonts, 1); })
        .size();
  };
  EXPECT_EQ(count(Screen::Playing), 0u);
  const std::size_t back = count(Screen::Credits);
  EXPECT_GT(back, 0u);
  EXPECT_EQ(count(Screen::Codex), back);
  EXPECT_GT(count(Screen::Title), 4 * back);   // five jellies
  EXPECT_GT(count(Screen::Paused), 2 * back);  // three
}

TEST(Toasts, PlaceAndStrengthByAge) {
  struct Case {
    const char* name;
    float age;
    std::size_t index;
    float y;
    float alpha;
  };
  const Case cases[] = {
      {"just raised: invisible, 20 above", 0, 0, -80, 0},
      {"half eased in", 1.0f / 6, 0, -60 - 10 - 4.0f / 6, 0.5f},
      {"fully shown at a third of a second", 1.0f / 3, 0, -60 - 4.0f / 3, 1},
      {"at four seconds", 4, 0, -76, 0.75f},
      {"gone at 4.5 s", 4.5f, 0, -78, 0},
      {"and after", 6, 0, -84, 0},
      {"second row", 1.0f / 3, 1, 12 - 4.0f / 3, 1},
      {"third row", 1.0f / 3, 2, 84 - 4.0f / 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToastLook look = toast_look(c.age, c.index);
    EXPECT_NEAR(look.y, c.y, 1e-4);
    EXPECT_NEAR(look.alpha, c.alpha, 1e-6);
  }
}

TEST(Toasts, StackedOldestFirstWithTheirBodies) {
  Scene scene;
  const auto draw = [&](std::vector<Toast> list) {
    scene.toast_list = std::move(list);
    return record(
        [&](RecordingCanvas& rc) { toasts(scene.view(Screen::Title), rc.canvas, rc.fonts); });
  };
  const auto title_only = draw({{"A", "", 1, theme::kGold}});
  const auto with_body = draw({{"A", "b", 1, theme::kGold}});
  const auto line = record([](RecordingCanvas& rc) {
    theme::text(rc.canvas, rc.fonts, {0, 0}, "b", {17, 0, theme::Align::Center, 0},
                theme::kPale.alpha(0.8f));
  });
  // The backing: deep at 0.45 (114 / 255) fading out; the body one text
  // line more, pale at 0.8 (204 / 255).
  ASSERT_FALSE(title_only.empty());
  EXPECT_EQ(alpha_byte(title_only.front()), 114);
  EXPECT_EQ(params_of(title_only.front()).outer_col[3], 0);
  EXPECT_EQ(with_body.size(), title_only.size() + line.size());
  EXPECT_EQ(alpha_byte(with_body.back()), 204);

  // Three at once, at ages 4 (alpha 0.75), 1 and 1/6 (0.5): backings at 86,
  // 114 and 57 / 255, centred 8 below their rows.
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  scene.toast_list = {
      {"A", "", 4, theme::kGold}, {"A", "", 1, theme::kGold}, {"A", "", 1.0f / 6, theme::kGold}};
  toasts(scene.view(Screen::Title), rc.canvas, rc.fonts);
  const auto three = rc.screen_commands();
  ASSERT_EQ(three.size(), 3 * title_only.size());
  const float rows[] = {-60 - 16, 12 - 4, 84 - 10 - 1.0f / 1.5f};
  const int backings[] = {86, 114, 57};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Command& backing = three[i * title_only.size()];
    EXPECT_EQ(alpha_byte(backing), backings[i]);
    const auto ys = y_range(rc, backing);
    EXPECT_NEAR((ys[0] + ys[1]) / 2, rows[i] + 8, 0.5f);
  }
}

// With toasts pending, the pause screen and the settings opened from it are
// drawn exactly as without them, so no toast covers their texts and jellies;
// every other screen shows them.
TEST(Toasts, HeldBackOverThePauseAndItsSettings) {
  Scene with;
  with.toast_list = {
      {"Sunlit Shallows", "Feed them. Keep the dark away.", 1.2f, theme::kBlue},
      {"Wisp awakens", "Gathers light motes for you.", 0.8f, theme::kGreen},
      {"New form: Hunter", "Its Elixir of Jaw now hangs in the shop.", 0.4f, theme::kGold}};
  const Scene without;
  for (Screen screen : kScreens) {
    SCOPED_TRACE(static_cast<int>(screen));
    const auto shown = record_frame(with.view(screen));
    const auto bare = record_frame(without.view(screen));
    if (!holds_toasts(screen)) {
      EXPECT_GT(shown.size(), bare.size());
      continue;
    }
    ASSERT_EQ(shown.size(), bare.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(params_of(shown[i]), params_of(bare[i])) << i;
    }
  }
  EXPECT_TRUE(holds_toasts(Screen::Paused));
  EXPECT_TRUE(holds_toasts(Screen::SettingsFromPaused));
  EXPECT_FALSE(holds_toasts(Screen::SettingsFromTitle));
}

using Box = std::array<float, 4>;

Box unite(const Box& a, const Box& b) {
  return {std::fmin(a[0], b[0]), std::fmin(a[1], b[1]), std::fmax(a[2], b[2]),
          std::fmax(a[3], b[3])};
}

constexpr Box kNoBox{1e9f, 1e9f, -1e9f, -1e9f};

std::string describe(const Box& b) {
  return "(" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ") .. (" +
         std::to_string(b[2]) + ", " + std::to_string(b[3]) + ")";
}

// The pause's title is never written across. With the pointer anywhere on
// any shop lantern (its resting centre and the corners of its hit box),
// nothing of the pause frame but the full-view veils and the title's own
// paint meets the title's words: the hovered lantern's panel, whose box
// spans the title's rows, is not drawn under the pause. Back in play the
// same pointer brings the panel back across those rows.
TEST(Pause, NothingIsWrittenAcrossTheTitleWithThePointerOnALantern) {
  Scene scene;
  RecordingCanvas title_rc = RecordingCanvas::make();
  title_rc.canvas.translate(640, 360);
  title_rc.canvas.flush();
  title_rc.first = title_rc.canvas.commands().size();
  theme::glowing_text(title_rc.canvas, title_rc.fonts, {0, -180}, "THE WATER HOLDS ITS BREATH",
                      {34, 5, theme::Align::Center, 1}, theme::kBlue, 1);
  const std::vector<Command> title_alone = title_rc.screen_commands();
  Box title = kNoBox;
  for (const Command& command : title_alone) {
    if (is_text(command)) title = unite(title, testing::scene_box(title_rc, command));
  }
  ASSERT_LT(title[0], -200);
  ASSERT_GT(title[2], 200);

  const std::size_t lanterns = game::Dive::shop_items().size();
  for (std::size_t i = 0; i < lanterns; ++i) {
    const float x = hud::lantern_x(i, lanterns);
    for (const vellumine::Position pointer :
         {vellumine::Position{x, hud::kRestY}, vellumine::Position{x - 37, hud::kRestY - 43},
          vellumine::Position{x + 37, hud::kRestY + 43}}) {
      const std::string name = "lantern " + std::to_string(i) + " at (" +
                               std::to_string(pointer.x) + ", " + std::to_string(pointer.y) + ")";
      SCOPED_TRACE(name);
      ASSERT_TRUE(hud::Hud::lantern_at(scene.dive, pointer).has_value());
      const auto meets_title = [&](Screen screen) {
        AppView app = scene.view(screen);
        app.pointer = pointer;
        RecordingCanvas rc = RecordingCanvas::make();
        rc.canvas.translate(640, 360);
        rc.canvas.flush();
        rc.first = rc.canvas.commands().size();
        render(app, rc.canvas, rc.fonts);
        std::vector<std::string> met;
        const std::vector<Command> frame = rc.screen_commands();
        for (std::size_t k = 0; k < frame.size(); ++k) {
          const Box box = testing::scene_box(rc, frame[k]);
          if (box[0] <= -640 && box[2] >= 640) continue;  // a veil over the whole view
          if (!testing::overlap(box, title)) continue;
          // The title's own paint: the same commands as drawn alone.
          const bool own = std::ranges::any_of(title_alone, [&](const Command& t) {
            return params_of(t) == params_of(frame[k]) &&
                   testing::scene_box(title_rc, t) == box;
          });
          if (!own) met.push_back(std::to_string(k) + " " + describe(box));
        }
        return met;
      };
      const std::vector<std::string> paused = meets_title(Screen::Paused);
      EXPECT_TRUE(paused.empty()) << "the title " << describe(title) << " meets "
                                  << ::testing::PrintToString(paused);
      EXPECT_FALSE(meets_title(Screen::Playing).empty());
    }
  }
}

// Under the pause and its settings the attack warning is not shown: the
// frames of a dive 2.6 s into its warning (with the tremor of a heartbeat)
// hold the same words as those of the same dive at peace, while in play the
// warning's three lines are written. The dive is not stepped under the
// pause, so it shows again with the seconds it had left.
TEST(Pause, HidesTheAttackWarningUntilTheDiveRuns) {
  Scene warned;
  warned.dive.attack_warning = 2.4f;
  warned.dive.attack_centre_x = 120;
  warned.dive.shake = 1.2f;
  const Scene calm;
  const auto texts_of = [](const Scene& scene, Screen screen) {
    RecordingCanvas rc = RecordingCanvas::make();
    rc.canvas.translate(640, 360);
    rc.canvas.flush();
    rc.first = rc.canvas.commands().size();
    render(scene.view(screen), rc.canvas, rc.fonts);
    std::vector<std::pair<Box, vellumine::renderer::params::Params>> out;
    for (const Command& command : rc.screen_commands()) {
      if (is_text(command)) out.emplace_back(testing::scene_box(rc, command), params_of(command));
    }
    return out;
  };
  for (const Screen screen : {Screen::Paused, Screen::SettingsFromPaused}) {
    SCOPED_TRACE(static_cast<int>(screen));
    EXPECT_EQ(texts_of(warned, screen), texts_of(calm, screen));
  }
  EXPECT_GE(texts_of(warned, Screen::Playing).size(), texts_of(calm, Screen::Playing).size() + 3);
}

// The attack warning, the game's most urgent words, is never written across
// a toast: the texts of each of the first three toasts, at every age from
// their raising to their end (1/30 s apart), and the warning's three texts,
// every quarter second of its five, for attacks from the far left to the far
// right and at the tremor's highest and lowest, share no area. Nor does the
// warning meet the item panel of any lantern, which is drawn over it, and it
// stays within the scene.
TEST(Toasts, TheAttackWarningStandsClearOfThemAndOfTheItemPanel) {
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  const auto start = [&] {
    rc.canvas.flush();  // drops the frame's glyphs: a long run stays small and quick
    rc.first = rc.canvas.commands().size();
  };
  Scene scene;

  // Long texts with ascenders and descenders, as wide as the game's.
  constexpr std::size_t kRows = 3;
  std::vector<std::pair<Box, std::string>> toast_boxes;
  for (int step = 0; step <= 135; ++step) {
    const float age = static_cast<float>(step) / 30;
    scene.toast_list.assign(
        kRows, Toast{"The Endless Trench", "Drifts through the tank and burns shadows it touches.",
                     age, theme::kGold});
    start();
    toasts(scene.view(Screen::Playing), rc.canvas, rc.fonts);
    std::vector<Box> texts;
    for (const Command& command : rc.screen_commands()) {
      if (is_text(command)) texts.push_back(testing::scene_box(rc, command));
    }
    ASSERT_EQ(texts.size() % kRows, 0u);
    const std::size_t per_toast = texts.size() / kRows;
    ASSERT_GE(per_toast, 2u);
    for (std::size_t row = 0; row < kRows; ++row) {
      Box box = kNoBox;
      for (std::size_t k = row * per_toast; k < (row + 1) * per_toast; ++k) {
        box = unite(box, texts[k]);
      }
      toast_boxes.emplace_back(box,
                               "toast " + std::to_string(row) + " at age " + std::to_string(age));
    }
  }

  // The panel with its rim, under each lantern.
  std::vector<std::pair<Box, std::string>> panel_boxes;
  const std::size_t lanterns = game::Dive::shop_items().size();
  for (std::size_t i = 0; i < lanterns; ++i) {
    start();
    hud::passes::item_panel(rc.canvas, rc.fonts, scene.dive, {hud::lantern_x(i, lanterns), -296});
    Box box = kNoBox;
    for (const Command& command : rc.screen_commands()) {
      box = unite(box, testing::scene_box(rc, command));
    }
    ASSERT_LT(box[1], -200) << "lantern " << i;
    panel_boxes.emplace_back(box, "the panel of lantern " + std::to_string(i));
  }

  std::size_t warnings = 0;
  for (int quarter = 20; quarter >= 0; --quarter) {
    for (const float x : {-500.0f, -120.0f, 0.0f, 120.0f, 500.0f}) {
      // Full tremor; cos(53 t) is 1 at t = 0 and -1 at t = 0.0592753.
      for (const float t : {0.0f, 0.0592753f, 0.1778259f, 0.5f}) {
        game::Dive dive = scene.dive;
        dive.attack_warning = std::fmax(static_cast<float>(quarter) / 4, 0.01f);
        dive.attack_centre_x = x;
        dive.shake = 1.5f;
        start();
        hud::passes::warning(rc.canvas, rc.fonts, dive, t);
        Box box = kNoBox;
        std::size_t texts = 0;
        for (const Command& command : rc.screen_commands()) {
          if (!is_text(command)) continue;
          ++texts;
          box = unite(box, testing::scene_box(rc, command));
        }
        ASSERT_GE(texts, 3u);
        ++warnings;
        const std::string name = "the warning " + describe(box) + " (" +
                                 std::to_string(*dive.attack_warning) + " s left, attack at " +
                                 std::to_string(x) + ", t " + std::to_string(t) + ")";
        ASSERT_GT(box[0], -640) << name;
        ASSERT_LT(box[2], 640) << name;
        ASSERT_GT(box[1], -360) << name;
        ASSERT_LT(box[3], 360) << name;
        for (const auto* others : {&toast_boxes, &panel_boxes}) {
          for (const auto& [other, other_name] : *others) {
            ASSERT_FALSE(testing::overlap(box, other))
                << name << " meets " << other_name << " " << describe(other);
          }
        }
      }
    }
  }
  EXPECT_EQ(warnings, 21u * 5 * 4);
}

}  // namespace
}  // namespace ui::screens
