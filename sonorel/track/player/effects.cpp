/*
 * Turns a list of effects into processors with their own running state and passes interleaved
 * stereo samples through them in place. The constructor fixes the coefficients and allocates the
 * rings; process() then carries one frame through the processors in turn, each taking the previous
 * one's output, and run() repeats that over a buffer. Ring lengths come from rings_of() as the
 * effects ask for them: the chain and held_frames() cut them to the buffer, while ring_frames()
 * works from the uncut lengths. State survives between calls, so frames must arrive in playing
 * order.
 */
#include "sonorel/track/player/effects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/number.hpp"

namespace sonorel::track::player::effects {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Drops the fraction, so 155.3 gives 155 frames, and a value too large for the type saturates
// instead of overflowing.
std::uint64_t trunc_frames(float value) { return base::saturating_cast<std::uint64_t>(value); }

// The share of the gap to its input that a one-pole filter closes each frame: 200 Hz at 44,100
// gives about 0.028. A negative or NaN cutoff counts as 0 and gives 0, and a very high one
// approaches 1.
float one_pole(float cutoff, float sr) {
  return 1.0f - std::exp(-kTwoPi * std::fmax(cutoff, 0.0f) / sr);
}

// A missing parameter reads as 0, which leaves a parameter-driven filter at its at0 cutoff.
float param(const song_player::Params& params, const std::string& name) {
  const auto found = params.find(name);
  return found == params.end() ? 0.0f : found->second;
}

Frame operator+(Frame a, Frame b) { return {a.first + b.first, a.second + b.second}; }
Frame operator-(Frame a, Frame b) { return {a.first - b.first, a.second - b.second}; }
Frame operator*(Frame a, float k) { return {a.first * k, a.second * k}; }

// Rounds to the nearest multiple of 1 / levels: with 2 levels, 0.3 becomes 0.6, rounds to 1 and
// comes back as 0.5. Input beyond 1 isn't clipped, it lands on the same grid.
float crush(float x, float levels) { return std::round(x * levels) / levels; }

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// Compares against kNever - b, which can't wrap, before adding. Once a sum reaches kNever it stays
// there.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > kNever - b ? kNever : a + b;
}

// Frames until a ring that keeps `gain` of itself every `period` frames has
// fallen below `floor`: one period without feedback, never at a gain of 1
// or more.
std::uint64_t decay_frames(double gain, std::uint64_t period, double floor) {
  gain = std::fabs(gain);
  // Written as a negated comparison so that NaN also takes this exit and never reaches the
  // logarithm.
  if (!(gain > 0.0)) return period;
  if (!(gain < 1.0)) return kNever;
  // Solves gain^passes = floor, rounded up. A gain of 0.5 and a floor of 0.0001 need 13.3, so 14
  // passes; the extra one added below makes 15 periods.
  const double passes = std::ceil(std::log(floor) / std::log(gain));
  return base::saturating_cast<std::uint64_t>((passes + 1.0) * static_cast<double>(period));
}

// A one-pole state keeps 1 - a of itself each frame; with a = 0 it never
// moves from zero (low-pass, eq) or passes its input straight through
// (high-pass), and rings not at all.
std::uint64_t pole_frames(float a, double floor) {
  if (!(a > 0.0f)) return 0;
  return decay_frames(1.0 - static_cast<double>(a), 1, floor);
}

// The ring lengths an effect asks for, before the bound of the buffer: an
// echo's line, a reverb's four lines and its pre-delay (possibly 0 frames);
// zeros for an effect without a ring. Both the chain and the count of its
// memory take them from here.
struct Rings {
  std::uint64_t echo = 0;
  std::uint64_t lines[4] = {0, 0, 0, 0};
  std::uint64_t predelay = 0;
};

// Lengths here don't depend on any buffer, and a reverb line may still come out as 0 frames;
// DelayLine and held_frames() each raise that to one.
Rings rings_of(const song::note::Effect& effect, float sr) {
  namespace n = song::note;
  Rings out;
  if (const auto* e = std::get_if<n::Echo>(&effect)) {
    out.echo = std::max<std::uint64_t>(trunc_frames(sr * std::fmax(e->delay, 0.0f)), 1);
  } else if (const auto* e = std::get_if<n::Reverb>(&effect)) {
    // Room size 0 still leaves a tenth of the full lengths, so the shortest line is 155 frames;
    // room size 1 gives them whole. The lines don't scale with the sample rate, unlike the
    // pre-delay.
    const float scale = e->room_size * 0.9f + 0.1f;
    constexpr float kLines[4] = {1553.0f, 1579.0f, 1597.0f, 1613.0f};
    for (int i = 0; i < 4; ++i) out.lines[i] = trunc_frames(kLines[i] * scale);
    out.predelay = trunc_frames(sr * e->predelay) / 2;
  }
  return out;
}

}  // namespace

