#include "app/app.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace app {
namespace {

using game::SpiritKind;
using game::profile::Profile;

constexpr std::uint64_t kSeed = 7;

// A profile that has awakened every spirit and reached depth 6.
Profile seasoned_profile() {
  Profile p;
  p.spirits = 0b11111;
  p.best_depth = 6;
  return p;
}

// Brings a fresh App to a screen through ordinary input.
App app_on(Screen screen, Profile profile = seasoned_profile()) {
  App app(std::move(profile), kSeed);
  switch (screen) {
    case Screen::Title:
      break;
    case Screen::Prepare:
      app.activate(Action::Dive);
      break;
    case Screen::Codex:
      app.activate(Action::Codex);
      break;
    case Screen::Credits:
      app.activate(Action::Credits);
      break;
    case Screen::SettingsFromTitle:
      app.activate(Action::Settings);
      break;
    case Screen::Playing:
      app.activate(Action::Descend);
      break;
    case Screen::Paused:
      app.activate(Action::Descend);
      app.key_pressed(AppKey::Pause);
      break;
    case Screen::SettingsFromPaused:
      app.activate(Action::Descend);
      app.key_pressed(AppKey::Pause);
      app.activate(Action::Settings);
      break;
    case Screen::Results:
      app.activate(Action::Descend);
      app.key_pressed(AppKey::Pause);
      app.activate(Action::Surface);
      break;
  }
  EXPECT_EQ(app.screen, screen);
  app.sounds.clear();
  app.save_request = false;
  app.transition = 1;
  app.hover = {0.5f};
  app.hovered_jelly = 0;
  return app;
}

enum class Input { Act, Key, Start };

struct Step {
  Input input;
  Action action;  // for Act
  AppKey key;     // for Key
};

Step act(Action a) { return {Input::Act, a, AppKey::Back}; }
Step key(AppKey k) { return {Input::Key, Action::Back, k}; }
Step start() { return {Input::Start, Action::Back, AppKey::Back}; }

void apply(App& app, const Step& s) {
  switch (s.input) {
    case Input::Act:
      app.activate(s.action);
      break;
    case Input::Key:
      app.key_pressed(s.key);
      break;
    case Input::Start:
      app.gamepad_start();
      break;
  }
}

TEST(AppTest, CreationStartsOnTitleWithTheFieldDefaults) {
  App app(seasoned_profile(), kSeed);
  EXPECT_EQ(app.screen, Screen::Title);
  EXPECT_EQ(static_cast<int>(app.screen), 2);
  EXPECT_EQ(app.time, 0.0f);
  EXPECT_EQ(app.transition, 1.0f);
  EXPECT_TRUE(app.volumes_request);
  EXPECT_FALSE(app.save_request);
  EXPECT_FALSE(app.quit_request);
  EXPECT_FALSE(app.fullscreen_request);
  EXPECT_FALSE(app.dive);
  EXPECT_FALSE(app.summary);
  EXPECT_EQ(app.start_depth, 0u);
  EXPECT_EQ(app.seed, kSeed);
  EXPECT_TRUE(app.sounds.empty());
  // The title dive's two fish plus the five added for the title.
  EXPECT_EQ(app.title_dive.tank.fish.size(), 7u);
  ASSERT_GE(app.title_dive.tank.fish.size(), 7u);
  const auto& last = app.title_dive.tank.fish[6];
  EXPECT_NEAR(last.position.x, 300.0f, 1e-4);
  EXPECT_NEAR(last.position.y, 69.646812f, 1e-3);
  EXPECT_EQ(last.size, 11.0f);
}

TEST(AppTest, CreationQueuesTheTrophiesTheProfileDeserves) {
  using game::achievements::Trophy;
  Profile p;
  p.spirits = 0b00001;
  p.best_depth = 6;
  App app(p, kSeed);
  EXPECT_EQ(app.trophies.new_ids(), (std::vector<Trophy>{Trophy::Awakened, Trophy::TwilightReef,
                                                         Trophy::MidnightWaters}));
}

// The state table of the header, replayed: each row from its screen, with the
// sounds it queues and the screen-change resets.
TEST(AppTest, ReplaysTheScreenTable) {
  struct Case {
    std::string name;
    Screen from;
    Step step;
    Screen to;
    std::vector<UiSound> sounds;
    bool changes;  // a screen change with its resets
    bool quit = false;
  };
  using S = Screen;
  using U = UiSound;
  const std::vector<Case> cases = {
      {"title dive", S::Title, act(Action::Dive), S::Prepare, {U::Confirm}, true},
      {"title confirm", S::Title, key(AppKey::Confirm), S::Prepare, {U::Confirm}, true},
      {"title start button", S::Title, start(), S::Prepare, {U::Confirm}, true},
      {"title codex", S::Title, act(Action::Codex), S::Codex, {U::Confirm}, true},
      {"title settings", S::Title, act(Action::Settings), S::SettingsFromTitle, {U::Confirm}, true},
      {"title credits", S::Title, act(Action::Credits), S::Credits, {U::Confirm}, true},
      {"title quit", S::Title, act(Action::Quit), S::Title, {}, false, true},
      {"title back key quits", S::Title, key(AppKey::Back), S::Title, {}, false, true},
      {"title back action", S::Title, act(Action::Back), S::Title, {U::Back}, false},
      {"prepare descend", S::Prepare, act(Action::Descend), S::Playing, {U::Confirm}, true},
      {"prepare confirm", S::Prepare, key(AppKey::Confirm), S::Playing, {U::Confirm}, true},
      {"prepare back", S::Prepare, act(Action::Back), S::Title, {U::Back}, true},
      {"prepare back key", S::Prepare, key(AppKey::Back), S::Title, {U::Back}, true},
      {"codex back", S::Codex, act(Action::Back), S::Title, {U::Back}, true},
      {"credits back key", S::Credits, key(AppKey::Back), S::Title, {U::Back}, true},
      {"settings back", S::SettingsFromTitle, act(Action::Back), S::Title, {U::Back}, true},
      {"playing pause", S::Playing, key(AppKey::Pause), S::Paused, {}, true},
      {"playing back key", S::Playing, key(AppKey::Back), S::Paused, {U::Back}, true},
      {"playing start", S::Playing, start(), S::Paused, {}, true},
      {"paused pause", S::Paused, key(AppKey::Pause), S::Playing, {}, true},
      {"paused back key", S::Paused, key(AppKey::Back), S::Playing, {U::Back}, true},
      {"paused resume", S::Paused, act(Action::Resume), S::Playing, {U::Confirm}, true},
      {"paused confirm", S::Paused, key(AppKey::Confirm), S::Playing, {U::Confirm}, true},
      {"paused start", S::Paused, start(), S::Playing, {}, true},
      {"paused settings", S::Paused, act(Action::Settings), S::SettingsFromPaused, {U::Confirm},
       true},
      {"settings from pause back", S::SettingsFromPaused, act(Action::Back), S::Paused, {U::Back},
       true},
      {"paused surface", S::Paused, act(Action::Surface), S::Results, {U::Confirm}, true},
      {"results surface jelly", S::Results, act(Action::Back), S::Title, {U::Back}, true},
      {"results back key", S::Results, key(AppKey::Back), S::Title, {U::Back}, true},
      {"results confirm", S::Results, key(AppKey::Confirm), S::Title, {U::Back}, true},
      {"results start", S::Results, start(), S::Title, {U::Back}, true},
      // Keys with no effect on these screens.
      {"codex confirm", S::Codex, key(AppKey::Confirm), S::Codex, {}, false},
      {"credits confirm", S::Credits, key(AppKey::Confirm), S::Credits, {}, false},
      {"settings confirm", S::SettingsFromTitle, key(AppKey::Confirm), S::SettingsFromTitle, {},
       false},
      {"title pause", S::Title, key(AppKey::Pause), S::Title, {}, false},
      {"settings from pause pause", S::SettingsFromPaused, key(AppKey::Pause),
       S::SettingsFromPaused, {}, false},
      {"prepare start depth", S::Prepare, act(Action::start_depth(3)), S::Prepare, {U::Confirm},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_on(c.from);
    apply(app, c.step);
    EXPECT_EQ(app.screen, c.to);
    EXPECT_EQ(app.sounds, c.sounds);
    EXPECT_EQ(app.quit_request, c.quit);
    if (c.changes) {
      EXPECT_EQ(app.transition, 0.0f);
      EXPECT_TRUE(app.hover.empty());
      EXPECT_FALSE(app.hovered_jelly);
    } else {
      EXPECT_EQ(app.transition, 1.0f);
      EXPECT_EQ(app.hover.size(), 1u);
      EXPECT_TRUE(app.hovered_jelly);
    }
  }
}

TEST(AppTest, TheDiveSurvivesPauseAndSettingsAndEndsAtSurface) {
  App app = app_on(Screen::SettingsFromPaused);
  ASSERT_TRUE(app.dive);
  app.activate(Action::Back);
  app.activate(Action::Resume);
  ASSERT_TRUE(app.dive);
  app.key_pressed(AppKey::Pause);
  app.activate(Action::Surface);
  EXPECT_FALSE(app.dive);
  ASSERT_TRUE(app.summary);
  EXPECT_TRUE(app.surfaced);
  EXPECT_TRUE(app.save_request);
  EXPECT_EQ(app.profile.dives, 1u);
  // Leaving Results drops the summary.
  app.key_pressed(AppKey::Confirm);
  EXPECT_FALSE(app.summary);
}

TEST(AppTest, FinishingWithoutSurfacingPlaysTheLament) {
  App app = app_on(Screen::Playing);
  app.finish_dive(false);
  EXPECT_EQ(app.screen, Screen::Results);
  EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::LightOut});
  EXPECT_FALSE(app.surfaced);
  // Depth 0 is never a new best.
  EXPECT_FALSE(app.new_best);
  // Without a dive nothing happens.
  app.sounds.clear();
  app.finish_dive(false);
  EXPECT_TRUE(app.sounds.empty());
  EXPECT_EQ(app.profile.dives, 1u);
}

