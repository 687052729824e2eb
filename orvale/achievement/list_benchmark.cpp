// Reading a full achievements.txt: 256 achievements, each with a title, a
// description, two layers and every fourth one hidden with a hint.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "orvale/achievement/list.hpp"

namespace {

using orvale::achievement::list::AchievementList;

std::string full_list() {
  std::string text = "# A game's achievements\n\n";
  for (int i = 0; i < 256; ++i)
    text += fmt::format(
        "trophy-{} | Trophy number {} | Earned by doing thing {} well. | "
        "pics/t{}.png, pics/frame.svg{}\n",
        i, i, i, i, i % 4 == 0 ? " | hidden: look around" : "");
  return text;
}

void BM_Parse256(benchmark::State& state) {
  const std::string text = full_list();
  for (auto _ : state) {
    auto list = AchievementList::parse(text);
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse256)->Unit(benchmark::kMicrosecond);

}  // namespace
