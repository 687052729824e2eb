// The App's per-frame step: toasts, hover, the dive's events, discoveries,
// descents and spirits, the end of a dive, the title dive, pausing, and a
// scripted run through the menus and a dive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "ui/testing/recording_canvas.hpp"
#include "ui/widgets.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/testing/null_renderer.hpp"
#include "vellumine/testing/recording_renderer.hpp"

namespace app {
namespace {

using game::DivePhase;
using game::Event;
using game::Form;
using game::ShopItem;
using game::SpiritKind;
using game::achievements::Trophy;
using game::profile::Profile;
using game::tank::EventKind;

constexpr float kStep = 1.0f / 60;
constexpr std::uint64_t kSeed = 7;

std::uint32_t bit(unsigned i) { return std::uint32_t{1} << i; }

// A profile that knows the root form, so a new dive lists nothing as new.
Profile knowing_grazer() {
  Profile p;
  p.discovered = bit(0);
  return p;
}

// An App in a dive at a depth, with its queues and requests drained.
App app_in_dive(Profile profile = knowing_grazer(), std::uint32_t depth = 0) {
  App app(std::move(profile), kSeed);
  app.start_depth = depth;
  app.activate(Action::Descend);
  EXPECT_EQ(app.screen, Screen::Playing);
  app.sounds.clear();
  app.save_request = false;
  (void)app.trophies.take_new_ids();
  return app;
}

std::unique_ptr<vellumine::Canvas> null_canvas() {
  auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
  EXPECT_TRUE(canvas.has_value());
  auto owned = std::make_unique<vellumine::Canvas>(std::move(*canvas));
  owned->set_size(1280, 720, 1);
  return owned;
}

std::size_t count(const std::vector<UiSound>& sounds, UiSound sound) {
  return static_cast<std::size_t>(std::count(sounds.begin(), sounds.end(), sound));
}

// Buys the three pearl pieces of the depth and steps until the descent is
// over; returns the number of steps taken.
int descend(App& app) {
  app.dive->light = 1'000'000;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(app.dive->buy(ShopItem::PearlPiece), game::BuyOutcome::Bought);
  }
  EXPECT_EQ(app.dive->phase, DivePhase::Descending);
  int steps = 0;
  do {
    app.update(kStep);
    ++steps;
  } while (app.dive && app.dive->phase == DivePhase::Descending && steps < 400);
  return steps;
}

// --- Clocks, toasts and hover -------------------------------------------------

TEST(AppUpdateTest, TimeAndTransitionAdvance) {
  App app(Profile{}, kSeed);
  app.activate(Action::Codex);  // a screen change: transition 0
  app.update(0.25f);
  EXPECT_EQ(app.time, 0.25f);
  EXPECT_EQ(app.transition, 0.625f);
  app.update(0.25f);
  EXPECT_EQ(app.transition, 1.0f);  // 1.25 capped
  EXPECT_EQ(app.time, 0.5f);
}

TEST(AppUpdateTest, ToastsLeaveAtExactlyFourAndAHalfSeconds) {
  struct Case {
    std::string name;
    float dt;
    int steps_kept;  // steps after which the toast is still there
  };
  const std::vector<Case> cases = {
      {"half seconds", 0.5f, 8},   // 4.0 kept, 4.5 gone
      {"1.5 s", 1.5f, 2},          // 3.0 kept, 4.5 gone
      {"2.25 s", 2.25f, 1},        // 2.25 kept, 4.5 gone
      {"one step of 4.5 s", 4.5f, 0},
      {"0.125 s", 0.125f, 35},     // 4.375 kept, 4.5 gone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app(Profile{}, kSeed);
    app.toasts.push_back(Toast{"t", "b", 0, ui::theme::kGold});
    for (int i = 0; i < c.steps_kept; ++i) app.update(c.dt);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].age, c.dt * static_cast<float>(c.steps_kept));
    app.update(c.dt);
    EXPECT_TRUE(app.toasts.empty());
  }
}

TEST(AppUpdateTest, ToastsAgeTogetherAndKeepTheirOrder) {
  App app(Profile{}, kSeed);
  app.toasts = {Toast{"a", "", 2.0f, ui::theme::kGold}, Toast{"b", "", 0.5f, ui::theme::kGold},
                Toast{"c", "", 3.0f, ui::theme::kGold}, Toast{"d", "", 1.0f, ui::theme::kGold}};
  app.update(1.5f);
  ASSERT_EQ(app.toasts.size(), 3u);
  EXPECT_EQ(app.toasts[0].title, "a");
  EXPECT_EQ(app.toasts[0].age, 3.5f);
  EXPECT_EQ(app.toasts[1].title, "b");
  EXPECT_EQ(app.toasts[1].age, 2.0f);
  EXPECT_EQ(app.toasts[2].title, "d");
  EXPECT_EQ(app.toasts[2].age, 2.5f);
}

