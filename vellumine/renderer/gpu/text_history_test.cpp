// A text's pixels are a function of its string, font, size, transform and
// paint alone, in both renderers: whatever the canvas drew before, whatever
// its caches (the glyph atlas's textures and recent glyphs, the recent
// layouts, the shaping caches of runs and words) hold or have evicted, a
// text gives the pixels it gives on a fresh canvas, and the two renderers
// give the same pixels.
//
// The frames of the first text scene that differs are saved in the test
// output directory as text-history-<renderer>-{gl,gpu,diff}.png.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"
#include "vellumine/testing/game_scene.hpp"
#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/glyph_atlas.hpp"

namespace vellumine::renderer::gpu {
namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;
constexpr float kPi = std::numbers::pi_v<float>;

// The text scenes' own arithmetic (the standard distributions differ
// between libraries), so that a seed gives the same scene everywhere.
class SceneRandom {
 public:
  explicit SceneRandom(std::uint64_t seed) : engine_(seed) {}
  float between(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(static_cast<double>(engine_() >> 11) * 0x1.0p-53);
  }
  std::uint64_t below(std::uint64_t n) { return engine_() % n; }

 private:
  std::mt19937_64 engine_;
};

// Expects each renderer to have drawn `got` as `want`, byte for byte,
// saving both pictures of a renderer under `name` where they differ; gives
// the pixels apart in each.
struct Apart {
  std::size_t gl = 0, gpu = 0;
};
Apart expect_alike_in_each_renderer(const testing::Frames& got, const testing::Frames& want,
                                    const std::string& name) {
  const auto gl = testing::difference(got.gl, want.gl, 0);
  const auto gpu = testing::difference(got.gpu, want.gpu, 0);
  EXPECT_EQ(gl.differing, 0u) << "OpenGL, largest " << gl.largest;
  EXPECT_EQ(gpu.differing, 0u) << "GPU, largest " << gpu.largest;
  if (gl.differing + gpu.differing > 0) {
    (void)testing::compare_and_save(name + "-gl", got.gl, want.gl, 0);
    (void)testing::compare_and_save(name + "-gpu", got.gpu, want.gpu, 0);
  }
  return {gl.differing, gpu.differing};
}

// Words, accented capitals, digits and marks; three letters drawn at random
// now and then, so that words and runs keep coming and the caches evict.
// With `colour`, words of colour glyphs (from the colour font) too.
std::string random_text(SceneRandom& random, bool colour = false) {
  static constexpr std::array<std::string_view, 16> kWords = {
      "W@v%", "Murk", "mere", "Light", "120", "Reef", "\u00c6\u00d8\u00c5", "\u00f1 \u00e9 \u00df",
      "Deep", "%v%", "gyq", "(fish)",
      // The colour words, drawn only with `colour`.
      "\U0001F41F", "\U0001F419\U0001F420", "a\U0001F42Ab", "\U0001F41A\U0001F980\U0001F421"};
  constexpr std::size_t kPlainWords = 12;
  std::string text;
  for (std::uint64_t i = 0, n = 1 + random.below(3); i < n; ++i) {
    if (i > 0) text += ' ';
    if (random.below(4) == 0) {
      for (int k = 0; k < 3; ++k) text += static_cast<char>('a' + random.below(26));
    } else {
      text += kWords[random.below(colour ? kWords.size() : kPlainWords)];
    }
  }
  return text;
}

// A random paint for text: white, a colour (now and then translucent) or a
// two-colour linear gradient across it.
Paint random_paint(SceneRandom& random) {
  const auto colour = [&] {
    const float r = random.between(0.3f, 1), g = random.between(0.3f, 1), b = random.between(0.3f, 1);
    return Color::rgbaf(r, g, b, random.below(3) == 0 ? random.between(0.4f, 1) : 1.0f);
  };
  switch (random.below(4)) {
    case 0: return Paint::color(Color::white());
    case 1: {
      const Color a = colour(), b = colour();
      return Paint::linear_gradient({0, -30}, {120, 30}, a, b);
    }
    default: return Paint::color(colour());
  }
}

// `count` texts through the glyph atlas (sizes 8 to 92, in tenths and
// finer) at fractional positions, upright, scaled (2.7 x 2.0 among others),
// turned, or turned and scaled, in either font; with a colour font, some
// with colour glyphs, that font following.
void text_scene(Canvas& canvas, const vellumine::testing::GameSceneFonts& fonts,
                std::uint64_t seed, int count, std::optional<FontId> colour = std::nullopt) {
  SceneRandom random(seed);
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.02f, 0.05f, 0.1f, 1));
  for (int i = 0; i < count; ++i) {
    canvas.save();
    canvas.translate(random.between(0, kWidth), random.between(0, kHeight));
    const std::uint64_t kind = random.below(5);
    if (kind == 1) canvas.scale(2.7f, 2.0f);
    if (kind == 2) canvas.scale(random.between(0.5f, 3), random.between(0.5f, 3));
    if (kind >= 3) canvas.rotate(random.between(-kPi, kPi));
    if (kind == 4) canvas.scale(random.between(0.7f, 1.6f), random.between(0.7f, 1.6f));
    TextSettings settings;
    settings.fonts[0] = random.below(2) == 0 ? fonts.regular : fonts.bold;
    if (colour) settings.fonts[1] = *colour;
    settings.font_size = random.below(2) == 0 ? random.between(8, 92)
                                              : 27 + static_cast<float>(random.below(42));
    if (kind == 1 || kind == 2) settings.font_size /= 2.5f;
    const Paint paint = random_paint(random);
    EXPECT_TRUE(canvas.fill_text(0, 0, random_text(random, colour.has_value()), paint, settings));
    canvas.restore();
  }
}

