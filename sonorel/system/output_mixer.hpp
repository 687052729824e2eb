// The output mixer: sums every playing source and every player queue into
// the device's buffer. Sources and queues arrive on lock-free queues whose
// nodes the game thread allocated; what has ended goes back on a return
// queue for the game thread to free. NaN and infinite samples never reach
// the device: they are written as 0.
//
//   OutputMixer mixer(OutputConfig{2, 48'000, 2048});
//   mixer.add(erase(convert(std::move(voice), 2, 48'000)));   // game thread
//   mixer.render(buffer, 4096);                               // audio thread
//   mixer.collect();                                          // game thread
//
// Threading: `render` runs on one thread at a time (the audio thread) and
// never locks, waits, allocates, frees or logs. Everything else is for the
// game thread, except `report_stream_error`, which any thread may call.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sonorel/system/convert.hpp"
#include "sonorel/system/sink.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/track/mixer/queue.hpp"

namespace sonorel::system {

namespace internal {
struct SinkNode;
}

class OutputMixer {
 public:
  // A mixer in this format (channels taken into 1 .. kMaxChannels, rate at
  // least 1); it mixes in chunks of the buffer (at least 256 frames).
  explicit OutputMixer(OutputConfig config);
  OutputMixer(const OutputMixer&) = delete;
  OutputMixer& operator=(const OutputMixer&) = delete;
  // Frees every source and queue node still held. No render may run.
  ~OutputMixer();

  [[nodiscard]] const OutputConfig& config() const { return config_; }

  // Starts a source, already in the mixer's format, on the next render.
  void add(std::unique_ptr<DynSource> source);
  // A new player queue on this mixer.
  [[nodiscard]] Sink make_sink();
  // Frees what the audio thread handed back.
  void collect();
  // Hands what the audio thread hands back to `reclaim` instead (see Queue::set_reclaim).
  void set_reclaim(track::mixer::queue::Queue::Reclaim reclaim);

  // Fills `out` with `samples` interleaved samples (a whole number of frames).
  void render(float* out, std::size_t samples);

  // The running stream failed (the device was removed); any thread, lock-free.
  void report_stream_error();
  // Whether a stream error was reported since the last call. Game thread.
  [[nodiscard]] bool take_stream_error();

 private:
  void receive();
  void render_chunk(float* out, std::size_t samples);

  OutputConfig config_;
  std::shared_ptr<track::mixer::queue::Queue> added_;    // DynSource, game to audio
  std::shared_ptr<track::mixer::queue::Queue> sinks_;    // SinkNode, game to audio
  std::shared_ptr<track::mixer::queue::Queue> returns_;  // ended nodes, audio to game
  std::vector<float> scratch_;                           // audio thread: one source's chunk
  DynSource* sources_ = nullptr;                         // audio thread: playing sources
  internal::SinkNode* queues_ = nullptr;                 // audio thread: player queues
  std::atomic<bool> stream_error_{false};  // release by the reporter, acquire exchange
};

}  // namespace sonorel::system
