/*
 * Checks that the scene transform follows the size of the current target, be it the screen or an
 * image, and that loading fonts yields both ids or one error line. The tests work on canvases over
 * a recording renderer and read the transform or font data back from the canvas. The size or
 * target has to be set before `apply_view`, which reads it once, at the call.
 */
#include "view.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "vellumine/testing/recording_renderer.hpp"
#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/embedded_fonts.hpp"

namespace view {
namespace {

using vellumine::Canvas;
using vellumine::Transform2D;

Canvas make_canvas() {
  return *Canvas::make(std::make_unique<vellumine::testing::RecordingRenderer>());
}

TEST(ApplyView, FitsTheSceneIntoTheTarget) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    Transform2D expected;
  };
  // The scale is the smaller ratio: 640 x 720 gives 0.5 and 1, so 0.5, with the origin at half of
  // each side. A 0 x 0 target gives zeros throughout.
  const Case cases[] = {
      {"1280 x 720", 1280, 720, {1, 0, 0, 1, 640, 360}},
      {"1920 x 1080", 1920, 1080, {1.5f, 0, 0, 1.5f, 960, 540}},
      {"1280 x 1024: the width decides", 1280, 1024, {1, 0, 0, 1, 640, 512}},
      {"narrow and tall", 640, 720, {0.5f, 0, 0, 0.5f, 320, 360}},
      {"0 x 0", 0, 0, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = make_canvas();
    canvas.set_size(c.w, c.h, 1);
    canvas.translate(33, 44);  // discarded
    apply_view(canvas);
    EXPECT_EQ(canvas.state().transform, c.expected);
  }
}

TEST(ApplyView, UsesTheImageTargetsSize) {
  Canvas canvas = make_canvas();
  canvas.set_size(1280, 720, 1);
  auto image = canvas.create_image({640, 360, vellumine::ImageFlags::None,
                                    vellumine::PixelFormat::Rgba8});
  ASSERT_TRUE(image.has_value());
  canvas.set_render_target(vellumine::RenderTarget::of_image(*image));
  apply_view(canvas);
  // The image's 640 x 360 counts here, not the 1280 x 720 set above, which would give scale 1.
  EXPECT_EQ(canvas.state().transform, (Transform2D{0.5f, 0, 0, 0.5f, 320, 180}));
  canvas.delete_image(*image);
  apply_view(canvas);
  // With its target image deleted, the canvas reports size 0 x 0, and the transform collapses to
  // zeros.
  EXPECT_EQ(canvas.state().transform, (Transform2D{0, 0, 0, 0, 0, 0}));
}

TEST(Fonts, LoadBothOrReportTheOneThatFailed) {
  const std::uint8_t junk[] = {1, 2, 3, 4};
  const auto regular = vellumine::text::embedded::rubik_regular();
  const auto bold = vellumine::text::embedded::rubik_extra_bold();
  struct Case {
    const char* name;
    std::span<const std::uint8_t> regular, bold;
    bool loads;
    const char* errors;
  };
  const Case cases[] = {
      {"both", regular, bold, true, ""},
      {"regular broken", junk, bold, false, "Could not load font Rubik: FontParseError\n"},
      {"extra-bold broken", regular, junk, false,
       "Could not load font Rubik ExtraBold: FontParseError\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new canvas for each case keeps fonts added by an earlier one out of the result.
    Canvas canvas = make_canvas();
    std::ostringstream errors;
    const auto fonts = Fonts::load_from(canvas, c.regular, c.bold, errors);
    EXPECT_EQ(fonts.has_value(), c.loads);
    // The exact text also proves that a failure reports a single line.
    EXPECT_EQ(errors.str(), c.errors);
    if (fonts) {
      EXPECT_NE(fonts->regular, fonts->extra_bold);
      // The font called regular has weight 300, a light cut; the weights show that the two ids are
      // not swapped.
      EXPECT_EQ(canvas.text().context().impl().font(fonts->regular)->metrics().weight, 300);
      EXPECT_EQ(canvas.text().context().impl().font(fonts->extra_bold)->metrics().weight, 800);
    }
  }
  Canvas canvas = make_canvas();
  EXPECT_TRUE(Fonts::load(canvas).has_value());
}

}  // namespace
}  // namespace view
