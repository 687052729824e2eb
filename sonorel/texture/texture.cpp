/*
 * Builds ambient textures from tables of numbers and then generates them one sample at a time.
 * Presets and custom textures go through the same helpers, so they differ only in their settings.
 * Each sample call hands the elapsed time to three noise layers, adds the hum and scales the
 * total. All the running state sits in the object, so equal settings replay the same sound.
 */
#include "sonorel/texture/texture.hpp"

#include <algorithm>
#include <cmath>

#include "sonorel/system/source.hpp"

namespace sonorel::texture {

namespace {
constexpr float kTwoPi = 6.2831855f;
}  // namespace

static_assert(system::Source<Texture>);

Texture::Layer Texture::layer(std::uint64_t hold, float gain, float rate, float depth, float offset,
                              std::uint32_t seed) {
  Layer out;
  out.hold = std::max<std::uint64_t>(hold, 1);
  out.gain = gain;
  out.rate = rate;
  out.depth = depth;
  out.offset = offset;
  out.state = seed;
  return out;
}

// With depths in 0..1, the layer gains plus the hum level bound the output: about 0.16 for lava.
Texture Texture::preset(const std::array<Layer, 3>& layers, float hum_frequency, float hum_level,
                        float wobble_rate) {
  Texture texture;
  texture.layers_ = layers;
  texture.hum_frequency_ = hum_frequency;
  texture.hum_level_ = hum_level;
  texture.wobble_rate_ = wobble_rate;
  texture.gain_ = 1.0f;
  return texture;
}

Texture Texture::cave() {
  return preset({layer(30, 0.03f, 0.1f, 0.7f, 0.0f, 88888), layer(12, 0.02f, 0.2f, 0.5f, 0.6f, 99999),
                 layer(4, 0.01f, 0.5f, 0.8f, 0.3f, 10101)},
                65, 0.015f, 0.04f);
}

Texture Texture::lava() {
  return preset({layer(50, 0.08f, 0.06f, 0.9f, 0.0f, 55555),
                 layer(25, 0.04f, 0.15f, 0.7f, 0.5f, 66666),
                 layer(10, 0.02f, 0.3f, 0.8f, 0.2f, 77777)},
                40, 0.02f, 0.05f);
}

Texture Texture::rain() {
  return preset({layer(8, 0.03f, 0.5f, 0.4f, 0.0f, 22222), layer(3, 0.04f, 0.8f, 0.5f, 0.4f, 33333),
                 layer(1, 0.02f, 1.2f, 0.6f, 0.8f, 44444)},
                80, 0.005f, 0.3f);
}

Texture Texture::wind() {
  return preset({layer(40, 0.06f, 0.12f, 0.8f, 0.0f, 12345),
                 layer(15, 0.03f, 0.25f, 0.6f, 0.3f, 67890),
                 layer(5, 0.015f, 0.4f, 0.9f, 0.7f, 11111)},
                55, 0.01f, 0.08f);
}

Texture Texture::electric() {
  return preset({layer(6, 0.02f, 0.7f, 0.3f, 0.0f, 20202), layer(2, 0.03f, 1.5f, 0.5f, 0.2f, 30303),
                 layer(1, 0.01f, 3.0f, 0.7f, 0.5f, 40404)},
                120, 0.01f, 0.5f);
}

Texture Texture::custom(float gain, float hum_frequency, float hum_level,
                        const std::array<LayerSettings, 3>& layers) {
  constexpr float kOffsets[3] = {0.0f, 0.35f, 0.7f};
  constexpr std::uint32_t kSeeds[3] = {12345, 67890, 11111};
  std::array<Layer, 3> built{};
  for (std::size_t i = 0; i < 3; ++i) {
    built[i] = layer(layers[i].hold, layers[i].gain, layers[i].rate, layers[i].depth, kOffsets[i],
                     kSeeds[i]);
  }
  // The preset helper sets the gain to 1, so the caller's gain must be stored after it.
  Texture texture = preset(built, hum_frequency, hum_level, 0.1f);
  texture.gain_ = gain;
  return texture;
}

// Noise averaged over blocks of `hold` samples and held through the next
// block, under the layer's oscillator.
float Texture::Layer::next(float t) {
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The top 16 bits,
  // 0..65535, map to -1 up to just below 1.
  state = state * 1103515245u + 12345u;
  const float u = static_cast<float>(state >> 16) * 0x1p-15f - 1.0f;
  sum += u;
  count += 1;
  if (count >= hold) {
    // With a hold of 4, samples one to three return 0, the fourth returns the first mean, and the
    // eighth replaces it.
    held = sum / static_cast<float>(count);
    sum = 0.0f;
    count = 0;
  }
  // Sine 1 gives 1 - depth and sine -1 gives 1, so depth 0.8 swings the level between 0.2 and 1.
  const float lfo = 1.0f - depth * 0.5f * (std::sin(kTwoPi * (t * rate + offset)) + 1.0f);
  return held * gain * lfo;
}

float Texture::next() {
  const float rate = static_cast<float>(sample_rate_);
  const float t = static_cast<float>(sample_count_) / rate;
  const float a = layers_[0].next(t);
  const float b = layers_[1].next(t);
  const float c = layers_[2].next(t);
  float hum = 0.0f;
  if (hum_frequency_ > 0.0f) {
    // The phase advances before it is used: 65 Hz adds about 0.00926 radians per sample.
    hum_phase_ += hum_frequency_ * kTwoPi / rate;
    // The wobble keeps the hum between 0.4 and 1.0 of its level.
    hum = std::sin(hum_phase_) * hum_level_ * (0.7f + 0.3f * std::sin(wobble_rate_ * t * kTwoPi));
  }
  sample_count_ += 1;
  return (((a + b) + c) + hum) * gain_;
}

}  // namespace sonorel::texture