TEST(AppTest, BackWithAPendingElixirOnlyDropsIt) {
  App app = app_on(Screen::Playing);
  app.dive->pending_elixir = game::Adaptation::Fins;
  const std::uint32_t light = app.dive->light;
  app.key_pressed(AppKey::Back);
  EXPECT_EQ(app.screen, Screen::Playing);
  EXPECT_FALSE(app.dive->pending_elixir);
  EXPECT_EQ(app.dive->light, light);
  EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Back});
  EXPECT_EQ(app.transition, 1.0f);
  app.key_pressed(AppKey::Back);
  EXPECT_EQ(app.screen, Screen::Paused);
}

TEST(AppTest, ToggleSpiritBindsUnbindsAndRefuses) {
  using U = UiSound;
  struct Case {
    std::string name;
    std::uint32_t awakened;
    std::vector<SpiritKind> chosen;
    SpiritKind toggled;
    std::vector<SpiritKind> expected;
    std::vector<UiSound> sounds;
    bool saved;
  };
  using K = SpiritKind;
  const std::vector<Case> cases = {
      {"bind", 0b11111, {}, K::NurseEel, {K::NurseEel}, {U::Confirm}, true},
      {"bind at the end", 0b11111, {K::OldTurtle}, K::Wisp, {K::OldTurtle, K::Wisp}, {U::Confirm},
       true},
      {"unbind", 0b11111, {K::Wisp, K::NurseEel, K::OldTurtle}, K::NurseEel,
       {K::Wisp, K::OldTurtle}, {U::Confirm}, true},
      {"fourth refused", 0b11111, {K::Wisp, K::NurseEel, K::OldTurtle}, K::MotherPearl,
       {K::Wisp, K::NurseEel, K::OldTurtle}, {U::Confirm, U::Denied}, false},
      {"sleeping refused", 0b00001, {}, K::LanternJelly, {}, {U::Confirm, U::Denied}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    p.spirits = c.awakened;
    p.chosen = c.chosen;
    App app = app_on(Screen::Prepare, p);
    app.activate(Action::toggle_spirit(c.toggled));
    EXPECT_EQ(app.profile.chosen, c.expected);
    EXPECT_EQ(app.sounds, c.sounds);
    EXPECT_EQ(app.save_request, c.saved);
    EXPECT_EQ(app.screen, Screen::Prepare);
  }
}

TEST(AppTest, OpeningPrepareLowersTheStartDepthToTheBest) {
  struct Case {
    std::string name;
    std::uint32_t start;
    std::uint32_t best;
    Step step;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"dive above best", 9, 6, act(Action::Dive), 6},
      {"dive below best", 3, 6, act(Action::Dive), 3},
      {"confirm above best", 12, 0, key(AppKey::Confirm), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    p.best_depth = c.best;
    App app(p, kSeed);
    app.start_depth = c.start;
    apply(app, c.step);
    EXPECT_EQ(app.screen, Screen::Prepare);
    EXPECT_EQ(app.start_depth, c.expected);
  }
}

TEST(AppTest, FullscreenFlipsTheProfileAndRequestsTheSwitch) {
  for (Step step : {key(AppKey::Fullscreen), act(Action::ToggleFullscreen)}) {
    App app = app_on(Screen::SettingsFromTitle);
    app.activate(Action::ToggleFullscreen);
    EXPECT_EQ(app.fullscreen_request, std::optional<bool>(true));
    app.save_request = false;
    app.sounds.clear();
    apply(app, step);
    EXPECT_FALSE(app.profile.fullscreen);
    EXPECT_EQ(app.fullscreen_request, std::optional<bool>(false));
    EXPECT_TRUE(app.save_request);
    EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Confirm});
    EXPECT_EQ(app.screen, Screen::SettingsFromTitle);
  }
}