TEST(AppUpdateTest, HoverPlaysOncePerJellyAndEases) {
  App app(Profile{}, kSeed);
  // The Dive jelly (index 2, rest (0, 100), radius 84) holds its rest point
  // at every time: the bob is at most 6 across and 9 up or down.
  app.pointer_moved(0, 100);
  app.update(kStep);
  EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Hover});
  EXPECT_EQ(app.hovered_jelly, std::optional<std::size_t>(2));
  ASSERT_EQ(app.hover.size(), 5u);  // the five title jellies
  const float k = 1.0f - std::exp(-12.0f * kStep);
  EXPECT_FLOAT_EQ(app.hover[2], k);
  EXPECT_EQ(app.hover[0], 0.0f);
  app.update(kStep);
  EXPECT_EQ(app.sounds.size(), 1u);  // still the same jelly: no new sound
  EXPECT_FLOAT_EQ(app.hover[2], k + (1 - k) * k);

  // Off every jelly and back: the sound again; the hover falls meanwhile.
  app.pointer_moved(0, -300);
  app.update(kStep);
  EXPECT_FALSE(app.hovered_jelly);
  EXPECT_LT(app.hover[2], k + (1 - k) * k);
  app.pointer_moved(-180, 140);  // the Settings jelly, index 1
  app.update(kStep);
  EXPECT_EQ(app.sounds, (std::vector<UiSound>{UiSound::Hover, UiSound::Hover}));
  EXPECT_EQ(app.hovered_jelly, std::optional<std::size_t>(1));
}

// --- The dive's events ---------------------------------------------------------

TEST(AppUpdateTest, EventsReachTheJarTrophiesEffectsAndTheQueue) {
  App app = app_in_dive();
  app.dive->tank.events = {Event::mote_collected(40, {100, 50}), Event::at(EventKind::FishBorn, {0, 0}),
                           Event::mote_collected(10, {-200, 0})};
  app.update(kStep);

  // Both motes fly to the jar; the first mote earns First Spark once.
  EXPECT_EQ(app.effects.trails.size(), 2u);
  EXPECT_EQ(app.trophies.take_new_ids(), (std::vector<Trophy>{Trophy::FirstSpark, Trophy::NewLife}));
  // Queued for the host in order, ahead of anything the step raised; the
  // tank's own list is left empty.
  ASSERT_GE(app.events.size(), 3u);
  EXPECT_EQ(app.events[0], Event::mote_collected(40, {100, 50}));
  EXPECT_EQ(app.events[1].kind, EventKind::FishBorn);
  EXPECT_EQ(app.events[2], Event::mote_collected(10, {-200, 0}));
  EXPECT_TRUE(app.dive->tank.events.empty());
  // The birth raised its effects.
  EXPECT_FALSE(app.effects.particles.empty() && app.effects.rings.empty() &&
               app.effects.glows.empty());

  // A later mote flies too but earns nothing more.
  app.dive->tank.events = {Event::mote_collected(5, {0, 0})};
  app.update(kStep);
  EXPECT_EQ(app.effects.trails.size(), 3u);
  EXPECT_TRUE(app.trophies.take_new_ids().empty());
  // The queue keeps the earlier frame's events until the host drains it.
  EXPECT_EQ(app.events[0], Event::mote_collected(40, {100, 50}));
  EXPECT_EQ(std::count_if(app.events.begin(), app.events.end(),
                          [](const Event& e) { return e.kind == EventKind::MoteCollected; }),
            3);
}

