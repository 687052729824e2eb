/*
 * Runs AppState one call at a time against a clock moved by hand and an application that logs what
 * it receives, so call order, sleeps and dropped events can be compared exactly. Each AppState
 * test builds its own Fixture, resumes the state to get its one window, then feeds it events or
 * turns and reads the log, the sleeps or the redraw queue. The other tests check the period
 * arithmetic, the window map and the redraw queue without an AppState.
 */
#include "hearthloop/app_loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hearthloop {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand; sleeping advances it.
struct FakeTime {
  std::chrono::nanoseconds now{0};
  std::vector<std::chrono::nanoseconds> sleeps;
};
struct FakeClock {
  using time_point = std::chrono::steady_clock::time_point;
  // A pointer, because AppState keeps its own copy of the clock: the test and that copy must see
  // the same time and the same list of sleeps.
  FakeTime* time;
  time_point now() const { return time_point(time->now); }
  void sleep_for(std::chrono::nanoseconds span) const {
    time->sleeps.push_back(span);
    time->now += span;
  }
};

struct Surface {
  int id = 0;
};

// Records every call it receives as a line of text.
struct Recorder {
  // Points outside the recorder, which is moved into AppState, so the test can still read the
  // lines afterwards.
  std::vector<std::string>* log;
  void update(float dt) { log->push_back("update " + std::to_string(dt)); }
  void render(Surface& s) { log->push_back("render " + std::to_string(s.id)); }
  void present(Surface& s, WindowData& data) {
    log->push_back("present " + std::to_string(s.id) + " " + std::to_string(data.id()));
  }
  void input(WindowId id, const WindowEvent& event, ActiveEventLoop&, std::monostate&,
             Windows<Surface>&) {
    // The event is logged as its position in the WindowEvent variant: a key press for window 7
    // gives "input 7 3".
    log->push_back("input " + std::to_string(id) + " " + std::to_string(event.index()));
  }
};

using State = AppState<std::monostate, Surface, Recorder, FakeClock>;

struct Fixture {
  std::vector<std::string> log;
  FakeTime time;
  ActiveEventLoop loop;
  int factory_calls = 0;
  // Declared after log and time, since its constructor already reads the clock through &time. The
  // factory captures this, so a Fixture must stay where it was built.
  State state{Recorder{&log}, 60,
              [this](ActiveEventLoop&) {
                ++factory_calls;
                Windows<Surface> windows;
                // Window id and surface id differ, so a log line shows which of the two was
                // passed.
                windows.insert(WindowData::detached(7), Surface{70});
                return windows;
              },
              std::monostate{}, FakeClock{&time}};
};

const WindowEvent kKey = KeyboardInput{Key{NamedKey::Space, {}}, true, false};

TEST(FramePeriod, IsWholeNanosecondsOfTheRate) {
  EXPECT_EQ(frame_period(60), 16'666'666ns);
  EXPECT_EQ(frame_period(1), 1s);
  EXPECT_EQ(frame_period(3), 333'333'333ns);
  EXPECT_EQ(period_seconds(frame_period(60)), 0.016666666f);
  // Exactly one second goes through the whole-seconds part alone; the nanosecond remainder is 0.
  EXPECT_EQ(period_seconds(frame_period(1)), 1.0f);
}

TEST(AppState, NothingHappensBeforeTheFirstResume) {
  Fixture f;
  f.state.window_event(f.loop, 7, kKey);
  f.state.window_event(f.loop, 7, RedrawRequested{});
  f.state.about_to_wait(f.loop);
  EXPECT_TRUE(f.log.empty());
  EXPECT_TRUE(f.loop.take_redraws().empty());

  f.state.resumed(f.loop);
  // The second resume finds the windows already built and returns before reaching the factory.
  f.state.resumed(f.loop);
  EXPECT_EQ(f.factory_calls, 1);
  ASSERT_NE(f.state.windows(), nullptr);
  EXPECT_EQ(f.state.windows()->size(), 1u);
}

