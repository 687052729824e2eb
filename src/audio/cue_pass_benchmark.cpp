// The cue pass of a busy frame: 30 tank events, a burst of twelve gathered
// motes among them, turned into the voices to start. The clock moves on a
// second per iteration so that every slot is free again.

#include <benchmark/benchmark.h>

#include <vector>

#include "audio/cue_pass.hpp"
#include "game/tank.hpp"

namespace {

using game::tank::Event;
using game::tank::EventKind;

std::vector<Event> busy_frame() {
  std::vector<Event> events;
  for (int i = 0; i < 12; ++i) events.push_back(Event::mote_collected(20u + 90u * i, {}));
  for (const EventKind kind :
       {EventKind::PelletDropped, EventKind::PelletEaten, EventKind::PelletEaten,
        EventKind::PreyEaten, EventKind::FishStruck, EventKind::FishBorn, EventKind::FishBorn,
        EventKind::FishDied, EventKind::FishSaved, EventKind::FormReached, EventKind::MoteDropped,
        EventKind::MoteLost, EventKind::ShadowBurned, EventKind::FlareMissed,
        EventKind::ShadowDestroyed, EventKind::SpiritActed}) {
    events.push_back(Event::at(kind, {}));
  }
  events.push_back(Event::of_shadow(EventKind::ShadowAppeared, game::ShadowKind::Maw, {}));
  events.push_back(Event::attack_warned(0));
  return events;
}

void BM_CuePassBusyFrame(benchmark::State& state) {
  const std::vector<Event> events = busy_frame();
  murkmere::audio::CuePass pass;
  const murkmere::audio::volume::Levels levels;
  std::vector<murkmere::audio::cue::Start> starts;
  starts.reserve(64);
  for (auto _ : state) {
    pass.advance(1.0f);
    starts.clear();
    pass.events(events, levels, starts);
    benchmark::DoNotOptimize(starts.data());
  }
  state.counters["events"] = static_cast<double>(events.size());
  state.counters["starts"] = static_cast<double>(starts.size());
}
BENCHMARK(BM_CuePassBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