// Shapes and measures `count` random texts at random sizes without drawing
// them: churns the recent layouts and both shaping caches.
void measure_many(Canvas& canvas, const vellumine::testing::GameSceneFonts& fonts,
                  std::uint64_t seed, int count) {
  SceneRandom random(seed);
  for (int i = 0; i < count; ++i) {
    TextSettings settings;
    settings.fonts[0] = random.below(2) == 0 ? fonts.regular : fonts.bold;
    settings.font_size = random.between(8, 92);
    EXPECT_TRUE(canvas.measure_text(0, 0, random_text(random), settings));
  }
}

// The colour-bitmap font the colour glyphs are drawn from (CBDT strikes),
// read once.
const std::vector<std::uint8_t>& emoji_font_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// Adds the colour font to both canvases (the same id in each).
std::expected<FontId, std::string> add_emoji_font(testing::TwoCanvases& pair) {
  if (emoji_font_bytes().empty()) {
    return std::unexpected("the colour font is missing: run scripts/setup.sh");
  }
  auto gl = pair.gl().add_font_mem(emoji_font_bytes());
  auto gpu = pair.gpu().add_font_mem(emoji_font_bytes());
  if (!gl || !gpu) return std::unexpected("the colour font did not load");
  if (*gl != *gpu) return std::unexpected("font ids differ");
  return *gl;
}

struct Pair {
  std::unique_ptr<testing::TwoCanvases> canvases;
  vellumine::testing::GameSceneFonts fonts;
  std::optional<FontId> colour;  // the colour font, when loaded
};

// A canvas pair with the scene's fonts, and the colour font with `colour`.
std::expected<Pair, std::string> open_pair(bool colour = false) {
  auto canvases = testing::TwoCanvases::open(kWidth, kHeight);
  if (!canvases) return std::unexpected(canvases.error());
  auto gl = vellumine::testing::GameSceneFonts::load((*canvases)->gl());
  auto gpu = vellumine::testing::GameSceneFonts::load((*canvases)->gpu());
  if (!gl || !gpu) return std::unexpected("the fonts did not load");
  // Both canvases hand out the same ids in the same order.
  if (gl->regular != gpu->regular || gl->bold != gpu->bold) return std::unexpected("font ids differ");
  Pair pair{std::move(*canvases), *gl, std::nullopt};
  if (colour) {
    auto emoji = add_emoji_font(*pair.canvases);
    if (!emoji) return std::unexpected(emoji.error());
    pair.colour = *emoji;
  }
  return pair;
}

struct HistoryCase {
  int history_frames;   // random text frames before the probes
  int texts_per_frame;  // in a history frame
  int measured;         // texts measured (not drawn) in each history frame
  int probes;           // probe scenes of kProbeTexts texts each
  bool colour = false;  // texts with colour glyphs too
  std::size_t image_limit = 0;  // the used canvases' atlas bound (0: the canvas's own)
};
constexpr int kProbeTexts = 20;