TEST(AppUpdateTest, PlayTrophiesByEventKind) {
  struct Case {
    std::string name;
    EventKind kind;
    std::vector<Trophy> expected;
  };
  const std::vector<Case> cases = {
      {"rescue", EventKind::FishSaved, {Trophy::Guardian}},
      {"flare hit", EventKind::ShadowBurned, {Trophy::BurnTheDark}},
      {"destroyed", EventKind::ShadowDestroyed, {Trophy::BurnTheDark}},
      {"missed flare", EventKind::FlareMissed, {}},
      {"pellet", EventKind::PelletDropped, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = app_in_dive();
    app.dive->tank.events = {Event::at(c.kind, {0, 0})};
    app.update(kStep);
    EXPECT_EQ(app.trophies.take_new_ids(), c.expected);
  }
}

TEST(AppUpdateTest, TheJarFlashFollowsTheEffects) {
  App app = app_in_dive();
  app.effects.flash = 0.8f;
  app.update(kStep);
  EXPECT_EQ(app.hud.jar_flash, app.effects.flash);
  EXPECT_LT(app.hud.jar_flash, 0.8f);  // the effects' step lowered it first
  EXPECT_GT(app.hud.jar_flash, 0.7f);
}

// --- Discoveries ---------------------------------------------------------------

TEST(AppUpdateTest, EveryFormsToastText) {
  struct Case {
    Form form;
    std::string title;
    std::string body;
  };
  const std::vector<Case> cases = {
      {Form::Hunter, "New form: Hunter", "Elixir of Jaw now in the shop"},
      {Form::Leviathan, "New form: Leviathan", "Elixir of Jaw now in the shop"},
      {Form::LanternFish, "New form: Lantern Fish", "Elixir of Glow now in the shop"},
      {Form::Ironscale, "New form: Ironscale", "Elixir of Armor now in the shop"},
      {Form::Dart, "New form: Dart", "Elixir of Fins now in the shop"},
      {Form::UrchinFish, "New form: Urchin Fish", "Elixir of Spines now in the shop"},
      {Form::Glimmer, "New form: Glimmer", "Elixir of Glow now in the shop"},
      {Form::Glider, "New form: Glider", "Elixir of Fins now in the shop"},
      {Form::Angler, "New form: Angler",
       "A hunter that kept its light and hangs it before its teeth. Rich, slow to hunger."},
      {Form::Lancer, "New form: Lancer",
       "A hunter that learned to run. Its spear outruns even the leviathan."},
      {Form::Ram, "New form: Ram", "Armor and fins at once. The plates no longer slow it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    App app = app_in_dive();
    app.toasts.clear();
    app.dive->tank.events = {Event::form_reached(c.form, {10, 20})};
    app.update(kStep);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].title, c.title);
    EXPECT_EQ(app.toasts[0].body, c.body);
    EXPECT_EQ(app.toasts[0].colour, (ui::theme::Glow{255, 214, 120}));
    EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Bell});
    EXPECT_EQ(app.profile.discovered, bit(0) | bit(static_cast<unsigned>(c.form)));
    EXPECT_TRUE(app.save_request);
    EXPECT_TRUE(app.dive->new_forms.empty());
    // First Form follows from the profile at once.
    const std::vector<Trophy> ids = app.trophies.take_new_ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), Trophy::FirstForm), ids.end());
  }
}

TEST(AppUpdateTest, GrazerIsRecordedSilentlyAndKnownFormsNotAgain) {
  // A fresh profile: the dive lists Grazer as new.
  App app = app_in_dive(Profile{});
  app.toasts.clear();
  app.update(kStep);
  EXPECT_EQ(app.profile.discovered, bit(0));
  EXPECT_TRUE(app.save_request);
  EXPECT_TRUE(app.toasts.empty());
  EXPECT_TRUE(app.sounds.empty());

  // A form the profile knew from an earlier dive is new to this dive but
  // raises nothing.
  Profile knows_dart = knowing_grazer();
  knows_dart.discovered |= bit(static_cast<unsigned>(Form::Dart));
  App again = app_in_dive(knows_dart);
  again.dive->forms = bit(0);  // as if the dive had not met it yet
  again.toasts.clear();
  again.dive->tank.events = {Event::form_reached(Form::Dart, {0, 0})};
  again.update(kStep);
  EXPECT_TRUE(again.toasts.empty());
  EXPECT_TRUE(again.sounds.empty());
  EXPECT_FALSE(again.save_request);
}

TEST(AppUpdateTest, SeenShadowsReachTheProfile) {
  App app = app_in_dive();
  app.dive->tank.events = {Event::of_shadow(EventKind::ShadowAppeared, game::ShadowKind::Maw, {})};
  app.update(kStep);
  EXPECT_EQ(app.profile.seen_shadows, bit(static_cast<unsigned>(game::ShadowKind::Maw)));
  EXPECT_TRUE(app.save_request);
  app.save_request = false;
  app.update(kStep);  // nothing new seen: no save
  EXPECT_FALSE(app.save_request);
}

// --- Descents, spirits and depths -------------------------------------------

