/*
 * Draws one fixed scene and, beside each figure, notes the pixels that show whether it came out
 * right. A probe pairs a position with the colour expected there; its last number is 0 where the
 * colour is flat and 1 to 4 on gradients. Positions and colours are worked out by hand from the
 * geometry, so moving or resizing a figure means recomputing its probes. The created images are
 * returned with the probes, and a failure to make or fill one ends the drawing early with the
 * error.
 */
#include "vellumine/testing/scene.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vellumine::testing {

namespace {

// 0.1 x 255 = 25.5 is taken as 26, and 0.2 x 255 = 51.
constexpr std::array<int, 4> kBackground = {26, 26, 51, 255};  // (0.1, 0.1, 0.2)
constexpr std::array<int, 4> kRed = {255, 0, 0, 255};
constexpr std::array<int, 4> kGreen = {0, 255, 0, 255};
constexpr std::array<int, 4> kBlue = {0, 0, 255, 255};
constexpr std::array<int, 4> kWhite = {255, 255, 255, 255};
constexpr std::array<int, 4> kYellow = {255, 255, 0, 255};
constexpr std::array<int, 4> kCyan = {0, 255, 255, 255};
constexpr std::array<int, 4> kMagenta = {255, 0, 255, 255};

Path star(float cx, float cy, float r) {
  Path path;
  for (int k = 0; k < 5; ++k) {
    // Starts at the top and steps 144 degrees, visiting every second tip, so the edges cross and
    // wind twice around the middle. Two is even, hence a gap under even-odd, but not zero, hence a
    // fill under non-zero.
    const float angle = -std::numbers::pi_v<float> / 2 + k * 4 * std::numbers::pi_v<float> / 5;
    const float x = cx + r * std::cos(angle);
    const float y = cy + r * std::sin(angle);
    if (k == 0) path.move_to(x, y); else path.line_to(x, y);
  }
  path.close();
  return path;
}

}  // namespace

