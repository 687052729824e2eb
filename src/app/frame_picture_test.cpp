// Whole game frames drawn with capture::render_frame through both canvas
// renderers: the title, the preparation, the codex, a dive, the pause veil
// and the results, each compared between the renderers and saved as PNG
// files (app-<scene>-{gl,gpu,diff}.png in the test output directory); and
// what the frame order must show: the backdrop everywhere and behind the
// tank, the interface on top, the shake only while Playing, the veil while
// paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/testing/busy_dive.hpp"
#include "capture.hpp"
#include "game/tank.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"
#include "vellumine/testing/null_renderer.hpp"
#include "view.hpp"

namespace app {
namespace {

namespace parity = vellumine::renderer::gpu::testing;
using game::Event;
using game::profile::Profile;
using game::tank::EventKind;
using vellumine::image::RgbaImage;

constexpr float kStep = 1.0f / 60;

// A player who has been down to depth 6 and met a few forms and shadows.
Profile seasoned() {
  Profile p;
  p.discovered = 0b1000'0011'0011;
  p.seen_shadows = 0b101;
  p.spirits = 0b00011;
  p.chosen = {game::SpiritKind::Wisp};
  p.best_depth = 6;
  p.dives = 4;
  return p;
}

void run(App& app, int steps) {
  for (int i = 0; i < steps; ++i) app.update(kStep);
}

// A dive some seconds in: fed, a birth and a gathered mote in the effects,
// an attack announced, the pointer on the shop's first lantern.
App app_in_dive() {
  App app(seasoned(), 99);
  app.start_depth = 4;
  app.activate(Action::Descend);
  run(app, 90);
  app.pointer_moved(-465, -296);
  app.dive->light = 2400;
  app.dive->next_attack_timer = 0;
  app.dive->tank.events = {Event::at(EventKind::FishBorn, {-120, 30}),
                           Event::mote_collected(40, {200, 120}),
                           Event::at(EventKind::PelletDropped, {60, -100})};
  run(app, 30);
  return app;
}

// The per-channel mean difference of two frames over a box of pixels.
double mean_difference(const RgbaImage& a, const RgbaImage& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 4;
      for (int c = 0; c < 3; ++c) sum += std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]});
      n += 3;
    }
  }
  return sum / n;
}

double mean_brightness(const RgbaImage& image) {
  double sum = 0;
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    sum += image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2];
  }
  return sum / (3.0 * static_cast<double>(image.pixels.size() / 4));
}

bool fully_opaque(const RgbaImage& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 255) return false;
  }
  return true;
}

// One device pair for every frame of the game, each canvas with its fonts.
class GameFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto opened = parity::TwoCanvases::open(1280, 720);
    if (!opened) {
      error_ = opened.error();
      return;
    }
    pair_ = std::move(*opened).release();
    gl_fonts_ = view::Fonts::load(pair_->gl());
    gpu_fonts_ = view::Fonts::load(pair_->gpu());
    if (!gl_fonts_ || !gpu_fonts_) error_ = "the fonts did not load";
  }
  static void TearDownTestSuite() {
    delete pair_;
    pair_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(pair_, nullptr) << error_;
    ASSERT_TRUE(gl_fonts_ && gpu_fonts_) << error_;
  }

  // Draws the App's frame on both canvases (with or without the fonts),
  // checks that the renderers agree and saves the pair; the GPU frame.
  static RgbaImage frame(const std::string& name, App& app, bool with_fonts = true) {
    capture::render_frame(pair_->gl(), app, with_fonts ? gl_fonts_ : std::nullopt);
    capture::render_frame(pair_->gpu(), app, with_fonts ? gpu_fonts_ : std::nullopt);
    auto frames = pair_->finish();
    EXPECT_TRUE(frames) << frames.error();
    if (!frames) return {};
    // Within 2 levels on every pixel.
    const parity::PixelDifference diff =
        parity::compare_and_save("app-" + name, frames->gl, frames->gpu, 2);
    EXPECT_EQ(diff.differing, 0u) << name << ": largest " << diff.largest;
    for (const std::string& message : pair_->take_gpu_errors()) {
      ADD_FAILURE() << name << ": unexpected GPU error: " << message;
    }
    EXPECT_TRUE(fully_opaque(frames->gl)) << name;
    EXPECT_TRUE(fully_opaque(frames->gpu)) << name;
    return std::move(frames->gpu);
  }

  // The App's frame through the GPU renderer only, for comparisons between
  // frames (the OpenGL canvas draws nothing meanwhile); saved as
  // app-<name>.png.
  static RgbaImage gpu_frame(const std::string& name, App& app, bool with_fonts) {
    capture::render_frame(pair_->gpu(), app, with_fonts ? gpu_fonts_ : std::nullopt);
    auto frames = pair_->finish();
    EXPECT_TRUE(frames) << frames.error();
    if (!frames) return {};
    for (const std::string& message : pair_->take_gpu_errors()) {
      ADD_FAILURE() << name << ": unexpected GPU error: " << message;
    }
    EXPECT_TRUE(fully_opaque(frames->gpu)) << name;
    (void)vellumine::renderer::opengl::testing::write_png(
        (vellumine::renderer::opengl::testing::test_output_dir() / ("app-" + name + ".png")).string(),
        frames->gpu);
    return std::move(frames->gpu);
  }

  static parity::TwoCanvases* pair_;
  static std::optional<view::Fonts> gl_fonts_;
  static std::optional<view::Fonts> gpu_fonts_;
  static std::string error_;
};
parity::TwoCanvases* GameFrames::pair_ = nullptr;
std::optional<view::Fonts> GameFrames::gl_fonts_;
std::optional<view::Fonts> GameFrames::gpu_fonts_;
std::string GameFrames::error_;

