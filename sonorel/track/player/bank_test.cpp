/*
 * Resolves sounds, waves and LFO shapes by name against a small parsed document and checks which
 * source wins: a document entry, a standard one or an error. Each test keeps its document in a
 * local declared before the bank, since `DocumentBank` holds only a pointer to it. Expected
 * samples follow from the table layout, where entry i of 256 lies at x = i / 256. The last test
 * reads one document from several threads.
 */
#include "sonorel/track/player/bank.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "sonorel/track/multisong/sections.hpp"

namespace sonorel::track::player {
namespace {

using multisong::TrackDocument;
using song::sound::Sound;

// Names collide on purpose across sections: `sine` is a sound built on the wave `saw`, and that
// wave hides the standard one. `square_typo` and `wobble` have no entry under Waves; the first
// carries a duty and the second does not, which decides whether the name matters.
constexpr std::string_view kDocument = R"(# Sounds

## sine
saw 1
@volume 0.3

## twice
triangle 1

## twice
saw 1

## speaker
sine 1
@voice alto

## chip
square_typo 0.5 duty 0.25
ramp 0.5

## lost
wobble 1

# Waves

## saw
0 1
1 -1 linear

## ramp
0 0 linear
1 1 linear
)";

TrackDocument parse() {
  auto document = TrackDocument::parse_with(kDocument, false);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  return std::move(*document);
}

TEST(SoundBank, ResolvesSoundsDocumentFirstThenDefaultInstrument) {
  const TrackDocument document = parse();
  const DocumentBank bank(document);
  struct Case {
    const char* name;
    std::string_view sound;
    std::string first_wave;  // empty: an error
    std::string error;
  };
  // The first harmonic's wave reveals which entry was found: `twice` must give `triangle` from its
  // first entry, not `saw` from its second.
  const Case cases[] = {
      {"the document's own sine hides the default", "sine", "saw", ""},
      {"the first of two entries", "twice", "triangle", ""},
      {"a standard name the document lacks", "hill", "hill", ""},
      {"a capital letter is not standard", "Sine", "", "unknown sound 'Sine'"},
      {"an unknown name", "nothing", "", "unknown sound 'nothing'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sound = resolve_sound(bank, c.sound);
    if (c.first_wave.empty()) {
      ASSERT_FALSE(sound.has_value());
      EXPECT_EQ(sound.error().message(), c.error);
      EXPECT_EQ(sound.error().kind(), PlayerError::Kind::UnknownSound);
    } else {
      ASSERT_TRUE(sound.has_value());
      EXPECT_EQ(sound->harmonics.at(0).wave, c.first_wave);
    }
  }
  // A volume of 0.3 can be traced to the document's entry, while `hill` has no entry and must
  // equal the default instrument in full.
  EXPECT_EQ(resolve_sound(bank, "sine")->volume, 0.3f);
  EXPECT_EQ(*resolve_sound(bank, "hill"), *song::default_instrument("hill"));
}

TEST(SoundBank, CustomWavesHideStandardOnes) {
  const TrackDocument document = parse();
  const DocumentBank bank(document);
  const auto saw = resolve_table(bank, "saw");
  ASSERT_TRUE(saw.has_value());
  ASSERT_EQ(saw->size(), 256u);
  // The custom saw falls from 1 to -1: the standard one rises from -1.
  EXPECT_EQ((*saw)[0], 1.0f);
  // Entry 128 lies at x = 0.5, halfway down the line from 1 to -1, hence 0.
  EXPECT_NEAR((*saw)[128], 0.0f, 1e-6f);
  EXPECT_EQ(*resolve_table(bank, "triangle"), *song::standard_waveform("triangle", 256));
  EXPECT_EQ(resolve_table(bank, "wobble").error().message(), "unknown wave 'wobble'");
  // An empty shape means `sine`. The document's sound of that name does not interfere, because
  // waves are searched in their own section.
  EXPECT_EQ(*resolve_lfo_table(bank, ""), *song::standard_waveform("sine", 256));
  EXPECT_EQ((*resolve_lfo_table(bank, "saw"))[0], 1.0f);
}

TEST(SoundBank, HarmonicTablesAndPulses) {
  const TrackDocument document = parse();
  const DocumentBank bank(document);
  // A positive duty is a pulse; its wave name is never looked up.
  const auto chip = resolve_waves(bank, resolve_sound(bank, "chip")->harmonics);
  ASSERT_TRUE(chip.has_value());
  ASSERT_EQ(chip->size(), 2u);
  const std::vector<float>& pulse = (*chip)[0];
  ASSERT_EQ(pulse.size(), 256u);
  // A duty of 0.25 over 256 entries gives 0.25 * 256 = 64 high ones, indices 0 to 63, and 192 low
  // ones.
  EXPECT_EQ(std::count(pulse.begin(), pulse.begin() + 64, 1.0f), 64);
  EXPECT_EQ(std::count(pulse.begin() + 64, pulse.end(), -1.0f), 192);
  EXPECT_NEAR((*chip)[1][128], 0.5f, 1e-6f);

  // One unresolved harmonic fails the whole call; no partial list of tables comes back.
  const auto lost = resolve_waves(bank, resolve_sound(bank, "lost")->harmonics);
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().message(), "unknown wave 'wobble'");

  // A duty of 1 keeps every entry high, since i / 256 stays below 1, and the custom `saw` is not
  // consulted. A duty of 0 falls back to the named wave.
  std::vector<song::sound::Harmonic> harmonics{{"saw", 1, 1, 1.0f}, {"sine", 1, 1, 0}};
  const auto full = resolve_waves(bank, harmonics);
  EXPECT_EQ((*full)[0], std::vector<float>(256, 1.0f));
  EXPECT_EQ((*full)[1], *song::standard_waveform("sine", 256));

  struct Case {
    const char* name;
    float duty;
    std::size_t n;
    std::vector<float> expected;
  };
  // The comparison is strict. For four entries at 0.25, entry 1 sits at exactly 0.25 and is
  // already low; for three at 0.5, entries at 0 and 1/3 are high and 2/3 is low.
  const Case cases[] = {
      {"half of three", 0.5f, 3, {1, 1, -1}},
      {"quarter of four", 0.25f, 4, {1, -1, -1, -1}},
      {"zero", 0.0f, 2, {-1, -1}},
      {"none", 0.5f, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pulse_table(c.duty, c.n), c.expected);
  }
}

TEST(SoundBank, LfoShapesAreLookedUpOnlyWithDepth) {
  const TrackDocument document = parse();
  const DocumentBank bank(document);
  // The misspelled shape goes to the vibrato only, with `saw` substituted for the tremolo, so an
  // error about it can come from just one side.
  const auto lfo = [](std::string shape, float vibrato_depth, float tremolo_depth) {
    Sound sound;
    sound.vibrato = {shape, 5, vibrato_depth};
    sound.tremolo = {shape == "sien" ? "saw" : shape, 3, tremolo_depth};
    return sound;
  };
  const auto sine = *song::standard_waveform("sine", 256);

  // At zero depth neither shape is looked up, so the bad name causes no error and both tables stay
  // empty.
  const auto none = lfo_tables(bank, lfo("sien", 0, 0));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->first.empty());
  EXPECT_TRUE(none->second.empty());

