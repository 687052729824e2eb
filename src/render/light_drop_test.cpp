/*
 * Checks the pellet and mote drawing by replaying it onto a recording canvas and reading back the
 * commands. Builders make a pellet or mote with fixed position and phase, so a case varies only
 * food, floor time, kind or age. The tests then compare a letter string of the recorded layers,
 * the paint parameters of single commands, or two whole frames. The layer tests also check what is
 * left behind: the save depth, the transform and the composite operation.
 */
#include "render/light_drop.hpp"

#include <gtest/gtest.h>

#include <string>

#include "game/tank.hpp"
#include "render/testing/recorded.hpp"
#include "vellumine/canvas.hpp"

namespace render::light_drop {
namespace {

using render::testing::paint_params;
using render::testing::recording_canvas;
using render::testing::summary;
using vellumine::Canvas;
using vellumine::CompositeOperation;
using vellumine::CompositeOperationState;
using vellumine::renderer::ShaderType;

// The age is fixed at 0.5 s and the position is arbitrary; only the food value and the time on the
// floor vary between cases.
game::Pellet pellet(float food, float floor_time) {
  game::Pellet p;
  p.position = {100, 150};
  p.food = food;
  p.floor_time = floor_time;
  p.age = 0.5f;
  return p;
}

// The phase stays at 1, so two motes of one kind differ only by age and any difference between
// their frames comes from the fade.
game::Mote mote(game::MoteKind kind, float age) {
  game::Mote m;
  m.position = {200, 200};
  m.age = age;
  m.phase = 1;
  m.kind = kind;
  return m;
}

// Letters: A glow (additive gradient), F gradient body, f fill, s stroke,
// a additive fill, S additive stroke; a sparkle is "aA".
TEST(LightDropTest, PelletLayers) {
  struct Case {
    const char* name;
    game::Pellet pellet;
    std::string expected;
  };
  const Case cases[] = {
      {"plain: glows and the drop", pellet(1, 0), "AAF"},
      {"richer: an outline", pellet(1.7f, 0), "AAFs"},
      {"richest: outline and sparkle", pellet(2.5f, 0), "AAFsaA"},
      {"c exactly 0.2: no outline", pellet(1.3f, 0), "AAF"},
      {"halfway faded on the floor", pellet(2.5f, 0.75f), "AAFsaA"},
      {"faded out: only the clear drop", pellet(2.5f, 1.5f), "F"},
      {"long on the floor", pellet(1.7f, 9), "F"},
  };
  for (const Case& c : cases) {
    // Runs start in Lighter as well as SourceOver, to show that the layers come out the same
    // whatever operation the caller left set.
    for (CompositeOperation before :
         {CompositeOperation::SourceOver, CompositeOperation::Lighter}) {
      SCOPED_TRACE(std::string(c.name) +
                   (before == CompositeOperation::Lighter ? ", Lighter" : ""));
      Canvas canvas = recording_canvas();
      canvas.set_composite_operation(before);
      draw_pellet(canvas, c.pellet, 0);
      // Only an additive layer puts the canvas back to SourceOver. A faded-out pellet draws none,
      // so its drop is painted in the caller's operation and its letters are compared only when
      // that was SourceOver.
      if (c.expected.front() == 'A') {
        EXPECT_EQ(summary(canvas), c.expected);
        EXPECT_EQ(canvas.state().composite_operation, CompositeOperationState{});
      } else if (before == CompositeOperation::SourceOver) {
        EXPECT_EQ(summary(canvas), c.expected);
      }
      EXPECT_EQ(canvas.save_depth(), 1u);
      EXPECT_EQ(canvas.state().transform, vellumine::Transform2D::identity());
    }
  }
}

TEST(LightDropTest, PelletColourBySize) {
  struct Case {
    const char* name;
    float food;
    std::array<float, 4> outer;  // the drop's rim: tint at 0.9, premultiplied
  };
  // The cases fit c = (food - 1) / 1.5, capped at 1: food 1.75 gives 0.5 and food 9 counts as 1.
  // Premultiplying scales the tint by its alpha, so the pale gold tint (1, 0.92, 0.6) at 0.9 is
  // expected as (0.9, 0.828, 0.54).
  const Case cases[] = {
      {"pale gold", 1, {0.9f, 0.828f, 0.54f, 0.9f}},
      {"mint at c = 0.5", 1.75f, {0.54f, 0.9f, 0.675f, 0.9f}},
      {"pink", 2.5f, {0.9f, 0.585f, 0.9f, 0.9f}},
      {"beyond the richest stays pink", 9, {0.9f, 0.585f, 0.9f, 0.9f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = recording_canvas();
    draw_pellet(canvas, pellet(c.food, 0), 0);
    // The drop is the third command, after its two glows; the assertion stops the test before
    // index 2 could run past the end.
    ASSERT_GE(canvas.commands().size(), 3u);
    const auto* drop = paint_params(canvas.commands()[2]);
    ASSERT_NE(drop, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(drop->outer_col[i], c.outer[i], 1e-6f) << i;
    EXPECT_EQ(drop->inner_col, (std::array<float, 4>{1, 1, 1, 1}));
  }
}

TEST(LightDropTest, MoteLayersByLookAndFade) {
  struct Case {
    const char* name;
    game::MoteKind kind;
    std::string at_zero;  // age 0: only the gradient bodies
    std::string shown;    // half and fully faded in
  };
  const Case cases[] = {
      {"spark", game::MoteKind::Spark, "", "AAaaA"},
      {"glimmer", game::MoteKind::Glimmer, "F", "AAFsaA"},
      {"orb", game::MoteKind::Orb, "F", "AAFsS"},
      {"pearl", game::MoteKind::Pearl, "FA", "AFAfsaA"},
      {"shard", game::MoteKind::Shard, "F", "AAFssaAaA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ages give no fade-in, half and full: 0.125 / 0.25 = 0.5. The last two must show the same
    // layers, since at half strength no layer has dropped out.
    for (float age : {0.0f, 0.125f, 1.0f}) {
      for (CompositeOperation before :
           {CompositeOperation::SourceOver, CompositeOperation::Lighter}) {
        SCOPED_TRACE(age);
        Canvas canvas = recording_canvas();
        canvas.set_composite_operation(before);
        draw_mote(canvas, mote(c.kind, age));
        // At age 0 the glows, fills and strokes are skipped, so nothing resets the operation. The
        // letters are therefore compared only for a canvas that began in SourceOver.
        if (age > 0) {
          EXPECT_EQ(summary(canvas), c.shown);
          EXPECT_EQ(canvas.state().composite_operation, CompositeOperationState{});
        } else if (before == CompositeOperation::SourceOver) {
          EXPECT_EQ(summary(canvas), c.at_zero);
          // The bodies are filled fully transparent.
          for (const vellumine::Command& command : canvas.commands()) {
            const auto* params = paint_params(command);
            ASSERT_NE(params, nullptr);
            EXPECT_EQ(params->inner_col[3], 0.0f);
            EXPECT_EQ(params->outer_col[3], 0.0f);
          }
        }
        EXPECT_EQ(canvas.save_depth(), 1u);
        EXPECT_EQ(canvas.state().transform, vellumine::Transform2D::identity());
      }
    }
  }
}

// At age 0.125 every alpha of a mote is half its full value (W = 0.5).
TEST(LightDropTest, MotesFadeInOverAQuarterSecond) {
  for (auto kind : {game::MoteKind::Spark, game::MoteKind::Glimmer, game::MoteKind::Orb,
                    game::MoteKind::Pearl, game::MoteKind::Shard}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Canvas half = recording_canvas();
    Canvas full = recording_canvas();
    Canvas later = recording_canvas();
    draw_mote(half, mote(kind, 0.125f));
    // Age 0.25 is the exact end of the fade, so this frame must equal the one at age 3; the phase
    // is the same in both.
    draw_mote(full, mote(kind, 0.25f));
    draw_mote(later, mote(kind, 3));
    // Equal counts let the loop pair the commands by index.
    ASSERT_EQ(half.commands().size(), full.commands().size());
    EXPECT_TRUE(render::testing::same_frame(full, later));
    for (std::size_t i = 0; i < full.commands().size(); ++i) {
      SCOPED_TRACE(i);
      const auto* h = paint_params(half.commands()[i]);
      const auto* f = paint_params(full.commands()[i]);
      ASSERT_TRUE(h != nullptr && f != nullptr);
      // The sheen's stops live in its gradient texture.
      if (f->shader_type == static_cast<std::uint8_t>(ShaderType::FillImageGradientConic)) continue;
      EXPECT_FLOAT_EQ(h->inner_col[3], 0.5f * f->inner_col[3]);
      EXPECT_FLOAT_EQ(h->outer_col[3], 0.5f * f->outer_col[3]);
    }
  }
}

TEST(LightDropTest, SameInputsSameCommands) {
  Canvas a = recording_canvas();
  Canvas b = recording_canvas();
  for (Canvas* canvas : {&a, &b}) {
    draw_pellet(*canvas, pellet(2.5f, 0.2f), 3.25f);
    for (auto kind : {game::MoteKind::Spark, game::MoteKind::Glimmer, game::MoteKind::Orb,
                      game::MoteKind::Pearl, game::MoteKind::Shard}) {
      draw_mote(*canvas, mote(kind, 0.2f));
    }
  }
  // Two empty recordings would also compare equal, so the frame must hold something first.
  EXPECT_FALSE(a.commands().empty());
  EXPECT_TRUE(render::testing::same_frame(a, b));
}

}  // namespace
}  // namespace render::light_drop