TEST(AppUpdateTest, DepthToasts) {
  struct Case {
    std::uint32_t depth;
    std::string title;
    std::string body;
    ui::theme::Glow colour;
  };
  const std::vector<Case> cases = {
      {0, "Sunlit Shallows", "Depth 1", {150, 230, 255}},
      {2, "Sunlit Shallows", "Depth 3", {150, 230, 255}},
      {3, "Twilight Reef", "Depth 4", {140, 170, 255}},
      {8, "Midnight Waters", "Depth 9", {120, 120, 230}},
      {9, "The Abyss", "Depth 10", {160, 110, 210}},
      {14, "Hadal Deep", "Depth 15", {200, 90, 150}},
      {15, "The Endless Trench", "Depth 16", {255, 80, 80}},
      {99, "The Endless Trench", "Depth 100", {255, 80, 80}},
      // depth + 1 does not wrap to 0 at the deepest level.
      {4294967295u, "The Endless Trench", "Depth 4294967296", {255, 80, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Toast t = depth_toast(c.depth);
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.body, c.body);
    EXPECT_EQ(t.colour, c.colour);
    EXPECT_EQ(t.age, 0.0f);
  }
}

TEST(AppUpdateTest, ADescentSoundsOnceAndArrivesWithItsToasts) {
  App app = app_in_dive(knowing_grazer(), 1);
  app.toasts.clear();
  const int steps = descend(app);
  // 4 s of descent at 1/60 s: the arrival step is the 240th or the next.
  EXPECT_GE(steps, 240);
  EXPECT_LE(steps, 241);
  ASSERT_TRUE(app.dive);
  EXPECT_EQ(app.dive->depth, 2u);
  EXPECT_FALSE(app.descending);
  EXPECT_EQ(count(app.sounds, UiSound::Descent), 1u);
  EXPECT_EQ(count(app.sounds, UiSound::Bell), 0u);
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(app.toasts[0].title, "Sunlit Shallows");
  EXPECT_EQ(app.toasts[0].body, "Depth 3");
  EXPECT_EQ(app.profile.best_depth, 2u);
  EXPECT_TRUE(app.save_request);
  // The HUD shows the light after the spent pieces at once.
  EXPECT_EQ(app.hud.shown_light, static_cast<float>(app.dive->light));
  EXPECT_EQ(app.hud.shown_pearls, 0.0f);
  // The view depth slid down with the descent.
  EXPECT_GT(app.view_depth, 1.9f);
  EXPECT_LE(app.view_depth, 2.0f);
}

TEST(AppUpdateTest, SpiritsAwakenAtTheirDepthsOnce) {
  struct Case {
    std::uint32_t from;
    std::optional<SpiritKind> kind;
    std::string title;
    std::string line;
  };
  const std::vector<Case> cases = {
      {2, SpiritKind::Wisp, "Wisp awakens", "Gathers light motes for you."},
      {5, SpiritKind::NurseEel, "Nurse Eel awakens", "Drops food for the hungriest fish."},
      {8, SpiritKind::LanternJelly, "Lantern Jelly awakens",
       "Drifts through the tank and burns shadows it touches."},
      {11, SpiritKind::MotherPearl, "Mother Pearl awakens",
       "Grows a pearl of light every 40 seconds."},
      {14, SpiritKind::OldTurtle, "Old Turtle awakens", "Once per depth, saves a fish from death."},
      {3, std::nullopt, "", ""},
      {0, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    Profile profile = knowing_grazer();
    profile.best_depth = 20;  // no new best to blur the saves
    App app = app_in_dive(profile, c.from);
    app.toasts.clear();
    (void)descend(app);
    ASSERT_TRUE(app.dive);
    const std::vector<Trophy> ids = app.trophies.take_new_ids();
    if (!c.kind) {
      EXPECT_EQ(app.profile.spirits, 0u);
      EXPECT_EQ(app.toasts.size(), 1u);  // the depth alone
      EXPECT_EQ(count(app.sounds, UiSound::Bell), 0u);
      EXPECT_FALSE(app.save_request);
      continue;
    }
    EXPECT_EQ(app.profile.spirits, bit(static_cast<unsigned>(*c.kind)));
    EXPECT_EQ(app.spirits_awakened, std::vector<SpiritKind>{*c.kind});
    EXPECT_TRUE(app.save_request);
    EXPECT_EQ(app.sounds, (std::vector<UiSound>{UiSound::Descent, UiSound::Bell}));
    ASSERT_EQ(app.toasts.size(), 2u);
    EXPECT_EQ(app.toasts[0].title, c.title);
    EXPECT_EQ(app.toasts[0].body, c.line);
    EXPECT_EQ(app.toasts[0].colour, (ui::theme::Glow{150, 255, 190}));
    EXPECT_EQ(app.toasts[1].body, "Depth " + std::to_string(c.from + 2));
    EXPECT_NE(std::find(ids.begin(), ids.end(), Trophy::Awakened), ids.end());

    // A later dive reaching the same depth only toasts the depth.
    app.activate(Action::Surface);
    ASSERT_EQ(app.summary->spirits, std::vector<SpiritKind>{*c.kind});
    app.start_depth = c.from;
    app.activate(Action::Descend);
    app.toasts.clear();
    app.sounds.clear();
    app.save_request = false;
    (void)descend(app);
    EXPECT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Descent});
    EXPECT_TRUE(app.spirits_awakened.empty());
    EXPECT_FALSE(app.save_request);
  }
}

TEST(AppUpdateTest, StartingAtFifteenAwakensNothingAtOnce) {
  Profile profile = knowing_grazer();
  profile.best_depth = 15;
  App app = app_in_dive(profile, 15);
  for (int i = 0; i < 30; ++i) app.update(kStep);
  EXPECT_EQ(app.profile.spirits, 0u);
  EXPECT_EQ(count(app.sounds, UiSound::Bell), 0u);
}

// --- The end of a dive -------------------------------------------------------

