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
#include <string>

#include "base/number.hpp"
#include "sonorel/synth/voice.hpp"
#include "sonorel/track/mixer/mixer_layer.hpp"
#include "sonorel/track/player/effects.hpp"
#include "sonorel/track/player/envelope.hpp"
#include "sonorel/track/player/flatten.hpp"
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

constexpr std::uint64_t kFramesPerMinute = 60 * 44'100;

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

// What rings past a loop end is kept for at most one loop region and 20 s.
constexpr std::uint64_t kMaxRingFrames = 882'000;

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

// The state of one layer render.
class LayerRender {
 public:
  LayerRender(const song::note::Layer& layer, const DocumentBank& bank,
              const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
              std::pair<float, float> gains, std::optional<LoopFrames> loop, RenderBudget& budget)
      : layer_(layer),
        bank_(bank),
        base_(base),
        tempo_(tempo),
        gains_(gains),
        loop_(loop),
        budget_(budget) {
    if (loop_) mix_end_ = loop_->ring_end;
  }

  // The frames of synthesised sound the note will ask for (hold and
  // release, cut at a looping layer's ring end), taken from the budget
  // before any note renders; sampled parts are taken as they start, when
  // their length is known. A note whose sound does not resolve counts
  // nothing here: its render reports the error in note order.
  [[nodiscard]] std::uint64_t planned_voice_frames(const flatten::PlacedNote& placed) const {
    const song::note::Note& note = placed.first;
    auto sound = resolve_sound(bank_, note.sound);
    if (!sound || (sound->harmonics.empty() && sound->noise == 0.0f)) return 0;
    const auto timing = note_timing(note, tempo_, loop_);
    if (!timing) return 0;
    const std::uint64_t hold = base::saturating_cast<std::uint64_t>(
        static_cast<double>(std::fmax(timing->length_seconds, 0.0f)) * 44'100.0);
    const std::uint64_t release = synth::seconds_to_samples(sound->release.seconds);
    std::uint64_t frames = add_saturating(hold, release);
    if (mix_end_) frames = std::min(frames, *mix_end_ - timing->start);
    return frames;
  }

  // Renders one placed note into the buffer.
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
      auto done =
          sample_part(note, *sound, placed.second, detune, volume_factor, length_seconds, start);
      if (!done) return done;
    }
    if (!sound->harmonics.empty() || sound->noise != 0.0f) {
      auto tables = harmonic_tables(note.sound, *sound);
      if (!tables) return std::unexpected(std::move(tables.error()));
      auto lfo = lfo_tables(bank_, *sound);
      if (!lfo) return std::unexpected(std::move(lfo.error()));
      auto frequency = frequency_envelope(note, *placed.second.tuning, placed.second.root, detune);
      auto volume = volume_envelope(note, volume_factor);
      auto voice = std::make_unique<synth::Voice>(
          synth::Voice::ramped(std::move(*sound), std::move(frequency), std::move(volume),
                               voices::seconds_duration(length_seconds))
              .with_shared_tables(std::move(*tables))
              .with_lfo_tables(std::move(lfo->first), std::move(lfo->second)));
      return mix(*voice, start, Planned::Yes);
    }
    return {};
  }

  // A looping layer's buffer runs on to its ring end, unfolded.
  std::vector<float> take() && {
    if (loop_) buffer_.resize(2 * loop_->ring_end, 0.0f);
    return std::move(buffer_);
  }

 private:
  // Refuses a source that would write past 30 minutes (a looping layer is
  // cut at its ring end, which is bounded).
  std::expected<void, PlayerError> check_fits(std::uint64_t start, std::optional<double> seconds) {
    if (loop_) return {};
    const double frames = seconds ? std::ceil(*seconds * 44'100.0) : 0.0;
    if (start >= kMaxLayerFrames || frames > static_cast<double>(kMaxLayerFrames - start)) {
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

  // The note's sample zone played at its pitch into the buffer.
  std::expected<void, PlayerError> sample_part(const song::note::Note& note,
                                               const song::sound::Sound& sound,
                                               const flatten::Voicing& voicing, float detune,
                                               float volume_factor, float length_seconds,
                                               std::uint64_t start) {
    const song::sample::SampleZone* zone = select_zone(sound.sample_zones, note.pitch);
    auto prepared = cache_.load(bank_, zone->source, base_);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const song::Tuning& tuning = *voicing.tuning;
    const float rate = tuning.ratio(note.pitch + detune) / tuning.ratio(0.0f);
    const std::vector<float>& data = *prepared->data;
    const std::uint64_t offset = clip_offset(data.size(), note.clip);
    const std::uint64_t length = clipped(data, note.clip).size();
    if (length == 0 || !(rate > 0.0f)) return {};
    auto volume = volume_envelope(note, volume_factor);
    if (prepared->loop) {
      const auto [loop_start, loop_end] = *prepared->loop;
      if (loop_start >= offset && loop_start < loop_end && loop_end - offset <= length) {
        const std::uint64_t hold =
            base::saturating_cast<std::uint64_t>(std::fmax(length_seconds, 0.0f) * 44'100.0f);
        Resampled source = resample_looped_with_volume(
            std::move(volume), prepared->data, offset, length, rate, sound.volume,
            {loop_start - offset, loop_end - offset}, hold);
        return mix(source, start, Planned::No);
      }
    }
    Resample source =
        resample_with_volume(std::move(volume), prepared->data, offset, length, rate, sound.volume);
    return mix(source, start, Planned::No);
  }

  // Whether a source's frames were taken from the budget before the render.
  enum class Planned { No, Yes };

  template <class S>
  std::expected<void, PlayerError> mix(S& source, std::uint64_t start, Planned planned) {
    const std::optional<double> seconds = source.total_duration();
    auto fits = check_fits(start, seconds);
    if (!fits) return fits;
    const std::uint64_t frames =
        seconds ? base::saturating_cast<std::uint64_t>(std::ceil(*seconds * 44'100.0)) : 0;
    if (planned == Planned::No) {
      const std::uint64_t heard = mix_end_ ? std::min(frames, *mix_end_ - start) : frames;
      auto taken = budget_.take_sound(layer_.name, heard);
      if (!taken) return taken;
    }
    // A looping layer's whole buffer, to its ring end, was taken at the start.
    if (!mix_end_ && start + frames > buffer_.size() / 2) {
      auto taken = budget_.take_buffer(layer_.name, start + frames - buffer_.size() / 2);
      if (!taken) return taken;
    }
    voices::mix_mono_into_stereo(buffer_, source, start, gains_, mix_end_);
    return {};
  }

  const song::note::Layer& layer_;
  const DocumentBank& bank_;
  const std::optional<std::filesystem::path>& base_;
  const song::Tempo& tempo_;
  std::pair<float, float> gains_;
  std::optional<LoopFrames> loop_;
  std::optional<std::uint64_t> mix_end_;  // a looping layer's ring end: sources stop there
  RenderBudget& budget_;
  std::vector<float> buffer_;
  samples::SampleCache cache_;
  std::map<std::string, synth::SharedTables> tables_;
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

std::expected<void, PlayerError> RenderBudget::take_notes(const std::string& layer,
                                                          std::uint64_t notes) {
  if (take_within(notes_, notes, kMaxSongNotes)) return {};
  return std::unexpected(PlayerError::song_too_many_notes(layer, kMaxSongNotes));
}

std::expected<void, PlayerError> RenderBudget::take_sound(const std::string& layer,
                                                          std::uint64_t frames) {
  if (take_within(sound_, frames, kMaxSongSoundMinutes * kFramesPerMinute)) return {};
  return std::unexpected(PlayerError::song_too_much_sound(layer, kMaxSongSoundMinutes));
}

std::expected<void, PlayerError> RenderBudget::take_buffer(const std::string& layer,
                                                           std::uint64_t frames) {
  if (take_within(buffer_, frames, kMaxSongBufferMinutes * kFramesPerMinute)) return {};
  return std::unexpected(PlayerError::song_too_long(layer, kMaxSongBufferMinutes));
}

namespace {

// A render that is no longer wanted ends with this.
PlayerError stopped_error(const song::note::Layer& layer) {
  return PlayerError::render_failed(layer.name, "stopped");
}

// The layer's notes into a buffer; a looping layer's run on to its ring end.
std::expected<std::vector<float>, PlayerError> render_notes(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo, Pan pan,
    const song_player::Params& params, const std::optional<LoopFrames>& loop,
    RenderBudget& budget) {
  auto named = flatten::named_tuning(layer.tuning, bank);
  if (!named) return std::unexpected(std::move(named.error()));
  const song::Tuning& tuning = *named ? **named : default_tuning();

  if (loop) {
    auto taken = budget.take_buffer(layer.name, loop->ring_end);
    if (!taken) return std::unexpected(std::move(taken.error()));
  }
  // Counted before any note is placed; a layer past its own cap is left to
  // the flattening's error.
  const std::size_t notes = flatten::count_placed_notes(layer, bank, flatten::kMaxPlacedNotes);
  if (notes <= flatten::kMaxPlacedNotes) {
    auto taken = budget.take_notes(layer.name, notes);
    if (!taken) return std::unexpected(std::move(taken.error()));
  }

  auto placed = flatten::flatten_layer(layer, tuning, layer.root, bank);
  if (!placed) return std::unexpected(std::move(placed.error()));

  float pan_value = 0.0f;
  if (pan == Pan::Baked) {
    pan_value = layer.pan_binding ? song_player::eval_pan_binding(*layer.pan_binding, {}, params)
                                  : layer.pan;
  }
  LayerRender render(layer, bank, base, tempo, voices::pan_gains(pan_value), loop, budget);
  std::uint64_t planned = 0;
  for (const flatten::PlacedNote& note : *placed) {
    planned = add_saturating(planned, render.planned_voice_frames(note));
  }
  auto sound_taken = budget.take_sound(layer.name, planned);
  if (!sound_taken) return std::unexpected(std::move(sound_taken.error()));
  std::optional<std::size_t> first_voice;
  for (std::size_t i = 0; i < placed->size(); ++i) {
    if (budget.stopped()) return std::unexpected(stopped_error(layer));
    auto is_voice = sound_is_voice(bank, (*placed)[i].first.sound);
    if (!is_voice) return std::unexpected(std::move(is_voice.error()));
    if (*is_voice) {
      if (!first_voice) first_voice = i;
      continue;
    }
    auto done = render.step((*placed)[i]);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  if (first_voice) {
    return std::unexpected(PlayerError::speech_disabled((*placed)[*first_voice].first.sound));
  }
  return std::move(render).take();
}

// A looping layer's ring folded back into its loop.
LayerAudio folded(std::vector<float> buffer, const std::optional<LoopFrames>& loop) {
  if (!loop) return LayerAudio(std::move(buffer));
  std::vector<float> tail = mixer::mixer_layer::fold_loop_tail(buffer, loop->start, loop->end);
  return LayerAudio(std::move(buffer), std::move(tail));
}

}  // namespace

std::expected<std::vector<float>, PlayerError> render_layer(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo, Pan pan,
    const song_player::Params& params, RenderBudget* budget) {
  RenderBudget own;
  auto loop = loop_frames_of(layer, tempo);
  if (!loop) return std::unexpected(std::move(loop.error()));
  auto buffer =
      render_notes(layer, bank, base, tempo, pan, params, *loop, budget != nullptr ? *budget : own);
  if (!buffer) return buffer;
  return folded(std::move(*buffer), *loop).samples;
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
    const song_player::Params& params, Pan pan, RenderBudget* budget) {
  RenderBudget own;
  auto loop = loop_frames_of(layer, tempo);
  if (!loop) return std::unexpected(std::move(loop.error()));
  RenderBudget& taken = budget != nullptr ? *budget : own;
  auto buffer = render_notes(layer, bank, base, tempo, pan, params, *loop, taken);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  if (taken.stopped()) return std::unexpected(stopped_error(layer));
  auto chain = apply_layer_effects(layer.effects, bank, tempo);
  if (!chain) return std::unexpected(std::move(chain.error()));
  // The effects ring on past a loop end too, before the ring is folded.
  effects::apply_effects(*buffer, *chain, 44'100, params);
  return folded(std::move(*buffer), *loop);
}

std::expected<std::vector<float>, PlayerError> render_layer_buffer(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, Pan pan, RenderBudget* budget) {
  auto audio = render_layer_audio(layer, bank, base, tempo, params, pan, budget);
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
                  render_pool::Urgency::Waited);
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
  for (std::size_t i = 0; i < layers.size(); ++i) {
    Slot& slot = slots[i];
    if (!slot.rendered) {
      out.emplace_back(std::nullopt);
      continue;
    }
    if (slot.fault)
      return std::unexpected(PlayerError::render_failed(layers[i]->name, *slot.fault));
    if (!*slot.result) return std::unexpected(std::move(slot.result->error()));
    out.emplace_back(std::move(**slot.result));
  }
  return out;
}

}  // namespace

std::expected<std::vector<std::optional<std::vector<float>>>, PlayerError> render_layers_threaded(
    std::span<const song::note::Layer* const> layers, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, MuteSolo mute_solo, Pan pan, Threads threads) {
  return render_each<std::vector<float>>(
      layers, mute_solo, threads, {}, [&](const song::note::Layer& layer, RenderBudget& budget) {
        return render_layer_buffer(layer, bank, base, tempo, params, pan, &budget);
      });
}

std::expected<std::vector<std::optional<LayerAudio>>, PlayerError> render_layers_audio(
    std::span<const song::note::Layer* const> layers, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, MuteSolo mute_solo, Pan pan, Threads threads,
    std::stop_token stop) {
  return render_each<LayerAudio>(
      layers, mute_solo, threads, std::move(stop), [&](const song::note::Layer& layer, RenderBudget& budget) {
        return render_layer_audio(layer, bank, base, tempo, params, pan, &budget);
      });
}

}  // namespace sonorel::track::player::render