// The model: a seeded history of text frames and measured texts that fills
// and evicts every text cache (and puts the glyphs that follow into cells
// and textures a fresh canvas gives others), then probe scenes, each
// compared with the same scene drawn on a fresh canvas, in each renderer
// byte for byte, and the renderers with each other.
void check_history(const HistoryCase& c) {
  auto used = open_pair(c.colour);
  ASSERT_TRUE(used) << used.error();
  testing::TwoCanvases& pair = *used->canvases;
  const vellumine::testing::GameSceneFonts& fonts = used->fonts;
  const std::optional<FontId> colour = used->colour;
  if (c.image_limit > 0) {
    for (Canvas* canvas : {&pair.gl(), &pair.gpu()}) {
      canvas->text().glyph_atlas().set_image_limit(c.image_limit);
    }
  }
  const auto probe = [&](int p) {
    return [&fonts, colour, p](Canvas& canvas) {
      text_scene(canvas, fonts, 7000 + p, kProbeTexts, colour);
    };
  };
  for (int h = 0; h < c.history_frames; ++h) {
    ASSERT_TRUE(pair.draw([&](Canvas& canvas) {
      text_scene(canvas, fonts, 100 + h, c.texts_per_frame, colour);
      measure_many(canvas, fonts, 5000 + h, c.measured);
    }));
  }
  // The history went past every cache.
  for (Canvas* canvas : {&pair.gl(), &pair.gpu()}) {
    text::TextContextImpl& context = canvas->text().context().impl();
    EXPECT_EQ(context.shaping_run_cache().size(), text::TextContextImpl::kCacheCapacity);
    EXPECT_EQ(context.shaped_words_cache().size(), text::TextContextImpl::kCacheCapacity);
    EXPECT_GE(canvas->text().glyph_atlas().textures().size(), 2u);
  }

  std::size_t gl_differing = 0, gpu_differing = 0, across_differing = 0;
  for (int p = 0; p < c.probes; ++p) {
    SCOPED_TRACE(::testing::Message() << "probe " << p);
    auto after = pair.draw(probe(p));
    ASSERT_TRUE(after) << after.error();
    auto fresh = open_pair(c.colour);
    ASSERT_TRUE(fresh) << fresh.error();
    ASSERT_EQ(fresh->colour, colour);
    auto first = fresh->canvases->draw([&](Canvas& canvas) {
      text_scene(canvas, fresh->fonts, 7000 + p, kProbeTexts, fresh->colour);
    });
    ASSERT_TRUE(first) << first.error();
    const Apart apart = expect_alike_in_each_renderer(*after, *first, "text-history");
    const auto fresh_across = testing::difference(first->gl, first->gpu, 2);
    const auto used_across = testing::difference(after->gl, after->gpu, 2);
    EXPECT_EQ(fresh_across.differing, 0u) << "fresh canvases, largest " << fresh_across.largest;
    EXPECT_EQ(used_across.differing, 0u) << "after the history, largest " << used_across.largest;
    gl_differing += apart.gl;
    gpu_differing += apart.gpu;
    across_differing += fresh_across.differing + used_across.differing;
    for (const std::string& message : fresh->canvases->take_gpu_errors()) {
      ADD_FAILURE() << "unexpected GPU error: " << message;
    }
  }
  ::testing::Test::RecordProperty("gl_differing", static_cast<int>(gl_differing));
  ::testing::Test::RecordProperty("gpu_differing", static_cast<int>(gpu_differing));
  ::testing::Test::RecordProperty("across_differing", static_cast<int>(across_differing));
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

TEST(TextHistoryTest, TextAfterAHistoryThatEvictsEveryCacheDrawsAsOnAFreshCanvas) {
  check_history({2, 40, 1200, 2});
}

// The same with colour glyphs among the texts, through an atlas of two
// images, so that images are reused within frames (those of the history
// and the probes) and colour glyphs land in them.
TEST(TextHistoryTest, ColourTextAfterAHistoryThatReusesAtlasImagesDrawsAsOnAFreshCanvas) {
  check_history({2, 40, 1200, 4, true, 2});
}

// The same over a history of 276 frames, as long as the one that first
// showed a text drawn after others differ (minutes under the sanitizers).
TEST(TextHistoryTest, DISABLED_LongHistory) { check_history({276, 40, 200, 8}); }

// The model of the frame's pre-pass (new glyphs are rasterised ahead of the
// frame's other commands): seeded frames of texts at random sizes, between
// translucent boxes over them, through an atlas of two images, so that
// nearly every glyph of a frame is new, texts drawn before others sample
// the images the later ones add glyphs to, and images are cleared and
// reused within frames. Each frame is drawn twice in a row; the second
// finds its glyphs in the atlas, records no atlas work, and must give the
// first's pixels, byte for byte in each renderer; the renderers agree too.
TEST(TextHistoryTest, FramesOfNewGlyphsDrawAsFramesOfGlyphsInTheAtlas) {
  auto opened = open_pair();
  ASSERT_TRUE(opened) << opened.error();
  testing::TwoCanvases& pair = *opened->canvases;
  const vellumine::testing::GameSceneFonts& fonts = opened->fonts;
  for (Canvas* canvas : {&pair.gl(), &pair.gpu()}) canvas->text().glyph_atlas().set_image_limit(2);
  const auto scene = [&fonts](std::uint64_t seed) {
    return [&fonts, seed](Canvas& canvas) {
      SceneRandom random(seed);
      canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.02f, 0.05f, 0.1f, 1));
      for (int i = 0; i < 16; ++i) {
        const float x = random.between(0, kWidth), y = random.between(0, kHeight);
        canvas.save();
        canvas.translate(x, y);
        if (random.below(3) == 0) canvas.rotate(random.between(-kPi, kPi));
        TextSettings settings;
        settings.fonts[0] = random.below(2) == 0 ? fonts.regular : fonts.bold;
        settings.font_size = random.between(8, 60);
        EXPECT_TRUE(canvas.fill_text(0, 0, random_text(random), random_paint(random), settings));
        canvas.restore();
        Path box;
        box.rect(x - 20, y - 30, random.between(20, 160), random.between(10, 60));
        canvas.fill_path(box, Paint::color(Color::rgbaf(0.6f, 0.3f, 0.2f, 0.4f)));
      }
    };
  };
  std::size_t new_glyph_frames = 0, forgotten = 0;
  for (std::uint64_t seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const std::size_t glyphs = pair.gl().text().glyph_atlas().rendered_glyph_count();
    auto cold = pair.draw(scene(9000 + seed));
    ASSERT_TRUE(cold) << cold.error();
    if (pair.gl().text().glyph_atlas().rendered_glyph_count() != glyphs) ++new_glyph_frames;
    if (pair.gl().text().glyph_atlas().rendered_glyph_count() < glyphs) ++forgotten;
    const std::size_t cold_glyphs = pair.gl().text().glyph_atlas().rendered_glyph_count();
    auto warm = pair.draw(scene(9000 + seed));
    ASSERT_TRUE(warm) << warm.error();
    EXPECT_EQ(pair.gl().text().glyph_atlas().rendered_glyph_count(), cold_glyphs)
        << "the second drawing rasterised glyphs";
    (void)expect_alike_in_each_renderer(*cold, *warm, "text-new-glyphs");
    const auto across = testing::difference(cold->gl, cold->gpu, 2);
    EXPECT_EQ(across.differing, 0u) << "across, largest " << across.largest;
  }
  EXPECT_EQ(new_glyph_frames, 12u);
  // Images were cleared for new glyphs, within the bound.
  EXPECT_GT(forgotten, 0u);
  EXPECT_EQ(pair.gl().text().glyph_atlas().textures().size(), 2u);
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// A turned text ("ÆØÅ ñ é ß" at size 70.4, turned by 2.1504) at 80 pen
// positions a fraction of a pixel apart, one frame each on one canvas pair:
// both renderers give the same pixels. Pixel centres fall on texel edges
// here and there; before each renderer took the texel its own rounding of
// the texture coordinate chose, and 3 of these frames differed by a pixel
// (by 32 to 223 levels).
TEST(TextHistoryTest, ATurnedTextDrawsAlikeInBothRenderers) {
  auto opened = testing::TwoCanvases::open(512, 512);
  ASSERT_TRUE(opened) << opened.error();
  testing::TwoCanvases& pair = **opened;
  auto fonts = vellumine::testing::GameSceneFonts::load(pair.gl());
  ASSERT_TRUE(fonts && vellumine::testing::GameSceneFonts::load(pair.gpu()));
  int differing_frames = 0;
  for (int k = 0; k < 80; ++k) {
    const float x = 200 + 0.0137f * static_cast<float>(k) + static_cast<float>(k % 7);
    const float y = 250 + 0.0291f * static_cast<float>(k) + static_cast<float>(k % 11);
    auto frames = pair.draw([&](Canvas& canvas) {
      canvas.clear_rect(0, 0, 512, 512, Color::rgbaf(0, 0, 0, 1));
      canvas.save();
      canvas.translate(x, y);
      canvas.rotate(2.1504f);
      TextSettings settings;
      settings.fonts[0] = fonts->regular;
      settings.font_size = 70.4f;
      EXPECT_TRUE(canvas.fill_text(0, 0, "\u00c6\u00d8\u00c5 \u00f1 \u00e9 \u00df",
                                   Paint::color(Color::white()), settings));
      canvas.restore();
    });
    ASSERT_TRUE(frames) << frames.error();
    const auto diff = testing::difference(frames->gl, frames->gpu, 0);
    if (diff.differing == 0) continue;
    if (++differing_frames == 1) {
      (void)testing::compare_and_save("text-turned", frames->gl, frames->gpu, 0);
    }
    ADD_FAILURE() << "position " << k << " (" << x << ", " << y << "): " << diff.differing
                  << " pixels differ, by up to " << diff.largest;
  }
  EXPECT_EQ(differing_frames, 0);
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// Draws `scene` on each canvas, then the frame it recorded once more with
// every glyph draw finding its texels from the pixel, and reads that back.
// The glyphs are put in the atlases first, by a frame of the scene: the
// recorded frame is rendered as it is before its changed copy (the canvas
// has no other way to drop it) and, on the GPU, never submitted.
std::expected<testing::Frames, std::string> draw_with_texels_from_pixel(
    testing::TwoCanvases& pair, const testing::TwoCanvases::Scene& scene) {
  auto first = pair.draw(scene);
  if (!first) return std::unexpected(first.error());
  pair.render([&](Canvas& canvas, std::vector<Command>& commands, std::vector<Vertex>& vertices) {
    scene(canvas);
    commands.assign(canvas.commands().begin(), canvas.commands().end());
    vertices.assign(canvas.vertices().begin(), canvas.vertices().end());
    for (Command& command : commands) {
      auto* triangles = std::get_if<command::Triangles>(&command.command_type);
      if (triangles != nullptr && triangles->params.glyph_texture_type != 0) {
        triangles->params.glyph_texels_from_pixel = true;
      }
    }
    canvas.flush();
  });
  return pair.finish();
}

// The model of the upright texts sampled at the interpolated coordinate:
// seeded texts under translations whose fractions fall anywhere (pixel
// centres on the units' edges and at the rule's margins among them), drawn
// as the canvas decides and with every glyph draw finding its texels from
// the pixel, give the same bytes in each renderer. A rule that let a text
// sample at the interpolated coordinate where a centre lies on or near a
// texel's edge fails here.
TEST(GlyphSamplingTest, TheInterpolatedCoordinateTakesTheTexelsFoundFromThePixel) {
  auto opened = testing::TwoCanvases::open(kWidth, kHeight);
  ASSERT_TRUE(opened) << opened.error();
  testing::TwoCanvases& pair = **opened;
  auto fonts = vellumine::testing::GameSceneFonts::load(pair.gl());
  ASSERT_TRUE(fonts && vellumine::testing::GameSceneFonts::load(pair.gpu()));
  // Fractions of the translation: on the units' edges (0.5: centres on the
  // edges) and a 1024th off them, at the margins and a hair either side of
  // them, and anywhere.
  constexpr std::array<float, 11> kFractions = {0.5f,    0.4990234f, 0.5009766f, 0.4375f,
                                                0.5625f, 0.4376f,    0.5624f,    0.4374f,
                                                0.5626f, 0.0f,       0.25f};
  SceneRandom random(9100);
  int interpolated = 0, from_pixel = 0;
  for (int k = 0; k < 60; ++k) {
    const auto fraction = [&] {
      return random.below(3) == 0 ? random.between(0, 1)
                                  : kFractions[random.below(kFractions.size())];
    };
    const float x = static_cast<float>(20 + random.below(300)) + fraction();
    const float y = static_cast<float>(40 + random.below(260)) + fraction();
    TextSettings settings;
    settings.fonts[0] = random.below(2) == 0 ? fonts->regular : fonts->bold;
    settings.font_size = random.between(8, 60);
    const std::string text = random_text(random);
    const Paint paint = random_paint(random);
    const auto scene = [&](Canvas& canvas) {
      canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
      canvas.save();
      canvas.translate(x, y);
      EXPECT_TRUE(canvas.fill_text(0, 0, text, paint, settings));
      canvas.restore();
    };
    (Params::interpolation_is_exact(Transform2D::translation(x, y)) ? interpolated : from_pixel)++;
    SCOPED_TRACE(::testing::Message() << "case " << k << " at (" << x << ", " << y << ") \""
                                      << text << "\" size " << settings.font_size);
    auto decided = pair.draw(scene);
    ASSERT_TRUE(decided) << decided.error();
    auto texels = draw_with_texels_from_pixel(pair, scene);
    ASSERT_TRUE(texels) << texels.error();
    (void)expect_alike_in_each_renderer(*decided, *texels, "glyph-sampling");
  }
  // Both paths were taken (27 and 33 times with this seed). With no margin
  // (centres on the units' edges sampled at the interpolated coordinate) 3
  // cases differ in both renderers, by up to 219 levels.
  EXPECT_GE(interpolated, 15);
  EXPECT_GE(from_pixel, 15);
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// A colour glyph (and a letter) a frame at sizes falling by a tenth, so
// that each is new, through a one-image atlas: once the image is full, the
// frame's first new glyph takes it for reuse (nothing of the frame drew
// from it yet) and the colour glyph lands in it. Each frame must give the
// pixels of the same frame through an atlas without a bound, which never
// reuses an image, in each renderer byte for byte. Colour glyphs are
// copied into the image at once while the clear for reuse ran with the
// frame, after the copy: the glyph of every such frame came out blank.
TEST(TextHistoryTest, AColourGlyphInAnImageReusedInItsFrameDraws) {
  auto reused = open_pair(true);
  ASSERT_TRUE(reused) << reused.error();
  auto unbounded = open_pair(true);
  ASSERT_TRUE(unbounded) << unbounded.error();
  ASSERT_EQ(reused->colour, unbounded->colour);
  for (Canvas* canvas : {&reused->canvases->gl(), &reused->canvases->gpu()}) {
    canvas->text().glyph_atlas().set_image_limit(1);
  }
  for (Canvas* canvas : {&unbounded->canvases->gl(), &unbounded->canvases->gpu()}) {
    canvas->text().glyph_atlas().set_image_limit(0);
  }
  const auto scene = [](const Pair& pair, int frame) {
    return [&pair, frame](Canvas& canvas) {
      canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.02f, 0.05f, 0.1f, 1));
      TextSettings settings;
      settings.fonts[0] = pair.fonts.regular;
      settings.fonts[1] = *pair.colour;
      settings.font_size = 90 - 0.1f * static_cast<float>(frame);
      EXPECT_TRUE(canvas.fill_text(40.3f, 200.6f, "g\U0001F41F", Paint::color(Color::white()),
                                   settings));
    };
  };
  int reuses = 0;
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    const std::size_t glyphs = reused->canvases->gl().text().glyph_atlas().rendered_glyph_count();
    auto got = reused->canvases->draw(scene(*reused, frame));
    ASSERT_TRUE(got) << got.error();
    if (reused->canvases->gl().text().glyph_atlas().rendered_glyph_count() < glyphs + 2) ++reuses;
    auto want = unbounded->canvases->draw(scene(*unbounded, frame));
    ASSERT_TRUE(want) << want.error();
    (void)expect_alike_in_each_renderer(*got, *want, "text-colour-reused");
  }
  // The image was reused in some frames (a second came past the bound only
  // when the letter filled the first in its own frame); the unbounded atlas
  // never reused one.
  EXPECT_GT(reuses, 0);
  EXPECT_LE(reused->canvases->gl().text().glyph_atlas().textures().size(), 2u);
  EXPECT_EQ(unbounded->canvases->gl().text().glyph_atlas().rendered_glyph_count(), 80u);
  for (testing::TwoCanvases* pair : {reused->canvases.get(), unbounded->canvases.get()}) {
    for (const std::string& message : pair->take_gpu_errors()) {
      ADD_FAILURE() << "unexpected GPU error: " << message;
    }
  }
}

}  // namespace
}  // namespace vellumine::renderer::gpu