TEST(AppState, RedrawRunsInputThenRenderThenPresent) {
  Fixture f;
  f.state.resumed(f.loop);
  f.state.window_event(f.loop, 7, RedrawRequested{});
  const std::string redraw = std::to_string(WindowEvent(RedrawRequested{}).index());
  EXPECT_EQ(f.log, (std::vector<std::string>{"input 7 " + redraw, "render 70", "present 70 7"}));

  // A window that is not in the map still gets input, but no drawing.
  f.log.clear();
  f.state.window_event(f.loop, 8, RedrawRequested{});
  EXPECT_EQ(f.log, (std::vector<std::string>{"input 8 " + redraw}));
}

TEST(AppState, EachTurnStepsOnceSleepsOutThePeriodAndRequestsRedraws) {
  Fixture f;
  f.state.resumed(f.loop);

  f.time.now += 4ms;  // an early turn sleeps the rest of the period
  f.state.about_to_wait(f.loop);
  EXPECT_EQ(f.log, (std::vector<std::string>{"update " + std::to_string(0.016666666f)}));
  ASSERT_EQ(f.time.sleeps.size(), 1u);
  // 4 ms have passed since the resume, so 12,666,666 ns remain to be slept.
  EXPECT_EQ(f.time.sleeps[0], 16'666'666ns - 4ms);
  EXPECT_EQ(f.loop.take_redraws(), (std::vector<WindowId>{7}));

  f.time.now += 40ms;  // an overrun neither sleeps nor catches up
  f.log.clear();
  f.state.about_to_wait(f.loop);
  // 40 ms span more than two periods, yet one update is logged.
  EXPECT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.time.sleeps.size(), 1u);

  // Time counts from the end of the overrun turn, and only an elapsed time strictly below the
  // period sleeps.
  f.time.now += 16'666'666ns;  // exactly one period: no sleep
  f.state.about_to_wait(f.loop);
  EXPECT_EQ(f.time.sleeps.size(), 1u);
}

TEST(AppState, KeysRightAfterFocusAreDropped) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds after_focus;
    bool lost_focus;
    bool delivered;
  };
  // The block ends at focus time plus 50 ms and that instant is already outside it; losing focus
  // lifts it at once.
  const Case cases[] = {
      {"at 49 ms", 49ms, false, false},
      {"just before 50 ms", 50ms - 1ns, false, false},
      {"at 50 ms", 50ms, false, true},
      {"at 51 ms", 51ms, false, true},
      {"after focus loss", 1ms, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.state.resumed(f.loop);
    f.state.window_event(f.loop, 7, Focused{true});
    if (c.lost_focus) f.state.window_event(f.loop, 7, Focused{false});
    // Focus events reach the application too, so their lines are removed before counting.
    f.log.clear();
    f.time.now += c.after_focus;
    f.state.window_event(f.loop, 7, kKey);
    EXPECT_EQ(f.log.size(), c.delivered ? 1u : 0u);
    // Other events pass during the block.
    f.state.window_event(f.loop, 7, CursorMoved{1, 2});
    EXPECT_EQ(f.log.size(), c.delivered ? 2u : 1u);
  }
}

TEST(Windows, InsertReplacesAndRemoveDrops) {
  Windows<Surface> windows;
  EXPECT_EQ(windows.insert(WindowData::detached(3), Surface{1}), 3u);
  windows.insert(WindowData::detached(3), Surface{2});
  EXPECT_EQ(windows.size(), 1u);
  ASSERT_NE(windows.get(3), nullptr);
  EXPECT_EQ(windows.get(3)->second.id, 2);
  EXPECT_EQ(windows.get(4), nullptr);
  auto removed = windows.remove(3);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->second.id, 2);
  EXPECT_FALSE(windows.remove(3).has_value());
  EXPECT_TRUE(windows.empty());
}

TEST(ActiveEventLoop, RedrawsAreRequestedOncePerWindow) {
  ActiveEventLoop loop;
  loop.request_redraw(2);
  loop.request_redraw(1);
  loop.request_redraw(2);
  // The second request for window 2 is ignored and keeps its first place, ahead of window 1.
  EXPECT_EQ(loop.take_redraws(), (std::vector<WindowId>{2, 1}));
  EXPECT_TRUE(loop.take_redraws().empty());
}

}  // namespace
}  // namespace hearthloop
