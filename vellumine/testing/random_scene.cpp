/*
 * Turns a seed into a reproducible stream of canvas commands. One Random is passed by reference
 * through the helpers that choose paints, shapes and stroke settings, and their choices advance
 * its single engine, so adding, dropping or reordering a draw changes the rest of the scene.
 * Shapes and paints are built around the origin at a given size, and draw_random_scene places them
 * with a translate between a save and a restore. The image paints use ids that
 * RandomSceneImages::load has made on the same canvas beforehand.
 */
#include "vellumine/testing/random_scene.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string_view>
#include <tuple>
#include <vector>

namespace vellumine::testing {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The generator's own arithmetic only (the standard distributions differ
// between libraries), so a seed gives the same scene everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // In [lo, hi).
  float uniform(float lo, float hi) {
    // The top 53 bits of the engine's output fit a double exactly, so the scaling by 2^-53 loses
    // nothing and unit stays below 1.
    const double unit = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * static_cast<float>(unit);
  }
  // In [0, n).
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
  // Takes one engine output whether it answers true or false, so the result alone does not shift
  // the stream.
  bool chance(float p) { return uniform(0, 1) < p; }

 private:
  std::mt19937_64 engine_;
};

// Draws are taken in order one by one: the order in which a call's
// arguments are evaluated is unspecified.
Color random_color(Random& random, float max = 1) {
  // An opaque colour costs four draws and a translucent one five, since the second alpha draw is
  // made only when the chance fails.
  const float alpha = random.chance(0.4f) ? 1.0f : random.uniform(0.2f, 0.9f);
  const float r = random.uniform(0, max), g = random.uniform(0, max), b = random.uniform(0, max);
  return Color::rgbaf(r, g, b, alpha);
}

Color opaque(Color color) {
  color.a = 1;
  return color;
}

// A tinted image over a figure of about `size`: one tile of the image is
// from a twentieth of the figure to half again its size, turned at random.
Paint random_image_paint(Random& random, float size, const RandomSceneImages& images) {
  const ImageId id = images.ids[random.below(static_cast<std::uint32_t>(images.ids.size()))];
  const float tile = size * random.uniform(0.05f, 1.5f);
  const float aspect = random.uniform(0.5f, 2);
  // Initialisers in braces are evaluated left to right, so these two draws have a fixed order,
  // which they would not have as plain call arguments.
  const Position origin{random.uniform(-size, size), random.uniform(-size, size)};
  const float angle = random.chance(0.5f) ? random.uniform(-kPi, kPi) : 0;
  return Paint::image_tint(id, origin, {tile, tile * aspect}, angle, random_color(random));
}

// A paint over a figure of about `size` around the origin.
Paint random_paint(Random& random, float size, const RandomSceneImages* images) {
  // Without images the test stops at the null check and takes no draw, so the same seed gives a
  // different scene with images than without.
  if (images != nullptr && random.chance(0.2f)) return random_image_paint(random, size, *images);
  // Colours, radius and centre are drawn before the kind is known, even those the chosen paint
  // leaves unused, so the kind does not affect how many draws are taken here.
  const Color a = random_color(random), b = random_color(random), c = random_color(random);
  const float r = size * random.uniform(0.3f, 1.2f);
  const Position centre{random.uniform(-size, size) * 0.5f, random.uniform(-size, size) * 0.5f};
  // Out of 20: ten plain colours, two linear, two radial, one box, two conic with two stops, two
  // conic with four stops, and one linear with four stops.
  const std::uint32_t kind = random.below(20);
  if (kind < 10) return Paint::color(a);
  if (kind < 12) return Paint::linear_gradient({-r, -r * 0.3f}, {r, r * 0.3f}, a, b);
  if (kind < 14) return Paint::radial_gradient(centre, r * 0.1f, r, a, b);
  if (kind < 15) {
    return Paint::box_gradient({-r * 0.5f, -r * 0.4f, r, r * 0.8f}, r * 0.1f, r * 0.3f, a, b);
  }
  if (kind < 17) return Paint::conic_gradient_stops(centre, {{0, a}, {1, b}});
  // The last stop repeats the first colour, so a conic gradient closes its turn without a jump,
  // unlike the two-stop one above, which goes from b straight back to a.
  const std::array<GradientStop, 4> stops = {
      GradientStop{0, a}, {0.3f, b}, {0.7f, c}, {1, a}};
  if (kind < 19) return Paint::conic_gradient_stops(centre, stops);
  return Paint::linear_gradient_stops({-r, 0}, {r, 0}, stops);
}

