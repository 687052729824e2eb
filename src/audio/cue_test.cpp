// The sound vocabulary as data: every UI value and event kind with its slot
// and cues, the growls by shadow kind, the chime rows by light, the sound
// lengths, and the palette they name.

#include "audio/cue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/content.hpp"
#include "game/tank.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/voices.hpp"

namespace murkmere::audio::cue {
namespace {

using game::tank::Event;
using game::tank::EventKind;
using limiter::CueSlot;

// Copies the span into a vector, because std::span has no operator== and the expected lists are
// vectors.
std::vector<Cue> list(CueList cues) { return {cues.begin(), cues.end()}; }

TEST(Cues, EveryUiSound) {
  const struct {
    UiSound sound;
    // The row owns its cues: a CueList is only a view, and one made over a braced list would
    // dangle once the row is built.
    std::vector<Cue> cues;
  } cases[] = {
      {UiSound::Hover, {{"tick", 24, 0.6f, 0}}},
      {UiSound::Confirm, {{"click", 12, 0.8f, 0}}},
      {UiSound::Purchase, {{"glass_orb", 12, 0.9f, 0}, {"glass_orb", 19, 0.9f, 0.08f}}},
      {UiSound::Denied, {{"dull", -14, 0.8f, 0}}},
      {UiSound::Back, {{"click", 5, 0.8f, 0}}},
      {UiSound::Bell,
       {{"bell", 7, 0.8f, 0},
        {"bell", 11, 0.8f, 0.12f},
        {"bell", 14, 0.8f, 0.24f},
        {"bell", 19, 0.8f, 0.36f}}},
      {UiSound::Descent, {{"whoosh", 0, 0.9f, 0}}},
      {UiSound::LightOut,
       {{"mourn", -9, 0.9f, 0}, {"mourn", -14, 0.9f, 0.5f}, {"mourn", -21, 0.9f, 1.1f}}},
  };
  // Ties the table to the enum's count, so a UI sound added without a row here stops the test
  // before any list is compared.
  ASSERT_EQ(std::size(cases), kUiSoundCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sound));
    EXPECT_EQ(list(cues_for_ui(c.sound)), c.cues);
  }
  // 8 is the first value past the last sound and 255 lies far beyond it. CuePass::ui relies on the
  // empty list: it then asks for no admission, so a stray value books no time in slot Ui.
  EXPECT_TRUE(cues_for_ui(static_cast<UiSound>(8)).empty());
  EXPECT_TRUE(cues_for_ui(static_cast<UiSound>(255)).empty());
}