// At least one frame, so that read() and write_advance() have a valid slot from the start.
DelayLine::DelayLine(std::uint64_t length) : ring_(std::max<std::uint64_t>(length, 1), Frame{}) {}

// Overwrites the slot that read() returns, so a caller must read first. What it reads was then
// written size() frames earlier.
void DelayLine::write_advance(Frame frame) {
  ring_[position_] = frame;
  if (++position_ == ring_.size()) position_ = 0;
}

// Keeps spans_ aligned with processors_ by index. An effect may add no processor, so the index in
// `effects` can't be used; each ring's span is stored right after its push, and the resize pads
// earlier ringless processors with zeros.
EffectChain::EffectChain(std::span<const song::note::Effect> effects, std::uint32_t sample_rate,
                         const song_player::Params& params, std::uint64_t max_frames) {
  namespace n = song::note;
  const float sr = static_cast<float>(sample_rate);
  // A ring longer than the buffer plus one frame only ever feeds back zeros.
  const auto ring = [&](std::uint64_t frames) {
    return std::min(frames, add_saturating(max_frames, 1));
  };
  for (const n::Effect& effect : effects) {
    if (const auto* e = std::get_if<n::Lowpass>(&effect)) {
      processors_.push_back(LowpassState{one_pole(e->cutoff, sr)});
    } else if (const auto* e = std::get_if<n::Highpass>(&effect)) {
      processors_.push_back(HighpassState{one_pole(e->cutoff, sr)});
    } else if (const auto* e = std::get_if<n::LowpassParam>(&effect)) {
      // The parameter isn't clamped to 0..1: at0 100, at1 10,000 and a value of 2 give 19,900 Hz.
      processors_.push_back(LowpassState{one_pole(e->at0 + (e->at1 - e->at0) * param(params, e->param), sr)});
    } else if (const auto* e = std::get_if<n::HighpassParam>(&effect)) {
      processors_.push_back(HighpassState{one_pole(e->at0 + (e->at1 - e->at0) * param(params, e->param), sr)});
    } else if (const auto* e = std::get_if<n::Echo>(&effect)) {
      const std::uint64_t frames = rings_of(effect, sr).echo;
      // The ring is cut to the buffer, while the span below keeps the full length for
      // ring_frames(). Capping feedback at 0.95 means the echo always dies away.
      processors_.push_back(EchoState{DelayLine(ring(frames)), base::clamp(e->feedback, 0.0f, 0.95f),
                                      base::clamp(e->mix, 0.0f, 1.0f)});
      spans_.resize(processors_.size());
      spans_.back() = RingSpan{frames, 0};
    } else if (const auto* e = std::get_if<n::Tremolo>(&effect)) {
      processors_.push_back(TremoloState{0.0f, e->rate * kTwoPi / sr, base::clamp(e->depth, 0.0f, 1.0f)});
    } else if (const auto* e = std::get_if<n::Bitcrusher>(&effect)) {
      // 0 bits runs as 1, and more than 16 as 16, giving 2 to 65,536 levels per unit of amplitude.
      const int bits = e->bits == 0 ? 1 : std::min<int>(e->bits, 16);
      processors_.push_back(BitcrusherState{std::exp2(static_cast<float>(bits))});
    } else if (const auto* e = std::get_if<n::Compressor>(&effect)) {
      processors_.push_back(CompressorState{e->threshold, e->ratio,
                                            std::exp(-1.0f / (sr * std::fmax(e->attack, 0.0001f))),
                                            std::exp(-1.0f / (sr * std::fmax(e->release, 0.0001f))),
                                            1.0f});
    } else if (const auto* e = std::get_if<n::Eq>(&effect)) {
      const float low = std::pow(10.0f, e->low_db / 20.0f);
      const float high = std::pow(10.0f, e->high_db / 20.0f);
      constexpr float kEpsilon = 1.1920929e-7f;
      // With both gains at 1 the equaliser would return its input, so it gets no processor.
      if (std::fabs(low - 1.0f) <= kEpsilon && std::fabs(high - 1.0f) <= kEpsilon) continue;
      // Both bands share a single split, midway between the two frequencies. Storing low - high
      // lets process() form low x s + high x (x - s) with one filter state.
      processors_.push_back(EqState{one_pole((e->low_freq + e->high_freq) / 2.0f, sr), Frame{},
                                    high, low - high});
    } else if (const auto* e = std::get_if<n::Reverb>(&effect)) {
      const Rings rings = rings_of(effect, sr);
      ReverbState reverb;
      // Starts at 1 to match the shortest DelayLine, so the period is never 0.
      std::uint64_t longest = 1;
      for (int i = 0; i < 4; ++i) {
        longest = std::max(longest, rings.lines[i]);
        reverb.lines[i] = DelayLine(ring(rings.lines[i]));
      }
      const std::uint64_t predelay = rings.predelay;
      reverb.predelay.assign(ring(predelay), Frame{});  // 0 frames: no pre-delay
      // The mixing in process() doubles the energy-preserving level, so halving here makes the
      // effect's own decay the gain per pass.
      reverb.decay = e->decay * 0.5f;
      reverb.mix = e->mix;
      processors_.push_back(std::move(reverb));
      spans_.resize(processors_.size());
      spans_.back() = RingSpan{longest, predelay};
    }
    // delay_sync and reverb preset names were resolved by the caller.
  }
  spans_.resize(processors_.size());
}

