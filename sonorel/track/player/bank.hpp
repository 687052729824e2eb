// The sound bank: the name lookups over a track document, and the
// resolutions built on them (a sound name into a `Sound`, a wave name into a
// 256-entry wavetable, a sound's harmonics into the tables a voice reads and
// its vibrato and tremolo shapes into LFO tables). Nothing is cached: every
// call builds fresh values.
//
//   const DocumentBank bank(document);
//   auto sound = resolve_sound(bank, "lead");       // or "unknown sound 'lead'"
//   auto tables = resolve_waves(bank, sound->harmonics);
//
// Threading: a DocumentBank only reads its document; any number of threads
// may use banks over one document at once.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sonorel/song/curve.hpp"
#include "sonorel/song/layer.hpp"
#include "sonorel/song/note.hpp"
#include "sonorel/song/sample.hpp"
#include "sonorel/song/sound.hpp"
#include "sonorel/song/tuning.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/error.hpp"

namespace sonorel::track::player {

// One period of a wave.
using Wavetable = std::vector<float>;
// The points every built table has, except `pulse_table`'s.
inline constexpr std::size_t kTablePoints = 256;

// Eight lookups by exact name, each the first match of its section or null.
template <class B>
concept SoundBank = requires(const B& bank, std::string_view name) {
  { bank.reverb_preset(name) } -> std::convertible_to<const multisong::ReverbPreset*>;
  { bank.wave(name) } -> std::convertible_to<const std::vector<song::WavePoint>*>;
  { bank.layer(name) } -> std::convertible_to<const song::note::Layer*>;
  { bank.motif(name) } -> std::convertible_to<const std::vector<song::note::Note>*>;
  { bank.scale(name) } -> std::convertible_to<const song::Scale*>;
  { bank.sound(name) } -> std::convertible_to<const song::sound::Sound*>;
  { bank.sample(name) } -> std::convertible_to<const song::sample::Sample*>;
  { bank.tuning(name) } -> std::convertible_to<const song::Tuning*>;
};

// The bank over one parsed track document, which must outlive it. Only the
// document's own lists are searched (imports are already merged into them).
class DocumentBank {
 public:
  explicit DocumentBank(const multisong::TrackDocument& document) : document_(&document) {}

  [[nodiscard]] const multisong::ReverbPreset* reverb_preset(std::string_view name) const {
    return multisong::resolve_reverb_preset(*document_, name);
  }
  [[nodiscard]] const std::vector<song::WavePoint>* wave(std::string_view name) const {
    return multisong::resolve_wave(*document_, name);
  }
  [[nodiscard]] const song::note::Layer* layer(std::string_view name) const {
    return multisong::resolve_layer(*document_, name);
  }
  [[nodiscard]] const std::vector<song::note::Note>* motif(std::string_view name) const {
    return multisong::resolve_motif(*document_, name);
  }
  [[nodiscard]] const song::Scale* scale(std::string_view name) const {
    return multisong::resolve_scale(*document_, name);
  }
  [[nodiscard]] const song::sound::Sound* sound(std::string_view name) const {
    return multisong::resolve_sound(*document_, name);
  }
  [[nodiscard]] const song::sample::Sample* sample(std::string_view name) const {
    return multisong::resolve_sample(*document_, name);
  }
  [[nodiscard]] const song::Tuning* tuning(std::string_view name) const {
    return multisong::resolve_tuning(*document_, name);
  }

 private:
  const multisong::TrackDocument* document_;
};

static_assert(SoundBank<DocumentBank>);

// n entries: +1 where i / n < duty (f32 division), else -1.
[[nodiscard]] Wavetable pulse_table(float duty, std::size_t n);

// The document's sound of that name (a copy), else the default instrument
// of a standard waveform name, else "unknown sound '{}'".
template <SoundBank B>
[[nodiscard]] std::expected<song::sound::Sound, PlayerError> resolve_sound(const B& bank,
                                                                           std::string_view name) {
  if (const song::sound::Sound* found = bank.sound(name)) return *found;
  if (auto standard = song::default_instrument(name)) return std::move(*standard);
  return std::unexpected(PlayerError::unknown_sound(std::string(name)));
}

// The document's custom wave of that name sampled at 256 points (it hides a
// standard waveform of the same name), else the standard waveform, else
// "unknown wave '{}'".
template <SoundBank B>
[[nodiscard]] std::expected<Wavetable, PlayerError> resolve_table(const B& bank,
                                                                  std::string_view name) {
  if (const std::vector<song::WavePoint>* points = bank.wave(name)) {
    return song::sample_wave(*points, kTablePoints);
  }
  if (auto standard = song::standard_waveform(name, kTablePoints)) return std::move(*standard);
  return std::unexpected(PlayerError::unknown_wave(std::string(name)));
}

// `resolve_table` of an LFO shape; an empty name is "sine".
template <SoundBank B>
[[nodiscard]] std::expected<Wavetable, PlayerError> resolve_lfo_table(const B& bank,
                                                                      std::string_view shape) {
  return resolve_table(bank, shape.empty() ? std::string_view("sine") : shape);
}

// One table per harmonic, in order: a 256-entry pulse for a positive duty
// (its wave name is never looked up), else the harmonic's wave. The first
// failure is returned and nothing else.
template <SoundBank B>
[[nodiscard]] std::expected<std::vector<Wavetable>, PlayerError> resolve_waves(
    const B& bank, const std::vector<song::sound::Harmonic>& harmonics) {
  std::vector<Wavetable> tables;
  tables.reserve(harmonics.size());
  for (const song::sound::Harmonic& harmonic : harmonics) {
    if (harmonic.duty > 0.0f) {
      tables.push_back(pulse_table(harmonic.duty, kTablePoints));
      continue;
    }
    auto table = resolve_table(bank, harmonic.wave);
    if (!table) return std::unexpected(std::move(table.error()));
    tables.push_back(std::move(*table));
  }
  return tables;
}

// The vibrato and tremolo tables of a sound: each resolved only when its
// depth is above 0, else empty. The vibrato's error comes first.
template <SoundBank B>
[[nodiscard]] std::expected<std::pair<Wavetable, Wavetable>, PlayerError> lfo_tables(
    const B& bank, const song::sound::Sound& sound) {
  Wavetable vibrato;
  if (sound.vibrato.depth > 0.0f) {
    auto table = resolve_lfo_table(bank, sound.vibrato.shape);
    if (!table) return std::unexpected(std::move(table.error()));
    vibrato = std::move(*table);
  }
  Wavetable tremolo;
  if (sound.tremolo.depth > 0.0f) {
    auto table = resolve_lfo_table(bank, sound.tremolo.shape);
    if (!table) return std::unexpected(std::move(table.error()));
    tremolo = std::move(*table);
  }
  return std::pair{std::move(vibrato), std::move(tremolo)};
}

// Whether the named sound is a voice sound (it names a voice preset): the
// document's entry decides, a default instrument is not one, any other name
// is "unknown sound '{}'".
template <SoundBank B>
[[nodiscard]] std::expected<bool, PlayerError> sound_is_voice(const B& bank, std::string_view name) {
  if (const song::sound::Sound* found = bank.sound(name)) return !found->voice_preset.empty();
  if (song::default_instrument(name)) return false;
  return std::unexpected(PlayerError::unknown_sound(std::string(name)));
}

}  // namespace sonorel::track::player
