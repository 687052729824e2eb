#include "sonorel/stretch/stretch.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "base/number.hpp"
#include "sonorel/stretch/internal/correlate.hpp"

namespace sonorel::stretch {

namespace {

std::uint64_t round_to_frames(double value) {
  return base::saturating_cast<std::uint64_t>(std::round(value));
}

// Sum of squares of `count` samples, in f64, in order.
double energy_of(const float* x, std::uint64_t count) {
  double sum = 0.0;
  for (std::uint64_t i = 0; i < count; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

// Candidates scored exactly side by side: each one's sums still run over
// its samples in order (the exhaustive search's order, so its very
// rounding), while neighbouring candidates share each reference sample.
constexpr std::size_t kTile = 16;

// The alignment search over candidates lo .. hi (frames) against the
// reference. Every candidate is scored at once from FFT dot products and
// window energies; each approximate score is within a stated bound of the
// exact one, so the exact winner is among the candidates whose bounds reach
// the best lower bound, and only those are scored exactly, in order, with
// the exhaustive search's rule (strictly higher wins, the nominal wins a
// tie): the same offset as trying every candidate exactly, for any input.
// The bound holds however quiet the reference is against the span (its
// scale is brought to the span's before the transform) and however quiet a
// window is (its bound grows as it gets quieter, until it is scored
// exactly): audio that repeats itself within the search, or windows far
// quieter than their span, only cost more exact scores.
class Search {
 public:
  Search(std::uint64_t channels, std::uint64_t hop, std::uint64_t search)
      : ch_(channels),
        hop_(hop),
        correlator_(std::bit_ceil(std::max<std::uint64_t>((2 * search + hop) * channels, 2))) {}

  std::uint64_t best(std::span<const float> samples, std::uint64_t lo, std::uint64_t hi,
                     std::uint64_t nominal, const float* ref, double ref_energy) {
    const std::uint64_t count = hi - lo + 1;
    const std::uint64_t window = hop_ * ch_;
    const std::span<const float> span = samples.subspan(lo * ch_, (count - 1) * ch_ + window);
    const double span_energy = window_energies(span, count);
    near_.clear();
    if (!std::isfinite(span_energy) || !std::isfinite(ref_energy)) {
      // Infinities and NaNs: no bound holds, every candidate is scored.
      for (std::uint64_t k = 0; k < count; ++k) near_.push_back(k);
      return exact_winner(samples, lo, nominal, ref, ref_energy);
    }
    // A silent span: every candidate scores exactly 0, and the nominal wins the tie.
    if (!(span_energy > 0.0)) return nominal;

    // The reference brought to the span's level by a power of two, so that
    // the transform's rounding stays relative to both their norms.
    const double scale = std::ldexp(1.0, (std::ilogb(span_energy) - std::ilogb(ref_energy)) / 2);
    lags_.resize((count - 1) * ch_ + 1);
    correlator_.correlate(span, std::span(ref, window), lags_, scale);

    scores_.resize(count);
    bounds_.resize(count);
    // FFT rounding relative to the span's and reference's norms, plus the
    // energies' own rounding; a silent candidate scores exactly 0.
    const double span_scale = std::sqrt(span_energy * ref_energy);
    for (std::uint64_t k = 0; k < count; ++k) {
      const double e = energies_[k];
      const double inverse = e > 0.0 ? 1.0 / std::sqrt(e * ref_energy) : 0.0;
      scores_[k] = lags_[k * ch_] / scale * inverse;
      bounds_[k] = e > 0.0 ? 1e-12 * (1.0 + span_scale * inverse) : 0.0;
    }
    double best_lower = -std::numeric_limits<double>::infinity();
    for (std::uint64_t k = 0; k < count; ++k) best_lower = std::max(best_lower, scores_[k] - bounds_[k]);
    for (std::uint64_t k = 0; k < count; ++k) {
      if (scores_[k] + bounds_[k] >= best_lower) near_.push_back(k);
    }
    return exact_winner(samples, lo, nominal, ref, ref_energy);
  }

 private:
  // The exhaustive search's winner among the candidates near_ (ascending,
  // offsets from lo), each scored exactly: its normalised cross-correlation
  // with the reference, sum(candidate x reference) / sqrt(candidate energy
  // x reference energy), the sums in f64 in sample order, 0 for a silent
  // candidate.
  std::uint64_t exact_winner(std::span<const float> samples, std::uint64_t lo,
                             std::uint64_t nominal, const float* ref, double ref_energy) {
    const std::uint64_t window = hop_ * ch_;
    double best = -std::numeric_limits<double>::infinity();
    std::uint64_t winner = nominal;
    const auto take = [&](std::uint64_t m, double dot, double energy) {
      const double score = energy > 0.0 ? dot / std::sqrt(energy * ref_energy) : 0.0;
      if (score > best || (score == best && m == nominal)) {
        best = score;
        winner = m;
      }
    };
    std::size_t i = 0;
    while (i < near_.size()) {
      // A tile of consecutive candidates, or a lone one.
      std::size_t run = 1;
      while (run < kTile && i + run < near_.size() && near_[i + run] == near_[i] + run) ++run;
      const std::uint64_t first = lo + near_[i];
      const float* base = samples.data() + first * ch_;
      double dot[kTile] = {};
      double energy[kTile] = {};
      if (run == kTile) {
        for (std::uint64_t s = 0; s < window; ++s) {
          const double r = ref[s];
          for (std::size_t t = 0; t < kTile; ++t) {
            const double x = base[t * ch_ + s];
            dot[t] += x * r;
            energy[t] += x * x;
          }
        }
      } else {
        for (std::size_t t = 0; t < run; ++t) {
          for (std::uint64_t s = 0; s < window; ++s) {
            const double x = base[t * ch_ + s];
            dot[t] += x * static_cast<double>(ref[s]);
            energy[t] += x * x;
          }
        }
      }
      for (std::size_t t = 0; t < run; ++t) take(first + t, dot[t], energy[t]);
      i += run;
    }
    return winner;
  }

  // energies_[k]: the energy of the hop frames from frame k of the span.
  // Frames are summed in blocks of hop: a window is the rest of one block
  // plus the start of the next, both sums of squares, so that no
  // subtraction loses a quiet window beside a loud one.
  // Returns the energy of the whole span.
  double window_energies(std::span<const float> span, std::uint64_t count) {
    const std::uint64_t frames = span.size() / ch_;
    frame_energy_.resize(frames);
    for (std::uint64_t f = 0; f < frames; ++f) {
      double e = 0.0;
      for (std::uint64_t c = 0; c < ch_; ++c) {
        const double x = span[f * ch_ + c];
        e += x * x;
      }
      frame_energy_[f] = e;
    }
    rest_.resize(frames);   // from a frame to the end of its block
    start_.resize(frames);  // from its block's start to a frame
    double total = 0.0;
    for (std::uint64_t block = 0; block < frames; block += hop_) {
      const std::uint64_t end = std::min(frames, block + hop_);
      double sum = 0.0;
      for (std::uint64_t f = block; f < end; ++f) start_[f] = sum += frame_energy_[f];
      sum = 0.0;
      for (std::uint64_t f = end; f-- > block;) rest_[f] = sum += frame_energy_[f];
      total += sum;
    }
    energies_.resize(count);
    for (std::uint64_t k = 0; k < count; ++k) {
      energies_[k] = k % hop_ == 0 ? rest_[k] : rest_[k] + start_[k + hop_ - 1];
    }
    return total;
  }

  std::uint64_t ch_;
  std::uint64_t hop_;
  internal::Correlator correlator_;
  std::vector<double> lags_;  // dot products at every sample lag
  std::vector<double> frame_energy_;
  std::vector<double> rest_;
  std::vector<double> start_;
  std::vector<double> energies_;
  std::vector<double> scores_;
  std::vector<double> bounds_;
  std::vector<std::uint64_t> near_;
};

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
  // The search never reaches past the input's last window.
  Search searcher(ch, hop, std::min(search, last_start));
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> chosen;  // by (reference, nominal)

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
        const double ref_energy = energy_of(ref, hop * ch);
        if (ref_energy > 0.0) {
          // Candidates up to last start hold hop frames inside the input.
          const std::uint64_t lo = nominal > search ? nominal - search : 0;
          const std::uint64_t hi = std::min(last_start, nominal + search);
          // The same reference and nominal always choose the same offset;
          // a large factor meets them again and again.
          const auto key = std::pair{reference, nominal};
          if (const auto found = chosen.find(key); found != chosen.end()) {
            start = found->second;
          } else {
            start = searcher.best(samples.subspan(0, frames * ch), lo, hi, nominal, ref, ref_energy);
            chosen.emplace(key, start);
          }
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
