/*
 * Turns a frame's tank events and UI sounds into voices appended to the caller's list. Both public
 * passes end in one private step that asks the limiter once per cue list, so a list starts whole
 * or not at all. The clock stands still during a pass, so simultaneous lists compete for their
 * slots at the same instant.
 */
#include "audio/cue_pass.hpp"

#include "game/tank.hpp"

namespace murkmere::audio {
namespace cue {

Start start(const Cue& cue, float extra_delay, const volume::Levels& levels) {
  return Start{cue.sound, cue.pitch, volume::effect_gain(cue.volume, levels),
               extra_delay + cue.delay, cue.duration()};
}

}  // namespace cue

void CuePass::events(std::span<const game::tank::Event> events, const volume::Levels& levels,
                     std::vector<cue::Start>& out) {
  for (const game::tank::Event& event : events) {
    if (event.kind == game::tank::EventKind::MoteCollected) {
      // The ladder climbs even when the slot then refuses the chime.
      const cue::Cue chime = cue::mote_chime(event.light, chime_.climb(clock_));
      admit(limiter::CueSlot::MoteChime, {&chime, 1}, levels, out);
      continue;
    }
    if (const auto list = cue::cues_for_event(event)) admit(list->slot, list->cues, levels, out);
  }
}

void CuePass::ui(UiSound sound, const volume::Levels& levels, std::vector<cue::Start>& out) {
  const cue::CueList cues = cue::cues_for_ui(sound);
  if (!cues.empty()) admit(limiter::CueSlot::Ui, cues, levels, out);
}

void CuePass::admit(limiter::CueSlot slot, cue::CueList cues, const volume::Levels& levels,
                    std::vector<cue::Start>& out) {
  const auto wait = limiter_.admit(slot, clock_);
  if (!wait) return;
  // The wait shifts the whole list: with a wait of 0.06 s, a cue delayed by 0.08 s starts after
  // 0.14 s.
  const float extra = static_cast<float>(*wait);
  for (const cue::Cue& c : cues) out.push_back(cue::start(c, extra, levels));
}

}  // namespace murkmere::audio