Frame EffectChain::process(Frame x) {
  for (Processor& processor : processors_) {
    if (auto* p = std::get_if<LowpassState>(&processor)) {
      p->s = p->s + (x - p->s) * p->a;
      x = p->s;
    } else if (auto* p = std::get_if<HighpassState>(&processor)) {
      // Works on the change in input, so a constant level fades to zero.
      const Frame y = (p->y1 + x - p->x1) * (1.0f - p->a);
      p->y1 = y;
      p->x1 = x;
      x = y;
    } else if (auto* p = std::get_if<EchoState>(&processor)) {
      // Read before the write, which replaces this slot with the input plus the fed-back part.
      const Frame d = p->ring.read();
      p->ring.write_advance(x + d * p->feedback);
      x = x * (1.0f - p->mix) + d * p->mix;
    } else if (auto* p = std::get_if<TremoloState>(&processor)) {
      // Swings between 1 - depth and 1, starting from the middle as the phase begins at 0.
      const float g = (0.5f + 0.5f * std::sin(p->phase)) * p->depth + (1.0f - p->depth);
      p->phase = p->phase + p->increment;
      x = x * g;
    } else if (auto* p = std::get_if<BitcrusherState>(&processor)) {
      x = {crush(x.first, p->levels), crush(x.second, p->levels)};
    } else if (auto* p = std::get_if<CompressorState>(&processor)) {
      // The louder channel sets one gain for both, which keeps the stereo balance. The small
      // minimum keeps the division by level valid on silence.
      const float level = std::fmax(std::fmax(std::fabs(x.first), std::fabs(x.second)), 1.1920929e-7f);
      float target = 1.0f;
      // Only the part above the threshold is divided: level 1, threshold 0.5 and ratio 4 give 0.5
      // / 4 + 0.5 = 0.625.
      if (level > p->threshold) target = ((level - p->threshold) / p->ratio + p->threshold) / level;
      const float coefficient = p->gain <= target ? p->release : p->attack;
      p->gain = p->gain + (target - p->gain) * coefficient;
      x = x * p->gain;
    } else if (auto* p = std::get_if<EqState>(&processor)) {
      p->s = p->s + (x - p->s) * p->a;
      x = x * p->high + p->s * p->low_minus_high;
    } else if (auto* p = std::get_if<ReverbState>(&processor)) {
      Frame d = x;
      // An empty ring has no slot to index, so the input then goes straight to the lines.
      if (!p->predelay.empty()) {
        d = p->predelay[p->predelay_position];
        p->predelay[p->predelay_position] = x;
        if (++p->predelay_position == p->predelay.size()) p->predelay_position = 0;
      }
      // All four outputs must be read before any line is written, because each write mixes all
      // four and moves its line on.
      const Frame a = p->lines[0].read();
      const Frame b = p->lines[1].read();
      const Frame c = p->lines[2].read();
      const Frame e = p->lines[3].read();
      // The four sign patterns are mutually orthogonal, so the mixing spreads sound between the
      // lines without favouring one. Changing a sign would break the decay that ring_frames()
      // assumes.
      p->lines[0].write_advance((a + b + c + e) * p->decay + d);
      p->lines[1].write_advance((a - b + c - e) * p->decay + d);
      p->lines[2].write_advance((a + b - c - e) * p->decay + d);
      p->lines[3].write_advance((a - b - c + e) * p->decay + d);
      const Frame wet = (a + b + c + e) * 0.25f;
      x = x * (1.0f - p->mix) + wet * p->mix;
    }
  }
  return x;
}

