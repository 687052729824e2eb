// Measuring and drawing 200 short labels per frame with warm caches (the
// shaping caches and the glyph atlas already hold every label); one
// iteration is one frame. Reported as time per frame.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/embedded_fonts.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace vellumine::text {
namespace {

using vellumine::testing::NullRenderer;

void BM_TwoHundredLabelsPerFrame(benchmark::State& state) {
  Canvas canvas = *Canvas::make(std::make_unique<NullRenderer>());
  canvas.set_size(1280, 720, 1);
  const FontId regular = *canvas.add_font_mem(embedded::rubik_regular());
  const FontId bold = *canvas.add_font_mem(embedded::rubik_extra_bold());
  std::vector<std::string> labels;
  for (int i = 0; i < 200; ++i) labels.push_back(fmt::format("Light {} \u00b7 x{}", i * 37, i % 9));
  const Paint paint = Paint::color(Color::white());
  const auto frame = [&] {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      TextSettings settings;
      settings.fonts[0] = i % 3 == 0 ? bold : regular;
      settings.font_size = i % 2 == 0 ? 18 : 24;
      settings.align = Align::Center;
      const float x = static_cast<float>(i % 10) * 120 + 60;
      const float y = static_cast<float>(i / 10) * 34 + 30;
      auto m = canvas.measure_text(x, y, labels[i], settings);
      benchmark::DoNotOptimize(m);
      auto d = canvas.fill_text(x, y, labels[i], paint, settings);
      benchmark::DoNotOptimize(d);
    }
    canvas.flush();
  };
  frame();  // warm the caches and the atlas
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_TwoHundredLabelsPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellumine::text
