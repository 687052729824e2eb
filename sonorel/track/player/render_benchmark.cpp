// Rendering costs: each effect over one second of stereo audio, flattening
// a nested layer, checking the bounds of the longest, densest layer, and
// decoding then stretching a 10-second sample.

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "sonorel/stretch/stretch.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/effects.hpp"
#include "sonorel/track/player/flatten.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/samples.hpp"

namespace {

namespace n = sonorel::song::note;
namespace player = sonorel::track::player;

std::vector<float> second_of_noise() {
  std::vector<float> out(2 * 44'100);
  std::uint32_t x = 1;
  for (float& s : out) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(x >> 8) / 8'388'608.0f - 1.0f;
  }
  return out;
}

const n::Effect kEffects[] = {n::Lowpass{800},          n::Highpass{800},
                              n::Echo{0.3f, 0.5f, 0.4f}, n::Tremolo{5, 0.5f},
                              n::Bitcrusher{8},          n::Compressor{0.5f, 4, 0.005f, 0.1f},
                              n::Eq{-3, 4, 300, 3000},   n::Reverb{0.8f, 0.7f, 0.4f, 0.02f}};
const char* const kEffectNames[] = {"lowpass", "highpass", "echo", "tremolo",
                                    "bitcrusher", "compressor", "eq", "reverb"};

void BM_EffectSecond(benchmark::State& state) {
  const auto index = static_cast<std::size_t>(state.range(0));
  state.SetLabel(kEffectNames[index]);
  const std::vector<float> input = second_of_noise();
  const n::Effect chain[] = {kEffects[index]};
  for (auto _ : state) {
    std::vector<float> buffer = input;
    player::effects::apply_effects(buffer, chain, 44'100, {});
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EffectSecond)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// Eight levels, each placing the next twice with a motif beside it: 256
// leaves of 16 notes plus 255 motif instances.
void BM_FlattenNested(benchmark::State& state) {
  std::string text = "# Motifs\n\n## m\n0 0 1\n1 4 1\n2 7 1\n";
  text += "\n# Scales\n\n## triad\n0 4 7\n\n# Layers\n";
  for (int i = 0; i < 8; ++i) {
    text += fmt::format("\n## n{0}\nmotif m {0} sine transpose 2\nsubtrack n{1} 0 transpose 1 snap triad\n"
                        "subtrack n{1} 16\n  trim 0 12\n",
                        i, i + 1);
  }
  text += "\n## n8\n";
  for (int i = 0; i < 16; ++i) text += fmt::format("sine {} {} 1\n", i, i % 12);
  auto document = sonorel::track::multisong::TrackDocument::parse_with(text, false);
  if (!document) {
    state.SkipWithError(document.error().message().c_str());
    return;
  }
  const player::DocumentBank bank(*document);
  const sonorel::song::Tuning tuning = sonorel::song::Tuning::standard();
  std::size_t placed = 0;
  for (auto _ : state) {
    auto notes = player::flatten::flatten_layer(*bank.layer("n0"), tuning, 440, bank);
    placed = notes->size();
    benchmark::DoNotOptimize(notes->data());
  }
  state.counters["notes"] = static_cast<double>(placed);
}
BENCHMARK(BM_FlattenNested)->Unit(benchmark::kMicrosecond);

// Everything a layer render does before its first note: its notes placed,
// planned and bounded (on average and block by block) and its buffers
// taken, for 262,144 short notes spread over 29 minutes (a doubling tree of
// 18 levels, 6.7 ms apart). A budget that holds the placed notes alone
// refuses the layer's buffer once the bounds have passed, so no note
// renders.
void BM_BoundLongestLayer(benchmark::State& state) {
  constexpr int kLevels = 18;
  std::string text = "# Sounds\n\n## tone\nsine 1\n@attack 0\n@decay 0\n@release 0.01\n\n# Layers\n";
  for (int i = 0; i < kLevels; ++i) {
    text += fmt::format("\n## d{0}\nsubtrack d{1} 0\nsubtrack d{1} {2}\n", i, i + 1,
                        3'500.0 / static_cast<double>(2 << i));
  }
  text += fmt::format("\n## d{}\ntone 0 0 0.01\n", kLevels);
  auto document = sonorel::track::multisong::TrackDocument::parse_with(text, false);
  if (!document) {
    state.SkipWithError(document.error().message().c_str());
    return;
  }
  const player::DocumentBank bank(*document);
  const sonorel::song::Tempo tempo{120, 1, 1e6f};
  for (auto _ : state) {
    player::render::RenderBudget notes_alone(
        std::stop_token{}, (std::uint64_t{1} << kLevels) * sizeof(player::flatten::PlacedNote));
    auto refused = player::render::render_layer(*bank.layer("d0"), bank, std::nullopt, tempo,
                                                player::render::Pan::Centred, {}, &notes_alone);
    if (refused || refused.error().kind() != player::PlayerError::Kind::SongTooLong) {
      state.SkipWithError(refused ? "rendered" : refused.error().message().c_str());
      return;
    }
  }
  state.counters["notes"] = static_cast<double>(1 << kLevels);
}
BENCHMARK(BM_BoundLongestLayer)->Unit(benchmark::kMillisecond);

// A 10 s mono 44.1 kHz WAV in the temp directory, written once and
// removed at exit.
struct TempFile {
  std::filesystem::path path;
  ~TempFile() { std::filesystem::remove(path); }
};

std::filesystem::path ten_second_file() {
  static const TempFile file{[] {
    auto file = std::filesystem::temp_directory_path() /
                fmt::format("sonorel_bench_{}.wav", ::getpid());
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    std::vector<float> data(441'000);
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = 0.5f * std::sin(static_cast<float>(i) * 0.0627f) * (1.0f + 0.3f * std::sin(static_cast<float>(i) * 1e-4f));
    }
    sf_writef_float(out, data.data(), static_cast<sf_count_t>(data.size()));
    sf_close(out);
    return file;
  }()};
  return file.path;
}

void BM_DecodeTenSeconds(benchmark::State& state) {
  const auto path = ten_second_file();
  for (auto _ : state) {
    player::samples::SampleCache cache;  // fresh: no cached list
    auto data = cache.decode(path);
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_DecodeTenSeconds)->Unit(benchmark::kMillisecond);

void BM_StretchTenSeconds(benchmark::State& state) {
  std::vector<float> data(441'000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = 0.5f * std::sin(static_cast<float>(i) * 0.0627f);
  const float factor = static_cast<float>(state.range(0)) / 100.0f;
  for (auto _ : state) {
    auto out = sonorel::stretch::stretch(data, 1, factor, 1'322, 661);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_StretchTenSeconds)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

// The costliest stretch a "Samples" entry may ask for: 4,096 samples of a
// noisy tone stretched 1,900 times, 7.8 million frames (just under the
// three-minute cap), prepared as the sample cache prepares it.
void BM_PrepareLargestStretch(benchmark::State& state) {
  auto data = std::make_shared<std::vector<float>>(4'096);
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < data->size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const float noise = static_cast<float>(x >> 8) / 8'388'608.0f - 1.0f;
    (*data)[i] = 0.4f * std::sin(static_cast<float>(i) * 0.0627f) + 0.1f * noise;
  }
  const player::SampleData decoded = data;
  sonorel::song::sample::Sample entry;
  entry.file = "x.wav";
  entry.stretch = 1'900;
  for (auto _ : state) {
    auto prepared = player::samples::prepare(entry, decoded, "largest");
    if (!prepared) {
      state.SkipWithError(prepared.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(prepared->data->data());
  }
}
BENCHMARK(BM_PrepareLargestStretch)->Unit(benchmark::kMillisecond)->Iterations(1);

// The dearest input for the alignment search: ten seconds of a constant
// with a least-significant-bit dither, stretched 1.5 times, where every
// candidate of every window scores within rounding of every other, so
// that all 1,323 are scored exactly, as the exhaustive search scores them.
void BM_StretchEveryCandidateNear(benchmark::State& state) {
  std::vector<float> data(441'000);
  std::uint32_t x = 11;
  for (float& sample : data) {
    x = x * 1664525u + 1013904223u;
    sample = 0.25f + static_cast<float>(static_cast<int>(x >> 30) - 2) * 0x1p-26f;
  }
  for (auto _ : state) {
    auto out = sonorel::stretch::stretch(data, 1, 1.5f, 1'322, 661);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_StretchEveryCandidateNear)->Unit(benchmark::kMillisecond)->Iterations(1);

// The dearest input at the stretch's length cap: a dithered constant (as
// above) stretched to three minutes, by each factor (hundredths): 120 s
// x1.5, 360 s x0.5, 60 s x3, 2 s x90. Run on one core (taskset) to read
// the worst single preparation.
void BM_StretchEveryCandidateNearAtTheCap(benchmark::State& state) {
  const float factor = static_cast<float>(state.range(0)) / 100.0f;
  const auto frames = static_cast<std::size_t>(
      std::floor(static_cast<double>(player::samples::kMaxStretchedLength) / factor));
  std::vector<float> data(frames);
  std::uint32_t x = 11;
  for (float& sample : data) {
    x = x * 1664525u + 1013904223u;
    sample = 0.25f + static_cast<float>(static_cast<int>(x >> 30) - 2) * 0x1p-26f;
  }
  for (auto _ : state) {
    auto out = sonorel::stretch::stretch(data, 1, factor, 1'322, 661);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_StretchEveryCandidateNearAtTheCap)
    ->Arg(150)
    ->Arg(50)
    ->Arg(300)
    ->Arg(9000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
