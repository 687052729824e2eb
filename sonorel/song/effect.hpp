// One processor of a layer's effect chain, as read from "@effect ..." text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace sonorel::song::note {

struct Lowpass { float cutoff = 0; friend bool operator==(const Lowpass&, const Lowpass&) = default; };
struct Highpass { float cutoff = 0; friend bool operator==(const Highpass&, const Highpass&) = default; };
// Cutoffs in Hz at parameter value 0 and 1.
struct LowpassParam {
  float at0 = 0, at1 = 0;
  std::string param;
  friend bool operator==(const LowpassParam&, const LowpassParam&) = default;
};
struct HighpassParam {
  float at0 = 0, at1 = 0;
  std::string param;
  friend bool operator==(const HighpassParam&, const HighpassParam&) = default;
};
struct Echo { float delay = 0, feedback = 0, mix = 0; friend bool operator==(const Echo&, const Echo&) = default; };
struct Tremolo { float rate = 0, depth = 0; friend bool operator==(const Tremolo&, const Tremolo&) = default; };
struct Bitcrusher { std::uint8_t bits = 16; friend bool operator==(const Bitcrusher&, const Bitcrusher&) = default; };
struct Compressor {
  float threshold = 0, ratio = 1, attack = 0.005f, release = 0.1f;
  friend bool operator==(const Compressor&, const Compressor&) = default;
};
struct Eq {
  float low_db = 0, high_db = 0, low_freq = 300, high_freq = 3000;
  friend bool operator==(const Eq&, const Eq&) = default;
};
// An echo whose delay is given in beats.
struct DelaySync { float beats = 0, feedback = 0, mix = 0; friend bool operator==(const DelaySync&, const DelaySync&) = default; };
struct Reverb {
  float room_size = 0, decay = 0, mix = 0, predelay = 0.01f;
  friend bool operator==(const Reverb&, const Reverb&) = default;
};
// Names an entry of the "Reverb" section.
struct ReverbPreset { std::string name; friend bool operator==(const ReverbPreset&, const ReverbPreset&) = default; };

// Tag order: the variant index.
using Effect = std::variant<Lowpass, Highpass, LowpassParam, HighpassParam, Echo, Tremolo,
                            Bitcrusher, Compressor, Eq, DelaySync, Reverb, ReverbPreset>;

}  // namespace sonorel::song::note
