/*
 * Drives an `App` through its public operations and checks the screen it ends on, the sounds and
 * requests it queues, and what becomes of the profile and the dive. Most tests are tables: each
 * case gets a fresh `App`, brought to its screen by `app_on`, takes one input and is compared with
 * values written out beforehand. `app_on` also clears the traces of the way there and plants
 * marker values that a screen change would wipe, so a case sees only its own step. Frames are not
 * stepped here; tests that depend on time set the clock field themselves, and pointer tests store
 * a position before they press.
 */
#include "app/app.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace app {
namespace {

using game::SpiritKind;
using game::profile::Profile;

// The stepped seed expected in the dive start test was worked out from 7, so a change here needs a
// new constant there.
constexpr std::uint64_t kSeed = 7;

// A profile that has awakened every spirit and reached depth 6.
Profile seasoned_profile() {
  // Best depth 6 is enough for the Midnight jelly of the preparation screen, which starts at 6.
  // Chosen spirits and volumes keep their defaults, and several tests below rely on that.
  Profile p;
  // One bit per spirit, the Wisp lowest; all five are awake.
  p.spirits = 0b11111;
  p.best_depth = 6;
  return p;
}

// Brings a fresh App to a screen through ordinary input.
App app_on(Screen screen, Profile profile = seasoned_profile()) {
  // The `App` takes the profile by value, so a case's own copy stays as it was and can be compared
  // with later.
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
      // Descend is sent straight from Title, without passing Prepare, so the dive starts at the
      // default start depth 0.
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
  // An EXPECT and not an ASSERT, because ASSERT returns without a value and this function must
  // return an `App`. On a failure the test goes on with the wrong screen, so read this message
  // first.
  EXPECT_EQ(app.screen, screen);
  // Drops the sounds queued by the steps above, so that a test can compare the whole queue with
  // what its own input adds.
  app.sounds.clear();
  // `volumes_request` is not cleared: it is still true from creation, and tests that look at it
  // must reset it themselves.
  app.save_request = false;
  // These three values are markers. A screen change sets the transition to 0 and empties the other
  // two, so finding 1, one entry and a hovered jelly afterwards proves that no change took place.
  app.transition = 1;
  app.hover = {0.5f};
  app.hovered_jelly = 0;
  return app;
}

// Which entry point of the `App` a step goes through: `activate`, `key_pressed` or
// `gamepad_start`.
enum class Input { Act, Key, Start };

// One input as plain data, so that a table row can hold it. Only the field that belongs to `input`
// counts.
struct Step {
  Input input;
  Action action;  // for Act
  AppKey key;     // for Key
};

// The key is a filler that `apply` does not read for an action.
Step act(Action a) { return {Input::Act, a, AppKey::Back}; }
// Here the action is the filler. A Back key and a Back action are different steps: on Title the
// key asks to quit, the action only sounds.
Step key(AppKey k) { return {Input::Key, Action::Back, k}; }
Step start() { return {Input::Start, Action::Back, AppKey::Back}; }

// Sends a step to the `App`. Nothing is checked here; the caller compares the state afterwards.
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

// Builds the `App` directly, because `app_on` would overwrite the transition and clear the sounds
// that are checked here. Of the requests only the one for the volumes starts raised.
TEST(AppTest, CreationStartsOnTitleWithTheFieldDefaults) {
  App app(seasoned_profile(), kSeed);
  EXPECT_EQ(app.screen, Screen::Title);
  // Pins the number behind the enumerator, so reordering `Screen` fails here.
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
  // The EXPECT above lets the test go on after a failure; this ASSERT stops it before index 6 is
  // read from a shorter list.
  ASSERT_GE(app.title_dive.tank.fish.size(), 7u);
  const auto& last = app.title_dive.tank.fish[6];
  EXPECT_NEAR(last.position.x, 300.0f, 1e-4);
  EXPECT_NEAR(last.position.y, 69.646812f, 1e-3);
  EXPECT_EQ(last.size, 11.0f);
}

// One awake spirit earns Awakened, and best depth 6 earns the trophies of two bands. The vectors
// are compared whole, so the order of the queue is checked too.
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
    // The whole queue in order; an empty list means the step must be silent.
    std::vector<UiSound> sounds;
    bool changes;  // a screen change with its resets
    // Last and defaulted, so that only the rows that ask to quit need to name it.
    bool quit = false;
  };
  using S = Screen;
  using U = UiSound;
  // Inputs that lead to the same screen can differ in sound. From Playing the Pause key and Start
  // are silent while the Back key sounds; from Paused the Resume action confirms. Leaving Results
  // by Confirm or Start sounds as Back, since it goes back. On Title the Back key raises the quit
  // request silently, while the Back action only sounds.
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
    // A fresh `App` per row, so no row depends on the ones before it.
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
      // The markers from `app_on` must still stand. This also catches a change to the same screen,
      // which comparing `screen` alone would miss.
      EXPECT_EQ(app.transition, 1.0f);
      EXPECT_EQ(app.hover.size(), 1u);
      EXPECT_TRUE(app.hovered_jelly);
    }
  }
}