TEST(AppTest, DiveStartStepsTheSeedAndRaisesTheBandToast) {
  struct Case {
    std::string name;
    std::uint32_t depth;
    std::string title;
    ui::theme::Glow colour;
  };
  const std::vector<Case> cases = {
      {"band 0", 0, "Sunlit Shallows", {150, 230, 255}},
      {"band 1", 4, "Twilight Reef", {140, 170, 255}},
      {"band 2", 8, "Midnight Waters", {120, 120, 230}},
      {"band 3", 9, "The Abyss", {160, 110, 210}},
      {"band 4", 14, "Hadal Deep", {200, 90, 150}},
      {"band 5", 15, "The Endless Trench", {255, 80, 80}},
      {"far below", 4000000000u, "The Endless Trench", {255, 80, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app(seasoned_profile(), kSeed);
    app.toasts.push_back({"old", "", 1, {}});
    app.start_depth = c.depth;
    app.start_dive();
    // 7 x 0x5851F42D4C957F2D + 0x14057B7EF767814F, wrapping.
    EXPECT_EQ(app.seed, 0x7E4328BC0F7DFB8Au);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].title, c.title);
    EXPECT_EQ(app.toasts[0].body, "Feed them. Keep the dark away.");
    EXPECT_EQ(app.toasts[0].colour, c.colour);
    EXPECT_EQ(app.view_depth, static_cast<float>(c.depth));
    ASSERT_TRUE(app.dive);
    EXPECT_EQ(app.dive->depth, c.depth);
    EXPECT_EQ(app.hud.shown_light, static_cast<float>(app.dive->light));
  }
}

