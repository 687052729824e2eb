#include "sonorel/track/player/render.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/number.hpp"
#include "sonorel/synth/voice.hpp"
#include "sonorel/track/mixer/mixer_layer.hpp"
#include "sonorel/track/player/effects.hpp"
#include "sonorel/track/player/envelope.hpp"
#include "sonorel/track/player/flatten.hpp"
#include "sonorel/track/player/internal/blocks.hpp"
#include "sonorel/track/player/internal/moments.hpp"
#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/resample.hpp"
#include "sonorel/track/player/samples.hpp"
#include "sonorel/track/player/voices.hpp"

namespace sonorel::track::player::render {

namespace {

constexpr std::uint32_t kGolden = 0x9E3779B9u;

// Never destroyed: a render on the process's render pool may still run
// while the process exits and statics made after the pool are torn down.
const song::Tuning& default_tuning() {
  static const song::Tuning* const tuning = new song::Tuning(song::Tuning::standard());
  return *tuning;
}

std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t h = 0x811C9DC5u;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x01000193u;
  }
  return h;
}

// x x 2^-32 x 2 - 1, unfused.
float unit_signed_plain(std::uint32_t x) {
  const float scaled = static_cast<float>(x) * 0x1p-32f;
  return scaled * 2.0f - 1.0f;
}

