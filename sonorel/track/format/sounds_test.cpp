/*
 * Checks how sound entries and effect specs are read from text, down to the exact wording of each
 * refusal. Entry bodies go through read, which splits them into lines for Sound::parse, and
 * sound_of builds on it for bodies that ought to parse. Effect specs go straight to parse_effect
 * with a made-up line number. The tables run row by row under SCOPED_TRACE, so a failure shows the
 * text that caused it.
 */
#include "sonorel/track/format/sounds.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/text.hpp"

namespace sonorel::song::sound {
namespace {

using track::format::sounds::parse_effect;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Keeps the error for tests that expect a refusal. Blank lines must survive the split, because the
// refusal test counts on them for its line numbers.
std::expected<Sound, folio::ParseError> read(const std::string& body) {
  std::vector<std::string> lines;
  for (const std::string_view line : base::split_lines(body)) lines.emplace_back(line);
  return Sound::parse(lines);
}

// For bodies that ought to parse. A refusal is recorded as a nonfatal failure and a default Sound
// is returned, so the caller's checks go on without dereferencing an empty result. The streamed
// error() is evaluated only when the expectation fails, so it isn't called on a success.
Sound sound_of(const std::string& body) {
  auto sound = read(body);
  EXPECT_TRUE(sound.has_value()) << sound.error().message();
  return sound ? *sound : Sound{};
}

// Blank lines set nothing, so the result must equal a default-constructed Sound. The explicit
// values below pin those defaults themselves, which the equality alone would not notice changing.
TEST(SoundEntry, EmptyBodyGivesTheDefaults) {
  const Sound sound = sound_of("\n\n");
  EXPECT_EQ(sound, Sound{});
  EXPECT_EQ(sound.sustain, 1);
  EXPECT_EQ(sound.volume, 1);
  EXPECT_EQ(sound.attack, (EnvelopeStage{0, Curve::ease()}));
}

TEST(SoundEntry, HarmonicLines) {
  struct Case {
    std::string line;
    Harmonic harmonic;
  };
  // The full form is name[@multiplier] weight [duty width], with multiplier 1 and duty 0 when
  // absent. octave, fifth and sub stand for a wave plus a multiplier; with its own multiplier,
  // sub@2 stays a wave named "sub". tri and square are plain renames, so tri@2 still becomes
  // triangle. After the word wave the name is taken literally: "wave tri 1" keeps "tri", and the
  // multiplier sits on wave itself, as in wave@3. Words left over at the end are ignored.
  const Case cases[] = {
      {"saw 0.85", {"saw", 1, 0.85f, 0}},
      {"sine@2 0.25", {"sine", 2, 0.25f, 0}},
      {"hard_square 0.5 duty 0.25", {"hard_square", 1, 0.5f, 0.25f}},
      {"saw 1 duty 1 ignored", {"saw", 1, 1, 1}},
      {"octave 0.3", {"sine", 2, 0.3f, 0}},
      {"fifth 1", {"sine", 1.5f, 1, 0}},
      {"sub 1", {"triangle", 0.5f, 1, 0}},
      {"sub@2 1", {"sub", 2, 1, 0}},
      {"tri@2 1", {"triangle", 2, 1, 0}},
      {"square 1", {"soft_square", 1, 1, 0}},
      {"wave@3 bell 0.4 extra", {"bell", 3, 0.4f, 0}},
      {"wave tri 1", {"tri", 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Sound sound = sound_of(c.line + "\n");
    // Fatal, because the next check indexes element 0.
    ASSERT_EQ(sound.harmonics.size(), 1u);
    EXPECT_EQ(sound.harmonics[0], c.harmonic);
  }
}

TEST(SoundEntry, Directives) {
  // One body holds all directives, and @filter, @sample and @voice are repeated to show what a
  // later line replaces, keeps or adds. Stray trailing words, as after @release and @volume, are
  // ignored.
  const Sound sound = sound_of(
      "@attack 0.002\n@decay 1.1 ease-out\n@release 3.2 ease-in x\n@sustain 0.5\n@volume 0.5 0.7\n"
      "@noise 0.1\n@detune 2\n@distortion 3\n@vol-jitter 0.2\n@duty_sweep 0.4\n@steps +8\n"
      "@slide 10 0.09\n@vibrato 4.5 0.18\n@tremolo 5 0.3 square extra\n@filter 800 2 0.5 linear\n"
      "@filter 900\n@arpeggio 0 4 7 rate 8\n@sample \"my  kick.wav\" @ 36..48\n@sample kick @40..30\n"
      "@sample hat\n@voice alto ensemble 3 tilt -2\n@voice bass vibrato 1\n");
  // Without a curve word a stage gets the ease curve.
  EXPECT_EQ(sound.attack, (EnvelopeStage{0.002f, Curve::ease()}));
  EXPECT_EQ(sound.decay, (EnvelopeStage{1.1f, Curve{false, true}}));
  EXPECT_EQ(sound.release, (EnvelopeStage{3.2f, Curve{true, false}}));
  EXPECT_EQ(sound.sustain, 0.5f);
  EXPECT_EQ(sound.volume, 0.5f);
  EXPECT_EQ(sound.noise, 0.1f);
  EXPECT_EQ(sound.detune, 2);
  EXPECT_EQ(sound.distortion, 3);
  EXPECT_EQ(sound.vol_jitter, 0.2f);
  EXPECT_EQ(sound.duty_sweep, 0.4f);
  EXPECT_EQ(sound.steps, 8u);
  EXPECT_EQ(sound.slide_amount, 10);
  EXPECT_EQ(sound.slide_time, 0.09f);
  EXPECT_EQ(sound.vibrato, (Lfo{"", 4.5f, 0.18f}));
  EXPECT_EQ(sound.tremolo, (Lfo{"soft_square", 5, 0.3f}));
  EXPECT_EQ(sound.filter_cutoff, 900);  // a later @filter keeps env and time
  EXPECT_EQ(sound.filter_env, 2);
  EXPECT_EQ(sound.filter_time, (EnvelopeStage{0.5f, Curve::linear()}));
  EXPECT_EQ(sound.arpeggio, (std::vector<float>{0, 4, 7}));
  EXPECT_EQ(sound.arpeggio_rate, 8);
  ASSERT_EQ(sound.sample_zones.size(), 3u);
  // The quoted name is rebuilt from words joined by one space, so the two spaces in the body
  // become one.
  EXPECT_EQ(sound.sample_zones[0], (sample::SampleZone{sample::FileSource{"my kick.wav"}, 36, 48}));
  // A low bound above the high one is stored as written, neither swapped nor refused.
  EXPECT_EQ(sound.sample_zones[1], (sample::SampleZone{sample::NamedSource{"kick"}, 40, 30}));
  EXPECT_TRUE(sound.sample_zones[2].covers_all());
  EXPECT_FALSE(sound.sample_zones[0].covers_all());
  EXPECT_EQ(sound.voice_preset, "bass");
  // The second @voice replaces the preset but names no ensemble, so the 3 from the alto line
  // stays.
  EXPECT_EQ(sound.ensemble, 3u);
  // Overrides add up across @voice lines in reading order: tilt -2 from alto, then vibrato 1 from
  // bass.
  EXPECT_EQ(sound.voice_overrides,
            (std::vector<VoiceOverride>{{-2, VoiceParam::Tilt}, {1, VoiceParam::Vibrato}}));
  EXPECT_EQ(sound_of("@steps 0\n").steps, 0u);
  EXPECT_EQ(sound_of("@vibrato 1 2 tri\n").vibrato.shape, "triangle");
  EXPECT_EQ(sound_of("@sample kick @ 36..48\n"), sound_of("@sample kick @36..48\n"));
}

TEST(SoundEntry, RefusesWithExactMessages) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Directive names are case-sensitive, and a space right after '@' leaves an empty name.
  // 4294967296 is 2^32, one more than a 32-bit count can hold. A duty of nan must be refused too;
  // every ordered comparison with NaN is false, so the range check has to be written to fail in
  // that case.
  const Case cases[] = {
      {"@attack\n", "attack needs a duration"},
      {"@release x\n", "invalid number for duration: 'x'"},
      {"@attack 1 smooth\n", "unknown curve 'smooth' (expected linear, ease-in, ease-out or ease)"},
      {"@sustain\n", "sustain needs a value"},
      {"@vol-jitter x\n", "invalid number for vol-jitter: 'x'"},
      {"@steps\n", "steps needs a value"},
      {"@steps -1\n", "invalid steps count '-1'"},
      {"@steps 1.5\n", "invalid steps count '1.5'"},
      {"@steps 4294967296\n", "invalid steps count '4294967296'"},
      {"@slide 10\n", "slide time needs a value"},
      {"@vibrato\n", "vibrato needs <rate> <depth>"},
      {"@vibrato 4.5\n", "vibrato needs <rate> <depth>"},
      {"@tremolo x 1\n", "invalid number for tremolo: 'x'"},
      {"@filter\n", "filter cutoff needs a value"},
      {"@filter 800 x\n", "invalid number for filter env: 'x'"},
      {"@filter 800 1 y\n", "invalid number for duration: 'y'"},
      {"@arpeggio\n", "arpeggio needs offsets"},
      {"@arpeggio 0 4\n", "arpeggio needs 'rate <steps per second>'"},
      {"@sample\n", "sample needs a quoted file or a # Samples name: sample \"kick.wav\" or sample kick"},
      {"@sample kick 36..48\n", "unexpected sample token '36..48'"},
      {"@sample kick @..48\n", "invalid number for sample range low: ''"},
      {"@sample kick @36..\n", "invalid number for sample range high: ''"},
      {"@sample kick @36\n", "sample range must be '<low>..<high>'"},
      {"@sample kick @\n", "sample range needs '<low>..<high>' after '@'"},
      {"@sample \"open\n", "unterminated note text (missing '\"')"},
      {"@sample kick loop\n",
       "'loop' moved off the @sample line: give the recording a '# Samples' block with '@loop "
       "<start>..<end>' and reference it by name"},
      {"@voice\n", "voice needs a preset name"},
      {"@voice alto ensemble\n", "voice 'ensemble' needs a singer count"},
      {"@voice alto ensemble -1\n", "invalid ensemble count '-1'"},
      {"@voice alto tilt\n", "tilt needs a value"},
      {"@voice alto pitch 2\n", "unknown voice parameter 'pitch'"},
      {"@Attack 0.1\n", "unknown sound directive 'Attack'"},
      {"@effect lowpass 800\n", "unknown sound directive 'effect'"},
      {"@\n", "unknown sound directive ''"},
      {"@ attack 0.1\n", "unknown sound directive ''"},
      {"saw\n", "missing weight for 'saw'"},
      {"sine@2 x\n", "invalid number for sine@2: 'x'"},
      {"sine@x 1\n", "invalid number for multiplier: 'x'"},
      {"saw 1 duty 1.5\n", "duty must be within 0..1"},
      {"saw 1 duty nan\n", "duty must be within 0..1"},
      {"saw 1 duty\n", "duty needs a value"},
      {"saw 1 pulse 0.5\n", "unexpected harmonic token 'pulse' (only 'duty <width>')"},
      {"wave\n", "wave needs <name> <weight>"},
      {"wave bell\n", "wave weight needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto sound = read("\n" + c.body);
    ASSERT_FALSE(sound.has_value());
    EXPECT_EQ(sound.error().message(), "line 2: " + c.message);
  }
}

// Renaming reaches harmonic waves and named sample zones only. The vibrato shape and the quoted
// file keep "bell", although the text is the same.
TEST(SoundEntry, RenamesWavesAndNamedZones) {
  Sound sound = sound_of("wave bell 1\nsaw 1\n@vibrato 1 1 bell\n@sample bell\n@sample \"bell\"\n");
  sound.rename_references({{"bell", "Pal::bell"}});
  EXPECT_EQ(sound.harmonics[0].wave, "Pal::bell");
  EXPECT_EQ(sound.harmonics[1].wave, "saw");
  EXPECT_EQ(sound.vibrato.shape, "bell");
  // std::get throws on the wrong alternative, so this also checks that the unquoted sample became
  // a NamedSource.
  EXPECT_EQ(std::get<sample::NamedSource>(sound.sample_zones[0].source).name, "Pal::bell");
  EXPECT_EQ(std::get<sample::FileSource>(sound.sample_zones[1].source).path, "bell");
}

TEST(Effect, ReadsEverySpec) {
  using namespace note;
  struct Case {
    std::string text;
    Effect effect;
  };
  // Out-of-range values are clamped, not refused: bitcrusher 40.7 gives 16, -3 gives 1, and 4.9 is
  // cut down to 4. Omitted trailing values take defaults, such as 300 and 3000 for eq. A param
  // form names the parameter first in the text but last in the struct. For reverb the first word
  // decides: "hall" is no number and selects a preset, while "inf" parses as a number and is
  // clamped to 1.
  const Case cases[] = {
      {"lowpass 1800", Lowpass{1800}},
      {"highpass 90 extra", Highpass{90}},
      {"lowpass param depth 4000 600", LowpassParam{4000, 600, "depth"}},
      {"highpass param p 1 2", HighpassParam{1, 2, "p"}},
      {"echo 1.03 0.4 0.3", Echo{1.03f, 0.4f, 0.3f}},
      {"delay_sync -1 0.3 0.2", DelaySync{0, 0.3f, 0.2f}},
      {"tremolo 5 0.5", Tremolo{5, 0.5f}},
      {"bitcrusher 40.7", Bitcrusher{16}},
      {"bitcrusher 4.9", Bitcrusher{4}},
      {"bitcrusher -3", Bitcrusher{1}},
      {"compressor 1.5 0.5", Compressor{1, 1, 0.005f, 0.1f}},
      {"compressor 0.5 4 -1 0.2", Compressor{0.5f, 4, 0, 0.2f}},
      {"eq -3 4", Eq{-3, 4, 300, 3000}},
      {"eq 0 0 0.5 20000", Eq{0, 0, 1, 20000}},
      {"reverb 0.85 0.75 0.5", Reverb{0.85f, 0.75f, 0.5f, 0.01f}},
      {"reverb 2 0.5 0.3 -1", Reverb{1, 0.5f, 0.3f, 0}},
      {"reverb hall 1 2", ReverbPreset{"hall"}},
      {"reverb inf 0 0", Reverb{1, 0, 0, 0.01f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto effect = parse_effect(c.text, 3);
    ASSERT_TRUE(effect.has_value()) << effect.error().message();
    EXPECT_EQ(*effect, c.effect);
  }
  struct Bad {
    std::string text;
    std::string message;
  };
  // Optional values may be left out but must parse when present, as the compressor and eq rows
  // show. Once reverb starts with a number, it needs three of them.
  const Bad bad[] = {
      {"", "effect needs a type"},
      {"LOWPASS 800", "unknown effect 'LOWPASS'"},
      {"lowpass", "effect 'lowpass' missing cutoff"},
      {"highpass", "effect 'highpass' missing cutoff"},
      {"lowpass param", "effect 'lowpass param' needs a parameter name"},
      {"lowpass param depth", "effect 'lowpass param' missing max cutoff"},
      {"highpass param depth 1", "effect 'highpass param' missing min cutoff"},
      {"lowpass x", "invalid number for cutoff: 'x'"},
      {"echo 1 0.4", "effect 'echo' missing mix"},
      {"reverb", "effect 'reverb' missing room_size"},
      {"reverb 0.85 0.75", "effect 'reverb' missing mix"},
      {"compressor 1 2 x", "invalid number for compressor attack: 'x'"},
      {"eq 1 2 3 y", "invalid number for eq high_freq: 'y'"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.text);
    auto effect = parse_effect(c.text, 3);
    ASSERT_FALSE(effect.has_value());
    // The prefix repeats the 3 passed to parse_effect, which shows that the caller's line number
    // is used.
    EXPECT_EQ(effect.error().message(), "line 3: " + c.message);
  }
}

}  // namespace
}  // namespace sonorel::song::sound
