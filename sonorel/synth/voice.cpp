/*
 * Fixes a note's settings once, then computes it sample by sample. The factories turn times into
 * sample counts, and position_ becomes the clock from which the end test, envelope, sweeps and
 * trajectories are read, while oscillator phases, noise and filter carry their own state between
 * calls. Each call mixes the harmonics at the present phases and shapes the result, and only then
 * works out the pitch that moves the phases on for the next call. A sustained voice also takes its
 * release, gain and pitch from cells shared with its handle.
 */
#include "sonorel/synth/voice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number.hpp"
#include "sonorel/synth/trajectory.hpp"
#include "sonorel/system/source.hpp"

namespace sonorel::synth {

namespace {

// Applied to cuts and to sustained voices; a one-shot's own release is used as given, however
// short.
constexpr std::uint64_t kMinimumRelease = 662;  // 15 ms: a release never clicks

std::uint64_t at_least_minimum_release(std::uint64_t samples) {
  return samples <= kMinimumRelease ? kMinimumRelease : samples;
}

std::uint64_t duration_to_samples(Duration duration) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanos = duration - whole;
  const double seconds =
      static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
  return base::saturating_cast<std::uint64_t>(seconds * 44'100.0);
}

// duration + release, saturated.
std::uint64_t one_shot_end(std::uint64_t duration, std::uint64_t release) {
  return duration > std::numeric_limits<std::uint64_t>::max() - release
             ? std::numeric_limits<std::uint64_t>::max()
             : duration + release;
}

float as_float(const std::atomic<std::uint32_t>& cell) {
  return std::bit_cast<float>(cell.load(std::memory_order_relaxed));
}

}  // namespace

Voice Voice::ramped(song::sound::Sound sound, std::vector<song::WavePoint> frequency,
                    std::vector<song::WavePoint> volume, Duration duration) {
  Voice voice;
  voice.frequency_points_ = std::move(frequency);
  voice.volume_points_ = std::move(volume);
  voice.duration_ = duration_to_samples(duration);
  voice.attack_ = seconds_to_samples(sound.attack.seconds);
  voice.decay_ = seconds_to_samples(sound.decay.seconds);
  voice.release_ = seconds_to_samples(sound.release.seconds);
  voice.sweep_ = seconds_to_samples(sound.filter_time.seconds);
  voice.filter_cutoff_ = sound.filter_cutoff;
  voice.filter_amount_ = sound.filter_env;
  voice.sweep_curve_ = sound.filter_time.curve;
  // An empty list and not null, because next dereferences tables_ without a test.
  voice.tables_ = std::make_shared<const Tables>();
  // next uses the same index for phases_ and the harmonics, so their lengths must stay equal.
  voice.phases_.assign(sound.harmonics.size(), 0.0);
  // Moved last, since the lines above still read from sound.
  voice.sound_ = std::move(sound);
  return voice;
}

std::uint64_t Voice::ramped_samples(const song::sound::Sound& sound, Duration duration) {
  return one_shot_end(duration_to_samples(duration), seconds_to_samples(sound.release.seconds));
}

Voice Voice::make(song::sound::Sound sound, float frequency, Duration duration) {
  return ramped(std::move(sound), {song::WavePoint{0, frequency, song::Curve::linear()}},
                {song::WavePoint{0, 1.0f, song::Curve::linear()}}, duration);
}

std::pair<Voice, VoiceHandle> Voice::sustained(song::sound::Sound sound, float frequency) {
  Voice voice = make(std::move(sound), frequency, Duration::zero());
  // Replaces the zero hold. Any real position is tiny against this value, so the fraction of the
  // hold stays near 0 and the duty sweep hardly moves.
  voice.duration_ = std::numeric_limits<std::uint64_t>::max();
  voice.sustained_ = true;
  voice.sustained_release_ = at_least_minimum_release(std::max(voice.decay_, voice.release_));
  voice.cells_ = std::make_shared<VoiceCells>();
  // Copies the pointer before the voice is moved from, which leaves voice.cells_ null.
  VoiceHandle handle(voice.cells_);
  return {std::move(voice), std::move(handle)};
}

Voice Voice::with_tables(Tables tables) && {
  tables_ = std::make_shared<const Tables>(std::move(tables));
  return std::move(*this);
}

Voice Voice::with_shared_tables(SharedTables tables) && {
  // A null list reads like an empty one.
  tables_ = tables ? std::move(tables) : std::make_shared<const Tables>();
  return std::move(*this);
}

Voice Voice::with_lfo_tables(std::vector<float> vibrato, std::vector<float> tremolo) && {
  vibrato_table_ = std::move(vibrato);
  tremolo_table_ = std::move(tremolo);
  return std::move(*this);
}

void Voice::cut() {
  if (cut_) return;
  // Must be read before cut_ is set, because envelope then switches to the branch that starts from
  // this level. The level already includes sustain, so that branch does not apply it again.
  cut_level_ = envelope();
  cut_start_ = position_;
  cut_release_ = at_least_minimum_release(std::max(release_, decay_));
  cut_ = true;
}

std::optional<double> Voice::total_duration() const {
  const double rate = static_cast<double>(sample_rate_);
  // Tested before sustained_, because a cut gives even a sustained voice a known end. The result
  // counts from the first sample, not from the current position.
  if (cut_) return static_cast<double>(cut_start_ + cut_release_) / rate;
  if (sustained_) return std::nullopt;
  return static_cast<double>(one_shot_end(duration_, release_)) / rate;
}

float Voice::envelope() const {
  const song::sound::Sound& s = sound_;
  if (cut_) {
    const std::uint64_t since = position_ >= cut_start_ ? position_ - cut_start_ : 0;
    const float r = static_cast<float>(cut_release_ == 0 ? 1 : cut_release_);
    return cut_level_ * s.release.curve.shape(std::fmax(0.0f, 1.0f - static_cast<float>(since) / r));
  }
  const float position = static_cast<float>(position_);
  const float attack =
      position_ < attack_ ? s.attack.curve.shape(position / static_cast<float>(attack_)) : 1.0f;
  float e = 1.0f;
  if (sustained_) {
    if (released_) {
      const float since = static_cast<float>(position_ - release_start_);
      const float r = static_cast<float>(sustained_release_ == 0 ? 1 : sustained_release_);
      // The release curve is used whenever the release has any length, even if the longer decay
      // set the duration of the fade.
      const song::Curve curve = s.release.seconds > 0.0f ? s.release.curve : s.decay.curve;
      e = curve.shape(std::fmax(0.0f, 1.0f - since / r));
    }
  } else {
    float fade = 1.0f;
    if (decay_ != 0) {
      const float decay = static_cast<float>(decay_);
      // Samples since the decay began; it occupies the last decay_ samples of the hold. With a
      // hold of 44,100 and a decay of 4,410 it starts at 39,690, and at 41,895 b is 2,205 and the
      // curve is read at 0.5. A hold shorter than the decay starts part way down.
      const float b = decay - static_cast<float>(duration_) + position;
      if (b > 0.0f) fade = s.decay.curve.shape(std::fmax(0.0f, 1.0f - b / decay));
    }
    float release = 1.0f;
    if (position_ >= duration_ && release_ != 0) {
      release = s.release.curve.shape(std::fmax(
          0.0f, 1.0f - static_cast<float>(position_ - duration_) / static_cast<float>(release_)));
    }
    e = fade * release;
  }
  // The lower of the two, not their product: a note that ends during its attack carries on from
  // the level reached instead of jumping to full.
  return std::fmin(attack, e) * s.sustain;
}

// Input: the position and the state of the oscillator, noise and filter.
// Output: one sample; the state advances by one sample.
std::optional<float> Voice::next() {
  // End test; the ended state is not stored.
  if (cut_) {
    const std::uint64_t since = position_ >= cut_start_ ? position_ - cut_start_ : 0;
    if (since >= cut_release_) return std::nullopt;
  } else if (sustained_) {
    // Read until first seen set; release_start_ is then fixed, and later changes of the flag have
    // no effect.
    if (!released_ && cells_ && cells_->release.load(std::memory_order_relaxed)) {
      released_ = true;
      release_start_ = position_;
    }
    if (released_ && position_ - release_start_ >= sustained_release_) return std::nullopt;
  } else if (position_ >= one_shot_end(duration_, release_)) {
    return std::nullopt;
  }

  const song::sound::Sound& sound = sound_;
  const float rate = static_cast<float>(sample_rate_);
  const float n = static_cast<float>(position_);
  const float seconds = n / rate;

  const float env = envelope();

  float tremolo = 1.0f;
  if (sound.tremolo.depth > 0.0f) {
    // An empty table reads as 0, which is a steady reduction and not a bypass: depth 0.4 gives
    // 0.8, where a full table swings between 0.6 and 1.
    const float v = table_sample(tremolo_table_, (sound.tremolo.rate * kTwoPi) * seconds);
    tremolo = 1.0f - sound.tremolo.depth * (0.5f + 0.5f * v);
  }

  float noise = 0.0f;
  if (sound.noise > 0.0f) {
    noise_state_ = noise_state_ * 1103515245u + 12345u;
    noise = static_cast<float>(noise_state_ >> 16) * 0x1p-15f - 1.0f;
  }

  float sweep_progress = 0.0f;
  if (sound.duty_sweep != 0.0f && duration_ != 0) {
    sweep_progress = std::fmin(n / static_cast<float>(duration_), 1.0f);
  }

  float sum = 0.0f;
  const Tables& tables = *tables_;
  for (std::size_t i = 0; i < sound.harmonics.size(); ++i) {
    const song::sound::Harmonic& h = sound.harmonics[i];
    float ph = static_cast<float>(phases_[i]);
    if (sound.steps != 0) {
      const float steps = static_cast<float>(sound.steps);
      // Holds the phase at the start of its step, which makes a staircase of the wave: with 4
      // steps, 2.0 radians becomes a quarter period, about 1.57.
      ph = std::floor(ph / kTwoPi * steps) / steps * kTwoPi;
    }
    if (sound.duty_sweep != 0.0f && h.duty > 0.0f) {
      const float duty = base::clamp(h.duty + sound.duty_sweep * sweep_progress, 0.0f, 1.0f);
      const float cycles = ph / kTwoPi;
      // A phase just below a full period can round up to it in f32; dropping the whole cycle puts
      // it back at 0.
      const float frac = cycles - std::trunc(cycles);
      sum += frac < duty ? h.weight : -h.weight;
    } else if (i < tables.size() && !tables[i].empty()) {
      sum += table_sample(tables[i], ph) * h.weight;
    }
  }

  float x = sound.noise * noise + sum;
  // Comes before the envelope and gains, so the amount of distortion does not change as the note
  // fades.
  if (sound.distortion > 0.0f) x = std::tanh(x * (sound.distortion + 1.0f));

  float s = tremolo * (env * x) * sound.volume;
  if (cells_) s *= as_float(cells_->gain);

  const float t = duration_ == 0 ? 0.0f : n / static_cast<float>(duration_);
  s = s * volume_cursor_.at(volume_points_, t) * 0.5f;

  if (filter_cutoff_ > 0.0f) {
    float open = sweep_ == 0 ? 0.0f : 1.0f - std::fmin(n / static_cast<float>(sweep_), 1.0f);
    open = sweep_curve_.shape(open);
    // With a cutoff of 500 Hz, an amount of 2,000 and open at 0.5, this is 1,500 Hz. A negative
    // amount can pull it down to 0, where the filter holds its last value.
    const float cutoff = std::fmax(filter_cutoff_ + filter_amount_ * open, 0.0f);
    const float a = 1.0f - std::exp(-kTwoPi * cutoff / rate);
    filter_state_ = filter_state_ + (s - filter_state_) * a;
    s = filter_state_;
  }

  float frequency = frequency_cursor_.at(frequency_points_, t);
  float offset = 0.0f;
  if (sound.slide_time > 0.0f) {
    // Offsets are in semitones and add up: a slide of 12 over 0.1 s is 6 at 0.05 s, and an offset
    // of 12 doubles the frequency below.
    offset = std::fmax(0.0f, 1.0f - seconds / sound.slide_time) * sound.slide_amount;
  }
  if (sound.vibrato.depth > 0.0f) {
    offset += sound.vibrato.depth *
              table_sample(vibrato_table_, (sound.vibrato.rate * kTwoPi) * seconds);
  }
  if (!sound.arpeggio.empty() && sound.arpeggio_rate > 0.0f) {
    // At 10 steps per second, 0.25 s gives k = 2, the third entry; the remainder repeats the list.
    const auto k = base::saturating_cast<std::uint64_t>(sound.arpeggio_rate * seconds);
    offset += sound.arpeggio[k % sound.arpeggio.size()];
  }
  if (cells_) frequency *= as_float(cells_->pitch);
  if (offset != 0.0f) frequency *= std::exp2(offset / 12.0f);
  const double step = frequency * kTwoPi / rate;
  for (std::size_t i = 0; i < phases_.size(); ++i) {
    phases_[i] = advance_phase(phases_[i], static_cast<double>(sound.harmonics[i].multiplier) * step);
  }
  ++position_;
  return s;
}

// Stops the build here if a change to Voice no longer meets the concept.
static_assert(system::Source<Voice>);

}  // namespace sonorel::synth
