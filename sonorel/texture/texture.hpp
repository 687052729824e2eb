// Ambient textures: an endless mono generator of three layers of stepped
// noise, each swelling under its own slow oscillator, plus an optional low
// sine hum with a slow wobble. Five presets and a custom build.
//
//   auto cave = Texture::cave();
//   for (float& s : block) s = cave.next();
//
// Threading: driven by one thread at a time; `next` never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sonorel::texture {

// One layer of a custom texture.
struct LayerSettings {
  std::uint64_t hold = 1;  // block length in samples; 0 counts as 1
  float gain = 0;          // level
  float rate = 0;          // oscillator frequency, Hz
  float depth = 0;         // oscillator depth, 0..1
};

class Texture {
 public:
  [[nodiscard]] static Texture cave();
  [[nodiscard]] static Texture lava();
  [[nodiscard]] static Texture rain();
  [[nodiscard]] static Texture wind();
  [[nodiscard]] static Texture electric();
  // Layer offsets 0, 0.35 and 0.7 periods, seeds 12345, 67890 and 11111,
  // a hum wobble of 0.1 Hz; a hum frequency of 0 or less means no hum.
  [[nodiscard]] static Texture custom(float gain, float hum_frequency, float hum_level,
                                      const std::array<LayerSettings, 3>& layers);

  // The next sample; a texture never ends.
  [[nodiscard]] float next();
  [[nodiscard]] std::uint16_t channels() const { return 1; }
  [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
  [[nodiscard]] std::optional<double> total_duration() const { return std::nullopt; }

 private:
  struct Layer {
    std::uint64_t hold = 1;   // block length, samples, at least 1
    std::uint64_t count = 0;  // samples in the current block
    float gain = 0;
    float rate = 0;           // Hz
    float depth = 0;          // 0..1
    float offset = 0;         // periods
    std::uint32_t state = 0;  // generator state, the seed at first
    float sum = 0;            // noise of the current block
    float held = 0;           // mean of the last complete block

    float next(float t);
  };

  Texture() = default;
  static Layer layer(std::uint64_t hold, float gain, float rate, float depth, float offset,
                     std::uint32_t seed);
  static Texture preset(const std::array<Layer, 3>& layers, float hum_frequency, float hum_level,
                        float wobble_rate);

  std::array<Layer, 3> layers_{};
  std::uint64_t sample_count_ = 0;
  std::uint32_t sample_rate_ = 44'100;
  float hum_frequency_ = 0;  // Hz
  float hum_level_ = 0;
  float hum_phase_ = 0;      // radians
  float wobble_rate_ = 0;    // Hz
  float gain_ = 1;
};

}  // namespace sonorel::texture