// Walks one dive through settings, pause, play and pause again. The dive must stay in place until
// the Surface action, which empties it and leaves the summary.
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
  // `app_on` cleared this flag, so it was raised by the steps of this test.
  EXPECT_TRUE(app.save_request);
  EXPECT_EQ(app.profile.dives, 1u);
  // Leaving Results drops the summary.
  app.key_pressed(AppKey::Confirm);
  EXPECT_FALSE(app.summary);
}

TEST(AppTest, FinishingWithoutSurfacingPlaysTheLament) {
  App app = app_on(Screen::Playing);
  // Called directly because the input that ends a dive, Surface, ends it as surfaced. `false`
  // stands for the other ending, which has its own sound.
  app.finish_dive(false);
  EXPECT_EQ(app.screen, Screen::Results);
  EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::LightOut});
  EXPECT_FALSE(app.surfaced);
  // Depth 0 is never a new best.
  EXPECT_FALSE(app.new_best);
  // Without a dive nothing happens.
  app.sounds.clear();
  // The first call emptied `dive`, so this one has nothing to end. The dive count below stays at
  // 1, which shows that the profile was not credited twice.
  app.finish_dive(false);
  EXPECT_TRUE(app.sounds.empty());
  EXPECT_EQ(app.profile.dives, 1u);
}

// While an elixir is pending, the first Back is used up by dropping it and the dive keeps running;
// only the second one pauses.
TEST(AppTest, BackWithAPendingElixirOnlyDropsIt) {
  App app = app_on(Screen::Playing);
  // Set directly and not bought, so no light is paid and the comparison below sees only what Back
  // does.
  app.dive->pending_elixir = game::Adaptation::Fins;
  const std::uint32_t light = app.dive->light;
  app.key_pressed(AppKey::Back);
  EXPECT_EQ(app.screen, Screen::Playing);
  EXPECT_FALSE(app.dive->pending_elixir);
  // Dropping the elixir neither refunds nor costs light.
  EXPECT_EQ(app.dive->light, light);
  EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Back});
  EXPECT_EQ(app.transition, 1.0f);
  app.key_pressed(AppKey::Back);
  EXPECT_EQ(app.screen, Screen::Paused);
}

// A toggle adds a sleeping picture's spirit only if it is awake and fewer than three are bound; a
// bound one is taken out again.
TEST(AppTest, ToggleSpiritBindsUnbindsAndRefuses) {
  using U = UiSound;
  struct Case {
    std::string name;
    // One bit per spirit kind, as in the profile: 0b00001 leaves only the Wisp awake.
    std::uint32_t awakened;
    std::vector<SpiritKind> chosen;
    SpiritKind toggled;
    std::vector<SpiritKind> expected;
    std::vector<UiSound> sounds;
    bool saved;
  };
  using K = SpiritKind;
  // Binding appends, and unbinding keeps the order of the rest: taking the Nurse Eel from Wisp,
  // Nurse Eel, Old Turtle leaves Wisp, Old Turtle. Confirm is queued first even for a refusal,
  // which adds Denied after it. A refused toggle leaves the profile alone and asks for no save.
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

// Opening Prepare keeps the smaller of start depth and best depth: 9 with best 6 becomes 6, 3 with
// best 6 stays 3, and 12 with best 0 becomes 0. The action and the Confirm key must both apply
// this.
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
    // Set on Title before the step, since the lowering takes place on the way into Prepare.
    app.start_depth = c.start;
    apply(app, c.step);
    EXPECT_EQ(app.screen, Screen::Prepare);
    EXPECT_EQ(app.start_depth, c.expected);
  }
}