// The rows stand in the order of the EventKind values, which the loop below checks; a new kind
// needs its row at the matching place, not at the end of some group. Kinds whose slot is nullopt
// must yield no list at all, which differs from a slot with an empty list.
TEST(Cues, EveryEventKind) {
  const struct {
    std::string name;
    Event event;
    std::optional<CueSlot> slot;  // nothing: the event plays no list
    std::vector<Cue> cues;
  } cases[] = {
      {"pellet dropped",
       Event::at(EventKind::PelletDropped, {}),
       CueSlot::PelletDropped,
       {{"plop", -5, 0.8f, 0}}},
      {"pellet settled",
       Event::at(EventKind::PelletSettled, {}),
       CueSlot::Drift,
       {{"dull", -14, 0.35f, 0}}},
      {"pellet eaten",
       Event::at(EventKind::PelletEaten, {}),
       CueSlot::Eating,
       {{"gulp", 0, 0.6f, 0}}},
      {"prey eaten",
       Event::at(EventKind::PreyEaten, {}),
       CueSlot::PreyEaten,
       {{"crunch", 0, 0.9f, 0}}},
      {"fish struck",
       Event::at(EventKind::FishStruck, {}),
       CueSlot::Hurt,
       {{"dull", -10, 0.7f, 0}}},
      {"fish born", Event::at(EventKind::FishBorn, {}), CueSlot::FishBorn, {{"pop", 5, 0.8f, 0}}},
      {"fish died",
       Event::at(EventKind::FishDied, {}),
       CueSlot::FishDied,
       {{"mourn", -12, 0.9f, 0}, {"mourn", -17, 0.9f, 0.28f}}},
      {"fish saved",
       Event::at(EventKind::FishSaved, {}),
       CueSlot::Triumph,
       {{"twinkle", 12, 0.7f, 0}, {"twinkle", 19, 0.7f, 0.1f}}},
      {"fish starving",
       Event::at(EventKind::FishStarving, {}),
       CueSlot::Hurt,
       {{"mourn", -5, 0.3f, 0}}},
      {"form reached",
       Event::form_reached(game::Form{}, {}),
       CueSlot::Triumph,
       {{"twinkle", 12, 0.8f, 0},
        {"twinkle", 16, 0.8f, 0.07f},
        {"twinkle", 19, 0.8f, 0.14f},
        {"twinkle", 24, 0.8f, 0.21f},
        {"twinkle", 28, 0.8f, 0.28f}}},
      {"mote dropped", Event::at(EventKind::MoteDropped, {}), std::nullopt, {}},
      {"mote gathered", Event::mote_collected(500, {}), std::nullopt, {}},
      {"mote lost", Event::at(EventKind::MoteLost, {}), CueSlot::Drift, {{"bubble", 0, 0.5f, 0}}},
      {"shadow appeared",
       Event::of_shadow(EventKind::ShadowAppeared, game::ShadowKind::Maw, {}),
       CueSlot::Growl,
       {{"growl", -30, 1.0f, 0}}},
      {"shadow burned",
       Event::at(EventKind::ShadowBurned, {}),
       CueSlot::ShadowBurned,
       {{"zap", 12, 0.8f, 0}}},
      {"flare missed",
       Event::at(EventKind::FlareMissed, {}),
       CueSlot::FlareMissed,
       {{"thud", -17, 0.9f, 0}}},
      {"shadow fed",
       Event::at(EventKind::ShadowFed, {}),
       CueSlot::Eating,
       {{"gulp", -12, 0.9f, 0}}},
      {"shadow destroyed",
       Event::of_shadow(EventKind::ShadowDestroyed, game::ShadowKind::Lurker, {}),
       CueSlot::ShadowDestroyed,
       {{"burst", -24, 1.0f, 0}}},
      {"remnant ripened",
       Event::at(EventKind::RemnantRipened, {}),
       CueSlot::Growl,
       {{"growl", -22, 0.5f, 0}}},
      {"attack warned", Event::attack_warned(100), std::nullopt, {}},
      {"attack arrived",
       Event::of_shadow(EventKind::AttackArrived, game::ShadowKind::Maw, {}),
       std::nullopt,
       {}},
      {"dash ended",
       Event::of_shadow(EventKind::DashEnded, game::ShadowKind::Maw, {}),
       std::nullopt,
       {}},
      {"attack over", Event::attack_over(), std::nullopt, {}},
      {"spirit acted",
       Event::of_spirit(game::SpiritKind{}, {}),
       CueSlot::SpiritActed,
       {{"twinkle", 19, 0.4f, 0}}},
  };
  ASSERT_EQ(std::size(cases), game::tank::kEventKindCount);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Row i must hold kind i. Together with the size check above, this proves that each kind from
    // 0 to 23 is covered exactly once, with no duplicate hiding a gap.
    ASSERT_EQ(static_cast<std::size_t>(c.event.kind), i);
    const auto got = cues_for_event(c.event);
    // Comparing presence first, and fatally, makes both dereferences below valid: past the
    // continue, the result and the expected slot are known to hold a value.
    ASSERT_EQ(got.has_value(), c.slot.has_value());
    if (!got) continue;
    EXPECT_EQ(got->slot, *c.slot);
    EXPECT_EQ(list(got->cues), c.cues);
  }
  // A kind beyond the 24 plays nothing.
  Event unknown = Event::at(EventKind::PelletDropped, {});
  // The kinds run from 0 to 23, so 24 is the first unknown one. The event starts out as a valid
  // pellet drop, which does play a cue, so only the changed kind can account for the missing list.
  unknown.kind = static_cast<EventKind>(24);
  EXPECT_FALSE(cues_for_event(unknown).has_value());
}

