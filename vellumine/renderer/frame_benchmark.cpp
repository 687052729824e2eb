// Both renderers side by side at 1280 x 720 for six scenes (an empty
// frame, the known scene, the stress scene, the game-like scene, and 200
// labels upright and each under a transform of its own): each
// frame recorded, drawn and read back; the counters are described in
// renderer/gpu/testing/frame_benchmark.hpp.
//
// The program keeps freed memory in the process (base::keep_freed_memory,
// as a recording does) from its start: lavapipe frees and takes back
// megabytes a frame, and both renderers run in this one process under the
// same heap settings.
//
//   build/benchmarks/vellumine_frame_benchmark --benchmark_filter=Game
#include <memory>
#include <vector>

#include "base/memory.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/testing/frame_benchmark.hpp"
#include "vellumine/renderer/gpu/testing/stress_scene.hpp"
#include "vellumine/testing/frame_scenes.hpp"
#include "vellumine/testing/game_scene.hpp"
#include "vellumine/testing/scene.hpp"

namespace vellumine {
namespace {

using renderer::gpu::testing::SceneFn;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

SceneFn empty_scene(Canvas&) {
  return [](Canvas& canvas, int) {
    canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
    return true;
  };
}

SceneFn known_scene(Canvas&) {
  // The scene makes two images a frame; the frame after drops them.
  auto images = std::make_shared<std::vector<ImageId>>();
  return [images](Canvas& canvas, int) {
    for (ImageId id : *images) canvas.delete_image(id);
    auto scene = testing::draw_scene(canvas);
    if (!scene) return false;
    *images = scene->images;
    return true;
  };
}

SceneFn stress_scene(Canvas& canvas) {
  auto layer = canvas.create_image({128, 128, ImageFlags::FlipY, PixelFormat::Rgba8});
  if (!layer) return {};
  return [id = *layer](Canvas& c, int frame) {
    renderer::gpu::testing::draw_stress_scene(c, id, static_cast<float>(frame) / 60.0f);
    return true;
  };
}

SceneFn game_scene(Canvas& canvas) {
  auto fonts = testing::GameSceneFonts::load(canvas);
  if (!fonts) return {};
  return [fonts = *fonts](Canvas& c, int frame) {
    return testing::draw_game_scene(c, fonts, static_cast<float>(frame) / 60.0f).has_value();
  };
}

SceneFn labels_scene(Canvas& canvas) {
  auto labels = std::make_shared<testing::LabelFrame>(canvas);
  return [labels](Canvas& c, int) {
    c.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
    labels->draw(c);
    return true;
  };
}

// The labels, each turned a little about its own centre: a transform of its
// own for every text draw.
SceneFn turned_labels_scene(Canvas& canvas) {
  auto labels = std::make_shared<testing::LabelFrame>(canvas);
  return [labels](Canvas& c, int frame) {
    c.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
    labels->draw(c, 0.01f * static_cast<float>(frame % 50) + 0.05f);
    return true;
  };
}

void register_all() {
  const renderer::gpu::testing::NamedScene scenes[] = {{"Empty", empty_scene},
                                                       {"KnownScene", known_scene},
                                                       {"StressScene", stress_scene},
                                                       {"GameScene", game_scene},
                                                       {"Labels", labels_scene},
                                                       {"TurnedLabels", turned_labels_scene}};
  renderer::gpu::testing::register_frame_benchmarks("BM_Frame1280x720", kWidth, kHeight, scenes);
}

// Before any device is made.
const bool registered = (base::keep_freed_memory(), register_all(), true);

}  // namespace
}  // namespace vellumine