TEST_F(GameFrames, MenuScreens) {
  App app(seasoned(), 5);
  run(app, 90);
  (void)frame("title", app);

  // The same moment without the title dive (Credits draws no tank): the
  // backdrop is the same and the title fish (x -300..300, y 40..100 in the
  // scene, pixels 340..940 x 400..460) stood in front of it.
  app.screen = Screen::Credits;
  const RgbaImage bare = gpu_frame("title-without-tank", app, false);
  app.screen = Screen::Title;
  const RgbaImage title_bare = gpu_frame("title-no-interface", app, false);
  EXPECT_EQ(mean_difference(title_bare, bare, 0, 0, 200, 150), 0.0);
  EXPECT_GT(mean_difference(title_bare, bare, 300, 360, 980, 500), 0.5);

  app.activate(Action::Dive);
  run(app, 60);
  (void)frame("prepare", app);
  app.activate(Action::Back);
  app.activate(Action::Codex);
  run(app, 60);
  (void)frame("codex", app);
}

// A refused fullscreen on the settings opened from the pause, where no
// toast is drawn: the caption over the Fullscreen jelly says so.
TEST_F(GameFrames, ARefusedFullscreenOnTheSettingsOfThePause) {
  App app = app_in_dive();
  app.key_pressed(AppKey::Pause);
  app.activate(Action::Settings);
  ASSERT_EQ(app.screen, Screen::SettingsFromPaused);
  app.fullscreen_refused();
  run(app, 30);
  (void)frame("settings-from-pause-refused", app);
}

TEST_F(GameFrames, ADiveThePauseVeilAndTheResults) {
  App app = app_in_dive();
  ASSERT_EQ(app.screen, Screen::Playing);
  ASSERT_TRUE(app.dive->attack_warning);
  const RgbaImage dive = frame("dive", app);
  EXPECT_GT(mean_brightness(dive), 5.0);

  // The HUD is drawn over the frame: the shop row (pixels y 20..110 along
  // the top) changes with the interface, the lower water does not.
  const RgbaImage bare = gpu_frame("dive-no-interface", app, false);
  EXPECT_GT(mean_difference(dive, bare, 100, 20, 1200, 110), 1.0);

  // A shake moves the tank but never the backdrop or the surface.
  const float shake = app.dive->shake;
  app.dive->shake = 1.5f;
  ASSERT_GT(app.tremor_offset().x * app.tremor_offset().x +
                app.tremor_offset().y * app.tremor_offset().y,
            1.0f);
  const RgbaImage shaken = gpu_frame("dive-shaken", app, false);
  EXPECT_GT(mean_difference(shaken, bare, 0, 0, 1280, 720), 0.0);
  EXPECT_EQ(mean_difference(shaken, bare, 0, 0, 1280, 105), 0.0);  // the sky above the surface

  // Paused: the veil dims the scene, and the shake is gone.
  app.key_pressed(AppKey::Pause);
  const RgbaImage paused_shaken = gpu_frame("paused-shaken", app, false);
  app.dive->shake = shake;
  const RgbaImage paused_still = gpu_frame("paused-still", app, false);
  EXPECT_EQ(mean_difference(paused_shaken, paused_still, 0, 0, 1280, 720), 0.0);
  EXPECT_LT(mean_brightness(paused_still), mean_brightness(bare));
  run(app, 20);
  (void)frame("paused", app);

  app.activate(Action::Surface);
  ASSERT_EQ(app.screen, Screen::Results);
  run(app, 60);
  (void)frame("results", app);
}

