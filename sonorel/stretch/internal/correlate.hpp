// Sliding dot products of a short reference against a longer span, through
// one complex FFT of both (packed as real and imaginary parts) and one
// inverse: the alignment search of the stretch scores every offset of its
// search range at once instead of one at a time.
//
//   Correlator correlator(2048);
//   correlator.correlate(span, reference, dots);   // dots[k] ~ sum span[k + i] x reference[i]
//
// Threading: a correlator holds scratch space; one thread uses it at a time.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace sonorel::stretch::internal {

class Correlator {
 public:
  // `size` is a power of two, at least 2.
  explicit Correlator(std::size_t size);

  [[nodiscard]] std::size_t size() const { return size_; }

  // dots[k] = sum over i of span[k + i] x reference[i] x reference_scale
  // (span read as zero past its end) for k = 0 .. dots.size() - 1, in f64.
  // Requires span.size() <= size() and dots.size() + reference.size() - 1
  // <= size(). Both go through one transform, so each value is within about
  // 1e-14 x (|span|^2 + |scaled reference|^2) (Euclidean norms) of the
  // exact sum: within 1e-14 x |span| x |scaled reference| when the scale
  // (best a power of two, which scales exactly) makes the two about as
  // loud, however quiet the reference is.
  void correlate(std::span<const float> span, std::span<const float> reference,
                 std::span<double> dots, double reference_scale = 1.0);

 private:
  // In place and unnormalised: the forward transform leaves its result in
  // bit-reversed order, which the inverse takes, so neither permutes.
  void forward();
  void inverse();

  std::size_t size_;
  std::vector<std::size_t> reversed_;  // bit-reversed index of each index
  std::vector<double> cos_;            // cos(2 pi k / size), k < size / 2
  std::vector<double> sin_;            // sin(2 pi k / size)
  std::vector<double> re_;             // scratch
  std::vector<double> im_;
};

}  // namespace sonorel::stretch::internal
