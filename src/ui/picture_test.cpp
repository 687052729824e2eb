// The interface kit drawn by both canvas renderers: one sampler frame of
// every theme routine and both widgets, compared pixel by pixel and saved as
// PNG files in the test output directory.
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"

namespace ui {
namespace {

namespace parity = vellumine::renderer::gpu::testing;
using theme::Align;

enum class Press { A };

void sampler(vellumine::Canvas& canvas) {
  const auto fonts = view::Fonts::load(canvas);
  ASSERT_TRUE(fonts.has_value());
  view::apply_view(canvas);
  const float time = 1.25f;

  theme::veil(canvas, theme::kDeep.alpha(1));
  theme::text(canvas, *fonts, {-600, -310}, "Depth 3 \u00b7 1,234 light", {26, 0, Align::Left, 0},
              theme::kPale.alpha(1));
  theme::glowing_text(canvas, *fonts, {120, -310}, "MURKMERE", {44, 4, Align::Center, 1},
                      theme::kBlue, 1);
  (void)theme::wrapped_text(canvas, *fonts, {-600, -250}, 330,
                            "Feed them. Keep the dark away. Light gathered in the deep is "
                            "worth the most.",
                            {18, 0, Align::Left, 0}, theme::kPale.alpha(0.9f));

  theme::glow_disc(canvas, {380, -250}, 70, theme::kGold, 0.6f);
  theme::disc(canvas, {380, -250}, 18, theme::kGold.alpha(1));
  theme::ring(canvas, {530, -250}, 40, 4, theme::kGreen.alpha(0.9f));
  theme::line(canvas, {300, -140}, {600, -170}, 3, theme::kRed.alpha(0.8f));

  // Jellies at hover 0 and 1, and a dim one.
  const auto lit = widgets::Jelly<Press>::make({-470, 60}, 60, "Dive", Press::A);
  widgets::draw_jelly(canvas, *fonts, lit, 0, time, 0);
  auto hovered = widgets::Jelly<Press>::make({-230, 60}, 60, "Settings", Press::A);
  hovered.glow = theme::kGold;
  widgets::draw_jelly(canvas, *fonts, hovered, 1, time, 1.3f);
  auto dim = widgets::Jelly<Press>::make({10, 60}, 60, "Codex", Press::A);
  dim.glow.reset();
  widgets::draw_jelly(canvas, *fonts, dim, 0.5f, time, 2.6f);

  const float values[] = {0, 0.5f, 1};
  for (int i = 0; i < 3; ++i) {
    const auto kelp =
        widgets::Kelp<Press>::make({260 + 150 * static_cast<float>(i), 280}, 220, "Kelp", Press::A);
    widgets::draw_kelp(canvas, *fonts, kelp, values[i], i == 1 ? 1.0f : 0.0f, time);
  }
}

TEST(Pictures, SamplerMatchesOnBothRenderers) {
  auto pair = parity::TwoCanvases::open(1280, 720);
  ASSERT_TRUE(pair) << pair.error();
  auto frames = (*pair)->draw(sampler);
  ASSERT_TRUE(frames) << frames.error();
  const parity::PixelDifference diff =
      parity::compare_and_save("ui-sampler", frames->gl, frames->gpu);
  EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  for (const std::string& message : (*pair)->take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }

  // What the frame must show, on both: the veil in deep in a corner and the
  // gold disc opaque at its centre.
  const auto pixel = [](const vellumine::image::RgbaImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return std::array<int, 3>{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
  };
  for (const auto* image : {&frames->gl, &frames->gpu}) {
    EXPECT_EQ(pixel(*image, 2, 718), (std::array<int, 3>{3, 8, 20}));
    EXPECT_EQ(pixel(*image, 640 + 380, 360 - 250), (std::array<int, 3>{255, 214, 120}));
  }
}

}  // namespace
}  // namespace ui