TEST(AppTest, FullscreenFlipsTheProfileAndRequestsTheSwitch) {
  // The key and the menu action must do the same, so both go through the same checks.
  for (Step step : {key(AppKey::Fullscreen), act(Action::ToggleFullscreen)}) {
    App app = app_on(Screen::SettingsFromTitle);
    // The first flip turns fullscreen on, as the profile starts windowed. The step under test is
    // the second flip, which must turn it off again.
    app.activate(Action::ToggleFullscreen);
    EXPECT_EQ(app.fullscreen_request, std::optional<bool>(true));
    // The first flip raised the flag and queued a sound; both are cleared so that the checks below
    // speak of the second flip alone.
    app.save_request = false;
    app.sounds.clear();
    apply(app, step);
    EXPECT_FALSE(app.profile.fullscreen);
    // The request holds a single value, so the undrained `true` is replaced and the host would see
    // only the latest wish.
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
  // Depths 8 and 9, and 14 and 15, lie on either side of a change of band. From 15 on the last
  // band holds, and 4000000000 is beyond a signed 32-bit integer, so a signed conversion on the
  // way would show.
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
    // A leftover toast: the single toast expected below proves that a dive start empties the list
    // first.
    app.toasts.push_back({"old", "", 1, {}});
    // `start_dive` takes this depth as it stands. Depths beyond the profile's best of 6 work here
    // because the lowering belongs to opening Prepare.
    app.start_depth = c.depth;
    app.start_dive();
    // 7 x 0x5851F42D4C957F2D + 0x14057B7EF767814F, wrapping.
    EXPECT_EQ(app.seed, 0x7E4328BC0F7DFB8Au);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].title, c.title);
    EXPECT_EQ(app.toasts[0].body, "Feed them. Keep the dark away.");
    EXPECT_EQ(app.toasts[0].colour, c.colour);
    // The backdrop's depth jumps to the start depth at once and does not ease down from the
    // surface.
    EXPECT_EQ(app.view_depth, static_cast<float>(c.depth));
    ASSERT_TRUE(app.dive);
    EXPECT_EQ(app.dive->depth, c.depth);
    // The light counter likewise starts at the dive's own light, not at an earlier reading.
    EXPECT_EQ(app.hud.shown_light, static_cast<float>(app.dive->light));
  }
}

// The run seed moves on at each start, so two dives in a row differ, yet the same first seed gives
// the same pair again.
TEST(AppTest, TwoDivesOfARunDifferAndARunSeedRepeatsThem) {
  auto two_dives = [] {
    App app(seasoned_profile(), kSeed);
    app.start_dive();
    const std::uint64_t first = app.seed;
    // The first attack's delay is a random draw of the dive's seed.
    const float timer1 = app.dive->next_attack_timer;
    // Starts again without ending the first dive, which is simply replaced.
    app.start_dive();
    // Seeds at 0 and 1, attack timers at 2 and 3; the comparisons below pick them by these places.
    return std::tuple{first, app.seed, timer1, app.dive->next_attack_timer};
  };
  const auto a = two_dives();
  const auto b = two_dives();
  // The floats are compared exactly, which holds because both runs make the same draws from the
  // same seeds.
  EXPECT_EQ(a, b);
  EXPECT_NE(std::get<0>(a), std::get<1>(a));
  EXPECT_NE(std::get<2>(a), std::get<3>(a));
}

// The Nurse Eel is chosen but asleep, so it is left out. The other two keep the order in which
// they were chosen, Lantern Jelly before Wisp, and not the order of their bits.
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

// Screens with several jellies are compared with the menu's own builders, by label and action
// only. The screens with a single one are checked down to place, size and colour.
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
    // `app_on` uses the seasoned profile by default, the same one the expected lists were built
    // from.
    App app = app_on(c.screen);
    const auto got = app.jellies();
    // An ASSERT, because the loop reads the expected list at the indices of the returned one.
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
      {"results", Screen::Results, "Surface", 470, 250, 64, {255, 214, 120}},
      {"codex", Screen::Codex, "Back", 530, 270, 48, {130, 230, 255}},
      {"credits", Screen::Credits, "Back", 530, 270, 48, {130, 230, 255}},
  };
  for (const Single& c : singles) {
    SCOPED_TRACE(c.name);
    App app = app_on(c.screen);
    const auto got = app.jellies();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].label, c.label);
    // On Results the jelly reads Surface but carries Back, since the dive has already ended there.
    EXPECT_EQ(got[0].action, Action::Back);
    EXPECT_EQ(got[0].centre.x, c.x);
    EXPECT_EQ(got[0].centre.y, c.y);
    EXPECT_EQ(got[0].radius, c.radius);
    // The glow must be present, as only a jelly with one can be pressed.
    EXPECT_EQ(got[0].glow, std::optional<ui::theme::Glow>(c.glow));
  }
}

// --- Pointer and gamepad ------------------------------------------------------

