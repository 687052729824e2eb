// One gallery scene, a cell per figure family, drawn through a batch on both
// renderers and compared within the parity tolerance (the pictures are saved
// as wispweave-gallery-{gl,gpu,diff}.png in the test output directory); and
// the same figures built twice give the same outlines and pieces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"
#include "wispweave/arc.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/emblem.hpp"
#include "wispweave/field.hpp"
#include "wispweave/hand.hpp"
#include "wispweave/hand_sheet.hpp"
#include "wispweave/mana.hpp"
#include "wispweave/motion.hpp"
#include "wispweave/ribbon.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/space.hpp"
#include "wispweave/vertex.hpp"

namespace wispweave {
namespace {

// Fills a batch with one figure per 80-pixel cell, flushes it to a canvas and adds two sheet
// images in cells the batch leaves empty. The picture tests run a drawing function on a pair of
// canvases, require the OpenGL and GPU frames to agree, then probe chosen pixels, because two
// equal frames could be equally blank. The last test needs no canvas: it builds the same figures
// twice and compares the results. The probes repeat positions, radii and progress values used
// while filling, so a figure moved in one place must be moved in the other.
constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 480;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kCell = 80;           // 6 x 6 cells
constexpr std::uint32_t kSheet = 72;  // the sheets' cells show 72 x 72 pixel images

// Centre of a cell, counted from the top left: cell(0, 0) is (40, 40) and cell(5, 3) is (440,
// 280). A figure reaching more than 40 pixels from it enters its neighbour.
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
    // The points come out of swirl without their final size or place; this scales them by 34 and
    // moves them to the cell.
    for (Point& p : arm) p = {std::fma(p.x, 34.0f, c.x), std::fma(p.y, 34.0f, c.y)};
    // The outline goes through the batch's shared scratch buffer, so it must be appended to a
    // layer before the next stroke reuses that buffer.
    shape::stroke(
        arm, false, [](float t) { return 2.5f * shape::swell(t); }, batch.scratch);
    draw::append_polygon(batch.layer(draw::Layer::Light, 3), batch.scratch);
  }
  const Point bolt = cell(3, 0);
  batch.bolt({{bolt.x - 5, bolt.y - 36}, 5, time, 3}, {bolt.x + 5, bolt.y + 36}, 0.2f, 4);
  batch.rays({cell(4, 0), 36, time, 4}, 9, 0.35f, 1);
  // Eight dashes each fill 0.6 of their eighth of a turn; the pixel test works out the middle of
  // the first dash from these numbers and the radius of 30.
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
  // The parity of the index picks the column and its half picks the row: 0 is upper left, 1 upper
  // right, 2 lower left and 3 lower right, each 17 pixels off the centre both ways. The circle at
  // the upper left is probed later.
  for (std::size_t i = 0; i < 4; ++i) {
    const Point at{marks.x + (i % 2 == 0 ? -17.0f : 17.0f), marks.y + (i < 2 ? -17.0f : 17.0f)};
    draw::append_mark(batch.layer(draw::Layer::Emblems), kinds[i], at, 12, 0.3f, batch.scratch);
  }

