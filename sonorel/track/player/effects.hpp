// The effects chain: a layer's effects run over its rendered stereo buffer
// in place, frame by frame, each processor in the order written: one-pole
// filters (fixed or from a song parameter), echo, tremolo, bitcrusher,
// compressor, two-band equaliser and a four-line feedback reverb.
//
//   apply_effects(buffer, layer.effects, 44'100, params);
//
// Ring lengths follow the effect values but never exceed the buffer's
// frames plus one: a longer ring would give the same output. A chain tells
// how long it rings on once its input falls silent, so that a buffer can be
// made long enough for its effects to die away.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "sonorel/song/effect.hpp"
#include "sonorel/track/player/params.hpp"

namespace sonorel::track::player::effects {

using Frame = std::pair<float, float>;

// A zeroed ring of max(length, 1) stereo frames.
class DelayLine {
 public:
  explicit DelayLine(std::uint64_t length);
  [[nodiscard]] Frame read() const { return ring_[position_]; }
  // Writes the current frame and moves on, wrapping.
  void write_advance(Frame frame);
  [[nodiscard]] std::size_t size() const { return ring_.size(); }

 private:
  std::vector<Frame> ring_;
  std::size_t position_ = 0;
};

struct LowpassState { float a = 0; Frame s{}; };
struct HighpassState { float a = 0; Frame y1{}, x1{}; };
struct EchoState { DelayLine ring{1}; float feedback = 0, mix = 0; };
struct TremoloState { float phase = 0, increment = 0, depth = 0; };
struct BitcrusherState { float levels = 1; };
struct CompressorState { float threshold = 0, ratio = 1, attack = 0, release = 0, gain = 1; };
struct EqState { float a = 0; Frame s{}; float high = 1, low_minus_high = 0; };
struct ReverbState {
  std::vector<Frame> predelay;
  std::size_t predelay_position = 0;
  DelayLine lines[4] = {DelayLine(1), DelayLine(1), DelayLine(1), DelayLine(1)};
  float decay = 0, mix = 0;
};
using Processor = std::variant<LowpassState, HighpassState, EchoState, TremoloState,
                               BitcrusherState, CompressorState, EqState, ReverbState>;

class EffectChain {
 public:
  // One processor per effect that yields one; `max_frames` bounds the rings
  // (the frames of the buffer the chain will run over).
  EffectChain(std::span<const song::note::Effect> effects, std::uint32_t sample_rate,
              const song_player::Params& params, std::uint64_t max_frames);
  // One frame through every processor.
  [[nodiscard]] Frame process(Frame frame);
  // Every whole frame of the interleaved stereo samples through the chain,
  // in place; an odd last sample is left alone. A buffer run in pieces, in
  // order, comes out as when run whole.
  void run(std::span<float> buffer);
  // How many frames the chain may still sound once its input has fallen
  // silent, until what is left is below `floor` (0 < floor < 1) times the
  // level it had: the decays of its filters, echoes and reverbs, one after
  // another, with their rings as long as the effects ask (not bounded by
  // `max_frames`). Saturates at the u64 maximum for a ring that never decays.
  [[nodiscard]] std::uint64_t ring_frames(double floor) const;
  [[nodiscard]] const std::vector<Processor>& processors() const { return processors_; }
  // The stereo frames of every ring (delay lines and pre-delays) a chain of
  // these effects built for `max_frames` holds, without building it, so that
  // a caller can count that memory before it is taken; saturates at the u64
  // maximum.
  [[nodiscard]] static std::uint64_t held_frames(std::span<const song::note::Effect> effects,
                                                 std::uint32_t sample_rate,
                                                 std::uint64_t max_frames);

 private:
  // A processor's ring as its effect asks for it, in frames: one pass
  // through its feedback, and the delay before it (a reverb's pre-delay).
  struct RingSpan {
    std::uint64_t period = 0;
    std::uint64_t delay = 0;
  };
  std::vector<Processor> processors_;
  std::vector<RingSpan> spans_;  // one per processor; zeros without a ring
};

// Runs every whole frame of the buffer through a fresh chain; an odd last
// sample is left alone. Cannot fail.
void apply_effects(std::vector<float>& buffer, std::span<const song::note::Effect> effects,
                   std::uint32_t sample_rate, const song_player::Params& params);
// The one-pole low-pass over a whole buffer with fresh state.
void apply_lowpass(std::vector<float>& buffer, float cutoff, std::uint32_t sample_rate);

}  // namespace sonorel::track::player::effects
