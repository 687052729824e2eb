// Rendering a block of frames at a time, so that a render that is no longer
// wanted can end within one block: a note's source mixed into a layer
// buffer, and an effects chain run over it, each asking between blocks
// whether to go on. Blocks change nothing in the bytes: a source and a
// chain carry their state from one block to the next.
//
//   if (!mix_in_blocks(buffer, voice, start, gains, end, block_frames(lines), stopped)) ...
//
// Threading: as the source and the chain driven; `stopped` may read an
// atomic that another thread sets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sonorel/track/player/effects.hpp"
#include "sonorel/track/player/voices.hpp"

namespace sonorel::track::player::internal {

// The work between two looks at the stop, in frames times lines (a line is
// a voice's own work per frame, each of its harmonics, or an effect): a few
// hundred microseconds of rendering, however the work of a frame is made.
inline constexpr std::uint64_t kBlockLineFrames = 65'536;
// No block is longer than this (23 ms of audio), nor shorter than a frame:
// a voice's own work per frame (envelopes, filter, pitch) is dearer than
// its lines alone tell.
inline constexpr std::uint64_t kMaxBlockFrames = 1'024;

// Samples written between two looks at the stop when a buffer grows or is
// copied (64 KB): the first touch of fresh memory costs a page fault for
// every 4 KB, the dearest part of such work (up to 0.15 ms a fault on a
// loaded virtual machine).
inline constexpr std::uint64_t kMemoryBlockSamples = 16'384;

// The frames of a block whose every frame costs `lines`.
[[nodiscard]] constexpr std::uint64_t block_frames(std::uint64_t lines) {
  return std::clamp<std::uint64_t>(kBlockLineFrames / std::max<std::uint64_t>(lines, 1), 1,
                                   kMaxBlockFrames);
}

// Grows `samples` to `size` with zeros, kMemoryBlockSamples at a time,
// asking `stopped()` before each block; false when it said to stop.
template <class Stopped>
[[nodiscard]] bool grow_in_blocks(std::vector<float>& samples, std::uint64_t size,
                                  const Stopped& stopped) {
  // Growing by copying would touch it all again: room is made once.
  if (samples.capacity() < size) samples.reserve(std::max<std::uint64_t>(size, 2 * samples.capacity()));
  while (samples.size() < size) {
    if (stopped()) return false;
    samples.resize(std::min<std::uint64_t>(size, samples.size() + kMemoryBlockSamples), 0.0f);
  }
  return true;
}

// voices::mix_mono_into_stereo a block of `block` frames at a time, asking
// `stopped()` after each block that did not end the source; false when it
// said to stop, with the frames mixed so far left in the buffer. The
// silence up to a source that starts past the buffer's end is written as
// grow_in_blocks writes it (the mix alone would write it all at once).
template <class S, class Stopped>
[[nodiscard]] bool mix_in_blocks(std::vector<float>& stereo, S& source, std::uint64_t start,
                                 std::pair<float, float> gains,
                                 std::optional<std::uint64_t> end_frame, std::uint64_t block,
                                 const Stopped& stopped) {
  block = std::max<std::uint64_t>(block, 1);
  if (end_frame && start >= *end_frame) return true;
  // The first sample tells whether the source writes anything at all.
  const std::optional<float> first = source.next();
  if (!first) return true;
  if (!grow_in_blocks(stereo, std::max<std::uint64_t>(stereo.size(), 2 * start + 2), stopped)) {
    return false;
  }
  stereo[2 * start] += gains.first * *first;
  stereo[2 * start + 1] += gains.second * *first;
  std::uint64_t frame = start + 1;
  for (;;) {
    std::uint64_t limit = frame + block;
    if (end_frame) limit = std::min(limit, *end_frame);
    frame += voices::mix_mono_into_stereo(stereo, source, frame, gains, limit);
    // Short of the limit: the source has ended; at the end frame: cut there.
    if (frame < limit || (end_frame && frame >= *end_frame)) return true;
    if (stopped()) return false;
  }
}

// chain.run over the whole frames of the interleaved stereo samples, a
// block of `block` frames at a time, asking `stopped()` before each block;
// false when it said to stop, the rest of the buffer left as it was.
template <class Stopped>
[[nodiscard]] bool run_in_blocks(effects::EffectChain& chain, std::span<float> samples,
                                 std::uint64_t block, const Stopped& stopped) {
  block = std::max<std::uint64_t>(block, 1);
  const std::uint64_t frames = samples.size() / 2;
  for (std::uint64_t frame = 0; frame < frames; frame += block) {
    if (stopped()) return false;
    const std::uint64_t count = std::min(block, frames - frame);
    chain.run(samples.subspan(2 * frame, 2 * count));
  }
  return true;
}

// Appends `from` to `samples`, kMemoryBlockSamples at a time, asking
// `stopped()` before each block; false when it said to stop.
template <class Stopped>
[[nodiscard]] bool append_in_blocks(std::vector<float>& samples, std::span<const float> from,
                                    const Stopped& stopped) {
  samples.reserve(samples.size() + from.size());
  for (std::uint64_t k = 0; k < from.size(); k += kMemoryBlockSamples) {
    if (stopped()) return false;
    const auto block = from.subspan(k, std::min<std::uint64_t>(kMemoryBlockSamples, from.size() - k));
    samples.insert(samples.end(), block.begin(), block.end());
  }
  return true;
}

}  // namespace sonorel::track::player::internal
