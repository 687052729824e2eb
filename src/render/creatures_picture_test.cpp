// The creatures drawn through both renderers, on one pair of devices:
// - creatures: every pellet and mote look, fish of each growth stage facing
//   both ways, the hurt and fed flashes and the twelve form portraits;
// - tank: the six shadow and five spirit portraits, and the sample tank at
//   two times;
// - mother-pearl: the Mother Pearl at charges 0, 0.5 and 1.
// Both frames of each scene are compared within the parity tolerance and
// saved as <scene>-{gl,gpu,diff}.png in the test output directory.
#include <gtest/gtest.h>

#include <string>

#include "game/fish.hpp"
#include "game/tank.hpp"
#include "render/fish.hpp"
#include "render/light_drop.hpp"
#include "render/shadow.hpp"
#include "render/spirit.hpp"
#include "render/tank.hpp"
#include "render/testing/recorded.hpp"
#include "render/testing/tank.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"

namespace render {
namespace {

namespace parity = vellumine::renderer::gpu::testing;
using vellumine::Canvas;

// The scene is laid out on 800 x 480 units and drawn at 0.6 scale: large
// enough to look at, small enough to keep the software renderers quick.
constexpr float kScale = 0.6f;
constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 288;
constexpr float kTime = 1.3f;

game::Fish fish_at(float x, float y, float size, float facing, game::Adaptations levels = {}) {
  game::Fish f;
  f.id = static_cast<std::uint32_t>(x + y);
  f.position = {x, y};
  f.size = size;
  f.facing = facing;
  f.velocity = {30 * facing, 0};
  f.adaptations = levels;
  f.phase = 0.4f;
  return f;
}

game::Adaptations levels(float armor, float fins, float spines, float glow, float jaw) {
  game::Adaptations a;
  a.levels = {armor, fins, spines, glow, jaw};
  return a;
}

void scene(Canvas& canvas) {
  canvas.clear_rect(0, 0, kWidth, kHeight, vellumine::Color::rgbaf(0.02f, 0.06f, 0.12f, 1));
  canvas.save();
  canvas.scale(kScale, kScale);

  // Top row: pellets at the three food values and one fading on the floor,
  // then the five mote looks.
  const float foods[] = {1, 1.7f, 2.5f, 2.5f};
  for (int i = 0; i < 4; ++i) {
    game::Pellet p;
    p.position = {30.0f + 40.0f * static_cast<float>(i), 45};
    p.food = foods[i];
    p.floor_time = i == 3 ? 0.9f : 0;
    p.age = 0.7f;
    light_drop::draw_pellet(canvas, p, kTime);
  }
  for (int k = 0; k < 5; ++k) {
    game::Mote m;
    m.position = {250.0f + 120.0f * static_cast<float>(k), 50};
    m.age = 1;
    m.phase = 2.1f;
    m.kind = static_cast<game::MoteKind>(k);
    light_drop::draw_mote(canvas, m);
  }

  // The four growth stages facing right (with a hurt flash on the third)
  // and facing left (with a fed flash on the third).
  const struct {
    float x, size;
    game::Adaptations levels;
  } stages[] = {
      {60, 0.6f, {}},
      {170, 3, levels(0, 0.5f, 0, 0.3f, 0)},
      {330, 7, levels(0, 0, 0, 0.8f, 0.6f)},
      {600, 12, levels(0.8f, 0.3f, 0.7f, 0, 0.2f)},
  };
  for (int row = 0; row < 2; ++row) {
    const float facing = row == 0 ? 1.0f : -1.0f;
    for (const auto& stage : stages) {
      game::Fish f = fish_at(stage.x, 160.0f + 125.0f * static_cast<float>(row), stage.size, facing,
                             stage.levels);
      if (stage.size == 7) (row == 0 ? f.struck : f.flash) = 0.7f;
      fish::draw(canvas, fish::FishLook::of(f), fish::Pose::of(f), kTime);
    }
  }

  // The twelve form portraits along the bottom.
  for (game::Form form : game::kAllForms) {
    const float i = static_cast<float>(form);
    form_portrait(canvas, form, {28.0f + 66.0f * i, 415}, 60, kTime);
  }
  canvas.restore();
}

// The shadow and spirit portraits along the top; below, the sample tank at
// time 0.4 on the left and 2.9 on the right, each in its own clipped pane.
void tank_scene(Canvas& canvas) {
  canvas.clear_rect(0, 0, kWidth, kHeight, vellumine::Color::rgbaf(0.02f, 0.06f, 0.12f, 1));
  canvas.save();
  canvas.scale(kScale, kScale);
  for (game::ShadowKind kind : game::kAllShadowKinds) {
    const float i = static_cast<float>(kind);
    shadow::portrait(canvas, kind, {40.0f + 70.0f * i, 48}, 62, kTime);
  }
  for (game::SpiritKind kind : game::kAllSpiritKinds) {
    const float i = static_cast<float>(kind);
    spirit::portrait(canvas, kind, {460.0f + 70.0f * i, 48}, 62, kTime);
  }
  const game::Tank tank = testing::sample_tank();
  const float times[] = {0.4f, 2.9f};
  for (int pane = 0; pane < 2; ++pane) {
    canvas.save();
    canvas.intersect_scissor(400.0f * static_cast<float>(pane), 110, 400, 370);
    canvas.translate(200.0f + 400.0f * static_cast<float>(pane), 300);
    render::tank(canvas, tank, times[pane]);
    canvas.restore();
  }
  canvas.restore();
}

// The Mother Pearl at charges 0, 0.5 and 1, drawn large: the upper shell
// opens upward as the pearl ripens.
void pearl_scene(Canvas& canvas) {
  canvas.clear_rect(0, 0, kWidth, kHeight, vellumine::Color::rgbaf(0.02f, 0.06f, 0.12f, 1));
  canvas.save();
  canvas.scale(2.2f * kScale, 2.2f * kScale);
  const float charges[] = {0, 0.5f, 1};
  for (int i = 0; i < 3; ++i) {
    spirit::draw_pose(canvas, game::SpiritKind::MotherPearl,
                      {62.0f + 120.0f * static_cast<float>(i), 130, 1, 0.3f, charges[i]});
  }
  canvas.restore();
}

// Draws the scene on both canvases of the pair and compares the frames.
void draw_and_compare(parity::TwoCanvases& pair, const std::string& name, void (*draw)(Canvas&)) {
  SCOPED_TRACE(name);
  draw(pair.gl());
  draw(pair.gpu());
  // The same records and time give the same commands and vertices on both.
  EXPECT_TRUE(testing::same_frame(pair.gl(), pair.gpu()));
  auto frames = pair.finish();
  ASSERT_TRUE(frames) << frames.error();
  const parity::PixelDifference diff = parity::compare_and_save(name, frames->gl, frames->gpu);
  EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// Both scenes in one test: opening the devices dominates its time, and each
// test runs in a process of its own.
TEST(CreaturesPictureTest, BothRenderersDrawTheSameCreatures) {
  auto pair = parity::TwoCanvases::open(kWidth, kHeight);
  ASSERT_TRUE(pair) << pair.error();
  draw_and_compare(**pair, "creatures", scene);
  draw_and_compare(**pair, "tank", tank_scene);
  draw_and_compare(**pair, "mother-pearl", pearl_scene);
}

}  // namespace
}  // namespace render
