// One gallery scene, a cell per figure family, drawn through a batch on both
// renderers and compared within the parity tolerance (the pictures are saved
// as wispweave-gallery-{gl,gpu,diff}.png in the test output directory); and
// the same figures built twice give the same outlines and pieces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"
#include "wispweave/arc.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/motion.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/space.hpp"

namespace wispweave {
namespace {

constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 240;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kCell = 80;  // 6 x 3 cells

Point cell(int column, int row) {
  return {kCell * (static_cast<float>(column) + 0.5f), kCell * (static_cast<float>(row) + 0.5f)};
}

// Every figure family of the batch at a fixed moment.
void fill_gallery(draw::Batch& batch, float time) {
  // Row 0: the game's trail with a halo, a beam, a swirl drawn as the game
  // does, a bolt, a ray fan and a dashed ring.
  std::vector<Point> trail;
  for (int k = 0; k < 14; ++k) {
    const float f = static_cast<float>(k);
    const Point c = cell(0, 0);
    trail.push_back({c.x - 30 + 4.5f * f, c.y + 18 * std::sin(0.5f * f)});
  }
  batch.trail(trail, 10);
  batch.halo({trail.back(), 16, time, 1}, 0.8f);
  const Point beam = cell(1, 0);
  batch.beam({{beam.x - 15, beam.y - 36}, 24, time, 2}, {beam.x + 15, beam.y + 36});
  std::array<Point, 24> arm;
  for (std::uint32_t a = 0; a < 3; ++a) {
    motion::swirl(a, 3, time, 0.12f, 1.1f, 0.5f, arm);
    const Point c = cell(2, 0);
    for (Point& p : arm) p = {std::fma(p.x, 34.0f, c.x), std::fma(p.y, 34.0f, c.y)};
    shape::stroke(
        arm, false, [](float t) { return 2.5f * shape::swell(t); }, batch.scratch);
    draw::append_polygon(batch.layer(draw::Layer::Light, 3), batch.scratch);
  }
  const Point bolt = cell(3, 0);
  batch.bolt({{bolt.x - 5, bolt.y - 36}, 5, time, 3}, {bolt.x + 5, bolt.y + 36}, 0.2f, 4);
  batch.rays({cell(4, 0), 36, time, 4}, 9, 0.35f, 1);
  batch.ring({cell(5, 0), 30, time, 5}, {1, 0.16f, 0, 2 * kPi, 8, 0.6f, arc::Taper::Swell}, 0.9f);

  // Row 1: ripples, a shockwave, wind lines, an orbit, a spiral, a scatter.
  const arc::Arc even{1, 0.08f, 0, 2 * kPi, 0, 1, arc::Taper::Even};
  batch.ripples({cell(0, 1), 34, time, 6}, even, 3, 2, false);
  batch.shockwave({cell(1, 1), 34, time, 7}, {1, 0.2f, 0, 2 * kPi, 0, 1, arc::Taper::Even}, 0.3f,
                  1);
  std::vector<Point> path;
  for (int k = 0; k < 20; ++k) {
    const Point c = cell(2, 1);
    path.push_back({c.x - 34 + 3.6f * static_cast<float>(k), c.y});
  }
  batch.wind(path, 10, 1.5f, 3, time, 2.5f);
  batch.orbit({cell(3, 1), 30, time, 8}, shape::Mark::star(5, 0.45f), 6, 0.3f);
  batch.spiral({cell(4, 1), 34, time, 9}, shape::Mark::polygon(4), 10, 3, 1, false);
  batch.scatter({cell(5, 1), 34, time, 10}, shape::Mark::rounded_square(0.5f), 14);

  // Row 2: a burst, a fountain, motes, a sigil, a pillar, a mark gallery.
  batch.burst({cell(0, 2), 50, time, 11}, 24, 0.2f);
  batch.sparks({cell(1, 2), 50, time, 12}, 24);
  batch.motes({cell(2, 2), 36, time, 13}, 40);
  batch.sigil({cell(3, 2), 30, time, 14}, 0.8f);
  const Point pillar = cell(4, 2);
  batch.pillar({{pillar.x, pillar.y + 36}, 18, time, 15}, 72);
  const Point marks = cell(5, 2);
  const shape::Mark kinds[] = {shape::Mark::circle(), shape::Mark::diamond(),
                               shape::Mark::polygon(6), shape::Mark::star(4, 0.4f)};
  for (std::size_t i = 0; i < 4; ++i) {
    const Point at{marks.x + (i % 2 == 0 ? -17.0f : 17.0f), marks.y + (i < 2 ? -17.0f : 17.0f)};
    draw::append_mark(batch.layer(draw::Layer::Emblems), kinds[i], at, 12, 0.3f, batch.scratch);
  }
}

void draw_gallery(vellumine::Canvas& canvas) {
  canvas.clear_rect(0, 0, kWidth, kHeight, vellumine::Color::rgbaf(0.02f, 0.05f, 0.1f, 1));
  auto batch = draw::Batch::make();
  fill_gallery(batch, 1.25f);
  batch.flush(canvas, vellumine::Color::rgbaf(0.45f, 0.85f, 1, 1));
}

TEST(GalleryTest, BothRenderersDrawTheGalleryAlike) {
  auto pair = vellumine::renderer::gpu::testing::TwoCanvases::open(kWidth, kHeight);
  ASSERT_TRUE(pair) << pair.error();
  auto frames = (*pair)->draw(draw_gallery);
  ASSERT_TRUE(frames) << frames.error();
  const auto diff = vellumine::renderer::gpu::testing::compare_and_save("wispweave-gallery",
                                                                        frames->gl, frames->gpu);
  EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  for (const std::string& message : (*pair)->take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }

  // What the cells must show: light where a figure is, the dark ground in
  // the gaps between cells.
  const auto& image = frames->gpu;
  const auto at = [&](Point p, std::size_t ch) {
    const auto x = static_cast<std::size_t>(p.x), y = static_cast<std::size_t>(p.y);
    return int{image.pixels[(y * kWidth + x) * 4 + ch]};
  };
  EXPECT_LT(at({1, 1}, 2), 40);
  EXPECT_LT(at({kCell * 3, kCell}, 2), 40);
  // The middle of the ring's first dash lies at 0.3 of an eighth turn.
  const float dash = 0.3f * kPi / 4;
  const Point lit[] = {cell(1, 0),
                       cell(4, 2),
                       {cell(5, 0).x + 30 * std::sin(dash), cell(5, 0).y - 30 * std::cos(dash)},
                       {cell(5, 2).x - 17, cell(5, 2).y - 17}};
  for (const Point p : lit) EXPECT_GT(at(p, 2), 120) << p.x << ", " << p.y;
}

TEST(GalleryTest, EqualInputsGiveEqualOutlinesAndPieces) {
  auto first = draw::Batch::make();
  auto second = draw::Batch::make();
  fill_gallery(first, 3.5f);
  fill_gallery(second, 3.5f);
  for (std::size_t i = 0; i < draw::kLayerCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::ranges::equal(first.layers[i].coords(), second.layers[i].coords()));
    EXPECT_TRUE(std::ranges::equal(first.layers[i].verbs(), second.layers[i].verbs()));
  }
  ASSERT_EQ(first.glows.size(), second.glows.size());

  const auto pieces_of = [] {
    std::vector<space::Piece> pieces;
    const space::Plane plane{{1, 2, 3}, {0.5f, 0, 0.2f}, {0, 0.7f, 0.1f}, 2.25f, 77};
    space::bolt(pieces, plane, {3, 4}, 0.2f, 0.25f, 3);
    space::rays(pieces, plane, 7, 0.4f, 1);
    space::ring(pieces, plane, {1, 0.1f, 0, 2 * kPi, 6, 0.5f, arc::Taper::Fade}, 0.7f);
    space::swirl(pieces, plane, 3, 0.1f, 1.2f, 0.4f, 0.05f);
    space::spiral(pieces, plane, 9, 2, 1, true);
    space::scatter(pieces, plane, 9);
    space::burst(pieces, plane, 12, 0.3f);
    space::motes(pieces, plane, 12);
    space::sigil(pieces, plane, 0.7f);
    space::beam(pieces, {0, 0, 0}, {0, 5, 2}, 0.4f, {0, 0, 1}, 5, 2.25f);
    return pieces;
  };
  const auto a = pieces_of(), b = pieces_of();
  EXPECT_GT(a.size(), 100u);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace wispweave
