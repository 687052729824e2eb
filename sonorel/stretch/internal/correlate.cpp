#include "sonorel/stretch/internal/correlate.hpp"

#include <bit>
#include <cassert>
#include <cmath>
#include <numbers>

namespace sonorel::stretch::internal {

Correlator::Correlator(std::size_t size)
    : size_(size), reversed_(size), cos_(size / 2), sin_(size / 2), re_(size), im_(size) {
  assert(size >= 2 && std::has_single_bit(size));
  const int bits = std::countr_zero(size);
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
    reversed_[i] = r;
  }
  // Each twiddle straight from the library, so that none carries the error
  // of a recurrence.
  for (std::size_t k = 0; k < size / 2; ++k) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    cos_[k] = std::cos(angle);
    sin_[k] = std::sin(angle);
  }
}

void Correlator::forward() {
  // Decimation in frequency: natural order in, bit-reversed order out.
  const std::size_t n = size_;
  for (std::size_t length = n; length >= 2; length /= 2) {
    const std::size_t half = length / 2;
    const std::size_t step = n / length;
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t j = 0; j < half; ++j) {
        const double wr = cos_[j * step];
        const double wi = -sin_[j * step];
        const std::size_t a = start + j;
        const std::size_t b = a + half;
        const double dr = re_[a] - re_[b];
        const double di = im_[a] - im_[b];
        re_[a] += re_[b];
        im_[a] += im_[b];
        re_[b] = dr * wr - di * wi;
        im_[b] = dr * wi + di * wr;
      }
    }
  }
}

void Correlator::inverse() {
  // Decimation in time: bit-reversed order in, natural order out.
  const std::size_t n = size_;
  for (std::size_t length = 2; length <= n; length *= 2) {
    const std::size_t half = length / 2;
    const std::size_t step = n / length;
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t j = 0; j < half; ++j) {
        const double wr = cos_[j * step];
        const double wi = sin_[j * step];
        const std::size_t a = start + j;
        const std::size_t b = a + half;
        const double vr = re_[b] * wr - im_[b] * wi;
        const double vi = re_[b] * wi + im_[b] * wr;
        re_[b] = re_[a] - vr;
        im_[b] = im_[a] - vi;
        re_[a] += vr;
        im_[a] += vi;
      }
    }
  }
}

void Correlator::correlate(std::span<const float> span, std::span<const float> reference,
                           std::span<double> dots, double reference_scale) {
  const std::size_t n = size_;
  assert(span.size() <= n && reference.size() >= 1 && dots.size() + reference.size() - 1 <= n);
  // z = span + i reference, zero padded.
  for (std::size_t i = 0; i < n; ++i) {
    re_[i] = i < span.size() ? static_cast<double>(span[i]) : 0.0;
    im_[i] = i < reference.size() ? static_cast<double>(reference[i]) * reference_scale : 0.0;
  }
  forward();
  // With Z the transform of z, the span's transform is A = (Z[k] + conj
  // Z[n-k]) / 2 and the reference's is B = (Z[k] - conj Z[n-k]) / 2i; the
  // correlation's transform is A conj(B). Pairs (k, n - k) are rewritten
  // together; the transform holds frequency k at reversed_[k].
  for (std::size_t f = 0; f <= n / 2; ++f) {
    const std::size_t k = reversed_[f];
    const std::size_t m = reversed_[(n - f) & (n - 1)];
    const double zr = re_[k], zi = im_[k], cr = re_[m], ci = -im_[m];  // c = conj Z[n-k]
    const double ar = 0.5 * (zr + cr), ai = 0.5 * (zi + ci);
    // (z - c) / 2i = (zi - ci) / 2 - i (zr - cr) / 2
    const double br = 0.5 * (zi - ci), bi = -0.5 * (zr - cr);
    // A conj(B)
    const double pr = ar * br + ai * bi;
    const double pi = ai * br - ar * bi;
    re_[k] = pr;
    im_[k] = pi;
    if (m != k) {
      // At n - k: A' = conj A, B' = conj B, so A' conj(B') = conj(A conj B).
      re_[m] = pr;
      im_[m] = -pi;
    }
  }
  inverse();
  const double scale = 1.0 / static_cast<double>(n);
  for (std::size_t k = 0; k < dots.size(); ++k) dots[k] = re_[k] * scale;
}

}  // namespace sonorel::stretch::internal