TEST(AppUpdateTest, TheLamentOnlyWhenTheLastFishDies) {
  App app = app_in_dive();
  auto& fish = app.dive->tank.fish;
  ASSERT_EQ(fish.size(), 2u);
  fish[0].health = -0.2f;  // dies in the next step
  app.update(kStep);
  ASSERT_EQ(app.screen, Screen::Playing);
  EXPECT_EQ(app.dive->tank.living_fish(), 1u);
  EXPECT_EQ(count(app.sounds, UiSound::LightOut), 0u);

  for (game::Fish& f : app.dive->tank.fish) {
    if (f.alive) f.health = -0.2f;
  }
  app.update(kStep);
  EXPECT_EQ(app.screen, Screen::Results);
  EXPECT_FALSE(app.dive);
  ASSERT_FALSE(app.sounds.empty());
  EXPECT_EQ(app.sounds.back(), UiSound::LightOut);
  EXPECT_EQ(count(app.sounds, UiSound::LightOut), 1u);
  ASSERT_TRUE(app.summary);
  EXPECT_EQ(app.summary->lost, 2u);
  EXPECT_FALSE(app.surfaced);
  EXPECT_FALSE(app.new_best);  // depth 0 is never a new best
  EXPECT_EQ(app.profile.dives, 1u);
  EXPECT_EQ(app.transition, 0.0f);
  // Both deaths reached the host's queue.
  EXPECT_EQ(std::count_if(app.events.begin(), app.events.end(),
                          [](const Event& e) { return e.kind == EventKind::FishDied; }),
            2);
}

// The results list the forms that lived in this dive: those its fish
// reached, known before or not, never the rest of the profile's forms. The
// dive's toasts do not follow onto the results.
TEST(AppUpdateTest, TheResultsListThisDivesFormsWithoutItsToasts) {
  Profile veteran = knowing_grazer();
  veteran.discovered = game::form::kAllFormsMask;
  App app = app_in_dive(veteran);
  app.dive->tank.events = {Event::form_reached(Form::Dart, {0, 0}),
                           Event::form_reached(Form::Hunter, {5, 0}),
                           Event::form_reached(Form::Dart, {9, 0})};
  app.update(kStep);
  app.dive->tank.events = {Event::form_reached(Form::Lancer, {0, 0})};
  app.update(kStep);
  EXPECT_EQ(app.profile.discovered, game::form::kAllFormsMask);  // the profile is untouched
  ASSERT_FALSE(app.toasts.empty());  // the band's toast of the dive's start
  app.finish_dive(true);
  ASSERT_TRUE(app.summary);
  EXPECT_EQ(app.summary->forms,
            (std::vector<Form>{Form::Grazer, Form::Hunter, Form::Dart, Form::Lancer}));
  EXPECT_TRUE(app.toasts.empty());

  // The next dive starts over from the root form alone.
  app.key_pressed(AppKey::Confirm);
  app.activate(Action::Dive);
  app.activate(Action::Descend);
  ASSERT_TRUE(app.dive);
  app.finish_dive(true);
  ASSERT_TRUE(app.summary);
  EXPECT_EQ(app.summary->forms, std::vector<Form>{Form::Grazer});
}

// --- The title dive ------------------------------------------------------------

TEST(AppUpdateTest, TitleFishNeverStarveAndTheirEventsReachNothing) {
  for (Screen screen : {Screen::Title, Screen::Codex, Screen::Credits, Screen::Prepare,
                        Screen::SettingsFromTitle}) {
    SCOPED_TRACE(static_cast<int>(screen));
    App app(Profile{}, kSeed);
    app.screen = screen;
    (void)app.trophies.take_new_ids();
    // An attack is announced at once and arrives 5 s later.
    app.title_dive.next_attack_timer = 0;
    app.title_dive.tank.drop_mote({0, 0}, 50, game::tank::MoteKind::Spark);
    for (game::Fish& f : app.title_dive.tank.fish) {
      f.hunger = 0.9f;
      f.health = 0.4f;
    }
    const float clock = app.title_dive.tank.clock;
    for (int i = 0; i < 360; ++i) {
      app.update(kStep);
      for (const game::Fish& f : app.title_dive.tank.fish) {
        ASSERT_EQ(f.hunger, 0.1f);
        ASSERT_EQ(f.health, 1.0f);
      }
      ASSERT_TRUE(app.title_dive.tank.motes.empty());
      ASSERT_TRUE(app.title_dive.tank.events.empty());
    }
    EXPECT_GT(app.title_dive.tank.clock, clock);  // it goes on living
    EXPECT_GT(app.title_dive.attacks, 0u);       // its attack came
    EXPECT_TRUE(app.events.empty());
    EXPECT_TRUE(app.sounds.empty());
    EXPECT_TRUE(app.trophies.take_new_ids().empty());
    EXPECT_TRUE(app.effects.particles.empty());
    EXPECT_TRUE(app.effects.rings.empty());
    EXPECT_EQ(app.profile, Profile{});
    // The backdrop eases toward 0.6 over the six seconds.
    EXPECT_NEAR(app.view_depth, 0.6f * (1 - std::exp(-6.0f)), 1e-3);
  }
}

