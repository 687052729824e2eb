// The codex wall: each picture's glow, ring and strength, the tree's lines,
// which entry the panel reads, the record line, and the drawing's commands.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/screens.hpp"
#include "ui/screens_looks.hpp"
#include "ui/testing/screen_recording.hpp"

namespace ui::screens {
namespace {

using game::Form;
using game::ShadowKind;
using game::SpiritKind;
using game::profile::Profile;
using testing::record_screen;
using testing::scene_box;
using testing::straight_bytes;
using theme::Glow;

std::uint32_t forms(std::initializer_list<Form> list) {
  std::uint32_t set = 0;
  for (Form f : list) set |= game::form_bit(f);
  return set;
}

menu::PlacedEntry placed(const menu::CodexEntry& entry) {
  for (const menu::PlacedEntry& p : menu::codex_entries()) {
    if (p.entry == entry) return p;
  }
  ADD_FAILURE() << "no such entry";
  return {};
}

TEST(CodexPicture, LooksByKnowledgeReachAndPointer) {
  struct Case {
    const char* name;
    std::uint32_t discovered;
    std::uint32_t seen_shadows;
    std::uint32_t spirits;
    menu::CodexEntry entry;
    std::optional<menu::CodexEntry> selected;
    vellumine::Position offset;  // the pointer, from the picture's centre
    // expected
    Glow glow;
    float glow_alpha;
    std::optional<RingLook> ring;
    float picture_alpha;
  };
  const vellumine::Position far{500, 500};
  // The fade is 0.5 throughout: every alpha below is half its factor.
  const Case cases[] = {
      {"a hidden form out of reach", 0, 0, 0, Form::Hunter, std::nullopt, far, theme::kDim, 0.04f,
       RingLook{26.1f, 1.2f, theme::kDim, 0.075f}, 0.03f},
      {"the root is always within reach", 0, 0, 0, Form::Grazer, std::nullopt, far, theme::kDim,
       0.04f, RingLook{26.1f, 1.2f, theme::kPale, 0.15f}, 0.09f},
      {"a discovered form", forms({Form::Grazer}), 0, 0, Form::Grazer, std::nullopt, far,
       theme::kGold, 0.04f, RingLook{26.1f, 1.2f, theme::kGold, 0.3f}, 0.5f},
      {"Ram with one parent found is out of reach", forms({Form::Grazer, Form::Dart}), 0, 0,
       Form::Ram, std::nullopt, far, theme::kDim, 0.04f, RingLook{26.1f, 1.2f, theme::kDim, 0.075f},
       0.03f},
      {"Ram with both parents found", forms({Form::Grazer, Form::Dart, Form::Ironscale}), 0, 0,
       Form::Ram, std::nullopt, far, theme::kDim, 0.04f, RingLook{26.1f, 1.2f, theme::kPale, 0.15f},
       0.09f},
      {"a hovered form", forms({Form::Grazer}), 0, 0, Form::Grazer, std::nullopt,
       vellumine::Position{28.9f, -28.9f}, theme::kGold, 0.11f,
       RingLook{26.1f, 1.2f, theme::kGold, 0.3f}, 0.5f},
      {"29 off a form's centre is off it", forms({Form::Grazer}), 0, 0, Form::Grazer, std::nullopt,
       vellumine::Position{29, 0}, theme::kGold, 0.04f, RingLook{26.1f, 1.2f, theme::kGold, 0.3f},
       0.5f},
      {"an unseen shadow has no ring and shows faintly", 0, 0, 0, ShadowKind::Maw, std::nullopt,
       far, theme::kDim, 0.04f, std::nullopt, 0.09f},
      {"a selected unseen shadow", 0, 0, 0, ShadowKind::Maw, ShadowKind::Maw, far, theme::kDim,
       0.175f, RingLook{45, 2, theme::kRed, 0.5f}, 0.09f},
      {"a seen shadow hovered 49.9 off", 0, 0b1000, 0, ShadowKind::Maw, std::nullopt,
       vellumine::Position{0, 49.9f}, theme::kRed, 0.11f, std::nullopt, 0.5f},
      {"50 off a shadow's centre is off it", 0, 0b1000, 0, ShadowKind::Maw, std::nullopt,
       vellumine::Position{-50, 0}, theme::kRed, 0.04f, std::nullopt, 0.5f},
      {"a selected awakened spirit under the pointer", 0, 0, 0b1, SpiritKind::Wisp,
       SpiritKind::Wisp, vellumine::Position{0, 0}, theme::kGreen, 0.175f,
       RingLook{45, 2, theme::kGreen, 0.5f}, 0.5f},
      {"another selection leaves the spirit unselected", 0, 0, 0b1, SpiritKind::Wisp,
       SpiritKind::MotherPearl, far, theme::kGreen, 0.04f, std::nullopt, 0.5f},
      {"a selected hidden form keeps its kind's ring", 0, 0, 0, Form::Leviathan, Form::Leviathan,
       far, theme::kDim, 0.175f, RingLook{26.1f, 2, theme::kGold, 0.5f}, 0.03f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    profile.discovered = c.discovered;
    profile.seen_shadows = c.seen_shadows;
    profile.spirits = c.spirits;
    const menu::PlacedEntry p = placed(c.entry);
    const vellumine::Position pointer{p.centre.x + c.offset.x, p.centre.y + c.offset.y};
    const PictureLook look =
        picture_look(profile, p, c.selected ? &*c.selected : nullptr, pointer, 0.5f);
    EXPECT_EQ(look.glow, c.glow);
    EXPECT_NEAR(look.glow_alpha, c.glow_alpha, 1e-6);
    ASSERT_EQ(look.ring.has_value(), c.ring.has_value());
    if (c.ring) {
      EXPECT_NEAR(look.ring->radius, c.ring->radius, 1e-4);
      EXPECT_EQ(look.ring->width, c.ring->width);
      EXPECT_EQ(look.ring->colour, c.ring->colour);
      EXPECT_NEAR(look.ring->alpha, c.ring->alpha, 1e-6);
    }
    EXPECT_NEAR(look.picture_alpha, c.picture_alpha, 1e-6);
  }
}

TEST(CodexTree, FourteenLinesTraceTheKnownTree) {
  struct Line {
    Form parent, form;
    Glow colour;
    float alpha, width;
  };
  // Grazer and Hunter found: their lines gold, the ways out of them pale,
  // the rest dim; fade 1.
  const Glow gold = theme::kGold, pale = theme::kPale, dim = theme::kDim;
  const Line expected[] = {
      {Form::Grazer, Form::Hunter, gold, 0.55f, 2.5f},
      {Form::Hunter, Form::Leviathan, pale, 0.22f, 1.5f},
      {Form::Glimmer, Form::LanternFish, dim, 0.12f, 1.5f},
      {Form::Grazer, Form::Ironscale, pale, 0.22f, 1.5f},
      {Form::Grazer, Form::Dart, pale, 0.22f, 1.5f},
      {Form::Ironscale, Form::UrchinFish, dim, 0.12f, 1.5f},
      {Form::Grazer, Form::Glimmer, pale, 0.22f, 1.5f},
      {Form::Dart, Form::Glider, dim, 0.12f, 1.5f},
      {Form::Glimmer, Form::Angler, dim, 0.12f, 1.5f},
      {Form::Hunter, Form::Angler, pale, 0.22f, 1.5f},
      {Form::Hunter, Form::Lancer, pale, 0.22f, 1.5f},
      {Form::Dart, Form::Lancer, dim, 0.12f, 1.5f},
      {Form::Dart, Form::Ram, dim, 0.12f, 1.5f},
      {Form::Ironscale, Form::Ram, dim, 0.12f, 1.5f},
  };
  Profile profile;
  profile.discovered = forms({Form::Grazer, Form::Hunter});
  const std::vector<TreeLine> lines = tree_lines(profile, 1);
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].parent, expected[i].parent);
    EXPECT_EQ(lines[i].form, expected[i].form);
    EXPECT_EQ(lines[i].colour, expected[i].colour);
    EXPECT_NEAR(lines[i].alpha, expected[i].alpha, 1e-6);
    EXPECT_EQ(lines[i].width, expected[i].width);
  }
  // Ram's two lines run from Dart (-340, -68) and Ironscale (-340, 0) to
  // halfway between them at x -210.
  EXPECT_EQ(lines[12].from, (vellumine::Position{-340, -68}));
  EXPECT_EQ(lines[13].from, (vellumine::Position{-340, 0}));
  EXPECT_EQ(lines[12].to, (vellumine::Position{-210, -34}));
  EXPECT_EQ(lines[13].to, lines[12].to);
}

