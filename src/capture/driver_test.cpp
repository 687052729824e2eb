#include "capture/driver.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

namespace capture::driver {
namespace {

constexpr float kStep = 1.0f / 60.0f;

// The App's clock after n updates of 1/60 s, added up in f32 as it counts.
float clock_after(int updates) {
  float t = 0;
  for (int i = 0; i < updates; ++i) t += kStep;
  return t;
}

TEST(DriverStart, ClicksIntoADiveAtTheStartDepth) {
  struct Case {
    const char* name;
    std::uint32_t depth;
  };
  // 20 lies beyond what the preparation screen offers.
  const Case cases[] = {{"surface", 0}, {"beyond the buttons", 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [driver, app] = Driver::start(7, c.depth);
    EXPECT_EQ(app.screen, app::Screen::Playing);
    ASSERT_TRUE(app.dive.has_value());
    EXPECT_EQ(app.dive->depth, c.depth);
    EXPECT_EQ(app.start_depth, c.depth);
    // Settling, the Dive click's settling, the Descend click's settling.
    EXPECT_EQ(app.time, clock_after(90));
    EXPECT_EQ(app.pointer, kStartPointer);
    EXPECT_EQ(driver.pointer, kStartPointer);
    EXPECT_EQ(driver.target, kStartPointer);
    EXPECT_EQ(driver.bot.cooldown, 0.0f);
    // The fresh profile: nothing discovered, played or chosen.
    EXPECT_EQ(app.profile.dives, 0u);
    EXPECT_EQ(app.profile.best_depth, 0u);
    EXPECT_TRUE(app.profile.chosen.empty());
  }
}

TEST(DriverStep, OneStepAfterTheNinetyUpdates) {
  auto [driver, app] = Driver::start(1, 0);
  app.events.push_back(game::Event::at(game::EventKind::PelletDropped, {1, 2}));
  app.sounds.push_back(app::UiSound{});
  driver.step(app, kStep);
  EXPECT_EQ(app.time, clock_after(91));
  EXPECT_EQ(app.screen, app::Screen::Playing);
  EXPECT_TRUE(app.events.empty());
  EXPECT_TRUE(app.sounds.empty());
}

TEST(DriverStep, PointerGlidesTowardTheBotsClicks) {
  auto [driver, app] = Driver::start(3, 0);
  const float pull = 1.0f - std::exp(-9.0f * kStep);
  EXPECT_NEAR(pull, 0.139f, 0.0005f);
  bool saw_click = false, saw_idle = false;
  // The bot acts at most every 0.3 s, and clicks once fish are hungry.
  for (int i = 0; i < 3600 && !(saw_click && saw_idle); ++i) {
    const Driver before = driver;
    driver.step(app, kStep);
    if (driver.target != before.target) {
      saw_click = true;
    } else {
      // Nothing clicked: the pointer keeps gliding to the old target.
      saw_idle = true;
    }
    const vellumine::Position travelled{driver.pointer.x - before.pointer.x,
                                        driver.pointer.y - before.pointer.y};
    const vellumine::Position way{driver.target.x - before.pointer.x,
                                  driver.target.y - before.pointer.y};
    EXPECT_NEAR(travelled.x, 0.1393 * way.x, 1e-3f + 1e-4f * std::fabs(way.x));
    EXPECT_NEAR(travelled.y, 0.1393 * way.y, 1e-3f + 1e-4f * std::fabs(way.y));
    EXPECT_EQ(app.pointer, driver.pointer);
  }
  EXPECT_TRUE(saw_click);
  EXPECT_TRUE(saw_idle);
}

TEST(DriverStep, APelletSetsTheTarget) {
  // The pellet the bot drops is the target, whatever else it raised.
  auto [driver, app] = Driver::start(5, 0);
  for (int i = 0; i < 3600; ++i) {
    ASSERT_TRUE(app.dive.has_value());
    // Keep the bot's events for the look after the step.
    game::Dive copy = *app.dive;
    game::Bot bot = driver.bot;
    const std::size_t before = copy.tank.events.size();
    bot.act(copy, kStep);
    std::optional<game::Point> pellet;
    for (std::size_t e = before; e < copy.tank.events.size(); ++e) {
      if (copy.tank.events[e].kind == game::EventKind::PelletDropped) {
        pellet = copy.tank.events[e].point;
      }
    }
    driver.step(app, kStep);
    if (pellet) {
      EXPECT_EQ(driver.target.x, pellet->x);
      EXPECT_EQ(driver.target.y, pellet->y);
      return;
    }
  }
  FAIL() << "the bot dropped no pellet in a minute";
}

TEST(DriverStep, KeepsTheGameInPlay) {
  struct Case {
    const char* name;
    void (*prepare)(app::App&);
  };
  const Case cases[] = {
      {"paused", [](app::App& app) { app.set_screen(app::Screen::Paused); }},
      {"a finished dive", [](app::App& app) { app.finish_dive(false); }},
      {"surfaced", [](app::App& app) { app.finish_dive(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [driver, app] = Driver::start(11, 4);
    driver.step(app, kStep);
    const std::uint64_t seed = app.seed;
    const std::uint32_t dives = app.profile.dives;
    c.prepare(app);
    const bool ended = app.screen == app::Screen::Results;
    const float time = app.time;
    driver.step(app, kStep);
    EXPECT_EQ(app.screen, app::Screen::Playing);
    ASSERT_TRUE(app.dive.has_value());
    if (ended) {
      // Results, Title and Prepare in one step: the two clicks' settling and
      // the step, and a new dive at the depth the App kept.
      EXPECT_EQ(app.time, [&] {
        float t = time;
        for (int i = 0; i < 61; ++i) t += kStep;
        return t;
      }());
      EXPECT_NE(app.seed, seed);
      EXPECT_EQ(app.profile.dives, dives + 1);
      EXPECT_EQ(app.dive->depth, app.start_depth);
    } else {
      EXPECT_EQ(app.time, time + kStep);
      EXPECT_EQ(app.seed, seed);
    }
    EXPECT_TRUE(app.events.empty());
    EXPECT_TRUE(app.sounds.empty());
  }
}

TEST(ClickAction, AMissingActionChangesNothing) {
  auto [driver, app] = Driver::start(2, 0);
  // The playing screen has no Dive jelly; the title screen has no Resume.
  struct Case {
    const char* name;
    app::Screen screen;
    app::ActionKind kind;
  };
  const Case cases[] = {{"playing", app::Screen::Playing, app::ActionKind::Dive},
                        {"title", app::Screen::Title, app::ActionKind::Resume}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.set_screen(c.screen);
    const float time = app.time;
    const vellumine::Position pointer = app.pointer;
    const std::size_t sounds = app.sounds.size();
    click_action(app, c.kind);
    EXPECT_EQ(app.screen, c.screen);
    EXPECT_EQ(app.time, time);
    EXPECT_EQ(app.pointer, pointer);
    EXPECT_EQ(app.sounds.size(), sounds);
  }
}

TEST(ClickAction, PressesTheJellyWhereItBobs) {
  // Title -> Prepare through the Dive jelly, at any moment of its bobbing.
  for (int extra = 0; extra < 40; extra += 7) {
    SCOPED_TRACE(extra);
    app::App app = app::App::make(game::profile::Profile{}, 9);
    for (int i = 0; i < 30 + extra; ++i) app.update(kStep);
    click_action(app, app::ActionKind::Dive);
    EXPECT_EQ(app.screen, app::Screen::Prepare);
  }
}

}  // namespace
}  // namespace capture::driver
