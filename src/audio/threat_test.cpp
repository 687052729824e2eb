// The mood table replayed in order, the same-frame orders, the alarm's on,
// rise and off rule, and the track a band asks for by mood.

#include "audio/threat.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/tank.hpp"

namespace murkmere::audio {
namespace {

using game::tank::Event;
using game::tank::EventKind;

// Threat reads just the kind of an event, so one shadow kind and an empty last argument serve
// every case.
Event attack(EventKind kind) { return Event::of_shadow(kind, game::ShadowKind::Maw, {}); }

// Keeps the listed order, because the order decides the mood when one frame holds several events.
std::vector<Event> frame(std::initializer_list<EventKind> kinds) {
  std::vector<Event> events;
  for (const EventKind k : kinds) events.push_back(attack(k));
  return events;
}

// The rows form one story: a step starts from the mood and timer that the row before it left.
// Inserting, removing or moving a row can therefore change what later rows should expect.
TEST(Threat, ReplaysTheMoodTable) {
  const struct {
    std::string input;
    std::function<void(Threat&)> step;
    Mood mood;
    std::optional<float> timer;
  } steps[] = {
      {"start", [](Threat&) {}, Mood::Calm, std::nullopt},
      {"attack warned", [](Threat& t) { t.events(frame({EventKind::AttackWarned})); },
       Mood::Warning, std::nullopt},
      {"no timer yet: an update changes nothing", [](Threat& t) { t.update(5.0f); }, Mood::Warning,
       std::nullopt},
      {"attack shadow arrived", [](Threat& t) { t.events(frame({EventKind::AttackArrived})); },
       Mood::Warning, 0.0f},
      {"timer at exactly 3.0", [](Threat& t) { t.update(3.0f); }, Mood::Warning, 3.0f},
      {"timer above 3.0", [](Threat& t) { t.update(0.25f); }, Mood::Danger, 3.25f},
      {"attack over", [](Threat& t) { t.events(frame({EventKind::AttackOver})); }, Mood::Calm,
       std::nullopt},
      {"warned, then the alarm goes off",
       [](Threat& t) {
         // The row before ended the attack and so emptied the timer. With no timer running, the
         // alarm going off takes the Warning back to Calm.
         t.events(frame({EventKind::AttackWarned}));
         (void)t.alarm(false, 0);
       },
       Mood::Calm, std::nullopt},
      {"warned and arrived: the alarm going off keeps the warning",
       [](Threat& t) {
         // The arrival sets the timer to 0.0, which counts as running because the optional holds a
         // value. That is why the same alarm call now leaves the Warning in place.
         t.events(frame({EventKind::AttackWarned, EventKind::AttackArrived}));
         (void)t.alarm(false, 0);
       },
       Mood::Warning, 0.0f},
      {"dash ended", [](Threat& t) { t.events(frame({EventKind::DashEnded})); }, Mood::Danger,
       0.0f},
      {"danger stays when the alarm goes off", [](Threat& t) { (void)t.alarm(false, 0); },
       Mood::Danger, 0.0f},
      {"a new arrival restarts the timer",
       [](Threat& t) {
         // The timer goes from 0.0 to 2.0 and back to 0.0. An arrival does not touch the mood, so
         // the Danger from the dash stays.
         t.update(2.0f);
         t.events(frame({EventKind::AttackArrived}));
       },
       Mood::Danger, 0.0f},
      {"leaving the dive", [](Threat& t) { t.leave_dive(); }, Mood::Calm, std::nullopt},
      {"a dash ends danger even without a warning",
       [](Threat& t) { t.events(frame({EventKind::DashEnded})); }, Mood::Danger, std::nullopt},
      {"other events change nothing",
       [](Threat& t) {
         // Both kinds reach the default branch of the switch. Starting from Danger shows that the
         // mood is kept and not reset to Calm.
         t.events(frame({EventKind::ShadowAppeared, EventKind::MoteCollected}));
       },
       Mood::Danger, std::nullopt},
  };
  // Built once outside the loop, so that the state carries over from row to row.
  Threat threat;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.input);
    s.step(threat);
    EXPECT_EQ(threat.mood(), s.mood);
    // Exact comparison works here because 2.0, 3.0, 0.25 and their sums have exact float values.
    EXPECT_EQ(threat.warning_timer(), s.timer);
  }
}

// The last event in the frame that sets a mood wins. Unlike the replay above, a case here gets its
// own fresh Threat, so the rows can stand in any order.
TEST(Threat, OneFramesOrderDecides) {
  const struct {
    std::string name;
    std::vector<Event> events;
    Mood mood;
  } cases[] = {
      {"warned then over", frame({EventKind::AttackWarned, EventKind::AttackOver}), Mood::Calm},
      {"over then warned", frame({EventKind::AttackOver, EventKind::AttackWarned}), Mood::Warning},
      {"dash then warned", frame({EventKind::DashEnded, EventKind::AttackWarned}), Mood::Warning},
      {"warned then dash", frame({EventKind::AttackWarned, EventKind::DashEnded}), Mood::Danger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Threat threat;
    threat.events(c.events);
    EXPECT_EQ(threat.mood(), c.mood);
  }
}

// The calls run in sequence on one Threat, since a level is judged against the one passed just
// before it. The step from 3.2 to 3.7 stays quiet, while 3.2 to 5.0 sounds.
TEST(Threat, AlarmSoundsWhenAWarningBeginsOrRestarts) {
  const struct {
    bool on;
    float level;
    bool sounds;
  } calls[] = {
      {true, 5.0f, true},    // a warning begins
      {true, 4.98f, false},  // counting down
      {true, 4.96f, false}, {true, 3.2f, false},
      {true, 3.7f, false},                         // a rise of exactly 0.5 is not enough
      {true, 3.2f, false},  {true, 5.0f, true},    // a new warning restarts the count
      {true, 0.0f, false},  {false, 0.0f, false},  // off forgets the level
      {false, 9.0f, false}, {true, 0.5f, true},    // on again after off
  };
  Threat threat;
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    const auto& c = calls[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(threat.alarm(c.on, c.level), c.sounds);
    // Read after alarm, which stores the level even when it stays quiet. Several small rises in a
    // row therefore never add up to a sounding alarm.
    EXPECT_EQ(threat.alarm_level(), c.on ? std::optional<float>(c.level) : std::nullopt);
  }
}

// The band is tested before the mood, so kNoBand gives the menu even while the mood is Danger.
TEST(Threat, TrackByMood) {
  const struct {
    std::string name;
    std::vector<Event> events;
    std::uint8_t band;
    music::Track track;
  } cases[] = {
      {"calm plays the band", {}, 2, music::Track::band(2)},
      {"calm in the trench", {}, 5, music::Track::band(5)},
      {"warning", frame({EventKind::AttackWarned}), 2, music::Track::warning()},
      {"danger", frame({EventKind::DashEnded}), 0, music::Track::danger()},
      {"over", frame({EventKind::DashEnded, EventKind::AttackOver}), 4, music::Track::band(4)},
      {"no dive: the menu", frame({EventKind::DashEnded}), kNoBand, music::Track::menu()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Threat threat;
    threat.events(c.events);
    EXPECT_EQ(threat.track(c.band), c.track);
  }
}

}  // namespace
}  // namespace murkmere::audio