// The kinds are written as raw numbers so that the table pins each numeric value to its growl. All
// six share the sound and the slot and differ only in pitch and volume, so growls of different
// shadows still hold each other back in the limiter.
TEST(Cues, GrowlByShadowKind) {
  const struct {
    std::uint8_t kind;
    float pitch;
    float volume;
  } cases[] = {
      {0, -16, 0.45f}, {1, -20, 0.8f}, {2, -10, 0.8f},
      {3, -30, 1.0f},  {4, -26, 1.0f}, {5, -34, 1.0f},
  };
  for (const auto& c : cases) {
    // Cast to int because a std::uint8_t would be streamed as a character, leaving the trace
    // unreadable.
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto got = cues_for_event(
        Event::of_shadow(EventKind::ShadowAppeared, static_cast<game::ShadowKind>(c.kind), {}));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->slot, CueSlot::Growl);
    EXPECT_EQ(list(got->cues), (std::vector<Cue>{{"growl", c.pitch, c.volume, 0}}));
  }
  // A payload that names no shadow kind plays no growl.
  EXPECT_FALSE(cues_for_event(Event::of_shadow(EventKind::ShadowAppeared,
                                               static_cast<game::ShadowKind>(6), {}))
                   .has_value());
}

// The rows probe both ends of each light range: 0 to 24, 25 to 79, 80 to 249, 250 to 999, and 1000
// upwards. Moving a threshold by one therefore breaks a row. For light 80 the base is 0 and the
// factor 0.8, so offset 4 gives 0 + 0.8 x 4 = 3.2 semitones.
TEST(Cues, MoteChimeByLight) {
  // Offset 4 is the ladder's third step; pitch = base + factor x 4.
  const struct {
    std::uint32_t light;
    Cue cue;
  } cases[] = {
      {0, {"glass_spark", 16, 0.6f, 0}},
      {24, {"glass_spark", 16, 0.6f, 0}},
      {25, {"glass_glimmer", 11, 0.75f, 0}},
      {79, {"glass_glimmer", 11, 0.75f, 0}},
      {80, {"glass_orb", 3.2f, 0.9f, 0}},
      {249, {"glass_orb", 3.2f, 0.9f, 0}},
      {250, {"glass_pearl", -2.6f, 1.0f, 0}},
      {999, {"glass_pearl", -2.6f, 1.0f, 0}},
      {1000, {"glass_shard", -10, 1.0f, 0}},
      {std::numeric_limits<std::uint32_t>::max(), {"glass_shard", -10, 1.0f, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.light);
    const Cue got = mote_chime(c.light, 4);
    EXPECT_EQ(got.sound, c.cue.sound);
    // The pitch is computed from a factor such as 0.8 that a float cannot hold exactly, so it is
    // compared within a few units in the last place. Volume and delay are table constants and must
    // match exactly.
    EXPECT_FLOAT_EQ(got.pitch, c.cue.pitch);
    EXPECT_EQ(got.volume, c.cue.volume);
    EXPECT_EQ(got.delay, 0.0f);
  }
  // At the ladder's foot each row plays its base pitch.
  EXPECT_EQ(mote_chime(10, 0).pitch, 12.0f);
  // The lowest row has base -12 and factor 0.5, which is how offset 4 gave -12 + 0.5 x 4 = -10
  // above.
  EXPECT_EQ(mote_chime(5000, 0).pitch, -12.0f);
}

// Lookup takes the whole name and respects case: a capital letter or a trailing space is enough to
// get the fallback of 0.3. As glass_glimmer really lasts 0.3 s, that length alone does not show
// that a name is unknown; the palette test below checks the names themselves.
TEST(Cues, SoundDurations) {
  const struct {
    std::string_view sound;
    float seconds;
  } cases[] = {
      {"glass_spark", 0.22f},
      {"glass_glimmer", 0.3f},
      {"glass_orb", 0.42f},
      {"glass_pearl", 0.7f},
      {"glass_shard", 1.0f},
      {"plop", 0.14f},
      {"bubble", 0.12f},
      {"crunch", 0.09f},
      {"pop", 0.12f},
      {"bell", 0.9f},
      {"growl", 1.4f},
      {"zap", 0.18f},
      {"thud", 0.16f},
      {"burst", 0.8f},
      {"mourn", 0.9f},
      {"gulp", 0.1f},
      {"twinkle", 0.4f},
      {"whoosh", 2.4f},
      {"tick", 0.05f},
      {"click", 0.07f},
      {"dull", 0.2f},
      {"alarm", 5.0f},
      // Not in the palette.
      {"chime", 0.3f},
      {"", 0.3f},
      {"Glass_spark", 0.3f},
      {"glass_spark ", 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    EXPECT_EQ(sound_duration(c.sound), c.seconds);
    // The member must agree with the free function whatever the pitch, since CuePass copies it
    // into the voice's hold length.
    EXPECT_EQ((Cue{c.sound, 0, 1, 0}.duration()), c.seconds);
  }
  // The alarm belongs to no event or UI list, so the table tests above never see it and its values
  // are pinned here.
  EXPECT_EQ(kAlarm, (Cue{"alarm", -29, 0.9f, 0}));
}

// Every cue list the game can play: the UI lists, the event lists, every
// growl, every chime row and the alarm.
std::vector<Cue> every_cue() {
  // Gathers by asking the public lookups rather than repeating the tables, so a cue added to an
  // existing UI sound or event reaches the two tests below without a change here.
  std::vector<Cue> cues;
  for (std::size_t v = 0; v < kUiSoundCount; ++v) {
    for (const Cue& c : cues_for_ui(static_cast<UiSound>(v))) cues.push_back(c);
  }
  for (std::size_t k = 0; k < game::tank::kEventKindCount; ++k) {
    const bool growl = k == static_cast<std::size_t>(EventKind::ShadowAppeared);
    // Only a shadow's appearance is asked with several payloads, 0 to 5, one for each shadow kind.
    // The other kinds are asked once with payload 0, and those without a list add nothing. A
    // seventh shadow kind would need this bound raised.
    for (std::uint8_t payload = 0; payload < (growl ? 6 : 1); ++payload) {
      Event e = Event::at(static_cast<EventKind>(k), {});
      e.payload = payload;
      if (const auto got = cues_for_event(e)) {
        for (const Cue& c : got->cues) cues.push_back(c);
      }
    }
  }
  // Each light is the lowest of its range, so the five calls reach all five chime rows. Offset 0
  // leaves each chime at its base pitch.
  for (const std::uint32_t light : {0u, 25u, 80u, 250u, 1000u})
    cues.push_back(mote_chime(light, 0));
  cues.push_back(kAlarm);
  return cues;
}

TEST(Cues, ThePaletteHoldsTheTwentyTwoSoundsInTableOrder) {
  const auto document =
      sonorel::track::multisong::TrackDocument::parse_with(effects_palette(), false);
  // Fatal on purpose: the document is dereferenced next, which is valid only if parsing succeeded.
  // The message carries the parser's reason.
  ASSERT_TRUE(document.has_value()) << document.error().message();
  std::vector<std::string> palette;
  for (const auto& entry : document->sections.sounds.entries) palette.push_back(entry.name);
  const std::vector<std::string> table(sound_names().begin(), sound_names().end());
  // The vector comparison below covers names and order; this count also catches a sound added to
  // or dropped from both the palette and the table.
  ASSERT_EQ(table.size(), 22u);
  EXPECT_EQ(palette, table);
  // Every cue names one of them, so none falls back to the default length.
  for (const Cue& c : every_cue()) {
    SCOPED_TRACE(c.sound);
    EXPECT_NE(std::find(table.begin(), table.end(), c.sound), table.end());
  }
}

// The one-shot voice of each cue, held for its sound's duration, lasts that
// long: the palette's sounds have no release past the hold.
TEST(Cues, EachCuesVoiceLastsItsSoundsDuration) {
  const auto document =
      sonorel::track::multisong::TrackDocument::parse_with(effects_palette(), false);
  ASSERT_TRUE(document.has_value()) << document.error().message();
  const sonorel::track::player::DocumentBank bank(*document);
  for (const Cue& c : every_cue()) {
    SCOPED_TRACE(std::string(c.sound) + " at " + std::to_string(c.pitch));
    namespace voices = sonorel::track::player::voices;
    // The hold is the cue's own duration, turned into whole nanoseconds by truncation, so a voice
    // may come out a hair shorter than the float says.
    auto voice = voices::sound_oneshot_varied(bank, c.sound, c.pitch,
                                              voices::seconds_duration(c.duration()));
    ASSERT_TRUE(voice.has_value()) << voice.error().message();
    const auto samples = sonorel::testing::render(*voice);
    const double expected = static_cast<double>(c.duration()) * 44'100.0;
    // At 44,100 samples a second, glass_spark's 0.22 s should give about 9702 samples. The margin
    // of one sample absorbs the rounding of float seconds and truncated nanoseconds, while a
    // release tail of even a millisecond, some 44 samples, would fail.
    EXPECT_NEAR(static_cast<double>(samples.size()), expected, 1.0);
    // Length alone would also pass for a voice that renders silence, so some sample has to rise
    // above a small threshold.
    EXPECT_GT(sonorel::testing::peak(samples), 0.001f);
  }
}

}  // namespace
}  // namespace murkmere::audio::cue
