/*
 * Checks the settling of stencil settings against a plain model of what a fragment does to a
 * stored value. One test walks long random runs in which the tracked state carries over from step
 * to step, comparing behaviour exhaustively and bounding the calls by a simple field-by-field
 * count. The other pins exact call counts for chosen pairs of settings. Both judge settings by
 * their outcome and not by equal fields, since settling may leave fields that differ from the
 * wanted ones.
 */
#include "vellumine/renderer/opengl/stencil_settings.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vellumine/renderer/opengl/internal/gl.hpp"

namespace vellumine::renderer::opengl::stencil_settings {
namespace {

// Whether the two act alike on every stored value, face and depth outcome.
bool act_alike(const Settings& a, const Settings& b, bool depth_test) {
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int stored = 0; stored < 256; ++stored) {
    for (const bool front : {true, false}) {
      for (const bool depth_passes : {true, false}) {
        // Without a depth test no fragment fails it, so the depth-fail operations may differ and
        // the settings still act alike.
        if (!depth_test && !depth_passes) continue;
        const auto value = static_cast<std::uint8_t>(stored);
        if (outcome(a, value, front, depth_passes) != outcome(b, value, front, depth_passes)) {
          return false;
        }
      }
    }
  }
  return true;
}

// The calls of setting every field that differs, as the renderer did
// before `settle`: what it must never exceed.
int calls_of_every_difference(const Settings& gl, const Settings& wanted) {
  int calls = 0;
  // Fields are compared raw, without the clamping and masking the model applies: references 255
  // and 300 count as a difference here although both act as 255.
  if (gl.function != wanted.function || gl.reference != wanted.reference ||
      gl.mask != wanted.mask) {
    ++calls;
  }
  if (gl.write_mask != wanted.write_mask) ++calls;
  // Equal wanted faces cost one call even if both of GL's differ; unequal ones cost one for each
  // face that differs, so two at most.
  if (wanted.front == wanted.back) {
    if (gl.front != wanted.front || gl.back != wanted.back) ++calls;
  } else {
    calls += int{gl.front != wanted.front} + int{gl.back != wanted.back};
  }
  return calls;
}

Settings set(std::uint32_t function, std::int32_t reference, std::uint32_t mask,
             std::uint32_t write_mask, std::array<std::uint32_t, 3> front,
             std::array<std::uint32_t, 3> back) {
  return {function, reference, mask, write_mask, front, back};
}

Settings set(std::uint32_t function, std::int32_t reference, std::uint32_t mask,
             std::uint32_t write_mask, std::array<std::uint32_t, 3> ops) {
  return set(function, reference, mask, write_mask, ops, ops);
}

// The renderer's own pass settings (epoch e), and settings drawn at random.
std::vector<Settings> pass_settings(std::int32_t e) {
  constexpr std::uint32_t K = GL_KEEP, Z = GL_ZERO, R = GL_REPLACE;
  return {
      set(GL_ALWAYS, 0, 0xff, 0xff, {Z, Z, Z}),                                     // zero
      set(GL_ALWAYS, 0, 0xff, 0xff, {K, K, GL_INCR_WRAP}, {K, K, GL_DECR_WRAP}),    // count
      set(GL_EQUAL, 0, 0xff, 0xff, {K, K, K}),                                      // fringe
      set(GL_EQUAL, 0, 0x01, 0xff, {K, K, K}),                                      // even-odd fringe
      set(GL_NOTEQUAL, 0, 0xff, 0xff, {Z, Z, Z}),                                   // cover
      set(GL_NOTEQUAL, 0, 0x01, 0xff, {Z, Z, Z}),                                   // even-odd cover
      set(GL_NOTEQUAL, e, 0xff, 0xff, {K, K, R}),                                   // solid, mark
      set(GL_NOTEQUAL, e, 0xff, 0x00, {K, K, R}),                                   // fringe of a mark
      set(GL_NOTEQUAL, 0, 0xff, 0xff, {K, K, R}),                                   // core
      set(GL_NOTEQUAL, 0, 0xff, 0x00, {K, K, K}),                                   // edge
      set(GL_EQUAL, e, 0xff, 0x00, {K, K, R}),                                      // cover keeping marks
      set(GL_EQUAL, e, 0xff, 0xff, {K, K, Z}),                                      // cover zeroing them
  };
}

Settings random_settings(std::mt19937& random) {
  static constexpr std::array<std::uint32_t, 8> kFunctions = {
      GL_NEVER, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
  static constexpr std::array<std::uint32_t, 8> kOps = {
      GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  // 300 lies above the 8-bit range and exercises the clamp to 255. Among the masks, 0xff and
  // 0xffffffff share their low byte and so act alike, while 0x00 as a write mask writes nothing.
  static constexpr std::array<std::int32_t, 6> kReferences = {0, 1, 7, 254, 255, 300};
  static constexpr std::array<std::uint32_t, 5> kMasks = {0xff, 0xffffffff, 0x01, 0x0f, 0x00};
  const auto pick = [&random](const auto& values) {
    return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
  };
  std::array<std::uint32_t, 3> front{pick(kOps), pick(kOps), pick(kOps)};
  std::array<std::uint32_t, 3> back = front;
  // About two draws in three keep the same operations on both faces, so runs mix single calls with
  // separate ones.
  if (random() % 3 == 0) back = {pick(kOps), pick(kOps), pick(kOps)};
  return set(pick(kFunctions), pick(kReferences), pick(kMasks), pick(kMasks), front, back);
}

// The rule, as a model: over seeded random runs of settings (the passes'
// own with rising epochs, and any others), GL's settings after `settle`
// act as the wanted ones on every value, face and depth outcome; each
// field changes only through a call that sets it; and no step takes more
// calls than setting every field that differs.
TEST(StencilSettings, SettledSettingsActAsWantedInFewerCalls) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Settings gl = random_settings(random);
    std::int32_t epoch = 1;
    int settled = 0, every_difference = 0;
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      // The epoch runs from 1 to 255 and skips 0, which several passes use as their own reference:
      // 254 becomes 255, and 255 % 255 + 1 gives 1.
      if (random() % 8 == 0) epoch = epoch % 255 + 1;
      const auto passes = pass_settings(epoch);
      const Settings wanted =
          random() % 4 == 0 ? random_settings(random) : passes[random() % passes.size()];
      const bool depth_test = random() % 5 == 0;
      // Settling changes gl in place, so the checks below need this copy to see which fields moved
      // and what the plain count would have been.
      const Settings before = gl;
      const Calls calls = settle(gl, wanted, depth_test);
      // Fatal, unlike the checks after it: gl feeds the next step, so a wrong state would make
      // every later failure misleading.
      ASSERT_TRUE(act_alike(gl, wanted, depth_test));
      // A field that changed without its flag would never reach GL, and the tracked state would
      // drift from the real one.
      if (!calls.function) {
        EXPECT_EQ(gl.function, before.function);
        EXPECT_EQ(gl.reference, before.reference);
        EXPECT_EQ(gl.mask, before.mask);
      }
      if (!calls.write_mask) {
        EXPECT_EQ(gl.write_mask, before.write_mask);
      }
      // One call for both faces can hold just one set of operations, so the faces must end equal
      // and the separate flags stay off.
      if (calls.both_faces) {
        EXPECT_EQ(gl.front, gl.back);
        EXPECT_FALSE(calls.front || calls.back);
      }
      if (!calls.both_faces && !calls.front) {
        EXPECT_EQ(gl.front, before.front);
      }
      if (!calls.both_faces && !calls.back) {
        EXPECT_EQ(gl.back, before.back);
      }
      EXPECT_LE(calls.count(), calls_of_every_difference(before, wanted));
      settled += calls.count();
      every_difference += calls_of_every_difference(before, wanted);
    }
    // A single step may tie with the plain count; over 300 steps the total must be strictly lower.
    EXPECT_LT(settled, every_difference);
  }
}

