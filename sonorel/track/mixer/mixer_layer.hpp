// Mixer layers and stingers: a rendered stereo buffer played from a cursor,
// looping from its loop start for ever or playing once; and short one-shot
// buffers dropped into the running mix at a chosen frame.
//
// Samples are interleaved f32 (left, right) at 44,100 frames per second;
// cursors and loop starts are sample indices (frame x 2).
//
//   MixerLayer layer(std::move(buffer), /*loop start frame=*/40, /*start frame=*/0);
//   while (auto frame = layer.take_frame()) mix(frame->first, frame->second);
//
// Threading: layers and active stingers belong to the audio thread; a
// PendingStinger is a plain value sent from the game thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace sonorel::track::mixer::mixer_layer {

class MixerLayer {
 public:
  // With a loop start frame the cursor is the start frame wrapped into the
  // loop; without, min(length, 2 x start frame).
  MixerLayer(std::vector<float> buffer, std::optional<std::uint64_t> loop_start_frame,
             std::uint64_t start_frame);

  // The next (left, right) frame, or nothing once a layer without a loop (or
  // with a loop starting at its last frame) has run out. A trailing odd
  // sample is never played.
  [[nodiscard]] std::optional<std::pair<float, float>> take_frame();
  // Moves the cursor to the frame, wrapped into the loop.
  void seek_to_frame(std::uint64_t frame);
  // Whether take_frame can still give a frame.
  [[nodiscard]] bool alive() const;
  // A sample index wrapped into the loop region and capped at the length.
  [[nodiscard]] std::uint64_t wrap(std::uint64_t sample) const;

  [[nodiscard]] const std::vector<float>& buffer() const { return buffer_; }
  [[nodiscard]] std::uint64_t cursor() const { return cursor_; }
  [[nodiscard]] std::optional<std::uint64_t> loop_start() const { return loop_start_; }

 private:
  std::optional<std::uint64_t> loop_start_;  // sample index, <= length
  std::vector<float> buffer_;
  std::uint64_t cursor_ = 0;                 // sample index, <= length
};

// A stinger on its way to the mix.
struct PendingStinger {
  std::vector<float> buffer;     // interleaved stereo
  std::uint64_t start_frame = 0; // in the mix's own frame count
};

// A stinger inside the mix.
struct ActiveStinger {
  std::vector<float> buffer;
  std::uint64_t wait = 0;    // frames still to wait
  std::uint64_t cursor = 0;  // sample index
};

// The stinger received at mix position `position`: it waits until its start
// frame (not at all when that is already past).
[[nodiscard]] ActiveStinger activate(PendingStinger pending, std::uint64_t position);
// One output frame of one stinger added into (left, right); false once it
// has finished and should be removed (without adding anything).
[[nodiscard]] bool step_stinger(ActiveStinger& stinger, float& left, float& right);
// One output frame of every active stinger, in order, added into (left,
// right); finished stingers are removed, the others keep their order.
void step_stingers(std::vector<ActiveStinger>& stingers, float& left, float& right);

}  // namespace sonorel::track::mixer::mixer_layer
