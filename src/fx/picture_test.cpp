// The passes drawn through both renderers in one frame of four panels: a
// frame composed in the game's order near the surface after a burst of
// events (backdrop; creatures and particles under a tremor offset;
// surface), a middle depth with a full alarm, a deeper middle depth in
// mid-descent, and the deepest band after events. Both renderers must agree
// within the parity tolerance; the frame is saved as fx-{gl,gpu,diff}.png.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fx/fx.hpp"
#include "game/fish.hpp"
#include "game/tank.hpp"
#include "render/fish.hpp"
#include "render/light_drop.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"

namespace fx {
namespace {

namespace parity = vellumine::renderer::gpu::testing;
using game::Event;
using game::EventKind;
using vellumine::Canvas;

constexpr std::uint32_t kWidth = 960;
constexpr std::uint32_t kHeight = 540;
constexpr float kStep = 1.0f / 60;
constexpr float kScale = 0.375f;

// An effect state some frames after a burst of events across the tank.
Fx after_events() {
  Fx f;
  f.time = 7.3f;
  const std::vector<Event> events = {
      Event::at(EventKind::PelletDropped, {-420, -200}),
      Event::at(EventKind::FishBorn, {-250, 40}),
      Event::at(EventKind::FishDied, {-60, 150}),
      Event::form_reached(game::Form{}, {150, -20}),
      Event::at(EventKind::ShadowAppeared, {380, 120}),
      Event::at(EventKind::ShadowDestroyed, {460, -80}),
      Event::at(EventKind::FishSaved, {-420, 200}),
      Event::mote_collected(9, {280, 220}),
      Event::at(EventKind::MoteLost, {0, 0}),
      Event::at(EventKind::FishStruck, {40, 260}),
  };
  f.mote_to_jar({280, 220}, {562, -298}, 9);
  f.mote_to_jar({-300, 100}, {562, -298}, 2);
  f.events(events);
  for (int n = 0; n < 24; ++n) f.update(kStep);
  return f;
}

game::Fish fish_at(float x, float y, float size, float facing) {
  game::Fish f;
  f.id = static_cast<std::uint32_t>(x + 1000);
  f.position = {x, y};
  f.size = size;
  f.facing = facing;
  f.velocity = {30 * facing, 0};
  f.phase = 0.4f;
  return f;
}

// Draws the scene (1280 x 720 units, origin at its centre) into one panel.
template <class Draw>
void in_panel(Canvas& canvas, int index, Draw&& draw) {
  const float x = index % 2 == 0 ? 240.0f : 720.0f;
  const float y = index < 2 ? 135.0f : 405.0f;
  canvas.save();
  canvas.translate(x, y);
  canvas.scale(kScale, kScale);
  canvas.intersect_scissor(-640, -360, 1280, 720);
  draw();
  canvas.restore();
}

// Panel 0: a frame in the game's order after a burst of events. Panel 1: a
// middle depth (the lit band) with a full alarm. Panel 2: a deeper middle
// depth (rib cages) in mid-descent. Panel 3: the deepest band after events.
void scene(Canvas& canvas) {
  in_panel(canvas, 0, [&] {
    Fx f = after_events();
    const Look look{0.6f, 0, 0, false};
    f.render_backdrop(canvas, look);
    canvas.save();
    canvas.translate(3, -2);  // the tank's tremor
    for (const game::Fish& fish : {fish_at(-250, 40, 5, 1), fish_at(150, -20, 9, -1)}) {
      render::fish::draw(canvas, render::fish::FishLook::of(fish), render::fish::Pose::of(fish),
                         f.time);
    }
    game::Pellet pellet;
    pellet.position = {-420, -180};
    pellet.age = 0.5f;
    render::light_drop::draw_pellet(canvas, pellet, f.time);
    f.render_particles(canvas);
    canvas.restore();
    f.render_surface(canvas, look);
  });
  in_panel(canvas, 1, [&] {
    Fx f;
    f.time = 21.7f;
    const Look look{7.2f, 1, -250, false};
    f.render_backdrop(canvas, look);
    f.render_particles(canvas);
    f.render_surface(canvas, look);
  });
  in_panel(canvas, 2, [&] {
    Fx f;
    f.time = 21.7f;
    const Look look{10.5f, 0, 0, false};
    f.render_backdrop(canvas, look);
    f.render_particles(canvas);
    f.render_surface(canvas, look);
    f.render_descent(canvas, 0.5f);
  });
  in_panel(canvas, 3, [&] {
    Fx f = after_events();
    const Look look{16, 0, 0, false};
    f.render_backdrop(canvas, look);
    f.render_particles(canvas);
    f.render_surface(canvas, look);
  });
}

// The mean RGB of a block of pixels.
std::array<float, 3> mean(const vellumine::image::RgbaImage& image, std::uint32_t x0,
                          std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
  std::array<float, 3> sum{};
  for (std::uint32_t y = y0; y < y0 + h; ++y) {
    for (std::uint32_t x = x0; x < x0 + w; ++x) {
      for (std::size_t c = 0; c < 3; ++c) sum[c] += image.pixels[(y * image.width + x) * 4 + c];
    }
  }
  for (float& v : sum) v /= static_cast<float>(w * h);
  return sum;
}

TEST(FxPictureTest, BothRenderersDrawTheSamePasses) {
  auto pair = parity::TwoCanvases::open(kWidth, kHeight);
  ASSERT_TRUE(pair) << pair.error();
  auto images = (*pair)->draw(scene);
  ASSERT_TRUE(images) << images.error();
  const parity::PixelDifference diff = parity::compare_and_save("fx", images->gl, images->gpu);
  // The renderers round the coverage of sub-pixel features (bubble
  // highlights, the thinnest ring bands) differently: allow a few isolated
  // pixels, one in 5000, and nothing more.
  EXPECT_LE(diff.differing * 5000, std::size_t{kWidth} * kHeight)
      << diff.differing << " pixels differ, largest channel difference " << diff.largest;
  for (const std::string& message : (*pair)->take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }

  // What the panels must show. Surface panel: dark air above the surface
  // line (scene y -300), bright blue water below it (y -100).
  const auto& gl = images->gl;
  const auto air = mean(gl, 40, 20, 400, 10);
  const auto water = mean(gl, 40, 80, 400, 20);
  EXPECT_LT(air[2] + 60, water[2]);
  EXPECT_GT(water[2], water[0] + 60);
  // The alarm reddens the bottom of its panel (scene y 340) more than the
  // middle (y 0).
  const auto alarm_bottom = mean(gl, 500, 258, 440, 8);
  const auto alarm_middle = mean(gl, 500, 130, 440, 10);
  EXPECT_GT(alarm_bottom[0], alarm_bottom[2]);
  EXPECT_GT(alarm_bottom[0], alarm_middle[0] + 20);
  // The deepest water is darker than the surface water.
  const auto deep = mean(gl, 520, 350, 400, 20);
  EXPECT_LT(deep[2] + 80, water[2]);
}

}  // namespace
}  // namespace fx