// The cases the renderer's passes meet, each with the calls it takes.
TEST(StencilSettings, PassesKeepWhatActsAlike) {
  constexpr std::uint32_t K = GL_KEEP, Z = GL_ZERO, R = GL_REPLACE;
  struct Case {
    const char* what;
    Settings gl, wanted;
    int calls;
  };
  // In the first case REPLACE under write mask 0xff would store 5 over other values, though the
  // wanted settings write nothing. Changing the pass operation to KEEP cures that in one call, and
  // the write mask stays 0xff.
  const Case cases[] = {
      {"a fringe after its solid pass: the operations or the mask, not both",
       set(GL_NOTEQUAL, 5, 0xff, 0xff, {K, K, R}), set(GL_NOTEQUAL, 5, 0xff, 0x00, {K, K, R}), 1},
      {"the next solid pass after a fringe that kept the mask: the test and the operations",
       set(GL_NOTEQUAL, 5, 0xff, 0xff, {K, K, K}), set(GL_NOTEQUAL, 6, 0xff, 0xff, {K, K, R}), 2},
      {"a pass that writes nothing after one that wrote nothing",
       set(GL_NOTEQUAL, 5, 0xff, 0x00, {K, K, R}), set(GL_EQUAL, 5, 0xff, 0x00, {K, K, R}), 1},
      {"REPLACE where the failing fragments hold the reference",
       set(GL_NOTEQUAL, 5, 0xff, 0xff, {R, K, R}), set(GL_NOTEQUAL, 5, 0xff, 0xff, {K, K, R}), 0},
      {"ZERO where the passing fragments hold 0",
       set(GL_EQUAL, 0, 0xff, 0xff, {K, K, Z}), set(GL_EQUAL, 0, 0xff, 0xff, {K, K, K}), 0},
      {"no reference for ALWAYS without REPLACE",
       set(GL_ALWAYS, 9, 0x01, 0xff, {Z, Z, Z}), set(GL_ALWAYS, 0, 0xff, 0xff, {Z, Z, Z}), 0},
      {"the reference for ALWAYS with REPLACE",
       set(GL_ALWAYS, 9, 0xff, 0xff, {R, R, R}), set(GL_ALWAYS, 4, 0xff, 0xff, {R, R, R}), 1},
      {"an even-odd fringe's ZERO writes: its mask tells no value",
       set(GL_EQUAL, 0, 0x01, 0xff, {K, K, Z}), set(GL_EQUAL, 0, 0x01, 0xff, {K, K, K}), 1},
      {"the depth-failing operation matters under a depth test alone",
       set(GL_NOTEQUAL, 3, 0xff, 0xff, {K, Z, R}), set(GL_NOTEQUAL, 3, 0xff, 0xff, {K, K, R}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings gl = c.gl;
    EXPECT_EQ(settle(gl, c.wanted, false).count(), c.calls);
    EXPECT_TRUE(act_alike(gl, c.wanted, false));
  }
  // The table's last pair again, now with a depth test: a stored 4 passes NOTEQUAL 3, and on depth
  // failure ZERO would clear it where KEEP is wanted, so one call is due instead of none.
  Settings gl = set(GL_NOTEQUAL, 3, 0xff, 0xff, {K, Z, R});
  const Settings wanted = set(GL_NOTEQUAL, 3, 0xff, 0xff, {K, K, R});
  EXPECT_EQ(settle(gl, wanted, true).count(), 1);
  EXPECT_TRUE(act_alike(gl, wanted, true));
}

}  // namespace
}  // namespace vellumine::renderer::opengl::stencil_settings