  // Row 3: an emblem drawn in to 0.15, 0.6 and 1; a ribbon; streaks; the
  // mana field stirred.
  static const emblem::Layer layers[] = {
      {emblem::Figure::circle(), 1, 0, 0.05f},
      {emblem::Figure::star(6, 0.55f), 0.85f, 0, 0.05f},
      {emblem::Figure::petals(6, 0.35f), 0.6f, 0.5236f, 0.04f},
      {emblem::Figure::spokes(12, 0.7f), 0.45f, 0, 0.04f},
      {emblem::Figure::polygon(3), 0.3f, 0, 0.05f},
  };
  const float progress[] = {0.15f, 0.6f, 1};
  for (int k = 0; k < 3; ++k) batch.emblem({cell(k, 3), 34, time, 0}, {layers}, progress[k]);
  std::vector<Point> ribbon;
  for (int k = 0; k < 30; ++k) {
    const float f = static_cast<float>(k);
    const Point c = cell(3, 3);
    ribbon.push_back({c.x - 34 + 2.4f * f, c.y + 14 * std::sin(0.35f * f)});
  }
  batch.ribbon(ribbon, 14, time, 16);
  for (int line = 0; line < 3; ++line) {
    // Each streak point is x, y and a width that follows half a sine, about zero at both ends and
    // 3.5 in the middle, while y sinks by up to 6 along the way.
    std::vector<std::array<float, 3>> streak;
    const Point c = cell(4, 3);
    for (int k = 0; k <= 16; ++k) {
      const float f = static_cast<float>(k) / 16;
      streak.push_back({c.x - 32 + 64 * f, c.y - 22 + 22 * static_cast<float>(line) + 6 * f * f,
                        3.5f * std::sin(kPi * f)});
    }
    batch.streak(streak);
  }
  // Each mana layer adds to two batch layers at once, its body and its pulses. The row below
  // repeats this with the same seed 17, so the two cells differ only in place, size and mana
  // state.
  for (std::size_t layer = 0; layer < 3; ++layer) {
    draw::append_mana_layer(batch.layer(draw::Layer::Body), batch.layer(draw::Layer::Pulse),
                            {cell(5, 3), 30, time, 17}, {0.5f, 0}, layer);
  }

  // Row 4: the mana field gathered; pen strokes, ring fills and hatching of
  // a star; the paper and grain cells are drawn as images afterwards.
  for (std::size_t layer = 0; layer < 3; ++layer) {
    draw::append_mana_layer(batch.layer(draw::Layer::Body), batch.layer(draw::Layer::Pulse),
                            {cell(0, 4), 36, time, 17}, mana::Mana::spiralled(1), layer);
  }
  // Ten corners, 36 degrees apart, alternate between radius 32 and 14. Corner 0 points straight up
  // because y grows downwards, and the closed flag joins corner 9 back to it.
  const auto star = [](Point c) {
    hand::Polyline line{{}, true};
    for (int k = 0; k < 10; ++k) {
      const float a = static_cast<float>(k) * kPi / 5, r = k % 2 ? 14.0f : 32.0f;
      line.points.push_back({c.x + r * std::sin(a), c.y - r * std::cos(a)});
    }
    return line;
  };
  hand::Pen pen = hand::Pen::make();
  pen.wobble = 1.5f;
  pen.wavelength = 30;
  pen.pressure = 0.3f;
  pen.taper = 0.3f;
  pen.overshoot = 3;
  pen.passes = 2;
  pen.seed = 18;
  // At time 1.25 and rate 4 this is frame 5. The strokes, fills and pen lines below all come from
  // this one boiled pen, and the last argument of each call gives the three stars seeds of their
  // own.
  const hand::Pen boiled = pen.boiled(time, 4);
  const hand::Polyline stroked[] = {star(cell(1, 4))};
  for (const hand::Pass& pass : boiled.strokes(stroked, 2.5f, 1)) {
    draw::append_hand_pass(batch.layer(draw::Layer::Emblems), pass);
  }
  const hand::Polyline filled[] = {star(cell(2, 4))};
  for (const hand::Pass& pass : boiled.fills(filled, false, 2)) {
    draw::append_hand_pass(batch.layer(draw::Layer::Body), pass);
  }
  // A copy, so that the hatching settings do not reach the pen lines drawn later with boiled. One
  // pass leaves a single set of hatch lines, without the narrower shifted repeat.
  hand::Pen hatcher = boiled;
  hatcher.hatch = 2;
  hatcher.hatch_width = 2;
  hatcher.hatch_gap = 2.5f;
  hatcher.passes = 1;
  const hand::Polyline hatched[] = {star(cell(3, 4))};
  for (const hand::Pass& pass : hatcher.fills(hatched, false, 3)) {
    draw::append_hand_pass(batch.layer(draw::Layer::Emblems), pass);
  }