TEST(CodexPanel, APickedEntryWinsOverThePointer) {
  Profile profile;
  const menu::CodexEntry picked = ShadowKind::Lurker;
  const vellumine::Position on_grazer = menu::tree_position(Form::Grazer);
  struct Case {
    const char* name;
    const menu::CodexEntry* selected;
    vellumine::Position pointer;
    std::optional<menu::CodexEntry> entry;
  };
  const Case cases[] = {
      {"picked, pointer on another picture", &picked, on_grazer, picked},
      {"picked, pointer off the wall", &picked, {600, 300}, picked},
      {"nothing picked, pointer on a picture", nullptr, on_grazer, Form::Grazer},
      {"nothing picked, pointer off the wall", nullptr, {600, 300}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppView app;
    app.profile = &profile;
    app.codex_selected = c.selected;
    app.pointer = c.pointer;
    EXPECT_EQ(panel_entry(app), c.entry);
  }
}

TEST(CodexRecord, LineWithCappedLight) {
  struct Case {
    const char* name;
    std::uint32_t dives, best;
    std::uint64_t light;
    const char* line;
  };
  const Case cases[] = {
      {"a new profile", 0, 0, 0, "dives 0  \u00b7  deepest 1  \u00b7  light gathered 0"},
      {"separators", 12, 8, 1234567,
       "dives 12  \u00b7  deepest 9  \u00b7  light gathered 1,234,567"},
      {"light above u32 is capped", 3, 2, std::uint64_t{1} << 40,
       "dives 3  \u00b7  deepest 3  \u00b7  light gathered 4,294,967,295"},
      {"the deepest level shows one more", 1, std::numeric_limits<std::uint32_t>::max(), 999,
       "dives 1  \u00b7  deepest 4294967296  \u00b7  light gathered 999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    profile.dives = c.dives;
    profile.best_depth = c.best;
    profile.light_total = c.light;
    EXPECT_EQ(codex_record_line(profile), c.line);
  }
}

// The codex drawn for a profile that knows Grazer and Hunter, at fade 1.
testing::ScreenRecording draw_codex(const Profile& profile, const menu::CodexEntry* selected,
                                    vellumine::Position pointer, float fade = 1) {
  AppView app;
  app.screen = Screen::Codex;
  app.time = 2.5f;
  app.profile = &profile;
  app.codex_selected = selected;
  app.pointer = pointer;
  return record_screen([&](vellumine::Canvas& canvas, const view::Fonts& fonts) {
    codex(app, canvas, fonts, fade);
  });
}

Profile known_profile() {
  Profile profile;
  profile.discovered = forms({Form::Grazer, Form::Hunter});
  profile.seen_shadows = 0b11;
  profile.spirits = 0b101;
  profile.dives = 4;
  profile.best_depth = 7;
  profile.light_total = 52000;
  return profile;
}

// The headings and every other text stay off the water line, and the
// record line at the largest counts stays within the scene's right edge
// and to the right of the shadow row (x 136 at most).
TEST(CodexDrawing, TextsClearOfTheWaterLineAndTheEdge) {
  Profile largest = known_profile();
  largest.dives = std::numeric_limits<std::uint32_t>::max();
  largest.best_depth = std::numeric_limits<std::uint32_t>::max();
  largest.light_total = std::numeric_limits<std::uint64_t>::max();
  for (const Profile& profile : {known_profile(), largest}) {
    const auto drawn = draw_codex(profile, nullptr, {600, -300});
    std::size_t texts = 0;
    for (const auto& command : drawn.commands) {
      if (!testing::is_text(command)) continue;
      ++texts;
      const auto box = testing::scene_box(drawn.rc, command);
      EXPECT_FALSE(testing::overlap(box, testing::kWaterLine));
      EXPECT_LE(box[2], 640);
      // The record line, around y 40.
      if (box[1] < 40 && box[3] > 40) {
        EXPECT_GT(box[0], 150);
      }
    }
    EXPECT_GT(texts, 4u * 5);
  }
}

// The wall's top row stands below the water line: no ring, portrait or line
// of the wall (leaving out the soft glows, which fade to nothing at their
// edge, and the veil) reaches the band it sweeps.
TEST(CodexDrawing, PicturesBelowTheWaterLine) {
  Profile profile = known_profile();
  profile.discovered = (1u << game::kFormCount) - 1;
  const menu::CodexEntry picked = Form::Glimmer;  // the top row, with its width-2 ring
  const auto drawn = draw_codex(profile, &picked, {600, 300});
  std::size_t shapes = 0;
  float highest = 1e9f;
  for (std::size_t i = 1; i < drawn.commands.size(); ++i) {
    const auto& command = drawn.commands[i];
    if (testing::is_text(command) || testing::params_of(command).outer_col[3] == 0) continue;
    const auto box = scene_box(drawn.rc, command);
    ++shapes;
    highest = std::fmin(highest, box[1]);
    EXPECT_FALSE(testing::overlap(box, testing::kWaterLine))
        << i << ": y " << box[1] << " .. " << box[3];
  }
  EXPECT_GT(shapes, 23u * 2);
  // The top row's rings come within a few units of the line.
  EXPECT_LT(highest, testing::kWaterLine[3] + 6);
}

TEST(CodexDrawing, VeilThenTreeLinesBeforeAnyPicture) {
  const Profile profile = known_profile();
  const auto drawn = draw_codex(profile, nullptr, {600, 300});
  EXPECT_EQ(drawn.depth_after, drawn.depth_before);
  ASSERT_FALSE(drawn.commands.empty());
  // Deep at 0.55: 140 / 255.
  EXPECT_EQ(straight_bytes(drawn.commands[0]), (std::array<int, 4>{3, 8, 20, 140}));

  // The first fourteen strokes are the tree's lines, in tree order: gold at
  // 0.55 (140), pale at 0.22 (56) or dim at 0.12 (30).
  std::vector<std::array<int, 4>> strokes;
  for (const auto& command : drawn.commands) {
    if (testing::is_stroke(command)) strokes.push_back(straight_bytes(command));
  }
  ASSERT_GE(strokes.size(), 14u);
  const std::array<int, 4> gold{255, 214, 120, 140}, pale{225, 245, 255, 56}, dim{90, 120, 150, 30};
  const std::array<std::array<int, 4>, 14> expected = {gold, pale, dim,  pale, pale, dim, pale,
                                                       dim,  dim,  pale, pale, dim,  dim, dim};
  for (std::size_t i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(strokes[i], expected[i]);
  }
  // Every form has a ring; a shadow or spirit only when picked, so picking
  // one adds exactly one stroke (the portraits stroke alike in both).
  const menu::CodexEntry shadow = ShadowKind::EelOfDusk;
  const auto picked = draw_codex(profile, &shadow, {600, 300});
  std::size_t picked_strokes = 0;
  for (const auto& command : picked.commands) picked_strokes += testing::is_stroke(command) ? 1 : 0;
  EXPECT_EQ(picked_strokes, strokes.size() + 1);
}

// Whether any text command's box is centred near the scene point.
bool text_near(const testing::ScreenRecording& drawn, float x, float y) {
  for (const auto& command : drawn.commands) {
    if (!testing::is_text(command)) continue;
    const auto b = scene_box(drawn.rc, command);
    if (std::fabs((b[0] + b[2]) / 2 - x) < 40 && std::fabs((b[1] + b[3]) / 2 - y) < 6) return true;
  }
  return false;
}

TEST(CodexDrawing, PanelReadsThePickOrShowsTheHint) {
  const Profile profile = known_profile();
  const menu::CodexEntry picked = Form::Hunter;
  // Picked: the title at y -150 and the body from y -112.
  const auto with_pick = draw_codex(profile, &picked, {600, 300});
  EXPECT_TRUE(text_near(with_pick, 470, -150));
  EXPECT_TRUE(text_near(with_pick, 470, -112));
  // Nothing picked and off the wall: the hint from y -150, no body.
  const auto hint = draw_codex(profile, nullptr, {600, 300});
  EXPECT_TRUE(text_near(hint, 470, -150));
  EXPECT_FALSE(text_near(hint, 470, -112));
  // The record line at (470, 40) either way.
  EXPECT_TRUE(text_near(hint, 470, 40));
}

TEST(CodexDrawing, PicturesFollowTheFadeAndRepeatThemselves) {
  const Profile profile = known_profile();
  const menu::CodexEntry picked = SpiritKind::LanternJelly;
  const auto first = draw_codex(profile, &picked, menu::tree_position(Form::Dart), 0.7f);
  const auto second = draw_codex(profile, &picked, menu::tree_position(Form::Dart), 0.7f);
  ASSERT_EQ(first.commands.size(), second.commands.size());
  for (std::size_t i = 0; i < first.commands.size(); ++i) {
    EXPECT_EQ(testing::params_of(first.commands[i]), testing::params_of(second.commands[i])) << i;
  }
  // At fade 0 only the veil shows: every picture, text and line is at 0.
  const auto hidden = draw_codex(profile, &picked, {600, 300}, 0);
  for (std::size_t i = 1; i < hidden.commands.size(); ++i) {
    EXPECT_EQ(testing::alpha_byte(hidden.commands[i]), 0) << i;
  }
}

}  // namespace
}  // namespace ui::screens