std::uint64_t frame_of_seconds(float seconds) {
  return base::saturating_cast<std::uint64_t>(seconds * 44'100.0f);
}

// Adds `amount` to `used` unless that passes `limit`.
bool take_within(std::atomic<std::uint64_t>& used, std::uint64_t amount, std::uint64_t limit) {
  std::uint64_t now = used.load(std::memory_order_relaxed);
  do {
    if (amount > limit || now > limit - amount) return false;
  } while (!used.compare_exchange_weak(now, now + amount, std::memory_order_relaxed));
  return true;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The frames of a looping layer: its loop [start, end) and how far its notes
// and effects may ring on past the end before they are folded back in.
struct LoopFrames {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t ring_end = 0;
};

// What rings past a loop end is kept for at most one loop region and 20 s;
// what a layer without a loop rings past its last sound, for at most 20 s.
constexpr std::uint64_t kMaxRingFrames = 882'000;
// A ring past a layer's last sound is rendered until its effects have
// decayed to -120 dB.
constexpr double kRingFloor = 1e-6;

std::expected<std::optional<LoopFrames>, PlayerError> loop_frames_of(const song::note::Layer& layer,
                                                                     const song::Tempo& tempo) {
  if (!layer.loop_length) return std::nullopt;
  const std::uint64_t end = frame_of_seconds(tempo.seconds_at(*layer.loop_length));
  if (end > kMaxLayerFrames) return std::unexpected(PlayerError::layer_too_long(layer.name));
  const std::uint64_t start = std::min(
      end, frame_of_seconds(std::fmax(tempo.seconds_at(std::fmax(layer.loop_skip, 0.0f)), 0.0f)));
  return LoopFrames{start, end, end + std::min(end - start, kMaxRingFrames)};
}

// Where a note starts (frame) and how long it holds (seconds), or nothing
// for a note never heard: beyond a slowing tempo's zero point, broken
// arithmetic, or starting at or past a loop end.
struct NoteTiming {
  std::uint64_t start = 0;
  float length_seconds = 0;
};

std::optional<NoteTiming> note_timing(const song::note::Note& note, const song::Tempo& tempo,
                                      const std::optional<LoopFrames>& loop) {
  const float start_seconds = tempo.seconds_at(note.start);
  const float length_seconds = tempo.span_seconds(note.start, note.duration());
  if (!std::isfinite(start_seconds) || !std::isfinite(length_seconds)) return std::nullopt;
  const std::uint64_t start = frame_of_seconds(start_seconds);
  if (loop && start >= loop->end) return std::nullopt;
  return NoteTiming{start, length_seconds};
}

std::uint64_t multiply_saturating(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b
             ? std::numeric_limits<std::uint64_t>::max()
             : a * b;
}

// A render that is no longer wanted ends with this.
PlayerError stopped_error(const song::note::Layer& layer) {
  return PlayerError::render_failed(layer.name, "stopped");
}

// Frees a buffer that a render leaves behind when it ends early, on the
// render pool when it is large: unmapping megabytes of pages takes
// milliseconds, which a stopped render should not spend before it ends.
// A moved-from buffer holds nothing.
void discard(std::vector<float>& buffer) {
  if (buffer.capacity() < internal::kMemoryBlockSamples) return;
  render_pool::RenderPool::shared().release(std::move(buffer));
}

// Discards the buffers of a layer render that it has not handed on when it
// goes.
class Discarded {
 public:
  explicit Discarded(std::initializer_list<std::vector<float>*> buffers) : buffers_(buffers) {}
  Discarded(const Discarded&) = delete;
  Discarded& operator=(const Discarded&) = delete;
  ~Discarded() {
    for (std::vector<float>* buffer : buffers_) discard(*buffer);
  }

 private:
  std::vector<std::vector<float>*> buffers_;
};

// The harmonic lines of a voice: the work of one of its frames, which grows
// with its harmonics (noise and the envelope cost about one more).
std::uint64_t voice_lines(const song::sound::Sound& sound) {
  return std::uint64_t{sound.harmonics.size()} + 1;
}

// What a placed note will sound, worked out before any note renders: where
// it starts and how many frames of sound it mixes in (its sample part and
// its voice, each cut at a looping layer's ring end).
struct NotePlan {
  std::uint64_t start = 0;
  std::uint64_t frames = 0;    // both parts together
  std::uint64_t harmonics = 0; // frames of its voice times its harmonics
  std::uint64_t end = 0;       // the buffer frames it reaches, 0 when it writes nothing
  std::uint64_t sample_frames = 0;  // the frames its sample part writes from `start`
  std::uint64_t voice_frames = 0;   // the frames its voice writes from `start`
  std::uint64_t voice_harmonics = 0;  // the harmonics its voice sounds in each of them
};

// The state of one layer render.
class LayerRender {
 public:
  LayerRender(const song::note::Layer& layer, const DocumentBank& bank,
              const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
              std::pair<float, float> gains, std::optional<LoopFrames> loop,
              samples::SharedSampleCache& samples, const RenderBudget& budget)
      : layer_(layer),
        bank_(bank),
        base_(base),
        tempo_(tempo),
        gains_(gains),
        loop_(loop),
        samples_(samples),
        budget_(budget) {
    if (loop_) mix_end_ = loop_->ring_end;
  }
  LayerRender(const LayerRender&) = delete;
  LayerRender& operator=(const LayerRender&) = delete;
  // A buffer not taken is one whose render ended early.
  ~LayerRender() { discard(buffer_); }

  // The note's sound and sources resolved as `step` will render them, and
  // what they will write; the errors `step` would meet, in the same order,
  // and "layer '{}' would be longer than 30 minutes" for a source past it.
  std::expected<NotePlan, PlayerError> plan(const flatten::PlacedNote& placed) {
    const song::note::Note& note = placed.first;
    auto sound = resolve_sound(bank_, note.sound);
    if (!sound) return std::unexpected(std::move(sound.error()));
    const auto timing = note_timing(note, tempo_, loop_);
    if (!timing) return NotePlan{};
    NotePlan out{timing->start, 0, 0, 0, 0, 0, 0};
    // The frames a source writes, cut at a looping layer's ring end.
    const auto add = [&](std::uint64_t frames) -> std::expected<std::uint64_t, PlayerError> {
      auto fits = check_fits(timing->start, frames);
      if (!fits) return std::unexpected(std::move(fits.error()));
      if (mix_end_) frames = std::min(frames, *mix_end_ - timing->start);
      out.frames = add_saturating(out.frames, frames);
      if (frames > 0) out.end = std::max(out.end, timing->start + frames);
      return frames;
    };
    const auto [detune, volume_factor] =
        note_variation(note.sound, note.pitch, note.start, sound->detune, sound->vol_jitter);
    if (!sound->sample_zones.empty()) {
      auto source = sample_source(note, *sound, placed.second, detune, volume_factor,
                                  timing->length_seconds);
      if (!source) return std::unexpected(std::move(source.error()));
      if (*source) {
        auto added = add((*source)->total());
        if (!added) return std::unexpected(std::move(added.error()));
        out.sample_frames = *added;
      }
    }
    if (!sound->harmonics.empty() || sound->noise != 0.0f) {
      auto tables = harmonic_tables(note.sound, *sound);
      if (!tables) return std::unexpected(std::move(tables.error()));
      if (lfo_checked_.insert(note.sound).second) {
        auto lfo = lfo_tables(bank_, *sound);
        if (!lfo) return std::unexpected(std::move(lfo.error()));
      }
      auto added = add(synth::Voice::ramped_samples(
          *sound, voices::seconds_duration(timing->length_seconds)));
      if (!added) return std::unexpected(std::move(added.error()));
      out.harmonics = multiply_saturating(*added, std::uint64_t{sound->harmonics.size()});
      out.voice_frames = *added;
      out.voice_harmonics = sound->harmonics.size();
    }
    return out;
  }

  // Room for the buffer's planned frames, so that it never grows by copying.
  void reserve(std::uint64_t frames) { buffer_.reserve(2 * frames); }

  // Renders one placed note into the buffer; "stopped" once the render is
  // no longer wanted, within a block of its frames.
  std::expected<void, PlayerError> step(const flatten::PlacedNote& placed) {
    const song::note::Note& note = placed.first;
    auto sound = resolve_sound(bank_, note.sound);
    if (!sound) return std::unexpected(std::move(sound.error()));
    if (!note.arpeggio.empty()) {
      sound->arpeggio = note.arpeggio;
      sound->arpeggio_rate = note.arpeggio_rate;
    }
    const auto [detune, volume_factor] =
        note_variation(note.sound, note.pitch, note.start, sound->detune, sound->vol_jitter);
    const auto timing = note_timing(note, tempo_, loop_);
    if (!timing) return {};
    const std::uint64_t start = timing->start;
    const float length_seconds = timing->length_seconds;

    if (!sound->sample_zones.empty()) {
      auto source =
          sample_source(note, *sound, placed.second, detune, volume_factor, length_seconds);
      if (!source) return std::unexpected(std::move(source.error()));
      if (*source && !mix(**source, start, 1)) return std::unexpected(stopped_error(layer_));
    }
    if (!sound->harmonics.empty() || sound->noise != 0.0f) {
      auto tables = harmonic_tables(note.sound, *sound);
      if (!tables) return std::unexpected(std::move(tables.error()));
      auto lfo = lfo_tables(bank_, *sound);
      if (!lfo) return std::unexpected(std::move(lfo.error()));
      auto frequency = frequency_envelope(note, *placed.second.tuning, placed.second.root, detune);
      auto volume = volume_envelope(note, volume_factor);
      const std::uint64_t lines = voice_lines(*sound);
      auto voice = std::make_unique<synth::Voice>(
          synth::Voice::ramped(std::move(*sound), std::move(frequency), std::move(volume),
                               voices::seconds_duration(length_seconds))
              .with_shared_tables(std::move(*tables))
              .with_lfo_tables(std::move(lfo->first), std::move(lfo->second)));
      if (!mix(*voice, start, lines)) return std::unexpected(stopped_error(layer_));
    }
    return {};
  }

  // A looping layer's buffer runs on to its ring end, unfolded; nothing
  // once the render is no longer wanted.
  std::optional<std::vector<float>> take() && {
    if (loop_ && !internal::grow_in_blocks(buffer_, 2 * loop_->ring_end,
                                           [this] { return budget_.stopped(); })) {
      return std::nullopt;
    }
    return std::move(buffer_);
  }

 private:
  // Refuses a source that would write past 30 minutes (a looping layer is
  // cut at its ring end, which is bounded).
  std::expected<void, PlayerError> check_fits(std::uint64_t start, std::uint64_t frames) {
    if (loop_) return {};
    if (start >= kMaxLayerFrames || frames > kMaxLayerFrames - start) {
      return std::unexpected(PlayerError::layer_too_long(layer_.name));
    }
    return {};
  }

  std::expected<synth::SharedTables, PlayerError> harmonic_tables(const std::string& name,
                                                                  const song::sound::Sound& sound) {
    if (const auto found = tables_.find(name); found != tables_.end()) return found->second;
    auto tables = resolve_waves(bank_, sound.harmonics);
    if (!tables) return std::unexpected(std::move(tables.error()));
    auto shared = std::make_shared<const synth::Tables>(std::move(*tables));
    tables_.emplace(name, shared);
    return shared;
  }

  // The note's sample zone played at its pitch, or nothing for an empty
  // clip or a rate that is not positive.
  std::expected<std::optional<Resampled>, PlayerError> sample_source(
      const song::note::Note& note, const song::sound::Sound& sound,
      const flatten::Voicing& voicing, float detune, float volume_factor, float length_seconds) {
    const song::sample::SampleZone* zone = select_zone(sound.sample_zones, note.pitch);
    auto prepared = samples_.load(bank_, zone->source, base_);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const song::Tuning& tuning = *voicing.tuning;
    const float rate = tuning.ratio(note.pitch + detune) / tuning.ratio(0.0f);
    const std::vector<float>& data = *prepared->data;
    const std::uint64_t offset = clip_offset(data.size(), note.clip);
    const std::uint64_t length = clipped(data, note.clip).size();
    if (length == 0 || !(rate > 0.0f)) return std::nullopt;
    auto volume = volume_envelope(note, volume_factor);
    if (prepared->loop) {
      const auto [loop_start, loop_end] = *prepared->loop;
      if (loop_start >= offset && loop_start < loop_end && loop_end - offset <= length) {
        const std::uint64_t hold =
            base::saturating_cast<std::uint64_t>(std::fmax(length_seconds, 0.0f) * 44'100.0f);
        return resample_looped_with_volume(std::move(volume), prepared->data, offset, length, rate,
                                           sound.volume, {loop_start - offset, loop_end - offset},
                                           hold);
      }
    }
    return Resampled(
        resample_with_volume(std::move(volume), prepared->data, offset, length, rate, sound.volume));
  }

  // The source's samples added into the buffer from `start` (the plan has
  // checked and taken what they write), a block of frames at a time for
  // the `lines` of work each frame costs; false once the render is no
  // longer wanted.
  template <class S>
  bool mix(S& source, std::uint64_t start, std::uint64_t lines) {
    return internal::mix_in_blocks(buffer_, source, start, gains_, mix_end_,
                                   internal::block_frames(lines),
                                   [this] { return budget_.stopped(); });
  }

  const song::note::Layer& layer_;
  const DocumentBank& bank_;
  const std::optional<std::filesystem::path>& base_;
  const song::Tempo& tempo_;
  std::pair<float, float> gains_;
  std::optional<LoopFrames> loop_;
  std::optional<std::uint64_t> mix_end_;  // a looping layer's ring end: sources stop there
  samples::SharedSampleCache& samples_;
  const RenderBudget& budget_;
  std::vector<float> buffer_;
  std::map<std::string, synth::SharedTables> tables_;
  std::set<std::string> lfo_checked_;  // sounds whose LFO tables resolved in the plan
};

}  // namespace

std::pair<float, float> note_variation(std::string_view sound, float pitch, float start,
                                       float detune, float vol_jitter) {
  std::uint32_t x = std::rotl(std::bit_cast<std::uint32_t>(pitch), 16) ^
                    std::bit_cast<std::uint32_t>(start) ^ fnv1a(sound);
  x = voices::mix_hash(x + kGolden);
  const std::uint32_t y = voices::mix_hash(x + kGolden);
  const float r1 = unit_signed_plain(x);
  const float r2 = unit_signed_plain(y);
  return {detune * r1, 1.0f + vol_jitter * r2};
}

std::expected<void, PlayerError> RenderBudget::take_buffer(const std::string& layer,
                                                           std::uint64_t frames) {
  return take_bytes(layer, multiply_saturating(frames, 8));
}

std::expected<void, PlayerError> RenderBudget::take_bytes(const std::string& layer,
                                                          std::uint64_t bytes) {
  if (take_within(bytes_, bytes, limit_)) return {};
  return std::unexpected(PlayerError::song_too_long(layer, limit_text(limit_)));
}

std::string limit_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (bytes != 0 && bytes % kGiB == 0) return fmt::format("{} GiB ({} bytes)", bytes / kGiB, bytes);
  if (bytes != 0 && bytes % kMiB == 0) return fmt::format("{} MiB ({} bytes)", bytes / kMiB, bytes);
  return fmt::format("{} bytes", bytes);
}

void RenderBudget::give_back(std::uint64_t bytes) {
  bytes_.fetch_sub(bytes, std::memory_order_relaxed);
}

namespace {

// The stereo frames a layer render holds besides its buffer (its effects'
// rings, a ring rendered apart), for a buffer of the frames given.
using HeldFrames = std::function<std::uint64_t(std::uint64_t frames)>;

// The layer's notes into a buffer; a looping layer's run on to its ring end.
// The buffer has room for `ring_room` frames more, for a ring to come. Before
// any note renders, the budget gives the buffer with that room, a looping
// layer's tail (folded) and what `held` says the rest of the render holds.
std::expected<std::vector<float>, PlayerError> render_notes(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo, Pan pan,
    const song_player::Params& params, const std::optional<LoopFrames>& loop,
    RenderBudget& budget, samples::SharedSampleCache& samples, std::uint64_t ring_room = 0,
    const HeldFrames& held = {}) {
  if (budget.stopped()) return std::unexpected(stopped_error(layer));
  auto named = flatten::named_tuning(layer.tuning, bank);
  if (!named) return std::unexpected(std::move(named.error()));
  const song::Tuning& tuning = *named ? **named : default_tuning();

  // Notes are counted before any is placed: past the format's cap, or past
  // what the longest buffer the layer could have may hold, nothing is
  // placed at all.
  const std::uint64_t longest = loop ? loop->ring_end : kMaxLayerFrames;
  const std::size_t counted = flatten::count_placed_notes(layer, bank, flatten::kMaxPlacedNotes);
  if (counted <= flatten::kMaxPlacedNotes &&
      counted > kMaxNotesPerSecond * (1 + longest / 44'100)) {
    return std::unexpected(PlayerError::layer_too_dense(layer.name, kMaxNotesPerSecond));
  }
  // The placed notes are held until the render ends: taken as they are placed.
  const flatten::TakeBytes take = [&](std::uint64_t bytes) {
    return budget.take_bytes(layer.name, bytes);
  };
  auto placed = flatten::flatten_layer(layer, tuning, layer.root, bank, flatten::kMaxPlacedNotes,
                                       &take);
  if (!placed) return std::unexpected(std::move(placed.error()));

  float pan_value = 0.0f;
  if (pan == Pan::Baked) {
    pan_value = layer.pan_binding ? song_player::eval_pan_binding(*layer.pan_binding, {}, params)
                                  : layer.pan;
  }
  LayerRender render(layer, bank, base, tempo, voices::pan_gains(pan_value), loop, samples,
                     budget);
  // Before any note renders: what each will write, so that the layer's
  // length, its note sound and its buffer are known and bounded first.
  std::vector<bool> voice_note(placed->size(), false);
  std::optional<std::size_t> first_voice;
  std::uint64_t sound = 0;                         // frames of note sound
  std::uint64_t harmonics = 0;                     // frames of voices times their harmonics
  std::uint64_t frames = loop ? loop->ring_end : 0;  // frames of buffer
  internal::Moments moments(kMomentFrames);
  for (std::size_t i = 0; i < placed->size(); ++i) {
    if (budget.stopped()) return std::unexpected(stopped_error(layer));
    auto is_voice = sound_is_voice(bank, (*placed)[i].first.sound);
    if (!is_voice) return std::unexpected(std::move(is_voice.error()));
    if (*is_voice) {
      voice_note[i] = true;
      if (!first_voice) first_voice = i;
      continue;
    }
    auto planned = render.plan((*placed)[i]);
    if (!planned) return std::unexpected(std::move(planned.error()));
    sound = add_saturating(sound, planned->frames);
    harmonics = add_saturating(harmonics, planned->harmonics);
    moments.add(planned->start, planned->sample_frames, 0);
    moments.add(planned->start, planned->voice_frames, planned->voice_harmonics);
    if (!loop) frames = std::max(frames, planned->end);
  }
  if (first_voice) {
    return std::unexpected(PlayerError::speech_disabled((*placed)[*first_voice].first.sound));
  }
  // frames is at most 30 minutes (or a bounded ring end), so neither product overflows.
  if (placed->size() > kMaxNotesPerSecond * (1 + frames / 44'100)) {
    return std::unexpected(PlayerError::layer_too_dense(layer.name, kMaxNotesPerSecond));
  }
  if (sound > kMaxVoices * frames) {
    return std::unexpected(PlayerError::layer_too_much_sound(layer.name, kMaxVoices));
  }
  if (harmonics > kMaxHarmonics * frames) {
    return std::unexpected(PlayerError::layer_too_rich(layer.name, kMaxHarmonics));
  }
  if (const auto past = moments.first_past(kMaxVoicesAtOnce, kMaxHarmonicsAtOnce)) {
    return std::unexpected(past->what == internal::Moments::Past::What::Voices
                               ? PlayerError::voices_at_once(layer.name, kMaxVoicesAtOnce, past->frame)
                               : PlayerError::harmonics_at_once(layer.name, kMaxHarmonicsAtOnce,
                                                                past->frame));
  }
  // The tail a looping layer's fold copies out of its ring.
  const std::uint64_t tail = loop ? loop->ring_end - loop->end : 0;
  auto taken = budget.take_buffer(
      layer.name, add_saturating(frames + ring_room + tail, held ? held(frames) : 0));
  if (!taken) return std::unexpected(std::move(taken.error()));
  render.reserve(frames + ring_room);
  for (std::size_t i = 0; i < placed->size(); ++i) {
    if (budget.stopped()) return std::unexpected(stopped_error(layer));
    if (voice_note[i]) continue;
    auto done = render.step((*placed)[i]);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  auto buffer = std::move(render).take();
  if (!buffer) return std::unexpected(stopped_error(layer));
  return std::move(*buffer);
}

// A looping layer's ring folded back into its loop; nothing once the
// render is no longer wanted.
std::optional<LayerAudio> folded(std::vector<float> buffer, const std::optional<LoopFrames>& loop,
                                 const RenderBudget& budget) {
  if (!loop) return LayerAudio(std::move(buffer));
  const Discarded unused{&buffer};
  auto tail = mixer::mixer_layer::fold_loop_tail(buffer, loop->start, loop->end,
                                                 [&] { return budget.stopped(); });
  if (!tail) return std::nullopt;
  return LayerAudio(std::move(buffer), std::move(*tail));
}

// The chain run over the buffer a block at a time; false once the render is
// no longer wanted.
bool run_chain(std::vector<float>& buffer, std::span<const song::note::Effect> chain,
               const song_player::Params& params, const RenderBudget& budget) {
  effects::EffectChain running(chain, 44'100, params, buffer.size() / 2);
  return internal::run_in_blocks(running, buffer,
                                 internal::block_frames(running.processors().size()),
                                 [&] { return budget.stopped(); });
}

// How a layer without a loop ends: its effects ringing on past its last
// sound until they have decayed (played), or at its last sound, faded out
// over a few milliseconds (exported, where the buffer keeps its length).
enum class End { Ring, Fade };

// The layer's notes, then its effects, a looping layer's ring folded in
// last and any other ending as `end` says.
std::expected<LayerAudio, PlayerError> render_ended(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, Pan pan, RenderBudget* budget,
    samples::SharedSampleCache* samples, End end) {
  RenderBudget own;
  samples::SharedSampleCache own_samples;
  RenderBudget& taken_from = budget != nullptr ? *budget : own;
  if (layer.effects.size() > kMaxEffects) {
    return std::unexpected(PlayerError::too_many_effects(layer.name, kMaxEffects));
  }
  auto loop = loop_frames_of(layer, tempo);
  if (!loop) return std::unexpected(std::move(loop.error()));
  // How long the effects ring on once the notes end, so that the buffer
  // has room for the ring from the start and never grows by copying (the
  // notes' errors come before the effects'). How long a chain rings does
  // not hang on the frames it is sized for: one sized for none, its delay
  // lines a frame each, tells.
  auto chain = apply_layer_effects(layer.effects, bank, tempo);
  const std::uint64_t rings = chain && !*loop && end == End::Ring
                                  ? effects::EffectChain(*chain, 44'100, params, 0)
                                        .ring_frames(kRingFloor)
                                  : 0;
  const std::uint64_t ring_room = std::min(rings, kMaxRingFrames);
  // What the effects will hold once the notes are in: the chain's rings,
  // sized for the buffer (with its ring, which rings in a buffer of its
  // own). A chain that fails holds nothing: its error comes after the notes'.
  const HeldFrames held = [&](std::uint64_t frames) -> std::uint64_t {
    if (!chain) return 0;
    if (ring_room == 0) return effects::EffectChain::held_frames(*chain, 44'100, frames);
    return add_saturating(ring_room,
                          effects::EffectChain::held_frames(*chain, 44'100, frames + ring_room));
  };
  auto buffer = render_notes(layer, bank, base, tempo, pan, params, *loop, taken_from,
                             samples != nullptr ? *samples : own_samples, ring_room, held);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  std::vector<float> rung;  // a ring past the last sound, rendered apart
  const Discarded unused{&*buffer, &rung};
  if (taken_from.stopped()) return std::unexpected(stopped_error(layer));
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (*loop) {
    // The effects ring on past a loop end too, before the ring is folded.
    if (!run_chain(*buffer, *chain, params, taken_from)) {
      return std::unexpected(stopped_error(layer));
    }
    auto audio = folded(std::move(*buffer), *loop, taken_from);
    if (!audio) return std::unexpected(stopped_error(layer));
    return std::move(*audio);
  }
  const std::uint64_t frames = buffer->size() / 2;
  if (end == End::Fade || frames == 0) {
    if (!run_chain(*buffer, *chain, params, taken_from)) {
      return std::unexpected(stopped_error(layer));
    }
    mixer::mixer_layer::fade_out_end(*buffer, 0);
    return LayerAudio(std::move(*buffer));
  }
  // At most ring_room: its buffer and the chain's rings were taken with the notes'.
  const std::uint64_t ring =
      std::min({ring_room, kMaxLayerFrames - std::min(frames, kMaxLayerFrames)});
  // One chain, sized for the buffer with its ring, runs over the notes and
  // then the ring. The ring rings in a buffer of its own and only what of it
  // is kept joins the layer's (most of a bound rung to its end is trimmed
  // silence), so the layer's buffer is never copied and the trimmed part of
  // the ring never stays in it.
  const auto stopped = [&] { return taken_from.stopped(); };
  effects::EffectChain running(*chain, 44'100, params, frames + ring);
  if (!internal::run_in_blocks(running, *buffer,
                               internal::block_frames(running.processors().size()), stopped) ||
      !internal::grow_in_blocks(rung, 2 * ring, stopped) ||
      !internal::run_in_blocks(running, rung, internal::block_frames(running.processors().size()),
                               stopped)) {
    return std::unexpected(stopped_error(layer));
  }
  mixer::mixer_layer::end_ring(rung, 0);
  if (!internal::append_in_blocks(*buffer, rung, stopped)) {
    return std::unexpected(stopped_error(layer));
  }
  return LayerAudio(std::move(*buffer));
}

}  // namespace

std::expected<std::vector<float>, PlayerError> render_layer(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo, Pan pan,
    const song_player::Params& params, RenderBudget* budget, samples::SharedSampleCache* samples) {
  RenderBudget own;
  samples::SharedSampleCache own_samples;
  auto loop = loop_frames_of(layer, tempo);
  if (!loop) return std::unexpected(std::move(loop.error()));
  RenderBudget& taken_from = budget != nullptr ? *budget : own;
  auto buffer = render_notes(layer, bank, base, tempo, pan, params, *loop, taken_from,
                             samples != nullptr ? *samples : own_samples);
  if (!buffer) return buffer;
  auto audio = folded(std::move(*buffer), *loop, taken_from);
  if (!audio) return std::unexpected(stopped_error(layer));
  return std::move(audio->samples);
}

std::expected<std::vector<song::note::Effect>, PlayerError> apply_layer_effects(
    std::span<const song::note::Effect> effects, const DocumentBank& bank,
    const song::Tempo& tempo) {
  namespace n = song::note;
  std::vector<n::Effect> out;
  out.reserve(effects.size());
  for (const n::Effect& effect : effects) {
    if (const auto* sync = std::get_if<n::DelaySync>(&effect)) {
      out.push_back(n::Echo{tempo.seconds_at(sync->beats), sync->feedback, sync->mix});
    } else if (const auto* preset = std::get_if<n::ReverbPreset>(&effect)) {
      const multisong::ReverbPreset* found = bank.reverb_preset(preset->name);
      if (found == nullptr) return std::unexpected(PlayerError::unknown_reverb(preset->name));
      out.push_back(n::Reverb{found->room_size, found->decay, found->mix, found->predelay});
    } else {
      out.push_back(effect);
    }
  }
  return out;
}

std::expected<LayerAudio, PlayerError> render_layer_audio(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, Pan pan, RenderBudget* budget,
    samples::SharedSampleCache* samples) {
  return render_ended(layer, bank, base, tempo, params, pan, budget, samples, End::Ring);
}

std::expected<std::vector<float>, PlayerError> render_layer_buffer(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, Pan pan, RenderBudget* budget,
    samples::SharedSampleCache* samples) {
  auto audio = render_ended(layer, bank, base, tempo, params, pan, budget, samples, End::Fade);
  if (!audio) return std::unexpected(std::move(audio.error()));
  return std::move(audio->samples);
}

namespace {

// Runs `render` for every layer that mute and solo let through, on this
// thread with helpers from the render pool or inline, all within one song
// budget; per layer its result or nothing, or the first error.
template <class T, class Render>
std::expected<std::vector<std::optional<T>>, PlayerError> render_each(
    std::span<const song::note::Layer* const> layers, MuteSolo mute_solo, Threads threads,
    std::stop_token stop, const Render& render) {
  RenderBudget budget(std::move(stop));
  bool any_solo = false;
  if (mute_solo == MuteSolo::Honour) {
    for (const song::note::Layer* layer : layers) any_solo = any_solo || layer->solo;
  }
  struct Slot {
    bool rendered = false;
    std::optional<std::expected<T, PlayerError>> result;
    std::optional<std::string> fault;  // what ended the render, if anything did
  };
  // What the helpers share with this call. A helper that starts after every
  // layer was taken finds nothing to do and touches no more than this, so
  // it may outlive the call.
  struct Work {
    std::vector<std::size_t> order;      // the layers to render, in layer order
    std::atomic<std::size_t> next{0};    // the next entry of order to take (relaxed)
    std::function<void(std::size_t)> run;  // called only for an entry taken below order.size()
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t done = 0;  // guarded by mutex: entries of order rendered
    void drain() noexcept {
      for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < order.size();
           k = next.fetch_add(1, std::memory_order_relaxed)) {
        run(order[k]);
        bool all = false;
        {
          const std::lock_guard lock(mutex);
          all = ++done == order.size();
        }
        if (all) ended.notify_all();
      }
    }
  };
  std::vector<Slot> slots(layers.size());
  auto work = std::make_shared<Work>();
  // No exception may leave a layer render: it is kept as the slot's fault.
  work->run = [&](std::size_t i) noexcept {
    try {
      slots[i].result = render(*layers[i], budget);
    } catch (const std::exception& error) {
      slots[i].fault = error.what();
    } catch (...) {
      slots[i].fault = "unknown fault";
    }
  };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const song::note::Layer& layer = *layers[i];
    if (mute_solo == MuteSolo::Honour && (layer.mute || (any_solo && !layer.solo))) continue;
    slots[i].rendered = true;
    work->order.push_back(i);
  }
  if (threads == Threads::PerLayer && work->order.size() > 1) {
    render_pool::RenderPool& pool = render_pool::RenderPool::shared();
    const std::size_t helpers = std::min(pool.threads(), work->order.size() - 1);
    for (std::size_t h = 0; h < helpers; ++h) {
      pool.submit([work](std::stop_token) { work->drain(); }, {},
                  render_pool::Urgency::CallerWaits);
    }
  }
  // This thread takes layers too, so the render ends even when every
  // helper is busy elsewhere; then it waits for the layers helpers took.
  work->drain();
  {
    std::unique_lock lock(work->mutex);
    work->ended.wait(lock, [&] { return work->done == work->order.size(); });
  }
  std::vector<std::optional<T>> out;
  out.reserve(layers.size());
  std::optional<PlayerError> failed;
  for (std::size_t i = 0; i < layers.size() && !failed; ++i) {
    Slot& slot = slots[i];
    if (!slot.rendered) {
      out.emplace_back(std::nullopt);
    } else if (slot.fault) {
      failed = PlayerError::render_failed(layers[i]->name, *slot.fault);
    } else if (!*slot.result) {
      failed = std::move(slot.result->error());
    } else {
      out.emplace_back(std::move(**slot.result));
    }
  }
  if (!failed) return out;
  // What the other layers rendered is of no use: freed on the pool, so that
  // a failed or stopped render ends at once.
  render_pool::RenderPool::shared().release(std::pair{std::move(out), std::move(slots)});
  return std::unexpected(std::move(*failed));
}

}  // namespace

std::expected<std::vector<std::optional<std::vector<float>>>, PlayerError> render_layers_threaded(
    std::span<const song::note::Layer* const> layers, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, MuteSolo mute_solo, Pan pan, Threads threads,
    samples::SharedSampleCache* samples) {
  samples::SharedSampleCache own_samples;
  samples::SharedSampleCache& shared = samples != nullptr ? *samples : own_samples;
  return render_each<std::vector<float>>(
      layers, mute_solo, threads, {}, [&](const song::note::Layer& layer, RenderBudget& budget) {
        return render_layer_buffer(layer, bank, base, tempo, params, pan, &budget, &shared);
      });
}

std::expected<std::vector<std::optional<LayerAudio>>, PlayerError> render_layers_audio(
    std::span<const song::note::Layer* const> layers, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, MuteSolo mute_solo, Pan pan, Threads threads,
    std::stop_token stop, samples::SharedSampleCache* samples) {
  samples::SharedSampleCache own_samples;
  samples::SharedSampleCache& shared = samples != nullptr ? *samples : own_samples;
  return render_each<LayerAudio>(
      layers, mute_solo, threads, std::move(stop),
      [&](const song::note::Layer& layer, RenderBudget& budget) {
        return render_layer_audio(layer, bank, base, tempo, params, pan, &budget, &shared);
      });
}

}  // namespace sonorel::track::player::render