  // Row 5: a ribbon field in each layout, and pen lines.
  const field::Mode modes[] = {field::Mode::Straight, field::Mode::Twist, field::Mode::Spiral,
                               field::Mode::Pull, field::Mode::Flow};
  std::vector<field::Sample> samples;
  for (int k = 0; k < 5; ++k) {
    const Point c = cell(k, 5);
    // Each cell starts from a fresh Moment that is given the settings for all five layouts at
    // once. Apart from the cell's position only the target mode differs, and morph 1 shows that
    // mode in full.
    field::Moment m;
    m.bounds = {c.x - 30, c.y - 30, c.x + 30, c.y + 30};
    m.origin = c;
    m.half_length = 30;
    m.spread = 22;
    m.centre = c;
    m.fade = 8;
    m.angle = 0.3f;
    m.fan = 0.2f;
    m.wave = 2;
    m.wavelength = 30;
    m.flicker = 0.2f;
    m.morph = 1;
    m.twist = 1.4f;
    m.twist_radius = 14;
    m.coil = 1.4f;
    m.gather = 1;
    m.spiral_radius = 24;
    m.pull = 8;
    m.pull_radius = 12;
    m.flow = 2.5f;
    m.flow_scale = 50;
    m.spacing = 2;
    m.reach = 45;
    m.to = modes[k];
    m.arms = 3;
    m.clip = true;
    for (std::uint32_t i = 0; i < 7; ++i) {
      // Seed 19 and the index do not depend on the cell, so the five layouts bend the same seven
      // ribbons.
      const auto r = field::Ribbon::make(19, i, 7, {30, 50}, {2.5f, 4});
      const auto turns = field::Turns::at(r, m, field::Clocks::linear(), 8.0, time);
      m.samples(r, turns, samples);
      std::vector<Point> centre;
      for (const field::Sample& p : samples) centre.push_back({p[0], p[1]});
      // The third value of each sample is its width. The callback ignores the parameter it is
      // given and counts calls instead, so it relies on being asked once per centre point, in
      // order; the min holds the last width should more calls come.
      std::size_t at = 0;
      shape::stroke(
          centre, false, [&](float) { return samples[std::min(at++, samples.size() - 1)][2]; },
          batch.scratch);
      draw::append_polygon(batch.layer(draw::Layer::Light, 2), batch.scratch);
    }
  }
  // Pen lines: three wobbled lines stroked with the batch's line width.
  for (int k = 0; k < 3; ++k) {
    const Point c = cell(5, 5);
    const float y = c.y - 24 + 24 * static_cast<float>(k);
    const hand::Polyline line{{{c.x - 32, y}, {c.x + 32, y - 8}}, false};
    // wobbled turns the two end points into a run of points: wavelength 30 gives a step of 3.75,
    // so about 17 steps over a length of 64.5. Passing k gives each line its own seed.
    draw::append_hand_line(batch.layer(draw::Layer::Lines),
                           boiled.wobbled(line, static_cast<std::uint64_t>(k), {0, 0}));
  }
  // The width is raised to at least 1.5 and never lowered, so a wider setting already in the batch
  // survives.
  batch.stroke_width = std::fmax(batch.stroke_width, 1.5f);
}