  const auto misspelled = lfo_tables(bank, lfo("sien", 0.1f, 0));
  ASSERT_FALSE(misspelled.has_value());
  EXPECT_EQ(misspelled.error().message(), "unknown wave 'sien'");

  const auto defaulted = lfo_tables(bank, lfo("", 0.1f, 0.5f));
  ASSERT_TRUE(defaulted.has_value());
  EXPECT_EQ(defaulted->first, sine);
  EXPECT_EQ(defaulted->second, sine);

  // The unknown vibrato shape is harmless at depth 0. The ramp climbs from 0 to 1, so entry 64 is
  // 64 / 256 = 0.25.
  Sound tremolo_only;
  tremolo_only.vibrato = {"bogus", 5, 0};
  tremolo_only.tremolo = {"ramp", 3, 0.5f};
  const auto ramp = lfo_tables(bank, tremolo_only);
  ASSERT_TRUE(ramp.has_value());
  EXPECT_TRUE(ramp->first.empty());
  EXPECT_NEAR(ramp->second[64], 0.25f, 1e-6f);

  // With both shapes unknown the vibrato's error is returned. Once its shape is empty and resolves
  // to `sine`, the tremolo's error surfaces.
  Sound both_bad;
  both_bad.vibrato = {"first", 5, 1};
  both_bad.tremolo = {"second", 3, 1};
  EXPECT_EQ(lfo_tables(bank, both_bad).error().message(), "unknown wave 'first'");
  both_bad.vibrato.shape = "";
  EXPECT_EQ(lfo_tables(bank, both_bad).error().message(), "unknown wave 'second'");
}

