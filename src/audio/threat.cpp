/*
 * Turns attack events, elapsed time and the alarm's level into a mood, and the mood into a music
 * track. An arrival starts the optional timer, update advances it, and alarm checks whether it
 * runs before ending a Warning. Music and alarm thus share one state.
 */
#include "audio/threat.hpp"

#include "game/tank.hpp"

namespace murkmere::audio {
namespace {

constexpr float kWarningToDanger = 3.0f;  // seconds of attack before a warning is danger
constexpr float kAlarmRise = 0.5f;        // a level rise beyond this sounds the alarm again

}  // namespace

void Threat::events(std::span<const game::tank::Event> events) {
  using game::tank::EventKind;
  for (const game::tank::Event& event : events) {
    switch (event.kind) {
      case EventKind::AttackWarned:
        mood_ = Mood::Warning;
        break;
      case EventKind::AttackArrived:
        warning_timer_ = 0.0f;
        break;
      case EventKind::DashEnded:
        mood_ = Mood::Danger;
        break;
      case EventKind::AttackOver:
        warning_timer_.reset();
        mood_ = Mood::Calm;
        break;
      default:
        break;
    }
  }
}

void Threat::update(float dt) {
  if (!warning_timer_) return;
  *warning_timer_ += dt;
  // The mood test keeps an arrival without a warning Calm, however long the timer runs.
  if (*warning_timer_ > kWarningToDanger && mood_ == Mood::Warning) mood_ = Mood::Danger;
}

bool Threat::alarm(bool on, float level) {
  if (!on) {
    alarm_.reset();
    if (!warning_timer_ && mood_ == Mood::Warning) mood_ = Mood::Calm;
    return false;
  }
  const std::optional<float> previous = alarm_;
  alarm_ = level;
  // Negated so that a NaN level sounds the alarm. After 3.2, a level of 3.7 stays quiet and 5.0
  // sounds.
  return !previous || !(level <= *previous + kAlarmRise);
}

void Threat::leave_dive() {
  mood_ = Mood::Calm;
  warning_timer_.reset();
}

music::Track Threat::track(std::uint8_t band) const {
  if (band > 5) return music::Track::menu();
  switch (mood_) {
    case Mood::Danger:
      return music::Track::danger();
    case Mood::Warning:
      return music::Track::warning();
    case Mood::Calm:
      break;
  }
  return music::Track::band(band);
}

}  // namespace murkmere::audio