// The paper and grain sheets as grey images in their cells.
void draw_sheets(vellumine::Canvas& canvas) {
  const hand::sheet::Sheet sheets[] = {hand::sheet::Sheet::paper(kSheet, kSheet, 1.0),
                                       hand::sheet::Sheet::grain(kSheet, kSheet, 1.0)};
  for (int k = 0; k < 2; ++k) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(4 * sheets[k].data.size());
    for (const std::uint8_t v : sheets[k].data) rgba.insert(rgba.end(), {v, v, v, 255});
    auto image = canvas.create_image(
        {kSheet, kSheet, vellumine::ImageFlags::None, vellumine::PixelFormat::Rgba8});
    // A failed ASSERT returns from this function alone, not from the test that led here, and
    // leaves the remaining sheets undrawn.
    ASSERT_TRUE(image);
    auto source =
        vellumine::ImageSource::packed(vellumine::PixelFormat::Rgba8, kSheet, kSheet, rgba);
    ASSERT_TRUE(source);
    ASSERT_TRUE(canvas.update_image(*image, *source, 0, 0));
    const Point c = cell(4 + k, 4);
    // Half of 72 is 36 and the centre of cell(4, 4) is (360, 360), so the paper starts at the
    // whole pixel 324. Whole pixels and a white tint let the test compare drawn values with the
    // sheet's bytes one to one.
    const Point origin{c.x - kSheet / 2.0f, c.y - kSheet / 2.0f};
    vellumine::Path rect;
    rect.rect(origin.x, origin.y, kSheet, kSheet);
    canvas.fill_path(rect, vellumine::Paint::image_tint(*image, origin, {kSheet, kSheet}, 0,
                                                        vellumine::Color::rgbaf(1, 1, 1, 1)));
  }
}

// Builds its own batch at time 1.25, so each call starts with empty layers. The sheets go straight
// to the canvas rather than through a batch layer, which is why they are drawn in a step of their
// own after the flush.
void draw_gallery(vellumine::Canvas& canvas) {
  canvas.clear_rect(0, 0, kWidth, kHeight, vellumine::Color::rgbaf(0.02f, 0.05f, 0.1f, 1));
  auto batch = draw::Batch::make();
  fill_gallery(batch, 1.25f);
  batch.flush(canvas, vellumine::Color::rgbaf(0.45f, 0.85f, 1, 1));
  draw_sheets(canvas);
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
  // Truncates a position to its pixel and reads one byte of row-major RGBA; channel 2 is blue.
  // Blue separates figure from ground well: the ground's 0.1 is about 26, under the limit of 40,
  // while the flush colour has blue at 1.
  const auto at = [&](Point p, std::size_t ch) {
    const auto x = static_cast<std::size_t>(p.x), y = static_cast<std::size_t>(p.y);
    return int{image.pixels[(y * kWidth + x) * 4 + ch]};
  };
  EXPECT_LT(at({1, 1}, 2), 40);
  EXPECT_LT(at({kCell * 3, kCell}, 2), 40);
  // The middle of the ring's first dash lies at 0.3 of an eighth turn.
  const float dash = 0.3f * kPi / 4;
  // In order: the beam's middle, the middle of the pillar that rises 72 from 36 below the centre,
  // the ring's dash at about (447, 10.8), and the centre of the circle mark.
  const Point lit[] = {cell(1, 0),
                       cell(4, 2),
                       {cell(5, 0).x + 30 * std::sin(dash), cell(5, 0).y - 30 * std::cos(dash)},
                       {cell(5, 2).x - 17, cell(5, 2).y - 17}};
  for (const Point p : lit) EXPECT_GT(at(p, 2), 120) << p.x << ", " << p.y;

  // The complete emblem's outer ring, the part-drawn one's missing left
  // side (0.45 of its circle drawn clockwise from the top), and the
  // sheets' grey values.
  EXPECT_GT(at({cell(2, 3).x, cell(2, 3).y - 34}, 2), 120);
  // Clockwise from the top, the left side lies at 0.75 of the turn, beyond the 0.45 drawn.
  EXPECT_LT(at({cell(0, 3).x - 34, cell(0, 3).y}, 2), 40);
  const auto paper = hand::sheet::Sheet::paper(kSheet, kSheet, 1.0);
  const auto grain = hand::sheet::Sheet::grain(kSheet, kSheet, 1.0);
  const auto sheet_pixel = [&](int column, std::uint32_t x, std::uint32_t y) {
    const Point c = cell(column, 4);
    return at(
        {c.x - kSheet / 2.0f + static_cast<float>(x), c.y - kSheet / 2.0f + static_cast<float>(y)},
        0);
  };
  // Three columns on one row of each sheet, allowing a difference of 2 levels out of 255. Column 5
  // of row 20 is byte 20 * 72 + 5 = 1445.
  for (const std::uint32_t x : {5u, 30u, 60u}) {
    EXPECT_NEAR(sheet_pixel(4, x, 20), paper.data[20 * kSheet + x], 2) << x;
    EXPECT_NEAR(sheet_pixel(5, x, 40), grain.data[40 * kSheet + x], 2) << x;
  }
}