// The pressable jelly under the pointer on the real layouts, at several
// times. The bell centres were worked out from the bobbing rule: jelly i at
// time t sits (6 sin(0.31 t + 1.3 i), 9 sin(0.53 t + 2.21 i)) off its rest.
TEST(AppInputTest, JellyUnderThePointerFollowsTheBobbing) {
  struct Case {
    std::string name;
    Screen screen;
    float time;
    vellumine::Position pointer;
    // No value means that the pointer rests on no pressable jelly.
    std::optional<JellyHit> expected;
  };
  const std::vector<Case> cases = {
      // Dive (index 2, rest (0, 100), r 84) bobs to (3.09, 91.38) at t 0 and
      // to (-0.47, 93.52) at t 2: 83 above the first, 85.1 above the second.
      {"dive, top edge at t 0", Screen::Title, 0, {3.09f, 8.38f}, JellyHit{2, Action::Dive}},
      {"dive, top edge at t 2", Screen::Title, 2, {3.09f, 8.38f}, std::nullopt},
      // Codex (index 0, rest (-360, 180), r 52) does not bob at t 0, is 8.9
      // higher at t 8.8907 and 7.9 lower at t 2.
      {"codex, bottom at t 0", Screen::Title, 0, {-360, 231}, JellyHit{0, Action::Codex}},
      {"codex, bottom at t 8.89", Screen::Title, 8.8907f, {-360, 231}, std::nullopt},
      {"codex, bottom at t 2", Screen::Title, 2, {-360, 231}, JellyHit{0, Action::Codex}},
      // The bell is 1.25 r wide and r high.
      {"codex, 64 to the right", Screen::Title, 0, {-296, 180}, JellyHit{0, Action::Codex}},
      {"codex, 66 to the left", Screen::Title, 0, {-426, 180}, std::nullopt},
      {"codex, 64 below", Screen::Title, 0, {-360, 244}, std::nullopt},
      // Settings (index 1, rest (-180, 140), r 58) at (-174.22, 147.22) at t 0:
      // a point 64.2 below its rest is 57 below the bobbed bell.
      {"settings, only hit bobbing", Screen::Title, 0, {-174.22f, 204.22f},
       JellyHit{1, Action::Settings}},
      {"settings, bobbed away at t 2", Screen::Title, 2, {-174.22f, 204.22f}, std::nullopt},
      // Quit (index 4, rest (360, 180)) at (354.70, 184.97): 60 right of its
      // rest is 65.3 right of the bell, past 1.25 x 52.
      {"quit, off by the bobbing", Screen::Title, 0, {420, 180}, std::nullopt},
      {"quit", Screen::Title, 0, {400, 185}, JellyHit{4, Action::Quit}},
      {"between the jellies", Screen::Title, 0, {0, -300}, std::nullopt},
      // Twilight (index 3 of Back, Descend, Sunlit, Twilight, Midnight).
      {"prepare, twilight", Screen::Prepare, 0, {0, 250},
       JellyHit{3, Action::start_depth(3)}},
      {"prepare, midnight", Screen::Prepare, 0, {130, 250},
       JellyHit{4, Action::start_depth(6)}},
      {"paused, resume", Screen::Paused, 0, {0, 20}, JellyHit{1, Action::Resume}},
      {"results, surface", Screen::Results, 0, {470, 250}, JellyHit{0, Action::Back}},
      {"codex, back", Screen::Codex, 0, {530, 270}, JellyHit{0, Action::Back}},
      {"playing has none", Screen::Playing, 0, {0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_on(c.screen);
    // Sets the phase of the bobbing directly. An `update` would also move the clock on by its step
    // and shift the bells away from the worked-out places.
    app.time = c.time;
    app.pointer_moved(c.pointer.x, c.pointer.y);
    EXPECT_EQ(app.jelly_under_pointer(), c.expected);
  }
}

// Presses outside a dive: the secondary button goes back, the primary one
// carries out the jelly under the pointer.
TEST(AppInputTest, MenuPresses) {
  struct Case {
    std::string name;
    Screen from;
    vellumine::Position pointer;
    bool secondary;
    Screen to;
    std::vector<UiSound> sounds;
    bool changes;  // a screen change with its resets
  };
  const std::vector<Case> cases = {
      {"title, secondary: only the sound", Screen::Title, {0, 0}, true, Screen::Title,
       {UiSound::Back}, false},
      {"codex, secondary", Screen::Codex, {0, 0}, true, Screen::Title, {UiSound::Back}, true},
      {"credits, secondary", Screen::Credits, {0, 0}, true, Screen::Title, {UiSound::Back}, true},
      {"prepare, secondary", Screen::Prepare, {0, 0}, true, Screen::Title, {UiSound::Back}, true},
      {"results, secondary", Screen::Results, {0, 0}, true, Screen::Title, {UiSound::Back}, true},
      {"paused, secondary", Screen::Paused, {0, 0}, true, Screen::Playing, {UiSound::Back},
       true},
      {"settings from pause, secondary", Screen::SettingsFromPaused, {0, 0}, true,
       Screen::Paused, {UiSound::Back}, true},
      {"title, dive jelly", Screen::Title, {3.09f, 91.38f}, false, Screen::Prepare,
       {UiSound::Confirm}, true},
      {"title, nothing there", Screen::Title, {0, -300}, false, Screen::Title, {}, false},
      {"paused, resume jelly", Screen::Paused, {0, 20}, false, Screen::Playing,
       {UiSound::Confirm}, true},
      {"paused, settings jelly", Screen::Paused, {-260, 60}, false, Screen::SettingsFromPaused,
       {UiSound::Confirm}, true},
      {"prepare, descend jelly", Screen::Prepare, {470, 230}, false, Screen::Playing,
       {UiSound::Confirm}, true},
      {"results, surface jelly", Screen::Results, {470, 250}, false, Screen::Title,
       {UiSound::Back}, true},
      {"codex, back jelly", Screen::Codex, {530, 270}, false, Screen::Title, {UiSound::Back},
       true},
      {"credits, back jelly", Screen::Credits, {530, 270}, false, Screen::Title,
       {UiSound::Back}, true},
      {"settings, back jelly", Screen::SettingsFromTitle, {360, 220}, false, Screen::Title,
       {UiSound::Back}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_on(c.from);
    // A press takes no position of its own but acts at the stored one, so the move has to come
    // first. `app_on` steps no frame, so the time is still 0 and (3.09, 91.38) is the Dive bell's
    // exact centre.
    app.pointer_moved(c.pointer.x, c.pointer.y);
    app.pointer_pressed(c.secondary);
    EXPECT_EQ(app.screen, c.to);
    EXPECT_EQ(app.sounds, c.sounds);
    EXPECT_EQ(app.transition, c.changes ? 0.0f : 1.0f);
    EXPECT_EQ(app.hovered_jelly.has_value(), !c.changes);
    EXPECT_FALSE(app.quit_request);
    // Whichever way Title is reached, no summary may be left over from Results.
    if (c.to == Screen::Title) {
      EXPECT_FALSE(app.summary);
    }
  }

  // Kept out of the table, whose rows all expect no quit request. Pressing Quit is silent and
  // stays on Title.
  App quit = app_on(Screen::Title);
  quit.pointer_moved(400, 185);
  quit.pointer_pressed(false);
  EXPECT_TRUE(quit.quit_request);
  EXPECT_TRUE(quit.sounds.empty());

  // The jelly at (360, 20) switches the window mode: it confirms and raises two requests but
  // leaves the screen as it is.
  App window = app_on(Screen::SettingsFromTitle);
  window.pointer_moved(360, 20);
  window.pointer_pressed(false);
  EXPECT_EQ(window.screen, Screen::SettingsFromTitle);
  EXPECT_EQ(window.sounds, std::vector<UiSound>{UiSound::Confirm});
  EXPECT_EQ(window.fullscreen_request, std::optional<bool>(true));
  EXPECT_TRUE(window.save_request);
}

// A kelp drag: the press sets the volume from the pointer, the drag goes on
// wherever the pointer goes, and the release ends it with the confirm sound.
TEST(AppInputTest, KelpDragSetsTheVolumeUntilRelease) {
  App app = app_on(Screen::SettingsFromTitle);
  // Still true from creation, so it must be lowered before the press can be seen to raise it.
  app.volumes_request = false;
  // Master: foot (-360, 170), 260 long. 130 up is half way.
  app.pointer_moved(-360, 40);
  // The volume is set by the press itself, before a drag: (170 - 40) / 260 = 0.5. It stays silent
  // until the release.
  app.pointer_pressed(false);
  EXPECT_EQ(app.slider_drag, std::optional<Slider>(Slider::Master));
  EXPECT_EQ(app.profile.master, 0.5f);
  EXPECT_TRUE(app.volumes_request);
  EXPECT_TRUE(app.save_request);
  EXPECT_TRUE(app.sounds.empty());
  EXPECT_EQ(app.screen, Screen::SettingsFromTitle);

  // Lowered again to show that moving during a drag raises both requests as well as the press
  // does.
  app.volumes_request = false;
  app.save_request = false;
  app.pointer_moved(500, -50);  // far off the kelp: 220 up
  EXPECT_FLOAT_EQ(app.profile.master, 220.0f / 260.0f);
  EXPECT_TRUE(app.volumes_request);
  EXPECT_TRUE(app.save_request);
  // (170 + 200) / 260 is about 1.42 and is held at 1; the next move gives (170 - 300) / 260 =
  // -0.5, held at 0.
  app.pointer_moved(500, -200);  // above the top
  EXPECT_EQ(app.profile.master, 1.0f);
  app.pointer_moved(0, 300);  // below the foot
  EXPECT_EQ(app.profile.master, 0.0f);
  // The drag writes only the grabbed volume; the others keep the defaults that the seasoned
  // profile left alone.
  EXPECT_EQ(app.profile.music, Profile{}.music);
  EXPECT_EQ(app.profile.effects, Profile{}.effects);

  app.pointer_released();
  EXPECT_FALSE(app.slider_drag);
  EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Confirm});
  // With the drag over, a pointer back on the kelp changes nothing until the next press.
  app.pointer_moved(-360, 40);
  EXPECT_EQ(app.profile.master, 0.0f);
  // A release without a drag adds no second sound.
  app.pointer_released();
  EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Confirm});
}

