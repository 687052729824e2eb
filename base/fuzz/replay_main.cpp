// Replays a fuzz entry point (LLVMFuzzerTestOneInput) without libFuzzer: every
// file of a corpus directory, then a fixed number of seeded random inputs and
// of mutations of the corpus entries. A crash, hang or sanitizer report fails
// the run; the same seed always gives the same inputs.
//
//   <entry> <corpus-dir> [runs]     (runs defaults to 4000, or MURK_FUZZ_RUNS)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

void run_one(const Bytes& input) {
  // Copy into an exact-size buffer so that ASan catches reads past the end.
  auto* data = new std::uint8_t[input.size() + (input.empty() ? 1 : 0)];
  std::copy(input.begin(), input.end(), data);
  LLVMFuzzerTestOneInput(data, input.size());
  delete[] data;
}

Bytes mutate(Bytes input, Rng& rng, const std::vector<Bytes>& corpus) {
  const std::size_t steps = 1 + rng.below(4);
  for (std::size_t i = 0; i < steps; ++i) {
    switch (rng.below(6)) {
      case 0:  // flip a bit
        if (!input.empty()) input[rng.below(input.size())] ^= 1u << rng.below(8);
        break;
      case 1:  // set a byte to a random or interesting value
        if (!input.empty()) {
          static const std::uint8_t interesting[] = {0, 1, 0x7F, 0x80, 0xFF, '\n',
                                                     '\r', ' ', '#', '"', '\\'};
          input[rng.below(input.size())] =
              rng.below(2) ? static_cast<std::uint8_t>(rng.next())
                           : interesting[rng.below(sizeof interesting)];
        }
        break;
      case 2:  // insert a byte
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(rng.below(input.size() + 1)),
                     static_cast<std::uint8_t>(rng.next()));
        break;
      case 3:  // erase a run
        if (!input.empty()) {
          const std::size_t at = rng.below(input.size());
          const std::size_t n = 1 + rng.below(std::min<std::size_t>(16, input.size() - at));
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4:  // duplicate a run
        if (!input.empty()) {
          const std::size_t at = rng.below(input.size());
          const std::size_t n = 1 + rng.below(std::min<std::size_t>(32, input.size() - at));
          Bytes run(input.begin() + static_cast<std::ptrdiff_t>(at),
                    input.begin() + static_cast<std::ptrdiff_t>(at + n));
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(rng.below(input.size() + 1)),
                       run.begin(), run.end());
        }
        break;
      default:  // splice with another corpus entry
        if (!corpus.empty()) {
          const Bytes& other = corpus[rng.below(corpus.size())];
          const std::size_t cut = rng.below(input.size() + 1);
          const std::size_t from = rng.below(other.size() + 1);
          input.resize(cut);
          input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                       other.end());
        }
        break;
    }
  }
  if (input.size() > 1 << 16) input.resize(1 << 16);
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus-dir> [runs]\n", argv[0]);
    return 2;
  }
  long runs = 4000;
  if (const char* env = std::getenv("MURK_FUZZ_RUNS")) runs = std::atol(env);
  if (argc > 2) runs = std::atol(argv[2]);

  std::vector<Bytes> corpus;
  std::error_code error;
  if (std::filesystem::is_directory(argv[1], error)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], error))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const Bytes& input : corpus) run_one(input);

  Rng rng{0x9E3779B97F4A7C15ULL};
  for (long i = 0; i < runs; ++i) {
    Bytes input;
    if (corpus.empty() || i % 2 == 0) {
      input.resize(rng.below(i % 16 == 0 ? 4096 : 256));
      // Mostly printable text, since most entries read text formats.
      for (auto& byte : input)
        byte = rng.below(8) ? static_cast<std::uint8_t>(0x20 + rng.below(0x5F))
                            : static_cast<std::uint8_t>(rng.next());
    } else {
      input = mutate(corpus[rng.below(corpus.size())], rng, corpus);
    }
    run_one(input);
  }
  std::printf("replayed %zu corpus entries and %ld generated inputs\n", corpus.size(), runs);
  return 0;
}