// A figure far too large to rasterise (1e30 across) shares its layer's path
// with an ordinary one: only the huge figure is dropped, the same way by
// both renderers, and nothing stray is painted.
TEST(GalleryTest, AFigureTooLargeToDrawLeavesItsLayerAlone) {
  auto pair = vellumine::renderer::gpu::testing::TwoCanvases::open(kWidth, kHeight);
  ASSERT_TRUE(pair) << pair.error();
  // The ordinary trail runs level and the huge one upright through its middle. A width of 1e30 is
  // still a finite float, but its square is not.
  const std::vector<Point> line{{100, 240}, {380, 240}};
  const std::vector<Point> huge{{240, 100}, {240, 380}};
  auto frames = (*pair)->draw([&](vellumine::Canvas& canvas) {
    canvas.clear_rect(0, 0, kWidth, kHeight, vellumine::Color::rgbaf(0.02f, 0.05f, 0.1f, 1));
    auto batch = draw::Batch::make();
    batch.trail(line, 40);
    batch.trail(huge, 1e30f);
    batch.flush(canvas, vellumine::Color::rgbaf(0.45f, 0.85f, 1, 1));
  });
  ASSERT_TRUE(frames) << frames.error();
  const auto diff = vellumine::renderer::gpu::testing::compare_and_save("wispweave-too-large",
                                                                        frames->gl, frames->gpu);
  EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  // Both frames are probed, since their agreement would also hold if both had lost the ordinary
  // trail.
  for (const auto* image : {&frames->gl, &frames->gpu}) {
    const auto blue = [&](std::size_t x, std::size_t y) {
      return int{image->pixels[(y * kWidth + x) * 4 + 2]};
    };
    EXPECT_GT(blue(370, 240), 120);  // the ordinary trail's head keeps its fill
    // Two points near corners, and two on the huge trail's own line beyond its ends at y 100 and
    // 380.
    for (const auto& [x, y] : {std::pair{10, 470}, std::pair{240, 60}, std::pair{240, 420},
                              std::pair{470, 10}}) {
      EXPECT_LT(blue(x, y), 40) << x << ", " << y;  // no stray paint
    }
  }
}