// Nothing burns the title dive's shadows: each leaves 30 s after it rose,
// so that over minutes on the title they never pile up over the menu.
TEST(AppUpdateTest, TitleShadowsLeaveAfterTheirAttack) {
  App app(Profile{}, kSeed);
  ASSERT_EQ(app.screen, Screen::Title);
  std::size_t most = 0;
  std::uint32_t attacks = 0;
  for (int i = 0; i < 6 * 60 * 20; ++i) {
    app.update(0.05f);
    most = std::max(most, app.title_dive.tank.shadows.size());
    for (const game::Shadow& s : app.title_dive.tank.shadows) ASSERT_LE(s.age, 30.0f);
    attacks = app.title_dive.attacks;
  }
  EXPECT_GE(attacks, 3u);  // attacks kept coming
  EXPECT_GT(most, 0u);
  EXPECT_LE(app.title_dive.tank.shadows.size(), 3u);
}

// A title shadow whose time is up does not vanish in one frame: it leaves
// the tank (it hunts no more), drifts on and fades out over 0.4 s, eased,
// and the frame draws it at that strength.
TEST(AppUpdateTest, TitleShadowsFadeOutAsTheyLeave) {
  App app(Profile{}, kSeed);
  const auto oldest = [&] {
    float age = 0;
    for (const game::Shadow& s : app.title_dive.tank.shadows) age = std::max(age, s.age);
    return age;
  };
  // Quickly to half a second before the first attack's shadows leave, then
  // frame by frame.
  for (int i = 0; i < 3 * 60 * 20 && oldest() < 29.5f; ++i) app.update(0.05f);
  for (int i = 0; i < 60 && app.title_leaving.empty(); ++i) app.update(kStep);
  ASSERT_FALSE(app.title_leaving.empty());
  const game::Shadow first = app.title_leaving.front();
  for (const game::Shadow& s : app.title_dive.tank.shadows) EXPECT_NE(s.id, first.id);
  EXPECT_GT(App::leaving_alpha(first), 0.9f);

  std::vector<float> alphas;
  while (!app.title_leaving.empty() && app.title_leaving.front().id == first.id &&
         alphas.size() < 100) {
    alphas.push_back(App::leaving_alpha(app.title_leaving.front()));
    app.update(kStep);
  }
  // 0.4 s of steps, give or take the one on which it left.
  EXPECT_GE(alphas.size(), 23u);
  EXPECT_LE(alphas.size(), 24u);
  for (std::size_t i = 1; i < alphas.size(); ++i) EXPECT_LT(alphas[i], alphas[i - 1]) << i;
  EXPECT_NEAR(alphas[alphas.size() / 2], 0.5f, 0.1f);  // a step moves it by up to 1/16
  EXPECT_LT(alphas.back(), 0.02f);
  for (const game::Shadow& s : app.title_leaving) EXPECT_NE(s.id, first.id);

  // Halfway through its fade every paint of it is at half strength; the
  // rest of the frame is as it was.
  game::Shadow leaving = first;
  leaving.age = 30;
  app.title_leaving = {leaving};
  ASSERT_EQ(App::leaving_alpha(leaving), 1.0f);
  auto made = vellumine::Canvas::make(std::make_unique<vellumine::testing::RecordingRenderer>());
  ASSERT_TRUE(made.has_value());
  vellumine::Canvas& canvas = *made;
  canvas.set_size(1280, 720, 1);
  const auto alphas_of_frame = [&] {
    canvas.flush();
    app.render(canvas, std::nullopt);
    std::vector<float> out;
    for (const auto& command : canvas.commands()) {
      out.push_back(ui::testing::params_of(command).inner_col[3]);
    }
    return out;
  };
  const std::vector<float> whole = alphas_of_frame();
  app.title_leaving.front().age = 30.2f;
  ASSERT_NEAR(App::leaving_alpha(app.title_leaving.front()), 0.5f, 1e-5);
  const std::vector<float> half = alphas_of_frame();
  ASSERT_EQ(half.size(), whole.size());
  std::size_t halved = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (half[i] == whole[i]) continue;
    EXPECT_NEAR(half[i], 0.5f * whole[i], 1e-3f) << i;
    ++halved;
  }
  EXPECT_GT(halved, 5u);
  app.title_leaving.clear();
  EXPECT_LT(alphas_of_frame().size(), whole.size() - halved + 1);
}

// --- Pausing -------------------------------------------------------------------