Path convex_figure(Random& random, float size) {
  Path path;
  switch (random.below(4)) {
    case 0: path.circle(0, 0, size); break;
    case 1: path.ellipse(0, 0, size, size * random.uniform(0.2f, 1)); break;
    case 2: path.rect(-size, -size * 0.6f, 2 * size, 1.2f * size); break;
    default: path.rounded_rect(-size, -size * 0.6f, 2 * size, 1.2f * size, size * 0.3f); break;
  }
  return path;
}

// Corners anywhere within `size` of the origin, closed or open.
Path polyline(Random& random, std::uint32_t corners, float size, bool closed) {
  Path path;
  for (std::uint32_t i = 0; i < corners; ++i) {
    const float x = random.uniform(-size, size), y = random.uniform(-size, size);
    if (i == 0) {
      path.move_to(x, y);
    } else {
      path.line_to(x, y);
    }
  }
  if (closed) path.close();
  return path;
}

Path concave_figure(Random& random, float size) {
  Path path;
  switch (random.below(5)) {
    case 0: {  // a star
      // From 4 to 9 tips. Corners alternate between the full size and the inner radius, so 4 tips
      // give 8 corners, 45 degrees apart.
      const std::uint32_t tips = 4 + random.below(6);
      const float inner = random.uniform(0.2f, 0.7f);
      for (std::uint32_t i = 0; i < 2 * tips; ++i) {
        const float a = static_cast<float>(i) * kPi / static_cast<float>(tips);
        const float r = i % 2 == 0 ? size : size * inner;
        if (i == 0) {
          path.move_to(r * std::cos(a), r * std::sin(a));
        } else {
          path.line_to(r * std::cos(a), r * std::sin(a));
        }
      }
      path.close();
      return path;
    }
    case 1: return polyline(random, 4 + random.below(21), size, true);  // most cross themselves
    // The radius ignores the figure's size: seven corners fall within at most 1.5 units of the
    // origin on each axis, before the canvas's scale.
    case 2: return polyline(random, 7, random.uniform(0.5f, 1.5f), true);  // a spike or two
    case 3: {  // a ring and its hole
      // The offset and the hole's radius add up to at most 0.2 + 0.8 = 1 times the size, so the
      // hole does not reach beyond the outer circle.
      const float offset = random.uniform(-0.2f, 0.2f), hole = random.uniform(0.3f, 0.8f);
      path.circle(0, 0, size);
      path.circle(offset * size, 0, size * hole);
      path.set_solidity(Solidity::Hole);
      return path;
    }
    default:  // a wavy blob
      path.move_to(-size, 0);
      path.bezier_to(-size, -size * 1.5f, size * 0.2f, size * 0.4f, size, -size * 0.8f);
      path.bezier_to(size * 0.4f, size * 0.2f, size * 1.2f, size, -size * 0.2f, size * 0.7f);
      path.close();
      return path;
  }
}

Path stroke_figure(Random& random, float size) {
  Path path;
  // Cases 2 and 3 both fall to the default, so half of the strokes are polylines.
  switch (random.below(4)) {
    case 0: path.circle(0, 0, size * random.uniform(0.1f, 1)); return path;
    case 1: {  // a curve
      const float x1 = random.uniform(-size, size), y1 = random.uniform(-size, size);
      const float x2 = random.uniform(-size, size), y2 = random.uniform(-size, size);
      path.move_to(-size, 0);
      path.bezier_to(x1, y1, x2, y2, size, 0);
      if (random.chance(0.3f)) path.close();
      return path;
    }
    default: {  // a polyline, closed now and then
      const std::uint32_t points = 2 + random.below(7);
      // Left open here because the chance of closing is drawn after the corners; passed as an
      // argument, it would be drawn before them.
      path = polyline(random, points, size, false);
      if (random.chance(0.3f)) path.close();
      return path;
    }
  }
}

