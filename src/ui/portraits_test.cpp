/*
 * Records each portrait twice, once straight from the creature drawing and once through the
 * forwarder, and compares the two frames. No stored picture is involved, so a change in the
 * creature drawing passes as long as both paths agree.
 */
#include "ui/portraits.hpp"

#include <gtest/gtest.h>

#include "render/fish.hpp"
#include "render/shadow.hpp"
#include "render/spirit.hpp"
#include "render/testing/recorded.hpp"
#include "vellumine/canvas.hpp"

namespace ui::portraits {
namespace {

// The forwarder draws exactly what the creature drawing draws for the same
// arguments.
TEST(PortraitsTest, FormForwardsItsArgumentsUnchanged) {
  for (game::Form form : game::kAllForms) {
    SCOPED_TRACE(game::form_name(form));
    // Fresh canvases for each form keep one form's commands out of the next comparison.
    vellumine::Canvas direct = render::testing::recording_canvas();
    vellumine::Canvas forwarded = render::testing::recording_canvas();
    // Size 64 and time 2.75 differ, so a forwarder that swapped them would ask for a picture 2.75
    // across.
    render::form_portrait(direct, form, {120, 90}, 64, 2.75f);
    ui::portraits::form(forwarded, form, {120, 90}, 64, 2.75f);
    // Two empty recordings could match each other, so the frame must hold commands too.
    EXPECT_FALSE(forwarded.commands().empty());
    EXPECT_TRUE(render::testing::same_frame(direct, forwarded));
  }
}

TEST(PortraitsTest, ShadowAndSpiritForwardTheirArgumentsUnchanged) {
  for (game::ShadowKind kind : game::kAllShadowKinds) {
    SCOPED_TRACE(game::shadow_kind_name(kind));
    vellumine::Canvas direct = render::testing::recording_canvas();
    vellumine::Canvas forwarded = render::testing::recording_canvas();
    render::shadow::portrait(direct, kind, {120, 90}, 64, 3.5f);
    ui::portraits::shadow(forwarded, kind, {120, 90}, 64, 3.5f);
    EXPECT_FALSE(forwarded.commands().empty());
    EXPECT_TRUE(render::testing::same_frame(direct, forwarded));
  }
  // EXPECT failures do not end the test, so the spirits are still checked after a shadow mismatch.
  for (game::SpiritKind kind : game::kAllSpiritKinds) {
    SCOPED_TRACE(game::spirit_kind_name(kind));
    vellumine::Canvas direct = render::testing::recording_canvas();
    vellumine::Canvas forwarded = render::testing::recording_canvas();
    render::spirit::portrait(direct, kind, {120, 90}, 80, 3.5f);
    ui::portraits::spirit(forwarded, kind, {120, 90}, 80, 3.5f);
    EXPECT_FALSE(forwarded.commands().empty());
    EXPECT_TRUE(render::testing::same_frame(direct, forwarded));
  }
}

}  // namespace
}  // namespace ui::portraits