TEST(SoundBank, SoundIsVoice) {
  const TrackDocument document = parse();
  const DocumentBank bank(document);
  struct Case {
    const char* name;
    std::string_view sound;
    std::optional<bool> expected;  // none: an error
  };
  // `saw` exists in the document only as a wave, so the sound lookup misses it and the default
  // instrument answers false.
  const Case cases[] = {
      {"a voice preset", "speaker", true},
      {"a plain document sound", "twice", false},
      {"a default instrument", "saw", false},
      {"unknown", "ghost", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto voice = sound_is_voice(bank, c.sound);
    // Tests whether a value is expected, not what it is, so an expected false still takes this
    // branch.
    if (c.expected) {
      ASSERT_TRUE(voice.has_value());
      EXPECT_EQ(*voice, *c.expected);
    } else {
      ASSERT_FALSE(voice.has_value());
      EXPECT_EQ(voice.error().message(), "unknown sound 'ghost'");
    }
  }
}

TEST(SoundBank, LooksUpEverySectionByExactName) {
  constexpr std::string_view text = R"(# Tunings

## just
1
1.25
1.5

# Scales

## major
0 2 4 5 7 9 11

# Reverb

## hall
room_size 0.9
decay 0.8
mix 0.3
predelay 0.02

# Samples

## kick
@file "kick.wav"
)";
  auto document = TrackDocument::parse_with(text, false);
  ASSERT_TRUE(document.has_value()) << document.error().message();
  const DocumentBank bank(*document);
  ASSERT_NE(bank.tuning("just"), nullptr);
  EXPECT_EQ(bank.tuning("just")->steps.size(), 3u);
  ASSERT_NE(bank.scale("major"), nullptr);
  EXPECT_EQ(bank.scale("major")->slots.size(), 7u);
  ASSERT_NE(bank.reverb_preset("hall"), nullptr);
  EXPECT_EQ(bank.reverb_preset("hall")->room_size, 0.9f);
  ASSERT_NE(bank.sample("kick"), nullptr);
  EXPECT_EQ(bank.sample("kick")->file, "kick.wav");
  // Lookup is case-sensitive and confined to one section: `kick` exists as a sample, so the other
  // lookups return null for it.
  EXPECT_EQ(bank.tuning("Just"), nullptr);
  EXPECT_EQ(bank.layer("kick"), nullptr);
  EXPECT_EQ(bank.motif("kick"), nullptr);
  EXPECT_EQ(bank.sound("kick"), nullptr);
  EXPECT_EQ(bank.wave("kick"), nullptr);
}

TEST(SoundBank, ManyThreadsShareOneDocument) {
  const TrackDocument document = parse();
  // Sized before any thread starts, so the vector never reallocates and each thread writes only
  // its own slot.
  std::vector<std::vector<float>> results(4);
  {
    // The inner block matters: each `jthread` joins in its destructor, so all writes are finished
    // before the results are compared.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
      // The index is captured by value because the loop variable changes while earlier threads are
      // still running.
      threads.emplace_back([&document, &results, i] {
        const DocumentBank bank(document);
        for (int k = 0; k < 50; ++k) {
          // The temporary sound lives until the end of the full expression, so its harmonics stay
          // valid during the call. Index 1 is the `ramp` table, the one of the two that needs a
          // lookup in the shared document.
          results[i] = resolve_waves(bank, resolve_sound(bank, "chip")->harmonics)->at(1);
        }
      });
    }
  }
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
}

}  // namespace
}  // namespace sonorel::track::player
