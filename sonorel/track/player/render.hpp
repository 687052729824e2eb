// Layer rendering: every note of a layer (flattened) rendered offline into
// one interleaved stereo f32 buffer at 44,100 frames per second, with the
// layer's pan, sample and synthesised parts and per-note variation from a
// hash of the note; then the layer's effects; and all layers of a song in
// parallel on a pool of threads, within bounds in proportion to the audio
// each layer makes and one memory budget per song.
//
//   auto buffers = render_layers_threaded(layers, bank, base, tempo, params,
//                                         MuteSolo::Honour, Pan::Baked);
//
// A layer buffer is at most 30 minutes long (kMaxLayerFrames); a note whose
// start or length in seconds is not finite is skipped. A looping layer's
// notes and effects ring on past its loop end (for at most one loop region
// and 20 s) and that ring is folded back into the loop from its start, so
// the buffer, one loop long, joins seamlessly; the ring is kept as its tail.
// A layer without a loop rings on past its last sound for as long as its
// effects take to die away (at most 20 s), for playing; for export its
// buffer ends at its last sound and is faded out over its last 5 ms.
//
// Threading: the calling thread and helpers queued on the process's render
// pool (render_pool.hpp) take the layers in order; the call returns once
// every layer taken has ended. All share the document, bank, tempo and
// params read-only, the budget through atomics and one sample cache (a
// slot per sample). Inline renders give the same bytes. A render whose stop
// token stops ends within a block of frames, wherever it is: between notes,
// inside a long note or inside the effects, on every thread that took a
// layer (internal/blocks.hpp).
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
#include "sonorel/track/player/samples.hpp"

