// The interface drawn by both canvas renderers: one sampler frame of every
// theme routine and both widgets, the HUD, and the screens, compared pixel by
// pixel and saved as PNG files in the test output directory.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/hud.hpp"
#include "ui/screens.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"

namespace ui {
namespace {

namespace parity = vellumine::renderer::gpu::testing;
using theme::Align;

enum class Press { A };

// The RGB bytes of one pixel.
std::array<int, 3> pixel(const vellumine::image::RgbaImage& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return std::array<int, 3>{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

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

// One device pair for every picture of the interface.
class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto opened = parity::TwoCanvases::open(1280, 720);
    if (opened) {
      pair_ = std::move(*opened).release();
    } else {
      error_ = opened.error();
    }
  }
  static void TearDownTestSuite() {
    delete pair_;
    pair_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(pair_, nullptr) << error_; }

  static parity::TwoCanvases* pair_;
  static std::string error_;
};
parity::TwoCanvases* Pictures::pair_ = nullptr;
std::string Pictures::error_;

TEST_F(Pictures, SamplerMatchesOnBothRenderers) {
  auto frames = pair_->draw(sampler);
  ASSERT_TRUE(frames) << frames.error();
  const parity::PixelDifference diff =
      parity::compare_and_save("ui-sampler", frames->gl, frames->gpu);
  EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  for (const std::string& message : pair_->take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }

  // What the frame must show, on both: the veil in deep in a corner and the
  // gold disc opaque at its centre.
  for (const auto* image : {&frames->gl, &frames->gpu}) {
    EXPECT_EQ(pixel(*image, 2, 718), (std::array<int, 3>{3, 8, 20}));
    EXPECT_EQ(pixel(*image, 640 + 380, 360 - 250), (std::array<int, 3>{255, 214, 120}));
  }
}

// A dive to draw the overlay over: light for a few lanterns, one pearl piece
// and a half, the pointer resting on the third lantern.
struct HudScene {
  const char* name;
  std::uint32_t depth;
  bool warning;
  bool descending;
};

void draw_hud(vellumine::Canvas& canvas, const HudScene& scene) {
  const auto fonts = view::Fonts::load(canvas);
  ASSERT_TRUE(fonts.has_value());
  view::apply_view(canvas);
  game::Dive dive(11, scene.depth, {}, 0);
  dive.light = 1800;
  dive.pearl_pieces = 1;
  dive.seconds_below = 125;
  if (scene.warning) {
    dive.attack_warning = 2.4f;
    dive.attack_centre_x = 500;
  }
  if (scene.descending) {
    dive.phase = game::DivePhase::Descending;
    dive.descent_time = 2;
  }
  hud::Hud hud;
  hud.update(dive, {hud::lantern_x(2, 10), -296}, 1.0f / 60);
  hud.hover.assign(10, 0);
  hud.hover[2] = 1;
  hud.bought[0] = 0.6f;
  hud.denied[3] = 0.8f;
  hud.shown_light = 1800;
  hud.shown_pearls = 1.5f;
  hud.jar_flash = 0.3f;
  theme::veil(canvas, vellumine::Color::rgba(12, 40, 70, 255));
  hud.render(canvas, *fonts, dive, hud::lantern_x(2, 10), -290, 2.5f);
}

TEST_F(Pictures, HudMatchesOnBothRenderers) {
  const HudScene scenes[] = {
      {"ui-hud-surface", 0, false, false},
      {"ui-hud-trench", 15, false, false},
      {"ui-hud-warning", 4, true, false},
      {"ui-hud-descent", 7, false, true},
  };
  for (const HudScene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    auto frames = pair_->draw([&](vellumine::Canvas& canvas) { draw_hud(canvas, scene); });
    ASSERT_TRUE(frames) << frames.error();
    const parity::PixelDifference diff =
        parity::compare_and_save(scene.name, frames->gl, frames->gpu);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  }
  for (const std::string& message : pair_->take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// A screen over a plain water backdrop, the way the App draws it last: a
// diver's profile, the second jelly hovered, a dive with its HUD (shown by
// the pause alone), and on request two toasts.
struct ScreenScene {
  const char* name;
  screens::Screen screen;
  float transition;
  vellumine::Position pointer;
  bool toasts = false;
  bool warning = false;  // an attack announced, 2.4 s left, at x 120
};

void draw_screen(vellumine::Canvas& canvas, const ScreenScene& scene) {
  const auto fonts = view::Fonts::load(canvas);
  ASSERT_TRUE(fonts.has_value());
  view::apply_view(canvas);
  game::profile::Profile profile;
  profile.best_depth = 4;
  profile.discovered = 0b10011;
  profile.music = 0.35f;
  game::Dive dive(11, 4, {}, 0);
  dive.light = 900;
  dive.pearl_pieces = 1;
  dive.seconds_below = 75;
  if (scene.warning) {
    dive.attack_warning = 2.4f;
    dive.attack_centre_x = 120;
  }
  hud::Hud hud;
  hud.update(dive, scene.pointer, 1.0f / 60);
  hud.shown_light = 900;
  hud.shown_pearls = 1;
  std::vector<screens::Toast> toasts;
  if (scene.toasts) {
    toasts = {
        {"Twilight Reach", "Feed them. Keep the dark away.", 1.5f, theme::band_glow(1)},
        {"A new form", "", 0.25f, theme::kGold},
    };
  }
  const std::vector<float> hover = {0, 1, 0, 0, 0};
  screens::AppView app;
  app.screen = scene.screen;
  app.time = 3.1f;
  app.transition = scene.transition;
  app.pointer = scene.pointer;
  app.hover = hover;
  app.toasts = toasts;
  app.hud = &hud;
  app.dive = &dive;
  app.profile = &profile;
  theme::veil(canvas, vellumine::Color::rgba(12, 40, 70, 255));
  screens::render(app, canvas, *fonts);
}

void draw_screens(parity::TwoCanvases& pair, std::span<const ScreenScene> scenes) {
  for (const ScreenScene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    auto frames = pair.draw([&](vellumine::Canvas& canvas) { draw_screen(canvas, scene); });
    ASSERT_TRUE(frames) << frames.error();
    const parity::PixelDifference diff =
        parity::compare_and_save(scene.name, frames->gl, frames->gpu);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  }
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

TEST_F(Pictures, TitleMatchesOnBothRenderers) {
  const ScreenScene scenes[] = {
      {"ui-screen-title", screens::Screen::Title, 1, {420, -120}},
      {"ui-screen-title-fading", screens::Screen::Title, 0.5f, {420, -120}},
  };
  draw_screens(*pair_, scenes);
}

TEST_F(Pictures, SettingsCreditsAndPauseMatchOnBothRenderers) {
  const ScreenScene scenes[] = {
      {"ui-screen-settings", screens::Screen::SettingsFromPaused, 1, {-140, 60}},
      {"ui-screen-credits", screens::Screen::Credits, 1, {-300, 200}},
      {"ui-screen-paused", screens::Screen::Paused, 1, {0, 60}, true},
      {"ui-screen-settings-toasts", screens::Screen::SettingsFromPaused, 1, {-140, 60}, true},
      {"ui-screen-playing-warning", screens::Screen::Playing, 1, {300, 100}, true, true},
  };
  draw_screens(*pair_, scenes);
}

// The pause with the pointer resting on each shop lantern (no panel under
// the veil, the title clear), and the pause during an attack warning (no
// warning under the veil, nothing among the Resume jelly's tentacles):
// ui-screen-paused-lantern-<i> and ui-screen-paused-warning.
TEST_F(Pictures, PauseOverEachLanternAndDuringAWarningMatchOnBothRenderers) {
  const std::size_t lanterns = game::Dive::shop_items().size();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lanterns; ++i) {
    names.push_back("ui-screen-paused-lantern-" + std::to_string(i));
  }
  std::vector<ScreenScene> scenes;
  for (std::size_t i = 0; i < lanterns; ++i) {
    scenes.push_back({names[i].c_str(), screens::Screen::Paused, 1,
                      {hud::lantern_x(i, lanterns), hud::kRestY}});
  }
  scenes.push_back({"ui-screen-paused-warning", screens::Screen::Paused, 1, {300, 100}, false, true});
  draw_screens(*pair_, scenes);
}

// The codex, prepare and results screens over a plain backdrop, each with
// a state that shows most of what it can: known and hidden pictures with a
// pick, bound and sleeping spirits under the pointer with three bands, and a
// dive's results with forms and spirits.
struct PageScene {
  const char* name;
  void (*draw)(const screens::AppView&, vellumine::Canvas&, const view::Fonts&, float);
  screens::Screen screen;
  vellumine::Position pointer;
  int veil;                  // the veil's alpha byte over the backdrop
  int probe_x, probe_y;      // a pixel the screen must paint
  std::array<int, 3> probe;  // its colour, within 12 per channel
};

void draw_page(vellumine::Canvas& canvas, const PageScene& scene) {
  const auto fonts = view::Fonts::load(canvas);
  ASSERT_TRUE(fonts.has_value());
  view::apply_view(canvas);
  game::profile::Profile profile;
  profile.discovered = game::form_bit(game::Form::Grazer) | game::form_bit(game::Form::Hunter) |
                       game::form_bit(game::Form::Dart) | game::form_bit(game::Form::Glider);
  profile.seen_shadows = 0b000111;
  profile.spirits = 0b01011;
  profile.chosen = {game::SpiritKind::Wisp, game::SpiritKind::NurseEel};
  profile.best_depth = 8;
  profile.dives = 14;
  profile.light_total = 182340;
  screens::Summary summary;
  summary.forms = {game::Form::Grazer, game::Form::Hunter, game::Form::Dart, game::Form::Glider};
  summary.spirits = {game::SpiritKind::LanternJelly};
  summary.light = 23456;
  summary.born = 19;
  summary.lost = 4;
  summary.banished = 37;
  summary.seconds = 425;
  const menu::CodexEntry picked = game::Form::Hunter;

  screens::AppView app;
  app.screen = scene.screen;
  app.time = 7.25f;
  app.pointer = scene.pointer;
  app.profile = &profile;
  app.summary = &summary;
  app.last_depth = 7;
  app.new_best = true;
  app.surfaced = true;
  app.codex_selected = &picked;
  app.start_depth = 6;
  theme::veil(canvas, vellumine::Color::rgba(12, 40, 70, 255));
  scene.draw(app, canvas, *fonts, 1);
}

TEST_F(Pictures, ScreensMatchOnBothRenderers) {
  using Rgb = std::array<int, 3>;
  using vellumine::Position;
  const PageScene scenes[] = {
      // The picked Hunter's gold ring, radius 26.1 about (-340, -136), on its
      // right.
      {"ui-screen-codex", screens::codex, screens::Screen::Codex, Position{-80, -68}, 140,
       640 - 340 + 26, 360 - 136, Rgb{255, 214, 120}},
      // The ring of Midnight Waters, radius 58 about (130, 250), on its right.
      {"ui-screen-prepare", screens::prepare, screens::Screen::Prepare,
       menu::spirit_centre(game::SpiritKind::LanternJelly), 89, 640 + 130 + 58, 360 + 250,
       Rgb{120, 120, 230}},
      // Inside the "Y" of "YOU SURFACE": blue mixed 0.55 toward pale.
      {"ui-screen-results", screens::results, screens::Screen::Results, Position{600, 300}, 153,
       452, 110, Rgb{182, 238, 255}},
  };
  for (const PageScene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    auto frames = pair_->draw([&](vellumine::Canvas& canvas) { draw_page(canvas, scene); });
    ASSERT_TRUE(frames) << frames.error();
    const parity::PixelDifference diff =
        parity::compare_and_save(scene.name, frames->gl, frames->gpu);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
    // The veil in deep over the backdrop (12, 40, 70) in a corner, and the
    // probe.
    const float a = static_cast<float>(scene.veil) / 255;
    const std::array<float, 3> corner = {3 * a + 12 * (1 - a), 8 * a + 40 * (1 - a),
                                         20 * a + 70 * (1 - a)};
    for (const auto* image : {&frames->gl, &frames->gpu}) {
      const auto at_corner = pixel(*image, 2, 718);
      const auto probe = pixel(*image, scene.probe_x, scene.probe_y);
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(at_corner[c], corner[c], 1.01f) << c;
        EXPECT_NEAR(probe[c], scene.probe[c], 12) << c;
      }
    }
  }
  for (const std::string& message : pair_->take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}


}  // namespace
}  // namespace ui
