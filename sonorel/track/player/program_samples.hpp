// The samples a song program plays: what its songs' layers (through their
// motifs and subtracks) and its jumps' transitions name, and no other. A
// program prepares these ahead when it starts; a stinger names its sound
// only when it is asked for, so a sample only stingers play is prepared
// then (SharedSampleCache::fetch).
//
//   auto sources = program_samples(document);   // or "... stretched samples ..."
//   if (sources) cache.warm(DocumentBank(document), *sources, base, pool);
//
// Threading: reads the document only.
#pragma once

#include <expected>
#include <vector>

#include "sonorel/song/sample.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/error.hpp"

namespace sonorel::track::player::program_samples {

// Every zone source of every sound the program's songs play, each once, in
// the order the songs (in document order, then their layers, then their
// jumps' transitions) first name them; a sound the document does not hold
// names none. Fails with "sample '{}' is past the 16 stretched samples a
// program may prepare" for the first stretched entry past
// samples::kMaxStretchedSamples.
[[nodiscard]] std::expected<std::vector<song::sample::SampleSource>, PlayerError> program_samples(
    const multisong::TrackDocument& document);

}  // namespace sonorel::track::player::program_samples
