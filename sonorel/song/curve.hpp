// Shaped curves: the shape of one segment (`Curve`), points (`WavePoint`) and
// the three readings of a point list: one period of a wave, a sampled table,
// and an envelope over time. Also the standard waveforms by name and the
// test for audio file names.
//
//   sample_wave({{0, 0, linear}, {0.5f, 1, linear}}, 256)   // a 256-entry table
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace sonorel::song {

// The shape of a segment; the words are "linear", "ease-in", "ease-out", "ease".
struct Curve {
  bool ease_in = true;
  bool ease_out = true;

  [[nodiscard]] static constexpr Curve linear() { return {false, false}; }
  [[nodiscard]] static constexpr Curve ease() { return {true, true}; }
  // The shaped fraction s(t) for t in 0..1.
  [[nodiscard]] float shape(float t) const;
  // a + (b - a) * s(t), as one fused multiply-add.
  [[nodiscard]] float between(float a, float b, float t) const;

  friend bool operator==(const Curve&, const Curve&) = default;
};

struct WavePoint {
  float x = 0;         // fraction of a note or wave period (0..1), or a time
  float y = 0;         // value at x
  Curve curve;         // shape of the segment to the next point

  friend bool operator==(const WavePoint&, const WavePoint&) = default;
};

// The value of a periodic point list at a phase in 0..1; the last point's
// segment wraps to the first point one period on. No points give 0.
[[nodiscard]] float sample_wave_at(const std::vector<WavePoint>& points, float phase);
// An n-entry table of one period: empty for no points, n copies for one.
[[nodiscard]] std::vector<float> sample_wave(const std::vector<WavePoint>& points, std::size_t n);
// The value of a non-periodic point list at x: the first y before the first
// point, the last y at or after the last point, 0 for no points.
[[nodiscard]] float sample_envelope(const std::vector<WavePoint>& points, float x);

// A glide: (0, 0, curve) to (1, offset, linear); none when offset is 0.
[[nodiscard]] std::vector<WavePoint> ramp_curve(float offset, Curve curve);
// A volume ramp: (0, 1, curve) to (1, factor, linear); none when factor is 1.
[[nodiscard]] std::vector<WavePoint> volume_ramp(float factor, Curve curve);

// The n-entry table of a standard waveform ("sine", "triangle",
// "hard_square", "saw", "soft_square", "hill"), or nothing for other names.
[[nodiscard]] std::optional<std::vector<float>> standard_waveform(std::string_view name,
                                                                  std::size_t n);

// True when the text after the last '.' is wav, mp3, ogg or flac in any ASCII case.
[[nodiscard]] bool is_audio_filename(std::string_view text);

}  // namespace sonorel::song
