// A busy frame: 30 tank events, a burst of twelve gathered motes among them.
// The cue pass turns them into the voices to start; the audio front also
// builds each voice and hands it to a test output. The clock moves on a
// second per iteration so that every slot is free again.

#include <benchmark/benchmark.h>

#include <vector>

#include "audio/audio.hpp"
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

void BM_AudioEventsBusyFrame(benchmark::State& state) {
  const std::vector<Event> events = busy_frame();
  auto [system, output] = sonorel::system::SoundSystem::with_test_output({2, 44'100, 2048});
  murkmere::audio::Audio audio(std::move(system), murkmere::audio::volume::Levels{});
  for (auto _ : state) {
    audio.update(1.0f);
    audio.events(events);
    state.PauseTiming();
    benchmark::DoNotOptimize(output->pull(44'100 * 3));  // plays every voice to its end
    state.ResumeTiming();
  }
  state.counters["voices"] = benchmark::Counter(static_cast<double>(output->handed().size()),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AudioEventsBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