StrokeSettings random_stroke(Random& random, float size) {
  StrokeSettings settings;
  // The second chance is drawn only when the first fails: 15% are hairlines, 0.85 x 0.15 = 12.75%
  // scale with the figure and can be wider than its curves, and the remaining 72.25% are 1 to 8
  // wide.
  settings.line_width = random.chance(0.15f)   ? random.uniform(0.2f, 1)
                        : random.chance(0.15f) ? random.uniform(0.5f, 2.5f) * size
                                               : random.uniform(1, 8);
  settings.stencil_strokes = random.chance(0.75f);
  settings.line_cap_start = static_cast<LineCap>(random.below(3));
  // The separate draw can also land on the start cap, so both ends match in 0.7 + 0.3 / 3 = 80% of
  // strokes.
  settings.line_cap_end = random.chance(0.7f) ? settings.line_cap_start
                                              : static_cast<LineCap>(random.below(3));
  settings.line_join = static_cast<LineJoin>(random.below(3));
  settings.miter_limit = random.uniform(1, 10);
  return settings;
}

constexpr std::array<std::string_view, 5> kTexts = {"W@v%", "Murkmere", "Light 120",
                                                    "Twilight Reef", "@@ %v% W"};

}  // namespace

std::expected<RandomSceneImages, Error> RandomSceneImages::load(Canvas& canvas) {
  struct Kind {
    std::size_t width, height;
    ImageFlags flags;
    PixelFormat format;
    bool noise;  // else stripes two texels wide
  };
  const Kind kinds[] = {
      {64, 64, ImageFlags::GenerateMipmaps, PixelFormat::Rgba8, false},
      {64, 64, ImageFlags::GenerateMipmaps | ImageFlags::Premultiplied, PixelFormat::Rgba8, true},
      {60, 36, ImageFlags::GenerateMipmaps | ImageFlags::RepeatX | ImageFlags::RepeatY,
       PixelFormat::Rgba8, true},
      {64, 64, ImageFlags::GenerateMipmaps | ImageFlags::RepeatX, PixelFormat::Gray8, false},
      {64, 64, ImageFlags::None, PixelFormat::Rgba8, true},
      {64, 64, ImageFlags::Nearest | ImageFlags::GenerateMipmaps, PixelFormat::Rgba8, true},
  };
  // Ties the table to the size of ids, since the loop below writes one id for each row.
  static_assert(std::size(kinds) == std::tuple_size_v<decltype(RandomSceneImages::ids)>);
  RandomSceneImages out;
  // A fixed seed of its own, so the images hold the same pixels whatever scene is later drawn with
  // them.
  Random random(7);
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    const Kind& kind = kinds[k];
    const std::size_t bpp = image::bytes_per_pixel(kind.format);
    std::vector<std::uint8_t> pixels(kind.width * kind.height * bpp);
    for (std::size_t y = 0; y < kind.height; ++y) {
      for (std::size_t x = 0; x < kind.width; ++x) {
        std::uint8_t* texel = &pixels[(y * kind.width + x) * bpp];
        for (std::size_t ch = 0; ch < bpp; ++ch) {
          // Stripes alternate by channel too: in RGBA, columns 0 and 1 have red and blue at 255
          // with green and alpha below 64, and columns 2 and 3 the reverse.
          const bool on = kind.noise ? random.chance(0.5f) : (x / 2 + ch) % 2 == 0;
          texel[ch] = on ? 255 : static_cast<std::uint8_t>(random.below(64));
        }
      }
    }
    auto source = ImageSource::packed(kind.format, kind.width, kind.height, pixels);
    if (!source) return std::unexpected(source.error());
    auto id = canvas.create_image({kind.width, kind.height, kind.flags, kind.format});
    if (!id) return std::unexpected(id.error());
    if (auto updated = canvas.update_image(*id, *source, 0, 0); !updated) {
      return std::unexpected(updated.error());
    }
    out.ids[k] = *id;
  }
  return out;
}

