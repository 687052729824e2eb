#include "sonorel/stretch/stretch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/number.hpp"

namespace sonorel::stretch {

namespace {

std::uint64_t round_to_frames(double value) {
  return base::saturating_cast<std::uint64_t>(std::round(value));
}

}  // namespace

std::vector<float> stretch(std::span<const float> samples, std::uint32_t channels, float factor,
                           std::uint64_t window, std::uint64_t search) {
  const std::uint64_t ch = std::max<std::uint32_t>(channels, 1);
  const std::uint64_t frames = samples.size() / ch;
  if (!(factor > 0.0f) || factor == 1.0f || std::isinf(factor) || frames < 2) {
    return {samples.begin(), samples.end()};
  }
  const std::uint64_t total = round_to_frames(static_cast<double>(frames) * factor);
  const std::uint64_t k = std::max<std::uint64_t>(std::min(window, frames) & ~std::uint64_t{1}, 2);
  const std::uint64_t hop = k / 2;
  std::vector<float> rise(hop);
  for (std::uint64_t i = 0; i < hop; ++i) {
    rise[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) /
                                     static_cast<float>(k));
  }
  // The output must fit in memory; callers bound their lengths first.
  std::vector<float> out(total * ch, 0.0f);
  const std::uint64_t last_start = frames - k;
  const auto frames_fit = [&](std::uint64_t start, std::uint64_t count, std::uint64_t limit) {
    return start <= limit && count <= limit - start;
  };

  std::uint64_t u = 0;
  std::uint64_t prev = 0;
  bool first = true;
  while (u < total) {
    const std::uint64_t nominal =
        std::min(last_start, round_to_frames(static_cast<double>(u) / static_cast<double>(factor)));
    std::uint64_t start = nominal;
    if (!first) {
      const std::uint64_t reference = prev + hop;
      if (frames_fit(reference, hop, frames)) {
        const float* ref = samples.data() + reference * ch;
        double ref_energy = 0.0;
        for (std::uint64_t i = 0; i < hop * ch; ++i) ref_energy += static_cast<double>(ref[i]) * ref[i];
        if (ref_energy > 0.0) {
          const std::uint64_t lo = nominal > search ? nominal - search : 0;
          const std::uint64_t hi = std::min(last_start, nominal + search);
          double best = -std::numeric_limits<double>::infinity();
          std::uint64_t winner = nominal;
          for (std::uint64_t m = lo; m <= hi; ++m) {
            if (!frames_fit(m, hop, frames)) continue;
            const float* candidate = samples.data() + m * ch;
            double dot = 0.0;
            double energy = 0.0;
            for (std::uint64_t i = 0; i < hop * ch; ++i) {
              dot += static_cast<double>(candidate[i]) * ref[i];
              energy += static_cast<double>(candidate[i]) * candidate[i];
            }
            const double score = energy > 0.0 ? dot / std::sqrt(energy * ref_energy) : 0.0;
            if (score > best || (score == best && m == nominal)) {
              best = score;
              winner = m;
            }
          }
          start = winner;
        }
      }
    }
    const std::uint64_t n = std::min(k, total - u);
    if (!frames_fit(u, n, total) || !frames_fit(start, n, frames)) break;
    const bool last = u + hop >= total;
    for (std::uint64_t m = 0; m < n; ++m) {
      float weight = 1.0f;
      if (m < hop) {
        weight = first ? 1.0f : rise[m];
      } else {
        weight = last ? 1.0f : 1.0f - rise[m - hop];
      }
      for (std::uint64_t c = 0; c < ch; ++c) {
        out[(u + m) * ch + c] += samples[(start + m) * ch + c] * weight;
      }
    }
    prev = start;
    u += hop;
    first = false;
  }
  return out;
}

}  // namespace sonorel::stretch