std::expected<Scene, Error> draw_scene(Canvas& canvas) {
  Scene scene;
  auto& probes = scene.probes;
  canvas.clear_rect(0, 0, kSceneWidth, kSceneHeight, Color::rgbf(0.1f, 0.1f, 0.2f));
  probes.push_back({"background", 640, 700, kBackground, 0});
  probes.push_back({"between shapes", 260, 100, kBackground, 0});

  // Convex fill with a half-pixel left edge.
  Path rect;
  rect.rect(40.5f, 40, 160, 120);
  canvas.fill_path(rect, Paint::color(Color::rgbf(1, 0, 0)));
  probes.push_back({"convex centre", 120, 100, kRed, 0});
  probes.push_back({"left of convex", 38, 100, kBackground, 0});
  // The rectangle starts at x = 40.5, so pixel 40 is half covered and its shade depends on the
  // anti-aliasing. It is recorded as an edge between two colours instead of a probe with one.
  scene.edges.push_back({"convex left edge", 40, 100, kRed, kBackground});

  // A pentagram: even-odd leaves its middle empty, non-zero fills it.
  canvas.fill_path_internal(star(400, 100, 80), paint::flavor::Color{Color::rgbf(0, 1, 0)}, true,
                            FillRule::EvenOdd);
  canvas.fill_path_internal(star(600, 100, 80), paint::flavor::Color{Color::rgbf(0, 1, 0)}, true,
                            FillRule::NonZero);
  probes.push_back({"even-odd middle", 400, 100, kBackground, 0});
  // The top vertex is at y = 100 - 80 = 20, so y = 35 lies inside the tip, where the outline winds
  // once and both rules fill.
  probes.push_back({"even-odd tip", 400, 35, kGreen, 0});
  probes.push_back({"non-zero middle", 600, 100, kGreen, 0});
  probes.push_back({"non-zero tip", 600, 35, kGreen, 0});
  probes.push_back({"outside the star", 520, 170, kBackground, 0});

  // A mitred polyline with butt caps, and a line with round caps.
  Path zigzag;
  zigzag.move_to(760, 60);
  zigzag.line_to(860, 140);
  zigzag.line_to(960, 60);
  StrokeSettings mitred;
  // Only the width is set; the probes rely on the default join and caps being miter and butt.
  mitred.line_width = 20;
  canvas.stroke_path(zigzag, Paint::color(Color::rgbf(1, 1, 0)), mitred);
  probes.push_back({"stroke middle", 810, 100, kYellow, 0});
  // With a half width of 10, the miter reaches about y = 152.8, while a bevel would stop near
  // 147.8, so a pixel at 150 tells the two apart.
  probes.push_back({"miter tip", 860, 150, kYellow, 0});
  probes.push_back({"past the butt cap", 752, 45, kBackground, 0});
  Path line;
  line.move_to(1000, 100);
  line.line_to(1200, 100);
  StrokeSettings round;
  round.line_width = 30;
  round.line_cap_start = round.line_cap_end = LineCap::Round;
  round.line_join = LineJoin::Round;
  canvas.stroke_path(line, Paint::color(Color::rgbf(0, 1, 1)), round);
  // The cap's radius is 15, so it ends at x = 1215: 1210 is covered only because of the cap, and
  // 1220 lies beyond it.
  probes.push_back({"round cap", 1210, 100, kCyan, 0});
  probes.push_back({"beyond the round cap", 1220, 100, kBackground, 0});
  probes.push_back({"above the line", 1100, 120, kBackground, 0});

  // Gradients.
  Path linear;
  linear.rect(40, 220, 200, 120);
  canvas.fill_path(linear, Paint::linear_gradient({40, 0}, {240, 0}, Color::rgbf(0, 0, 0),
                                                  Color::rgbf(1, 1, 1)));
  probes.push_back({"linear start", 41, 280, {1, 1, 1, 255}, 3});
  // The ramp runs from x = 40 to 240, so x = 140 is (140 - 40) / 200 = 0.5 of the way, about 128.
  probes.push_back({"linear middle", 140, 280, {128, 128, 128, 255}, 3});
  probes.push_back({"linear end", 239, 280, {254, 254, 254, 255}, 3});
  Path disc;
  disc.circle(400, 280, 60);
  canvas.fill_path(disc, Paint::radial_gradient({400, 280}, 10, 50, Color::rgbf(1, 1, 1),
                                                Color::rgbf(1, 0, 0)));
  probes.push_back({"radial inside inner radius", 400, 280, kWhite, 1});
  probes.push_back({"radial past outer radius", 400, 335, kRed, 1});
  // 30 from the centre, (30 - 10) / (50 - 10) = 0.5, midway between white and red.
  probes.push_back({"radial halfway", 430, 280, {255, 128, 128, 255}, 4});
  Path box;
  box.rect(540, 220, 160, 120);
  canvas.fill_path(box, Paint::box_gradient({560, 240, 120, 80}, 10, 20, Color::rgbf(1, 1, 1),
                                            Color::rgbf(0, 0, 1)));
  probes.push_back({"box inside", 620, 280, kWhite, 1});
  // 15 outside the gradient's box in both x and y, past the soft edge, yet still within the larger
  // rectangle being filled.
  probes.push_back({"box outside", 545, 225, kBlue, 1});
  const GradientStop stops[] = {{0, Color::rgbf(1, 0, 0)}, {1, Color::rgbf(0, 0, 1)}};
  Path wheel;
  wheel.circle(860, 280, 60);
  canvas.fill_path(wheel, Paint::conic_gradient_stops({860, 280}, stops));
  probes.push_back({"conic below (0.5)", 860, 320, {128, 0, 128, 255}, 3});
  // Position 0 is at the top and the turn goes by the right: a quarter turn leaves 0.75 x 255 =
  // 191 of red and brings 64 of blue.
  probes.push_back({"conic right (0.25)", 900, 280, {191, 0, 64, 255}, 3});

  // An image pattern: a 2 x 2 image of red, green, blue and white, nearest.
  auto pattern = canvas.create_image({2, 2, ImageFlags::Nearest, PixelFormat::Rgba8});
  if (!pattern) return std::unexpected(pattern.error());
  // The image is not deleted here; its id goes back to the caller through the scene.
  scene.images.push_back(*pattern);
  const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto source = ImageSource::packed(PixelFormat::Rgba8, 2, 2, pixels);
  if (!source) return std::unexpected(source.error());
  if (auto updated = canvas.update_image(*pattern, *source, 0, 0); !updated) {
    return std::unexpected(updated.error());
  }
  Path picture;
  picture.rect(1000, 220, 160, 120);
  canvas.fill_path(picture, Paint::image_tint(*pattern, {1000, 220}, {160, 120}, 0,
                                              Color::white()));
  // Each texel covers 80 x 60 pixels, and the four probes sit at the texels' middles, 40 and 30 in
  // from their corners, where nearest sampling gives the pure colour.
  probes.push_back({"pattern top left", 1040, 250, kRed, 0});
  probes.push_back({"pattern top right", 1120, 250, kGreen, 0});
  probes.push_back({"pattern bottom left", 1040, 310, kBlue, 0});
  probes.push_back({"pattern bottom right", 1120, 310, kWhite, 0});

  // A render-target switch: a white disc on magenta drawn into an image,
  // then the image painted on the screen.
  auto target = canvas.create_image({128, 128, ImageFlags::None, PixelFormat::Rgba8});
  if (!target) return std::unexpected(target.error());
  scene.images.push_back(*target);
  canvas.set_render_target(RenderTarget::of_image(*target));
  canvas.clear_rect(0, 0, 128, 128, Color::rgbf(1, 0, 1));
  Path dot;
  dot.circle(64, 64, 40);
  canvas.fill_path(dot, Paint::color(Color::white()));
  // Must come before the image is painted: until this call, drawing goes into the image and in its
  // coordinates.
  canvas.set_render_target(RenderTarget::screen());
  Path frame;
  frame.rect(40, 400, 128, 128);
  canvas.fill_path(frame, Paint::image_tint(*target, {40, 400}, {128, 128}, 0, Color::white()));
  // The image is painted at its own size, so its centre (64, 64) lands on (104, 464) and its point
  // (4, 4) on (44, 404).
  probes.push_back({"target disc", 104, 464, kWhite, 0});
  probes.push_back({"target corner", 44, 404, kMagenta, 0});

  // A clear over earlier drawing, ignoring blending.
  Path under;
  under.rect(300, 400, 200, 100);
  canvas.fill_path(under, Paint::color(Color::rgbf(1, 1, 1)));
  // Blended, a fully transparent colour would leave the white as it was; the probe below expects
  // the pixels replaced, alpha included.
  canvas.clear_rect(350, 420, 100, 60, Color::rgbaf(0, 0, 0, 0));
  probes.push_back({"cleared", 400, 450, {0, 0, 0, 0}, 0});
  probes.push_back({"around the clear", 320, 450, kWhite, 0});
  return scene;
}

}  // namespace vellumine::testing