// The kelps' grab boxes: 45 either side of the foot, from 30 above the top
// to 20 below the foot, all strict.
TEST(AppInputTest, KelpGrabBoxes) {
  struct Case {
    std::string name;
    vellumine::Position pointer;
    std::optional<Slider> grabbed;
    // Not read when nothing is grabbed.
    float value;  // of the grabbed slider
  };
  // All feet are at y 170 and all tops at -90, so the boxes run from -120 to 190. The Music foot
  // is at x -140 and Effects at 80. The box reaches past the kelp, so the volume is clamped: -119
  // would give 289 / 260 and is held at 1, 189 lies below the foot and gives 0. At y 105 it is 65
  // / 260 = 0.25.
  const std::vector<Case> cases = {
      {"music, inside the right edge, under the foot", {-96, 189}, Slider::Music, 0},
      {"music, on the right edge", {-95, 100}, std::nullopt, 0},
      {"effects, just under the top of the box", {80, -119}, Slider::Effects, 1},
      {"effects, on the top of the box", {80, -120}, std::nullopt, 0},
      {"effects, on the bottom of the box", {80, 190}, std::nullopt, 0},
      {"effects, 65 up", {124, 105}, Slider::Effects, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the settings opened from a pause, so the kelps are tested on both settings screens.
    App app = app_on(Screen::SettingsFromPaused);
    app.volumes_request = false;
    app.pointer_moved(c.pointer.x, c.pointer.y);
    app.pointer_pressed(false);
    EXPECT_EQ(app.slider_drag, c.grabbed);
    EXPECT_EQ(app.volumes_request, c.grabbed.has_value());
    EXPECT_EQ(app.save_request, c.grabbed.has_value());
    EXPECT_TRUE(app.sounds.empty());
    if (c.grabbed == Slider::Music) {
      EXPECT_EQ(app.profile.music, c.value);
    }
    if (c.grabbed == Slider::Effects) {
      EXPECT_EQ(app.profile.effects, c.value);
    }
  }
}

// The spirit pictures of the preparation screen sit at pi (1.1 + 0.2 i) on
// the ellipse around (0, 40) with half axes 380 x 170: the Lantern Jelly
// (i 2) at (0, -130), the Wisp at (-361.4, -12.5).
TEST(AppInputTest, PreparePressesToggleTheSpiritPictures) {
  // A copy with four spirits asleep, for the row where a press hits a picture but the binding is
  // refused.
  Profile sleeping = seasoned_profile();
  sleeping.spirits = 0b00001;  // only the Wisp awake
  struct Case {
    std::string name;
    Profile profile;
    vellumine::Position pointer;
    std::vector<SpiritKind> chosen;
    std::vector<UiSound> sounds;
  };
  // A picture is hit at less than 60 from its centre: 59 below still binds, exactly 60 finds
  // nothing and stays silent.
  const std::vector<Case> cases = {
      {"lantern jelly", seasoned_profile(), {0, -130}, {SpiritKind::LanternJelly},
       {UiSound::Confirm}},
      {"lantern jelly, 59 below", seasoned_profile(), {0, -71}, {SpiritKind::LanternJelly},
       {UiSound::Confirm}},
      {"lantern jelly, 60 below", seasoned_profile(), {0, -70}, {}, {}},
      {"wisp", seasoned_profile(), {-361.4f, -12.5f}, {SpiritKind::Wisp}, {UiSound::Confirm}},
      {"sleeping lantern jelly", sleeping, {0, -130}, {}, {UiSound::Confirm, UiSound::Denied}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_on(Screen::Prepare, c.profile);
    app.pointer_moved(c.pointer.x, c.pointer.y);
    app.pointer_pressed(false);
    EXPECT_EQ(app.profile.chosen, c.chosen);
    EXPECT_EQ(app.sounds, c.sounds);
    // No spirit is bound at the start, so a list that is not empty means the profile changed and
    // must be written.
    EXPECT_EQ(app.save_request, !c.chosen.empty());
    EXPECT_EQ(app.screen, Screen::Prepare);
  }
}

// Codex picks: forms have boxes of half side 29, shadows and spirits 50.
// The root form sits at (-470, -102), shadow kind k at (-400 + 100 k, 70)
// and spirit kind k at (-350 + 100 k, 200).
TEST(AppInputTest, CodexPressesSelectAPicture) {
  struct Case {
    std::string name;
    vellumine::Position pointer;
    // Holds a form, a shadow kind or a spirit kind; the rows cover all three.
    std::optional<ui::menu::CodexEntry> selected;
  };
  // The areas are boxes with strict edges. (-442, -130) is 28 off the root form on both axes and
  // counts, though it is about 40 away in a straight line; x -441 is exactly 29 off and does not.
  // The low shadow point and the first spirit's point are each 49 from their centres, inside 50.
  const std::vector<Case> cases = {
      {"root form, near a corner", {-442, -130}, game::Form::Grazer},
      {"root form, on the right edge", {-441, -102}, std::nullopt},
      {"first shadow, low", {-400, 119}, game::ShadowKind{0}},
      {"first spirit, on the shadows' shared edge", {-350, 151}, SpiritKind::Wisp},
      {"last spirit", {50, 200}, SpiritKind::OldTurtle},
      {"empty wall", {600, -300}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_on(Screen::Codex);
    app.pointer_moved(c.pointer.x, c.pointer.y);
    app.pointer_pressed(false);
    EXPECT_EQ(app.codex_selected, c.selected);
    // A press that finds no picture is silent.
    EXPECT_EQ(app.sounds,
              c.selected ? std::vector<UiSound>{UiSound::Confirm} : std::vector<UiSound>{});
    EXPECT_EQ(app.screen, Screen::Codex);
  }
}

// Presses while Playing: the shop row (lantern i at x = 775 i / 9 - 465,
// boxes 38 across and 44 up or down from y -296), else the water.
TEST(AppInputTest, PlayingPressesBuyOrClickTheWater) {
  constexpr float kJawX = 4 * 775.0f / 9 - 465;  // the fifth lantern, -120.56
  struct Case {
    std::string name;
    // Prepares the dive before the press. A plain function pointer, so the lambdas given for it
    // cannot capture anything.
    void (*setup)(game::Dive&);
    vellumine::Position pointer;  // ignored when on_fish
    bool on_fish;
    bool secondary;
    std::vector<UiSound> sounds;
    std::optional<std::size_t> bought;  // lantern flashed
    std::optional<std::size_t> denied;  // lantern shaken
    std::uint32_t light;
    std::size_t pellets;
    bool pending;  // an elixir still pending
  };
  const auto none = [](game::Dive&) {};
  // With all forms discovered and plenty of light, neither a missing form nor the price can refuse
  // an elixir.
  const auto rich = [](game::Dive& d) {
    d.forms = game::form::kAllFormsMask;
    d.light = 1000;
  };
  const auto carrying = [](game::Dive& d) {
    d.forms = game::form::kAllFormsMask;
    d.light = 1000;
    // The elixir costs 750 of the 1000, so these rows start from 250. A failed ASSERT leaves only
    // this lambda, and the rest of the case would still run.
    ASSERT_EQ(d.buy(game::ShopItem::ElixirOfJaw), game::BuyOutcome::Bought);
  };
  // From 150 light the egg leaves 50 and a pellet 145. One pellet already in the water makes the
  // next press too much food, and the 4 light of the dim row cannot pay the 5 a pellet costs.
  // (-428, -253) is 37 across and 43 down from the first lantern, inside its box; x -427 is
  // exactly 38 across and outside it.
  const std::vector<Case> cases = {
      {"egg, near its box's corner", none, {-428, -253}, false, false, {UiSound::Purchase}, 0,
       std::nullopt, 50, 0, false},
      {"pearl, too dim", none, {310, -296}, false, false, {UiSound::Denied}, std::nullopt, 9,
       150, 0, false},
      {"undiscovered elixir", [](game::Dive& d) { d.forms = game::form_bit(game::Form::Grazer); },
       {kJawX, -296}, false, false, {UiSound::Denied}, std::nullopt, 4, 150, 0, false},
      {"elixir bought", rich, {kJawX, -296}, false, false, {UiSound::Purchase}, 4, std::nullopt,
       250, 0, true},
      {"beside the egg's box: above the water", none, {-427, -296}, false, false, {},
       std::nullopt, std::nullopt, 150, 0, false},
      {"water: a pellet", none, {0, -100}, false, false, {}, std::nullopt, std::nullopt, 145, 1,
       false},
      {"water: too much food", [](game::Dive& d) { d.click({300, -100}); }, {0, -100}, false,
       false, {UiSound::Denied}, std::nullopt, std::nullopt, 145, 1, false},
      {"water: too dim", [](game::Dive& d) { d.light = 4; }, {0, -100}, false, false,
       {UiSound::Denied}, std::nullopt, std::nullopt, 4, 0, false},
      {"elixir given", carrying, {}, true, false, {UiSound::Bell}, std::nullopt, std::nullopt,
       250, 0, false},
      {"secondary drops the elixir", carrying, {0, -100}, false, true, {UiSound::Back},
       std::nullopt, std::nullopt, 250, 0, false},
      {"secondary without an elixir", none, {0, -100}, false, true, {}, std::nullopt,
       std::nullopt, 150, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_on(Screen::Playing);
    game::Dive& dive = *app.dive;
    // The light expected in the table is counted from this start, so a different one ends the test
    // here.
    ASSERT_EQ(dive.light, 150u);
    c.setup(dive);
    app.hud.update(dive, app.pointer, 0);  // sizes the per-lantern lists
    // Read after the setup, and no frame is stepped before the press, so the fish is still at this
    // point.
    const vellumine::Position p =
        c.on_fish ? vellumine::Position{dive.tank.fish[0].position.x,
                                        dive.tank.fish[0].position.y}
                  : c.pointer;
    app.pointer_moved(p.x, p.y);
    app.pointer_pressed(c.secondary);
    EXPECT_EQ(app.sounds, c.sounds);
    EXPECT_EQ(app.screen, Screen::Playing);
    ASSERT_TRUE(app.dive);
    // For the elixir rows this stays at 250: it was paid for when bought, so giving it costs
    // nothing more and dropping it returns nothing.
    EXPECT_EQ(app.dive->light, c.light);
    EXPECT_EQ(app.dive->tank.pellets.size(), c.pellets);
    EXPECT_EQ(app.dive->pending_elixir.has_value(), c.pending);
    // Goes through all lanterns, so a flash or a shake on the wrong one fails too. A row without
    // an expected lantern wants 0 everywhere, since an empty optional equals no index.
    for (std::size_t i = 0; i < game::Dive::shop_items().size(); ++i) {
      EXPECT_EQ(app.hud.bought_at(i), c.bought == i ? 1.0f : 0.0f) << "lantern " << i;
      EXPECT_EQ(app.hud.denied_at(i), c.denied == i ? 1.0f : 0.0f) << "lantern " << i;
    }
  }

  // Playing without a dive: presses do nothing.
  App empty = app_on(Screen::Title);
  // Set directly, because Descend would start a dive along with the screen.
  empty.set_screen(Screen::Playing);
  empty.pointer_moved(0, -100);
  empty.pointer_pressed(false);
  empty.pointer_pressed(true);
  EXPECT_TRUE(empty.sounds.empty());
  EXPECT_EQ(empty.screen, Screen::Playing);
}

// The gamepad moves the pointer by stick x |stick| x 900 x dt per axis,
// kept within -640..640 x -360..360.
TEST(AppInputTest, GamepadMovesThePointer) {
  struct Case {
    std::string name;
    vellumine::Position from;
    std::pair<float, float> stick;
    float dt;
    vellumine::Position to;
  };
  // Half a stick gives 0.5 x 0.5 x 900 x 0.1 = 22.5, a quarter of the full 90, and the sign is
  // kept: 10 - 22.5 = -12.5. The stick counts as still only when both axes are 0. In the last row
  // y alone moves, yet x is brought from 1000 back to 640.
  const std::vector<Case> cases = {
      {"full right", {0, 0}, {1, 0}, 0.1f, {90, 0}},
      {"half right: a quarter of the speed", {0, 0}, {0.5f, 0}, 0.1f, {22.5f, 0}},
      {"half left, full up", {10, 20}, {-0.5f, -1}, 0.1f, {-12.5f, -70}},
      {"into the lower right corner", {600, 300}, {1, 1}, 1, {640, 360}},
      {"into the upper left corner", {-600, -300}, {-1, -1}, 1, {-640, -360}},
      {"still: not touched, even off the scene", {1000, -1000}, {0, 0}, 1, {1000, -1000}},
      {"one axis still: the other is clamped", {1000, 0}, {0, 0.5f}, 0.1f, {640, 22.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_on(Screen::Title);
    // Written directly, so that a row can start outside the scene.
    app.pointer = c.from;
    app.gamepad_moved(c.stick, c.dt);
    EXPECT_FLOAT_EQ(app.pointer.x, c.to.x);
    EXPECT_FLOAT_EQ(app.pointer.y, c.to.y);
  }

  // The stick drags a held kelp like the mouse: from half way (y 40) 90 up.
  App app = app_on(Screen::SettingsFromTitle);
  app.pointer_moved(-360, 40);
  app.pointer_pressed(false);
  // Full up for 0.1 s moves y from 40 to -50, which is 220 above the foot at 170.
  app.gamepad_moved({0, -1}, 0.1f);
  EXPECT_FLOAT_EQ(app.profile.master, 220.0f / 260.0f);
  // A still stick does not touch the volume either.
  app.profile.master = 0.3f;
  app.gamepad_moved({0, 0}, 0.1f);
  EXPECT_EQ(app.profile.master, 0.3f);
}

}  // namespace
}  // namespace app
