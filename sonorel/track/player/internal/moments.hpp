// What a layer sounds at once, block by block: the sources (a note's voice
// or its sample part) and harmonics whose frames reach into each block of
// a layer's buffer, and the first block past a bound. Kept as changes at
// the blocks where sources start and end (a sweep over the notes' spans),
// so that the busiest block is found in one pass over the notes and one
// over the blocks, before any note renders.
//
//   Moments moments(1'024);
//   moments.add(start, frames, harmonics);   // per source
//   auto past = moments.first_past(256, 4'096);
//
// Threading: one layer render's own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonorel::track::player::internal {

class Moments {
 public:
  // The first block of a busy moment and what went past its bound there.
  struct Past {
    enum class What { Voices, Harmonics };
    What what = What::Voices;
    std::uint64_t frame = 0;  // the block's first frame
  };

  // Blocks of `block_frames` (at least 1) frames.
  explicit Moments(std::uint64_t block_frames) : block_(std::max<std::uint64_t>(block_frames, 1)) {}

  // A source that writes `frames` frames from `start`, sounding `harmonics`
  // harmonics in each of them; nothing for no frames. Takes one entry of
  // 16 bytes per block up to the source's last.
  void add(std::uint64_t start, std::uint64_t frames, std::uint64_t harmonics) {
    if (frames == 0) return;
    const std::uint64_t first = start / block_;
    const std::uint64_t after = (start + frames - 1) / block_ + 1;
    if (changes_.size() <= after) changes_.resize(after + 1);
    // Wrapping sums: every running total is exact, being a count of what
    // sounds at once, far inside 64 bits.
    changes_[first].voices += 1;
    changes_[first].harmonics += harmonics;
    changes_[after].voices -= 1;
    changes_[after].harmonics -= harmonics;
  }

  // The first block where more than `max_voices` sources or more than
  // `max_harmonics` harmonics sound (the voices first within a block), or
  // nothing.
  [[nodiscard]] std::optional<Past> first_past(std::uint64_t max_voices,
                                               std::uint64_t max_harmonics) const {
    std::uint64_t voices = 0;
    std::uint64_t harmonics = 0;
    for (std::uint64_t block = 0; block < changes_.size(); ++block) {
      voices += changes_[block].voices;
      harmonics += changes_[block].harmonics;
      if (voices > max_voices) return Past{Past::What::Voices, block * block_};
      if (harmonics > max_harmonics) return Past{Past::What::Harmonics, block * block_};
    }
    return std::nullopt;
  }

 private:
  struct Change {
    std::uint64_t voices = 0;
    std::uint64_t harmonics = 0;
  };
  std::uint64_t block_;
  std::vector<Change> changes_;  // per block: what starts there minus what ended before it
};

}  // namespace sonorel::track::player::internal