TEST(AppUpdateTest, PausedFreezesTheDiveEffectsAndToastsButNotTimeOrHover) {
  auto canvas = null_canvas();
  App app = app_in_dive();
  app.dive->next_attack_timer = 0;  // a warning starts in the next step
  app.dive->tank.events = {Event::at(EventKind::FishBorn, {0, 0})};
  for (int i = 0; i < 10; ++i) {
    app.update(kStep);
    app.render(*canvas, std::nullopt);
  }
  ASSERT_TRUE(app.dive->attack_warning);
  ASSERT_FALSE(app.effects.particles.empty());
  EXPECT_FALSE(app.look().paused);
  EXPECT_GT(app.look().alarm, 0.0f);

  app.key_pressed(AppKey::Pause);
  app.render(*canvas, std::nullopt);  // the first dim frame freezes the effects
  const float warning = *app.dive->attack_warning;
  const float tank_clock = app.dive->tank.clock;
  const std::uint32_t light = app.dive->light;
  const auto particles = app.effects.particles;
  const float fx_time = app.effects.time;
  const float time = app.time;
  const float toast_age = app.toasts.at(0).age;
  const float view_depth = app.view_depth;
  const float title_clock = app.title_dive.tank.clock;
  // The pointer on the Resume jelly (index 1, rest (0, 20), radius 76).
  app.pointer_moved(0, 20);
  for (int i = 0; i < 30; ++i) {
    app.update(kStep);
    app.render(*canvas, std::nullopt);
  }
  EXPECT_EQ(*app.dive->attack_warning, warning);
  EXPECT_EQ(app.dive->tank.clock, tank_clock);
  EXPECT_EQ(app.dive->light, light);
  EXPECT_EQ(app.effects.particles, particles);
  EXPECT_GT(app.effects.time, fx_time);  // only the effect clock runs
  EXPECT_GT(app.time, time);
  // The toasts, hidden by the pause, keep the time they had left.
  EXPECT_EQ(app.toasts.at(0).age, toast_age);
  EXPECT_EQ(app.hovered_jelly, std::optional<std::size_t>(1));
  EXPECT_GT(app.hover.at(1), 0.9f);
  EXPECT_EQ(app.sounds, std::vector<UiSound>{UiSound::Hover});
  const fx::Look look = app.look();
  EXPECT_TRUE(look.paused);
  EXPECT_FLOAT_EQ(look.alarm, 1.0f - warning / 5.0f);
  EXPECT_EQ(look.alarm_x, app.dive->attack_centre_x);
  EXPECT_EQ(app.tremor_offset().x, 0.0f);  // no shake but while Playing
  EXPECT_EQ(app.tremor_offset().y, 0.0f);

  // Settings opened from the pause stands still too; neither runs the title
  // dive or moves the backdrop's depth.
  app.activate(Action::Settings);
  app.update(kStep);
  EXPECT_EQ(app.dive->tank.clock, tank_clock);
  EXPECT_TRUE(app.look().paused);
  EXPECT_EQ(app.title_dive.tank.clock, title_clock);
  EXPECT_EQ(app.view_depth, view_depth);
  for (int i = 0; i < 300; ++i) app.update(kStep);  // longer than a toast lasts
  ASSERT_FALSE(app.toasts.empty());
  EXPECT_EQ(app.toasts.at(0).age, toast_age);

  // Back in play, the dive, the effects and the toasts move again.
  app.activate(Action::Back);
  app.activate(Action::Resume);
  app.update(kStep);
  app.render(*canvas, std::nullopt);
  app.update(kStep);
  EXPECT_GT(app.dive->tank.clock, tank_clock);
  EXPECT_NE(app.effects.particles, particles);
  EXPECT_FALSE(app.look().paused);
  EXPECT_FLOAT_EQ(app.toasts.at(0).age, toast_age + 2 * kStep);
}

TEST(AppUpdateTest, LookAndShakeOffTheDiveScreens) {
  App app(Profile{}, kSeed);
  app.view_depth = 0.3f;
  const fx::Look look = app.look();
  EXPECT_EQ(look.depth, 0.3f);
  EXPECT_EQ(look.alarm, 0.0f);
  EXPECT_EQ(look.alarm_x, 0.0f);
  EXPECT_FALSE(look.paused);
  EXPECT_EQ(app.tremor_offset().x, 0.0f);

  // While Playing the shake is the dive's tremor x 7 at (sin 83t, 0.7 cos 61t).
  App playing = app_in_dive();
  playing.dive->shake = 1.5f;
  playing.time = 0.5f;
  const float a = playing.dive->tremor() * 7;
  ASSERT_GT(a, 0.0f);
  EXPECT_FLOAT_EQ(playing.tremor_offset().x, std::sin(41.5f) * a);
  EXPECT_FLOAT_EQ(playing.tremor_offset().y, std::cos(30.5f) * a * 0.7f);
}

// --- A scripted run --------------------------------------------------------------

