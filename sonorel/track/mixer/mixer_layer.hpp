// Mixer layers and stingers: a rendered stereo buffer played from a cursor,
// looping from its loop start for ever or playing once; and short one-shot
// buffers dropped into the running mix at a chosen frame.
//
// Samples are interleaved f32 (left, right) at 44,100 frames per second;
// cursors and loop starts are sample indices (frame x 2).
//
// A looping layer's buffer is one loop long with what rings past the loop
// end (its tail) already added in from the loop start, so the loop joins
// seamlessly. Until the layer has wrapped once nothing rang before it: that
// first pass plays the buffer less its tail, unless the layer continues the
// same loop of the mix it follows. A layer can also ring out: once its song
// has handed over it plays on, without looping, what it has left (the rest
// of its buffer, or its tail at a loop seam, or a short fade mid-loop).
//
//   MixerLayer layer(std::move(buffer), /*loop start frame=*/40, /*start frame=*/0);
//   while (auto frame = layer.take_frame()) mix(frame->first, frame->second);
//
// Threading: layers and active stingers belong to the audio thread; a
// PendingStinger is a plain value sent from the game thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace sonorel::track::mixer::mixer_layer {

class MixerLayer {
 public:
  // With a loop start frame the cursor is the start frame wrapped into the
  // loop; without, min(length, 2 x start frame).
  MixerLayer(std::vector<float> buffer, std::optional<std::uint64_t> loop_start_frame,
             std::uint64_t start_frame, std::vector<float> tail = {});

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
  // The song's loop back to `frame`: a looping layer at its own loop end
  // wraps as it would by itself; any other moves there as a seek does.
  void loop_back(std::uint64_t frame);

  // Its song plays again from `frame` (its follower is late): a layer that
  // loops goes on; any other restarts there while what it had left rings
  // on beside it.
  void repeat_from(std::uint64_t frame);
  // Whether this looping layer, just started, plays on `outgoing`'s loop:
  // the same loop, at most kAlignFrames apart. If so it goes on from where
  // `outgoing` is, as a pass after others, and `outgoing` need not ring out.
  bool take_over(const MixerLayer& outgoing);
  // From now on the layer only rings out what it has left; nothing when
  // `continued`, as its follower plays it on. A looping layer within
  // kAlignFrames of its loop seam finishes the pass and plays its tail;
  // further from it, it fades out over kFadeFrames.
  void begin_ring_out(bool continued);
  // Whether take_frame can still give a frame while ringing out.
  [[nodiscard]] bool ringing() const;

  [[nodiscard]] const std::vector<float>& buffer() const { return buffer_; }
  [[nodiscard]] const std::vector<float>& tail() const { return tail_; }
  [[nodiscard]] std::uint64_t cursor() const { return cursor_; }
  [[nodiscard]] std::optional<std::uint64_t> loop_start() const { return loop_start_; }

  // Frames of the fade of a layer cut mid-loop: 5 ms.
  static constexpr std::uint32_t kFadeFrames = 220;
  // How far apart two loops may be and still count as one: 10 ms (a song's
  // end and its loops' ends round to frames apart).
  static constexpr std::uint64_t kAlignFrames = 441;

 private:
  enum class Ring : std::uint8_t { None, Buffer, Tail };
  // The cursor where a looping layer would go on: its loop start at the end.
  [[nodiscard]] std::uint64_t looping_cursor() const;
  // Whether it loops: a loop start before its last frame.
  [[nodiscard]] bool looping() const;
  // Adds the ring's next frame, if any, into (left, right); false when none.
  bool add_ring(float& left, float& right);

  std::optional<std::uint64_t> loop_start_;  // sample index, <= length
  std::vector<float> buffer_;
  std::vector<float> tail_;                  // rings past the loop end, from the loop start
  std::uint64_t cursor_ = 0;                 // sample index, <= length
  bool fresh_ = true;                        // no pass before this one has rung into it
  bool ring_out_ = false;                    // the song has handed over
  bool to_seam_ = false;                     // ringing out: the pass ends, then the tail
  std::uint32_t fade_ = 0;                   // frames of a ring-out fade still to go
  Ring ring_ = Ring::None;                   // what rings beside (or after) the cursor
  std::uint64_t ring_cursor_ = 0;            // sample index into the ring
};

// Makes a buffer loop seamlessly over [loop start, loop end) frames: what
// lies past the loop end (at most one loop region of it, faded out over its
// last kFadeFrames, its near-silent end trimmed) is
// added into the buffer from the loop start and returned as the tail; the
// buffer becomes exactly loop end frames long.
[[nodiscard]] std::vector<float> fold_loop_tail(std::vector<float>& buffer,
                                                std::uint64_t loop_start_frame,
                                                std::uint64_t loop_end_frame);
// The same, asking `stopped` between blocks of the tail's frames (a fold of
// a long ring is a few passes over megabytes); nothing once it said to
// stop, the buffer then left part folded.
[[nodiscard]] std::optional<std::vector<float>> fold_loop_tail(
    std::vector<float>& buffer, std::uint64_t loop_start_frame, std::uint64_t loop_end_frame,
    const std::function<bool()>& stopped);

// Fades out the last frames of samples [from, end) of an interleaved stereo
// buffer, at most kFadeFrames and a quarter of them, so a sound cut there
// does not click; the buffer keeps its length.
void fade_out_end(std::vector<float>& samples, std::uint64_t from_sample);
// Ends a ring cut at a bound, samples [from, end): fades out its last frames
// as fade_out_end does and trims its near-silent end (never before `from`).
void end_ring(std::vector<float>& samples, std::uint64_t from_sample);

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