TEST(AppTest, TwoDivesOfARunDifferAndARunSeedRepeatsThem) {
  auto two_dives = [] {
    App app(seasoned_profile(), kSeed);
    app.start_dive();
    const std::uint64_t first = app.seed;
    // The first attack's delay is a random draw of the dive's seed.
    const float timer1 = app.dive->next_attack_timer;
    app.start_dive();
    return std::tuple{first, app.seed, timer1, app.dive->next_attack_timer};
  };
  const auto a = two_dives();
  const auto b = two_dives();
  EXPECT_EQ(a, b);
  EXPECT_NE(std::get<0>(a), std::get<1>(a));
  EXPECT_NE(std::get<2>(a), std::get<3>(a));
}

TEST(AppTest, DiveStartKeepsOnlyAwakenedChosenSpirits) {
  Profile p;
  p.spirits = 0b00101;  // Wisp, Lantern Jelly
  p.chosen = {SpiritKind::NurseEel, SpiritKind::LanternJelly, SpiritKind::Wisp};
  App app(p, kSeed);
  app.start_dive();
  ASSERT_TRUE(app.dive);
  EXPECT_EQ(app.dive->chosen_spirits,
            (std::vector<SpiritKind>{SpiritKind::LanternJelly, SpiritKind::Wisp}));
}

TEST(AppTest, JelliesPerScreen) {
  struct Case {
    std::string name;
    Screen screen;
    std::vector<ui::menu::Jelly> expected;
  };
  const std::vector<Case> cases = {
      {"title", Screen::Title, ui::menu::title_jellies()},
      {"prepare", Screen::Prepare, ui::menu::prepare_jellies(seasoned_profile())},
      {"settings", Screen::SettingsFromTitle, ui::menu::settings_jellies(seasoned_profile())},
      {"settings from pause", Screen::SettingsFromPaused,
       ui::menu::settings_jellies(seasoned_profile())},
      {"paused", Screen::Paused, ui::menu::pause_jellies()},
      {"playing", Screen::Playing, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_on(c.screen);
    const auto got = app.jellies();
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].label, c.expected[i].label);
      EXPECT_EQ(got[i].action, c.expected[i].action);
    }
  }
  // The one-jelly screens, with the values worked out by hand.
  struct Single {
    std::string name;
    Screen screen;
    std::string label;
    float x, y, radius;
    ui::theme::Glow glow;
  };
  const std::vector<Single> singles = {
      {"results", Screen::Results, "Surface", 0, 250, 64, {255, 214, 120}},
      {"codex", Screen::Codex, "Back", 530, 270, 48, {130, 230, 255}},
      {"credits", Screen::Credits, "Back", 530, 270, 48, {130, 230, 255}},
  };
  for (const Single& c : singles) {
    SCOPED_TRACE(c.name);
    App app = app_on(c.screen);
    const auto got = app.jellies();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].label, c.label);
    EXPECT_EQ(got[0].action, Action::Back);
    EXPECT_EQ(got[0].centre.x, c.x);
    EXPECT_EQ(got[0].centre.y, c.y);
    EXPECT_EQ(got[0].radius, c.radius);
    EXPECT_EQ(got[0].glow, std::optional<ui::theme::Glow>(c.glow));
  }
}

}  // namespace
}  // namespace app
