// Feeds the sample decoder arbitrary file bytes: decoding never crashes,
// hangs or grows past the sample cap, and what it gives is mono audio at
// the engine rate, then edited like a "Samples" entry with every option.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sonorel/track/player/samples.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace samples = sonorel::track::player::samples;
  auto decoded = samples::decode_bytes(std::span(data, size), "fuzz.wav");
  if (!decoded) return 0;
  if (decoded->size() > samples::kMaxSampleLength) std::abort();
  // Keep the editing cheap: at most a second of the decoded audio.
  if (decoded->size() > 44'100) decoded->resize(44'100);
  auto shared = std::make_shared<const std::vector<float>>(std::move(*decoded));
  sonorel::song::sample::Sample entry;
  entry.file = "fuzz.wav";
  entry.trim = sonorel::song::note::ClipRange{0.01f, 0.5f};
  entry.stretch = 1.5f;
  entry.reverse = true;
  entry.gain = 0.5f;
  entry.fade_in = 0.01f;
  entry.fade_out = 0.01f;
  entry.loop_range = {{0.1f, 0.3f}};
  auto prepared = samples::prepare(entry, shared, "fuzz");
  if (!prepared) std::abort();
  if (prepared->loop && !(prepared->loop->first < prepared->loop->second &&
                          prepared->loop->second <= prepared->data->size())) {
    std::abort();
  }
  return 0;
}
