// Layer rendering: every note of a layer (flattened) rendered offline into
// one interleaved stereo f32 buffer at 44,100 frames per second, with the
// layer's pan, sample and synthesised parts and per-note variation from a
// hash of the note; then the layer's effects; and all layers of a song in
// parallel on a pool of threads, within one budget per song.
//
//   auto buffers = render_layers_threaded(layers, bank, base, tempo, params,
//                                         MuteSolo::Honour, Pan::Baked);
//
// A layer buffer is at most 30 minutes long (kMaxLayerFrames); a note whose
// start or length in seconds is not finite is skipped. A looping layer's
// notes and effects ring on past its loop end (for at most one loop region
// and 20 s) and that ring is folded back into the loop from its start, so
// the buffer, one loop long, joins seamlessly; the ring is kept as its tail.
//
// Threading: the calling thread and helpers queued on the process's render
// pool (render_pool.hpp) take the layers in order; the call returns once
// every layer taken has ended. All share the document, bank, tempo and
// params read-only and the budget through atomics. Inline renders give the
// same bytes. A render whose stop token stops ends at its next note.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "sonorel/song/effect.hpp"
#include "sonorel/song/layer.hpp"
#include "sonorel/song/tempo.hpp"
#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/error.hpp"
#include "sonorel/track/player/params.hpp"

namespace sonorel::track::player::render {

// 30 minutes at 44,100 frames per second.
inline constexpr std::uint64_t kMaxLayerFrames = 79'380'000;

// What one song may ask of the renderer, over all its layers: placed
// notes, frames of note sound to synthesise or resample, and frames of
// layer buffer. Each is taken before the work is done or the memory
// allocated, so a text that asks for too much is refused at once. The
// game's songs ask for at most 70 notes, 3.4 minutes of note sound and 2.6
// minutes of layer buffers (all layers together).
inline constexpr std::uint64_t kMaxSongNotes = 65'536;
inline constexpr std::uint64_t kMaxSongSoundMinutes = 40;
inline constexpr std::uint64_t kMaxSongBufferMinutes = 20;

// The budget of one song's render, shared by its layer renders (any thread).
class RenderBudget {
 public:
  RenderBudget() = default;
  // A budget for a render that is no longer wanted once `stop` stops.
  explicit RenderBudget(std::stop_token stop) : stop_(std::move(stop)) {}
  // Whether the render should end: each layer render checks before every
  // note and before its effects, and ends with "rendering layer '{}'
  // failed: stopped".
  [[nodiscard]] bool stopped() const { return stop_.stop_requested(); }
  // Each takes `amount` for `layer`, or refuses with the error naming it and
  // takes nothing: "layer '{}' takes its song past 65536 placed notes",
  // "... past 40 minutes of notes to render", "... past 20 minutes of audio".
  [[nodiscard]] std::expected<void, PlayerError> take_notes(const std::string& layer,
                                                            std::uint64_t notes);
  [[nodiscard]] std::expected<void, PlayerError> take_sound(const std::string& layer,
                                                            std::uint64_t frames);
  [[nodiscard]] std::expected<void, PlayerError> take_buffer(const std::string& layer,
                                                             std::uint64_t frames);

 private:
  std::atomic<std::uint64_t> notes_{0};
  std::atomic<std::uint64_t> sound_{0};
  std::atomic<std::uint64_t> buffer_{0};
  std::stop_token stop_;
};

// Whether the layer's own pan goes into its buffer (export) or the buffer is
// centred for a live mixer that pans it (song player).
enum class Pan { Baked, Centred };
// Whether @mute and @solo decide which layers render.
enum class MuteSolo { Ignore, Honour };
// Where layers render: on the caller's thread with helpers from the render
// pool, or one after another on the caller's alone.
enum class Threads { PerLayer, Inline };

// A rendered layer: its buffer and, for a looping layer, what rang past the
// loop end (already added into the buffer from the loop start).
struct LayerAudio {
  // Implicit: a plain buffer is a layer without a tail.
  LayerAudio(std::vector<float> samples_in, std::vector<float> tail_in = {})
      : samples(std::move(samples_in)), tail(std::move(tail_in)) {}
  std::vector<float> samples;
  std::vector<float> tail;
};

// The layer's notes rendered into a stereo buffer: exactly one loop long for
// a looping layer (its ring folded in), else as long as its last sound.
// Without a budget the layer has a song's budget to itself.
[[nodiscard]] std::expected<std::vector<float>, PlayerError> render_layer(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo, Pan pan,
    const song_player::Params& params, RenderBudget* budget = nullptr);
// The layer's effects for the chain: delay_sync as echo under the tempo,
// reverb preset names as their values ("unknown reverb '{}'").
[[nodiscard]] std::expected<std::vector<song::note::Effect>, PlayerError> apply_layer_effects(
    std::span<const song::note::Effect> effects, const DocumentBank& bank,
    const song::Tempo& tempo);
// The layer's notes, then its effects, a looping layer's ring folded in last.
[[nodiscard]] std::expected<LayerAudio, PlayerError> render_layer_audio(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, Pan pan, RenderBudget* budget = nullptr);
// render_layer_audio's buffer.
[[nodiscard]] std::expected<std::vector<float>, PlayerError> render_layer_buffer(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, Pan pan);
// Per layer, in order: nothing when skipped by mute or solo, else its
// buffer; or the first error in layer order. A fault inside a layer thread
// becomes "rendering layer '{}' failed: {}".
[[nodiscard]] std::expected<std::vector<std::optional<std::vector<float>>>, PlayerError>
render_layers_threaded(std::span<const song::note::Layer* const> layers, const DocumentBank& bank,
                       const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
                       const song_player::Params& params, MuteSolo mute_solo, Pan pan,
                       Threads threads = Threads::PerLayer);
// The same with each looping layer's tail. Once `stop` stops, each layer
// ends at its next note and the result is the "stopped" error.
[[nodiscard]] std::expected<std::vector<std::optional<LayerAudio>>, PlayerError>
render_layers_audio(std::span<const song::note::Layer* const> layers, const DocumentBank& bank,
                    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
                    const song_player::Params& params, MuteSolo mute_solo, Pan pan,
                    Threads threads = Threads::PerLayer, std::stop_token stop = {});

// The variation of a placed note: (detune offset in steps, volume factor).
[[nodiscard]] std::pair<float, float> note_variation(std::string_view sound, float pitch,
                                                     float start, float detune, float vol_jitter);

}  // namespace sonorel::track::player::render
