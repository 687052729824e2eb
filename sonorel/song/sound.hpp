// The sound record: an instrument definition of harmonics, envelope,
// modulation, noise, filter, sample zones and voice settings; and the
// default instrument that a bare standard waveform name stands for.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/section.hpp"
#include "sonorel/song/curve.hpp"
#include "sonorel/song/sample.hpp"

namespace sonorel::song::sound {

// One waveform component.
struct Harmonic {
  std::string wave;      // a standard waveform or a custom wave name
  float multiplier = 1;  // frequency as a multiple of the note frequency
  float weight = 0;      // share of the mix
  float duty = 0;        // pulse width in 0..1; 0 means not given

  friend bool operator==(const Harmonic&, const Harmonic&) = default;
};

// Vibrato or tremolo settings.
struct Lfo {
  std::string shape;  // wave the modulator follows; empty means "sine"
  float rate = 0;     // cycles per second
  float depth = 0;    // applied only above 0

  friend bool operator==(const Lfo&, const Lfo&) = default;
};

struct EnvelopeStage {
  float seconds = 0;
  Curve curve = Curve::ease();

  friend bool operator==(const EnvelopeStage&, const EnvelopeStage&) = default;
};

enum class VoiceParam : std::uint8_t { FormantShift = 0, Tilt = 1, Breathiness = 2, Vibrato = 3 };

struct VoiceOverride {
  float value = 0;
  VoiceParam param = VoiceParam::FormantShift;

  friend bool operator==(const VoiceOverride&, const VoiceOverride&) = default;
};

// Defaults are those of an empty "Sounds" entry.
struct Sound {
  static constexpr std::string_view section_name = "Sounds";

  std::vector<Harmonic> harmonics;
  EnvelopeStage attack;
  EnvelopeStage decay;
  float sustain = 1;
  EnvelopeStage release;
  float volume = 1;
  float noise = 0;
  float distortion = 0;
  float detune = 0;
  float vol_jitter = 0;
  std::uint32_t steps = 0;
  float duty_sweep = 0;
  float slide_amount = 0;    // semitones
  float slide_time = 0;      // seconds
  Lfo vibrato;
  Lfo tremolo;
  float filter_cutoff = 0;
  float filter_env = 0;
  EnvelopeStage filter_time;
  std::vector<float> arpeggio;  // offsets, semitones
  float arpeggio_rate = 0;      // steps per second
  std::vector<sample::SampleZone> sample_zones;
  std::string voice_preset;     // not empty: a voice sound
  std::vector<VoiceOverride> voice_overrides;
  std::uint64_t ensemble = 0;

  // Ready-made instruments: harmonics, distortion and volume only.
  [[nodiscard]] static Sound bass_dirty();
  [[nodiscard]] static Sound bass();
  [[nodiscard]] static Sound guitar();
  [[nodiscard]] static Sound chiptune();

  // A "Sounds" entry body: harmonic lines and '@' directives.
  [[nodiscard]] static std::expected<Sound, folio::ParseError> parse(
      std::span<const std::string> lines);
  // Renames harmonic waves and named sample zones found in the map.
  void rename_references(const folio::RenameMap& renames);
  // Appends the entry's body text.
  void serialize(std::string& out) const;

  friend bool operator==(const Sound&, const Sound&) = default;
};

}  // namespace sonorel::song::sound

namespace sonorel::song {

// The sound a standard waveform name stands for: one harmonic of that wave,
// a short linear attack and eased decay, volume 0.4. Nothing for other names.
[[nodiscard]] std::optional<sound::Sound> default_instrument(std::string_view name);

}  // namespace sonorel::song