namespace sonorel::track::player::render {

// 30 minutes at 44,100 frames per second.
inline constexpr std::uint64_t kMaxLayerFrames = 79'380'000;

// The bounds of a render. A song is valid as the track format bounds it:
// each layer at most 30 minutes (kMaxLayerFrames) and 1,048,576 placed
// notes (flatten::kMaxPlacedNotes, counted before any is placed). Within
// that, the work a layer asks for is bounded by the audio it makes, at
// densities no musician writes, on average and at every moment:
// - at most kMaxNotesPerSecond placed notes per second of its buffer (the
//   first second counted whole);
// - on average, at most kMaxVoices frames of note sound (synthesised or
//   resampled, summed over its notes) per frame of its buffer, as if 64
//   voices sounded throughout, and at most kMaxHarmonics frames of
//   harmonics (each synthesised note's frames times its sound's harmonics)
//   per frame, as if 1,024 harmonics sounded throughout (64 voices of 16
//   harmonics): so a render's work follows its length;
// - at every moment, at most kMaxVoicesAtOnce sources (a note's voice and
//   its sample each count one) and kMaxHarmonicsAtOnce harmonics sounding
//   in any block of kMomentFrames frames of its buffer: so no burst costs
//   more than a few times the average (a voice's cost per harmonic grows
//   with the harmonics sounding at once);
// - at most kMaxEffects effects, each run over every frame of its buffer.
// Every buffer of one song's render (its layers' placed notes, their
// buffers with their rings and tails, and their effects' delay lines and
// pre-delays) takes at most kMaxSongBufferBytes of memory together, counted
// before it is taken. All
// are checked before a layer's first note renders. Songs as musicians
// write them stay far inside: a few voices of a few harmonics, a few
// effects a layer, tens of megabytes of buffers a song, their layers'
// played rings included.
inline constexpr std::uint64_t kMaxNotesPerSecond = 256;
inline constexpr std::uint64_t kMaxVoices = 64;
inline constexpr std::uint64_t kMaxHarmonics = 1024;
inline constexpr std::uint64_t kMaxVoicesAtOnce = 256;
inline constexpr std::uint64_t kMaxHarmonicsAtOnce = 4096;
inline constexpr std::uint64_t kMomentFrames = 1024;  // 23 ms
inline constexpr std::uint64_t kMaxEffects = 32;
inline constexpr std::uint64_t kMaxSongBufferBytes = std::uint64_t{4} << 30;  // 4 GiB

// The buffer memory of one song's render, shared by its layer renders (any
// thread): every buffer a render holds is taken from it before it is
// allocated, and nothing is given back before the render ends.
class RenderBudget {
 public:
  RenderBudget() = default;
  // A budget for a render that is no longer wanted once `stop` stops.
  explicit RenderBudget(std::stop_token stop) : stop_(std::move(stop)) {}
  // The same, with `limit` bytes in all rather than kMaxSongBufferBytes.
  RenderBudget(std::stop_token stop, std::uint64_t limit)
      : limit_(limit), stop_(std::move(stop)) {}
  // Whether the render should end: each layer render checks before every
  // note, between blocks of a note's frames and of its effects' frames,
  // and ends with "rendering layer '{}' failed: stopped".
  [[nodiscard]] bool stopped() const { return stop_.stop_requested(); }
  // Takes `frames` of stereo f32 buffer (8 bytes a frame) for `layer`, as
  // take_bytes does.
  [[nodiscard]] std::expected<void, PlayerError> take_buffer(const std::string& layer,
                                                             std::uint64_t frames);
  // Takes `bytes` for `layer`, or refuses with "layer '{}' takes its
  // song's layer buffers past 4 GiB (4294967296 bytes)" (the limit as
  // limit_text names it) and takes nothing.
  [[nodiscard]] std::expected<void, PlayerError> take_bytes(const std::string& layer,
                                                            std::uint64_t bytes);
  // The bytes taken so far, and the most that may be.
  [[nodiscard]] std::uint64_t taken() const { return bytes_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t limit() const { return limit_; }
  // Gives back bytes taken whose memory was never kept (a load that failed).
  void give_back(std::uint64_t bytes);

 private:
  std::uint64_t limit_ = kMaxSongBufferBytes;
  std::atomic<std::uint64_t> bytes_{0};  // relaxed: a running total nothing else hangs on
  std::stop_token stop_;
};

// A limit in bytes as an error names it: "4 GiB (4294967296 bytes)", "3 MiB
// (3145728 bytes)" or "1000 bytes".
[[nodiscard]] std::string limit_text(std::uint64_t bytes);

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
// Without a budget the layer has a song's budget to itself; without a
// sample cache it has a fresh one of its own.
[[nodiscard]] std::expected<std::vector<float>, PlayerError> render_layer(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo, Pan pan,
    const song_player::Params& params, RenderBudget* budget = nullptr,
    samples::SharedSampleCache* samples = nullptr);
// The layer's effects for the chain: delay_sync as echo under the tempo,
// reverb preset names as their values ("unknown reverb '{}'").
[[nodiscard]] std::expected<std::vector<song::note::Effect>, PlayerError> apply_layer_effects(
    std::span<const song::note::Effect> effects, const DocumentBank& bank,
    const song::Tempo& tempo);
// The layer's notes, then its effects, a looping layer's ring folded in
// last; any other layer rings on past its last sound until its effects have
// decayed (its buffer's end faded and trimmed), for the song player.
[[nodiscard]] std::expected<LayerAudio, PlayerError> render_layer_audio(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, Pan pan, RenderBudget* budget = nullptr,
    samples::SharedSampleCache* samples = nullptr);
// The layer's notes and effects for export: a looping layer's buffer as
// render_layer_audio gives it; any other ends at its last sound, faded out
// over its last kFadeFrames (5 ms).
[[nodiscard]] std::expected<std::vector<float>, PlayerError> render_layer_buffer(
    const song::note::Layer& layer, const DocumentBank& bank,
    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
    const song_player::Params& params, Pan pan, RenderBudget* budget = nullptr,
    samples::SharedSampleCache* samples = nullptr);
// Per layer, in order: nothing when skipped by mute or solo, else its
// buffer; or the first error in layer order. A fault inside a layer thread
// becomes "rendering layer '{}' failed: {}". The layers share one budget
// and one sample cache: `samples`, or a fresh one for the call.
[[nodiscard]] std::expected<std::vector<std::optional<std::vector<float>>>, PlayerError>
render_layers_threaded(std::span<const song::note::Layer* const> layers, const DocumentBank& bank,
                       const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
                       const song_player::Params& params, MuteSolo mute_solo, Pan pan,
                       Threads threads = Threads::PerLayer,
                       samples::SharedSampleCache* samples = nullptr);
// The same with each looping layer's tail. Once `stop` stops, each layer
// ends within a block of frames and the result is the "stopped" error.
[[nodiscard]] std::expected<std::vector<std::optional<LayerAudio>>, PlayerError>
render_layers_audio(std::span<const song::note::Layer* const> layers, const DocumentBank& bank,
                    const std::optional<std::filesystem::path>& base, const song::Tempo& tempo,
                    const song_player::Params& params, MuteSolo mute_solo, Pan pan,
                    Threads threads = Threads::PerLayer, std::stop_token stop = {},
                    samples::SharedSampleCache* samples = nullptr);

// The variation of a placed note: (detune offset in steps, volume factor).
[[nodiscard]] std::pair<float, float> note_variation(std::string_view sound, float pitch,
                                                     float start, float detune, float vol_jitter);

}  // namespace sonorel::track::player::render
