/*
 * Parses the effects palette, resolves each of its sounds and renders a 440 Hz voice of it twice,
 * checking the samples' level and repeatability. The sound is resolved first, because the wave
 * lookup needs its harmonics and the LFO lookup the sound itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "audio/content.hpp"
#include "sonorel/synth/voice.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/bank.hpp"

namespace murkmere::audio {
namespace {

using sonorel::track::multisong::TrackDocument;
using sonorel::track::player::DocumentBank;

// Every sound of the palette resolves through the bank and sounds: finite,
// audible, never clipping, the same twice.
TEST(EffectsPalette, EverySoundSynthesises) {
  const auto document = TrackDocument::parse_with(effects_palette(), false);
  ASSERT_TRUE(document.has_value()) << document.error().message();
  const DocumentBank bank(*document);
  // Pins the palette's size, so that a lost sound fails here instead of being passed over by the
  // loop.
  ASSERT_EQ(document->sections.sounds.entries.size(), 22u);
  for (const auto& entry : document->sections.sounds.entries) {
    SCOPED_TRACE(entry.name);
    const auto sound = sonorel::track::player::resolve_sound(bank, entry.name);
    ASSERT_TRUE(sound.has_value()) << sound.error().message();
    const auto tables = sonorel::track::player::resolve_waves(bank, sound->harmonics);
    ASSERT_TRUE(tables.has_value()) << tables.error().message();
    const auto lfo = sonorel::track::player::lfo_tables(bank, *sound);
    ASSERT_TRUE(lfo.has_value()) << lfo.error().message();
    // Held past the attack (the alarm swells for seconds).
    const auto hold = std::chrono::milliseconds(300) +
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::duration<float>(sound->attack.seconds));
    // Each call makes its own voice, so the second render inherits no state from the first. An
    // attack of 2.5 s gives a hold of 2800 ms.
    const auto render = [&] {
      auto voice = sonorel::synth::Voice::make(*sound, 440, hold)
                       .with_tables(*tables)
                       .with_lfo_tables(lfo->first, lfo->second);
      return sonorel::testing::render(voice);
    };
    const auto samples = render();
    ASSERT_FALSE(samples.empty());
    // Checked before the peak, since a NaN can slip through a maximum built on comparisons.
    for (const float s : samples) ASSERT_TRUE(std::isfinite(s));
    const float peak = sonorel::testing::peak(samples);
    EXPECT_GT(peak, 0.01f);
    EXPECT_LE(peak, 1.0f);
    // Compares exactly, without a tolerance: one differing sample fails the sound.
    EXPECT_EQ(render(), samples);
  }
}

}  // namespace
}  // namespace murkmere::audio