// A whole busy frame at 1280 x 720 (about 100 fish of every stage, the six
// shadows, three spirits, effects and the HUD): the renderers agree within
// 2 levels on every pixel, sub-pixel shapes included.
TEST_F(GameFrames, ABusyDiveAgreesOnEveryPixel) {
  App app = testing::busy_dive();
  capture::render_frame(pair_->gl(), app, gl_fonts_);
  capture::render_frame(pair_->gpu(), app, gpu_fonts_);
  auto frames = pair_->finish();
  ASSERT_TRUE(frames) << frames.error();
  const parity::PixelDifference diff =
      parity::compare_and_save("app-busy-dive", frames->gl, frames->gpu, 2);
  EXPECT_EQ(diff.differing, 0u) << "largest " << diff.largest;
  EXPECT_GT(mean_brightness(frames->gpu), 5.0);
  for (const std::string& message : pair_->take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

TEST_F(GameFrames, ADescent) {
  App app = app_in_dive();
  app.dive->light = 1'000'000;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(app.dive->buy(game::ShopItem::PearlPiece), game::BuyOutcome::Bought);
  run(app, 90);  // 1.5 s of the 4 s descent
  ASSERT_EQ(app.dive->phase, game::DivePhase::Descending);
  const RgbaImage descent = gpu_frame("descent", app, true);
  // The streaks and the darkening come only with a descending dive.
  app.dive->phase = game::DivePhase::Play;
  const RgbaImage still = gpu_frame("descent-without-streaks", app, true);
  app.dive->phase = game::DivePhase::Descending;
  EXPECT_GT(mean_difference(descent, still, 0, 130, 1280, 720), 1.0);
}

// A dive in each depth band, one level into it, with the HUD at its
// largest amounts: 1,000,000 light in the jar and, in the first four bands,
// 0 to 3 pearls in the gauge (the third as the descent it starts shows
// it); and the results of a first dive that woke three spirits and met
// three forms. Saved as app-band-<b>.png and app-results-three-spirits.png.
TEST_F(GameFrames, EveryBandWithTheLargestHudAndTheResultsOfThreeSpirits) {
  for (std::uint32_t band = 0; band < 6; ++band) {
    SCOPED_TRACE(band);
    Profile deep = seasoned();
    deep.best_depth = 15;
    App app(deep, 11 + band);
    app.start_depth = 3 * band;
    app.activate(Action::Descend);
    run(app, 120);
    ASSERT_TRUE(app.dive);
    app.pointer_moved(40, 60);
    app.dive->light = 1'000'000;
    app.hud.shown_light = 1'000'000;
    const auto pearls = std::min<std::uint32_t>(band, 3);
    app.dive->pearl_pieces = pearls;
    app.hud.shown_pearls = static_cast<float>(pearls);
    const RgbaImage drawn = frame("band-" + std::to_string(band), app);
    EXPECT_GT(mean_brightness(drawn), 2.0);
  }

  App app(Profile{}, 23);
  app.activate(Action::Dive);
  app.activate(Action::Descend);
  run(app, 60);
  ASSERT_TRUE(app.dive);
  app.dive->tank.events = {Event::form_reached(game::Form::Dart, {0, 0}),
                           Event::form_reached(game::Form::Hunter, {0, 0}),
                           Event::form_reached(game::Form::Lancer, {0, 0})};
  app.dive->depth = 9;
  app.spirits_awakened = {game::SpiritKind::Wisp, game::SpiritKind::NurseEel,
                          game::SpiritKind::LanternJelly};
  run(app, 30);
  app.finish_dive(true);
  ASSERT_EQ(app.screen, Screen::Results);
  ASSERT_EQ(app.summary->spirits.size(), 3u);
  run(app, 90);
  (void)frame("results-three-spirits", app);
}

// The frame starts from a black target under the identity transform and
// ends with the scene fitted into it, whatever transform was set before.
// In a window of another shape the scene keeps to its box: at 1600 x 500
// the scene is 888.9 pixels wide and centred, and the bars beside it stay
// the clear colour on every pixel, sun rays, fish and effects at the edges
// included, on the title (the shallow water, where the rays are strongest)
// and in a dive. Drawn without the interface, whose veils dim the whole
// view; saved as app-pillarbox-<scene>-{gl,gpu,diff}.png.
TEST(PillarboxTest, TheSceneDrawsNothingIntoTheBars) {
  auto opened = parity::TwoCanvases::open(1600, 500);
  ASSERT_TRUE(opened) << opened.error();
  parity::TwoCanvases& pair = **opened;
  App title(seasoned(), 5);
  run(title, 90);
  App dive = app_in_dive();
  dive.dive->depth = 0;  // the sunlit shallows
  run(dive, 30);
  struct Case {
    const char* name;
    App* app;
  };
  const Case cases[] = {{"title", &title}, {"dive", &dive}};
  // The scene spans x 355.6 .. 1244.4; these columns lie wholly outside.
  constexpr std::size_t kLeftBar = 355;
  constexpr std::size_t kRightBar = 1245;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture::render_frame(pair.gl(), *c.app, std::nullopt);
    capture::render_frame(pair.gpu(), *c.app, std::nullopt);
    auto frames = pair.finish();
    ASSERT_TRUE(frames) << frames.error();
    const parity::PixelDifference diff = parity::compare_and_save(
        std::string("app-pillarbox-") + c.name, frames->gl, frames->gpu);
    EXPECT_LE(diff.differing, 40u) << "largest " << diff.largest;
    for (const RgbaImage* image : {&frames->gl, &frames->gpu}) {
      ASSERT_EQ(image->width, 1600u);
      std::size_t lit = 0;
      int brightest = 0;
      for (std::size_t y = 0; y < image->height; ++y) {
        for (std::size_t x = 0; x < image->width; ++x) {
          if (x >= kLeftBar && x < kRightBar) continue;
          const std::uint8_t* p = &image->pixels[(y * image->width + x) * 4];
          const int sum = p[0] + p[1] + p[2];
          lit += sum != 0;
          brightest = std::max(brightest, sum);
        }
      }
      EXPECT_EQ(lit, 0u) << "the brightest bar pixel sums to " << brightest;
      // The scene itself is drawn: its middle is not black.
      const std::uint8_t* middle = &image->pixels[(250 * image->width + 800) * 4];
      EXPECT_GT(middle[0] + middle[1] + middle[2], 30);
    }
  }
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// In a window taller than 8:9 or wider than 32:9 the veils of the pause
// and the title screens still tint the whole bars in one tone. The bars
// are cleared black and only the veil reaches them away from the scene
// (glows of the interface spill a little beside it): each bar's rows (or
// columns) beyond where a veil of twice the scene ends are as tinted as
// those within it. Saved as app-letterbox-<scene>-{gl,gpu,diff}.png.
TEST(LetterboxTest, TheVeilsTintTheWholeBarsInOneTone) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    bool paused;
    // Lines of the bars, each wholly beyond twice the scene (first) or
    // within it (second): rows for a tall window, columns for a wide one.
    std::vector<std::pair<std::size_t, std::size_t>> lines;
  };
  // 500 x 1600: scale 0.390625, twice the scene spans rows 518.75 .. 1081.25
  // and the scene 659.4 .. 940.6. 2600 x 500: scale 0.6944, twice the scene
  // spans columns 411.1 .. 2188.9 and the scene 855.6 .. 1744.4.
  const std::vector<std::pair<std::size_t, std::size_t>> rows = {{100, 540}, {1500, 1060}};
  const Case cases[] = {
      {"tall-paused", 500, 1600, true, rows},
      {"tall-title", 500, 1600, false, rows},
      {"wide-paused", 2600, 500, true, {{100, 430}, {2500, 2170}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = parity::TwoCanvases::open(c.w, c.h);
    ASSERT_TRUE(opened) << opened.error();
    parity::TwoCanvases& pair = **opened;
    const auto gl_fonts = view::Fonts::load(pair.gl());
    const auto gpu_fonts = view::Fonts::load(pair.gpu());
    ASSERT_TRUE(gl_fonts && gpu_fonts);
    App app = c.paused ? app_in_dive() : App(seasoned(), 5);
    if (c.paused) app.key_pressed(AppKey::Pause);
    run(app, 60);
    capture::render_frame(pair.gl(), app, gl_fonts);
    capture::render_frame(pair.gpu(), app, gpu_fonts);
    auto frames = pair.finish();
    ASSERT_TRUE(frames) << frames.error();
    const parity::PixelDifference diff = parity::compare_and_save(
        std::string("app-letterbox-") + c.name, frames->gl, frames->gpu, 2);
    EXPECT_LE(diff.differing, 40u) << "largest " << diff.largest;
    const bool tall = c.h > c.w;
    for (const RgbaImage* image : {&frames->gl, &frames->gpu}) {
      ASSERT_EQ(image->width, c.w);
      const auto at = [&](std::size_t line, std::size_t along) {
        const std::size_t x = tall ? along : line;
        const std::size_t y = tall ? line : along;
        const std::uint8_t* p = &image->pixels[(y * image->width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
      };
      for (const auto& [beyond, within] : c.lines) {
        SCOPED_TRACE(std::to_string(beyond) + " against " + std::to_string(within));
        const std::size_t length = tall ? c.w : c.h;
        for (std::size_t along = 0; along < length; along += length / 10) {
          EXPECT_EQ(at(beyond, along), at(within, along)) << along;
        }
        const auto tint = at(beyond, 0);
        EXPECT_GT(tint[0] + tint[1] + tint[2], 0) << "the veil does not reach the bar";
      }
    }
    for (const std::string& message : pair.take_gpu_errors()) {
      ADD_FAILURE() << "unexpected GPU error: " << message;
    }
  }
}

TEST(RenderFrameTest, ClearsTheWholeTargetAndFitsTheScene) {
  auto made = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
  ASSERT_TRUE(made);
  vellumine::Canvas& canvas = *made;
  canvas.set_size(1600, 720, 1);
  canvas.flush();  // drops the size change's target switch
  canvas.translate(300, -40);
  canvas.scale(2, 2);
  App app(Profile{}, 3);
  capture::render_frame(canvas, app, std::nullopt);

  ASSERT_FALSE(canvas.commands().empty());
  const vellumine::renderer::Command& first = canvas.commands().front();
  const auto* clear = std::get_if<vellumine::renderer::command::ClearRect>(&first.command_type);
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->color, vellumine::Color::black());
  ASSERT_TRUE(first.triangles);
  float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
  for (std::uint32_t i = 0; i < first.triangles->count; ++i) {
    const vellumine::Vertex& v = canvas.vertices()[first.triangles->first + i];
    min_x = std::min(min_x, v.x);
    min_y = std::min(min_y, v.y);
    max_x = std::max(max_x, v.x);
    max_y = std::max(max_y, v.y);
  }
  EXPECT_EQ(min_x, 0.0f);
  EXPECT_EQ(min_y, 0.0f);
  EXPECT_EQ(max_x, 1600.0f);
  EXPECT_EQ(max_y, 720.0f);
  // The scene after it is fitted by height into the wide target: at scale
  // 1 and centred, it is the 1280 x 720 frame moved 160 pixels right.
  auto narrow = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
  ASSERT_TRUE(narrow);
  narrow->set_size(1280, 720, 1);
  narrow->flush();
  App same(Profile{}, 3);
  capture::render_frame(*narrow, same, std::nullopt);
  ASSERT_EQ(narrow->vertices().size(), canvas.vertices().size());
  std::size_t moved = 0;
  for (std::size_t i = 6; i < canvas.vertices().size(); ++i) {
    const vellumine::Vertex& wide = canvas.vertices()[i];
    const vellumine::Vertex& base = narrow->vertices()[i];
    moved += std::abs(wide.x - (base.x + 160)) < 1e-3f && std::abs(wide.y - base.y) < 1e-3f;
  }
  EXPECT_EQ(moved, canvas.vertices().size() - 6);
}

}  // namespace
}  // namespace app