// A sigil far larger than any target in the batch of an ordinary one: the
// ordinary sigil is drawn as it is alone (the huge one cannot widen its
// lines), the same way by both renderers.
TEST(GalleryTest, AHugeSigilLeavesTheOtherSigilsOfItsBatchAlone) {
  auto pair = vellumine::renderer::gpu::testing::TwoCanvases::open(kWidth, kHeight);
  ASSERT_TRUE(pair) << pair.error();
  // The returned function copies the initializer_list but not the numbers behind it, which live
  // only until the end of the calling expression. It must therefore be passed straight to draw, as
  // below, and not kept in a variable.
  const auto draw_sigils = [](std::initializer_list<float> sizes) {
    return [sizes](vellumine::Canvas& canvas) {
      canvas.clear_rect(0, 0, kWidth, kHeight, vellumine::Color::rgbaf(0.02f, 0.05f, 0.1f, 1));
      auto batch = draw::Batch::make();
      for (const float size : sizes) batch.sigil({{240, 240}, size, 0.4f, 1}, 1);
      batch.flush(canvas, vellumine::Color::rgbaf(0.45f, 0.85f, 1, 1));
    };
  };
  auto alone = (*pair)->draw(draw_sigils({120}));
  ASSERT_TRUE(alone) << alone.error();
  // Three kinds of large: 1e9 has a square that fits a float, 1e20 has one that overflows, and
  // infinity is not finite to begin with.
  const std::pair<const char*, float> huge_sizes[] = {
      {"1e9", 1e9f}, {"1e20", 1e20f}, {"inf", std::numeric_limits<float>::infinity()}};
  for (const auto& [name, huge] : huge_sizes) {
    SCOPED_TRACE(name);
    auto frames = (*pair)->draw(draw_sigils({120, huge}));
    ASSERT_TRUE(frames) << frames.error();
    namespace testing = vellumine::renderer::gpu::testing;
    const auto diff = testing::compare_and_save(std::string("wispweave-huge-sigil-") + name,
                                                frames->gl, frames->gpu);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
    // Within one renderer the frame is held to the lone sigil's with a tolerance of 0, so even a
    // one-level change caused by the huge sigil fails.
    const auto gl = testing::difference(frames->gl, alone->gl, 0);
    EXPECT_EQ(gl.differing, 0u) << "OpenGL, largest channel difference " << gl.largest;
    const auto gpu = testing::difference(frames->gpu, alone->gpu, 0);
    EXPECT_EQ(gpu.differing, 0u) << "GPU, largest channel difference " << gpu.largest;
  }
  // The sigil alone is there: its outer ring's top is lit, the corner
  // beyond its glow is not.
  for (const auto* image : {&alone->gl, &alone->gpu}) {
    const auto blue = [&](std::size_t x, std::size_t y) {
      return int{image->pixels[(y * kWidth + x) * 4 + 2]};
    };
    EXPECT_GT(blue(240, 120), 120);
    EXPECT_LT(blue(5, 5), 40);
  }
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
  // The glows are compared by number alone.
  ASSERT_EQ(first.glows.size(), second.glows.size());

  // Builds all the pieces anew from fixed inputs, each call adding to the same vector, so a
  // builder that leaned on state left from an earlier run could show up as a difference.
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
    const emblem::Layer layers[] = {{emblem::Figure::petals(5, 0.3f), 1, 0, 0.05f},
                                    {emblem::Figure::star(4, 0.5f), 0.6f, 0.2f, 0.04f}};
    space::emblem(pieces, plane, {layers}, 0.8f);
    const Vec3 line[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 1}};
    space::ribbon(pieces, line, 0.3f, {0, 0, 1}, 2.25f, 8);
    space::mana_field(pieces, plane, {0.6f, 0.4f});
    return pieces;
  };
  const auto a = pieces_of(), b = pieces_of();
  // Two empty lists would also be equal, so the size is checked first.
  EXPECT_GT(a.size(), 100u);
  EXPECT_EQ(a, b);

  const auto vertices_of = [] {
    std::vector<vertex::Vertex> out;
    const space::Plane plane{{1, 2, 3}, {0.5f, 0, 0.2f}, {0, 0.7f, 0.1f}, 2.25f, 77};
    std::uint32_t counter = 0;
    vertex::emit_arc_strip(out, {1, 0.1f, 0.3f, 2 * kPi, 5, 0.6f, arc::Taper::Even},
                           {plane, {0, 2 * kPi}, 0.9f, 1.1f, 5}, counter, {9, 8, 7, 6});
    vertex::RuneCircle{{0.1f, 0.2f}, {0.3f, 0.5f}, 24, 6, 0.7f}.emit(out, plane, 1, 1,
                                                                     {1, 1, 1, 1});
    // Twenty records go in with t rising from 0 to 0.38 in steps of 0.02 before the strip is built
    // from them.
    vertex::Trail trail;
    for (int i = 0; i < 20; ++i) {
      const float t = 0.02f * static_cast<float>(i);
      trail.record({t, {t, 0, 0}, {t, std::sin(9 * t), 1}});
    }
    trail.strip(out, 0.4f, {2, 2, 2, 2});
    return out;
  };
  const auto va = vertices_of(), vb = vertices_of();
  EXPECT_GT(va.size(), 100u);
  EXPECT_EQ(va, vb);
}

}  // namespace
}  // namespace wispweave