// Moves the pointer onto the pressable jelly with the action, lets one frame
// pass (the hover) and presses it there.
void press_jelly(App& app, ActionKind kind) {
  const std::vector<ui::menu::Jelly> list = app.jellies();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].action.kind != kind) continue;
    const float phase = 1.3f * static_cast<float>(i);
    const vellumine::Position at = ui::widgets::bobbing_centre(list[i].centre, app.time + kStep, phase);
    app.pointer_moved(at.x, at.y);
    app.update(kStep);
    app.pointer_pressed(false);
    app.pointer_released();
    return;
  }
  ADD_FAILURE() << "no jelly for action " << static_cast<int>(kind);
}

struct RunResult {
  std::vector<UiSound> sounds;
  std::vector<Event> events;
  std::vector<Trophy> trophies;
  Profile profile;
  Screen screen;
  bool saved;
};

RunResult scripted_run(std::uint64_t seed) {
  App app(Profile{}, seed);
  for (int i = 0; i < 5; ++i) app.update(kStep);
  press_jelly(app, ActionKind::Dive);
  EXPECT_EQ(app.screen, Screen::Prepare);
  for (int i = 0; i < 5; ++i) app.update(kStep);
  press_jelly(app, ActionKind::Descend);
  EXPECT_EQ(app.screen, Screen::Playing);

  // Feed: a pellet into the water.
  app.pointer_moved(0, 100);
  app.pointer_pressed(false);
  for (int i = 0; i < 60; ++i) app.update(kStep);
  // Buy a fish egg (100 of the 150 less the pellet), then be refused another.
  app.pointer_moved(ui::hud::lantern_x(0, 10), -296);
  app.pointer_pressed(false);
  EXPECT_LT(app.dive->light, 100u);
  app.pointer_pressed(false);
  for (int i = 0; i < 30; ++i) app.update(kStep);

  // Pause, open the settings, drag the music kelp to a quarter and go back.
  app.key_pressed(AppKey::Pause);
  for (int i = 0; i < 3; ++i) app.update(kStep);
  press_jelly(app, ActionKind::Settings);
  EXPECT_EQ(app.screen, Screen::SettingsFromPaused);
  app.pointer_moved(-140, 40);  // on the kelp: (170 - 40) / 260 = 0.5
  app.pointer_pressed(false);
  EXPECT_EQ(app.profile.music, 0.5f);
  app.pointer_moved(300, 105);  // off the kelp, still dragging: 0.25
  app.update(kStep);
  app.pointer_released();
  press_jelly(app, ActionKind::Back);
  EXPECT_EQ(app.screen, Screen::Paused);

  // Surface, look at the results and return to the title.
  press_jelly(app, ActionKind::Surface);
  EXPECT_EQ(app.screen, Screen::Results);
  for (int i = 0; i < 5; ++i) app.update(kStep);
  press_jelly(app, ActionKind::Back);
  for (int i = 0; i < 5; ++i) app.update(kStep);
  return {app.sounds, app.events, app.trophies.take_new_ids(), app.profile, app.screen,
          app.save_request};
}

TEST(AppRunTest, AScriptedRunThroughTheMenusAndADive) {
  const RunResult run = scripted_run(42);
  using S = UiSound;
  EXPECT_EQ(run.sounds, (std::vector<UiSound>{
                            S::Hover, S::Confirm,                 // Dive
                            S::Hover, S::Confirm,                 // Descend
                            S::Purchase, S::Denied,               // the shop
                            S::Hover, S::Confirm,                 // Settings
                            S::Confirm,                           // the kelp let go
                            S::Hover, S::Back,                    // Back to the pause
                            S::Hover, S::Confirm,                 // Surface
                            S::Hover, S::Back,                    // from the results
                        }));
  EXPECT_EQ(run.screen, Screen::Title);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events[0], Event::at(EventKind::PelletDropped, {0, 100}));
  EXPECT_NE(std::find_if(run.events.begin(), run.events.end(),
                         [](const Event& e) { return e.kind == EventKind::FishBorn; }),
            run.events.end());
  EXPECT_NE(std::find(run.trophies.begin(), run.trophies.end(), Trophy::NewLife),
            run.trophies.end());
  EXPECT_EQ(run.profile.dives, 1u);
  EXPECT_EQ(run.profile.discovered & bit(0), bit(0));  // Grazer, silently
  EXPECT_EQ(run.profile.music, 0.25f);
  EXPECT_EQ(run.profile.master, Profile{}.master);
  EXPECT_EQ(run.profile.best_depth, 0u);
  EXPECT_TRUE(run.saved);

  // The same seed plays the same run.
  const RunResult again = scripted_run(42);
  EXPECT_EQ(again.sounds, run.sounds);
  EXPECT_EQ(again.events, run.events);
  EXPECT_EQ(again.trophies, run.trophies);
  EXPECT_EQ(again.profile, run.profile);
}

}  // namespace
}  // namespace app