std::expected<void, Error> draw_random_scene(Canvas& canvas, const GameSceneFonts& fonts,
                                             const RandomScene& scene,
                                             const RandomSceneImages* images) {
  Random random(scene.seed);
  // Paired with the restore before each return, so the caller's canvas state comes back after the
  // reset.
  canvas.save();
  canvas.reset();
  // The channels stay below about 0.3 for a dark backdrop. The random alpha is still drawn, then
  // replaced by 1.
  canvas.clear_rect(0, 0, scene.width, scene.height, opaque(random_color(random, 0.3f)));
  for (std::size_t i = 0; i < scene.count; ++i) {
    canvas.save();
    const float x = random.uniform(0, scene.width), y = random.uniform(0, scene.height);
    const float size = random.chance(0.1f) ? random.uniform(0.3f, 3) : random.uniform(3, 60);
    canvas.translate(x, y);
    const std::uint32_t kind =
        scene.concave_fills_only ? 27 + random.below(28) : random.below(100);
    if (kind < 5) {  // a text, upright
      TextSettings settings;
      settings.fonts[0] = random.chance(0.5f) ? fonts.regular : fonts.bold;
      settings.font_size = random.uniform(8, 60);
      const std::string_view text = kTexts[random.below(kTexts.size())];
      auto drawn = canvas.fill_text(0, 0, text, Paint::color(random_color(random)), settings);
      // Restored before the result is checked, so the failure path has only the outer save left to
      // undo.
      canvas.restore();
      if (!drawn) {
        canvas.restore();
        return std::unexpected(drawn.error());
      }
      continue;
    }
    if (kind < 7) {  // a small clear, on whole canvas pixels as the game clears or not
      // Drops the translate first, because the clears below give x and y themselves and would
      // otherwise be at risk of counting the position twice.
      canvas.restore();
      if (random.chance(0.5f)) {
        canvas.clear_rect(std::floor(x), std::floor(y), std::ceil(size), std::ceil(size * 0.7f),
                          random_color(random));
      } else {
        canvas.clear_rect(x, y, size, size * 0.7f, random_color(random));
      }
      continue;
    }
    // Rotation and scale come after the translate, so they act about the figure's own origin and
    // leave its place on the canvas alone.
    if (random.chance(0.5f)) canvas.rotate(random.uniform(-kPi, kPi));
    if (random.chance(0.3f)) {
      const float sx = random.uniform(0.5f, 2), sy = random.uniform(0.5f, 2);
      canvas.scale(sx, sy);
    }
    // The box spans -0.7 to 0.7 of the size in x and -1 to 0 in y, so one edge runs through the
    // figure's origin and cuts across shapes centred there.
    if (random.chance(scene.concave_fills_only ? 0.3f : 0.1f)) canvas.intersect_scissor(-size * 0.7f, -size, size * 1.4f, size);
    if (random.chance(0.1f)) canvas.set_global_alpha(random.uniform(0.3f, 0.9f));
    if (random.chance(0.1f)) canvas.set_composite_operation(CompositeOperation::Lighter);
    const Paint paint = random_paint(random, size, images);
    if (kind < 27) {
      canvas.fill_path(convex_figure(random, size), paint);
    } else if (kind < 55) {
      const FillRule rule = random.chance(0.3f) ? FillRule::EvenOdd : FillRule::NonZero;
      canvas.fill_path_internal(concave_figure(random, size), paint.flavor, paint.anti_alias,
                                rule);
    } else {
      // Kept in its own statement: the settings and the figure both draw from the stream, and as
      // arguments of one call their order would be unspecified.
      const StrokeSettings settings = random_stroke(random, size);
      canvas.stroke_path(stroke_figure(random, size), paint, settings);
    }
    canvas.restore();
  }
  canvas.restore();
  return {};
}

}  // namespace vellumine::testing