void EffectChain::run(std::span<float> buffer) {
  if (processors_.empty()) return;
  // A buffer run in pieces must be cut at even sample counts; after an odd piece the next would
  // take right samples as left.
  const std::uint64_t frames = buffer.size() / 2;
  for (std::uint64_t f = 0; f < frames; ++f) {
    const Frame out = process({buffer[2 * f], buffer[2 * f + 1]});
    buffer[2 * f] = out.first;
    buffer[2 * f + 1] = out.second;
  }
}

// Has to follow the constructor's sizing rules: a change to how rings are bounded there must be
// made here too. With 99 buffer frames, an overlong echo and reverb hold 6 rings of 100 frames,
// 600 in all.
std::uint64_t EffectChain::held_frames(std::span<const song::note::Effect> effects,
                                       std::uint32_t sample_rate, std::uint64_t max_frames) {
  namespace n = song::note;
  const float sr = static_cast<float>(sample_rate);
  // As the constructor bounds them: at most the buffer's frames plus one, a
  // delay line at least one frame, a pre-delay of 0 frames none.
  const std::uint64_t bound = add_saturating(max_frames, 1);
  const auto line = [&](std::uint64_t frames) {
    // The bound is at least 1 even for an empty buffer, as std::clamp needs its low end not above
    // its high end.
    return std::clamp<std::uint64_t>(frames, 1, bound);
  };
  std::uint64_t total = 0;
  for (const n::Effect& effect : effects) {
    const Rings rings = rings_of(effect, sr);
    if (std::holds_alternative<n::Echo>(effect)) {
      total = add_saturating(total, line(rings.echo));
    } else if (std::holds_alternative<n::Reverb>(effect)) {
      for (const std::uint64_t frames : rings.lines) total = add_saturating(total, line(frames));
      total = add_saturating(total, std::min(rings.predelay, bound));
    }
  }
  return total;
}

// Adds the decays up because a later processor may keep receiving sound until the one before it
// has died away.
std::uint64_t EffectChain::ring_frames(double floor) const {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < processors_.size(); ++i) {
    const Processor& processor = processors_[i];
    const RingSpan& span = spans_[i];
    std::uint64_t frames = 0;
    if (const auto* p = std::get_if<LowpassState>(&processor)) {
      frames = pole_frames(p->a, floor);
    } else if (const auto* p = std::get_if<HighpassState>(&processor)) {
      frames = pole_frames(p->a, floor);
    } else if (const auto* p = std::get_if<EqState>(&processor)) {
      frames = pole_frames(p->a, floor);
    } else if (const auto* p = std::get_if<EchoState>(&processor)) {
      // A fully dry echo never lets its ring be heard, so it adds nothing. Otherwise 2,205 frames
      // at feedback 0.5 and a floor of 0.0001 take 15 passes, or 33,075 frames.
      if (p->mix != 0.0f) frames = decay_frames(p->feedback, span.period, floor);
    } else if (const auto* p = std::get_if<ReverbState>(&processor)) {
      // The lines feed back through a matrix twice an orthogonal one, so what
      // they hold shrinks by 2 x decay with each pass through the longest.
      if (p->mix != 0.0f) {
        // The pre-delay counts once, since it lies outside the feedback. Doubling the stored decay
        // undoes the constructor's halving, so an effect decay of 1 or more gives the u64 maximum.
        frames = add_saturating(
            span.delay, decay_frames(2.0 * static_cast<double>(p->decay), span.period, floor));
      }
    }
    // Tremolo, bitcrusher and compressor hold no sound of their own.
    total = add_saturating(total, frames);
  }
  return total;
}

void apply_effects(std::vector<float>& buffer, std::span<const song::note::Effect> effects,
                   std::uint32_t sample_rate, const song_player::Params& params) {
  // The ring bound is the same frame count that run() goes through, which is what makes the
  // shortened rings inaudible.
  EffectChain chain(effects, sample_rate, params, buffer.size() / 2);
  chain.run(buffer);
}

void apply_lowpass(std::vector<float>& buffer, float cutoff, std::uint32_t sample_rate) {
  const float a = one_pole(cutoff, static_cast<float>(sample_rate));
  Frame s{};
  // Testing f + 1 skips an odd last sample and also handles an empty buffer, where size() - 1
  // would wrap.
  for (std::size_t f = 0; f + 1 < buffer.size(); f += 2) {
    s = s + (Frame{buffer[f], buffer[f + 1]} - s) * a;
    buffer[f] = s.first;
    buffer[f + 1] = s.second;
  }
}

}  // namespace sonorel::track::player::effects
