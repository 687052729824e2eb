// Measuring and drawing 200 short labels per frame with warm caches (the
// shaping caches and the glyph atlas already hold every label); one
// iteration is one frame. Reported as time per frame and heap allocations
// per frame (the "allocs" counter). And the atlas's own work: one label's
// glyphs rasterised anew (outlines flattened, placed in their cells and
// filled eight times), at a size no glyph had before; and colour glyphs
// copied anew, through a one-image atlas that is reused as it fills.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/embedded_fonts.hpp"
#include "vellumine/testing/counting_allocator.hpp"
#include "vellumine/testing/frame_scenes.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace vellumine::text {
namespace {

using vellumine::testing::allocations;
using vellumine::testing::NullRenderer;

void BM_TwoHundredLabelsPerFrame(benchmark::State& state) {
  Canvas canvas = *Canvas::make(std::make_unique<NullRenderer>());
  canvas.set_size(1280, 720, 1);
  vellumine::testing::LabelFrame labels(canvas);
  labels.draw(canvas);  // warm the caches and the atlas
  canvas.flush();
  std::size_t allocated = 0;
  for (auto _ : state) {
    const std::size_t before = allocations();
    labels.draw(canvas);
    canvas.flush();
    allocated += allocations() - before;
  }
  state.SetItemsProcessed(state.iterations() * 200);
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TwoHundredLabelsPerFrame)->Unit(benchmark::kMicrosecond);

void BM_NewGlyphsOfALabel(benchmark::State& state) {
  Canvas canvas = *Canvas::make(std::make_unique<NullRenderer>());
  canvas.set_size(1280, 720, 1);
  const FontId font = *canvas.add_font_mem(embedded::rubik_regular());
  constexpr std::string_view kLabel = "Twilight Reef 120";  // 15 drawn glyphs
  int size = 0;
  for (auto _ : state) {
    // Sizes a tenth apart are glyphs of their own; the atlas is emptied
    // (untimed) before it takes too many images.
    if (size == 400) {
      state.PauseTiming();
      canvas.text().glyph_atlas().clear(canvas);
      canvas.flush();
      size = 0;
      state.ResumeTiming();
    }
    TextSettings settings;
    settings.fonts[0] = font;
    settings.font_size = 20 + 0.1f * static_cast<float>(size++);
    (void)canvas.fill_text(10, 40, kLabel, Paint::color(Color::white()), settings);
    canvas.flush();
  }
  state.SetItemsProcessed(state.iterations() * 15);
}
BENCHMARK(BM_NewGlyphsOfALabel)->Unit(benchmark::kMicrosecond);

// Three colour glyphs (Noto Color Emoji, bitmaps resampled to the size) at
// a size none had before, a frame; the atlas holds one image, so now and
// then a frame's first glyph finds it full and takes it for reuse.
void BM_NewColourGlyphs(benchmark::State& state) {
  std::ifstream in("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty()) {
    state.SkipWithError("the colour font is missing: run scripts/setup.sh");
    return;
  }
  Canvas canvas = *Canvas::make(std::make_unique<NullRenderer>());
  canvas.set_size(1280, 720, 1);
  const FontId font = *canvas.add_font_mem(bytes);
  canvas.text().glyph_atlas().set_image_limit(1);
  int size = 0;
  for (auto _ : state) {
    TextSettings settings;
    settings.fonts[0] = font;
    settings.font_size = 20 + 0.1f * static_cast<float>(size++ % 400);
    (void)canvas.fill_text(10, 40, "\U0001F41F\U0001F419\U0001F420",
                           Paint::color(Color::white()), settings);
    canvas.flush();
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_NewColourGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellumine::text
