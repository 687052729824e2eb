// `stencil_settings`: GL's stencil settings (test, write mask, operations)
// and the fewest calls that make them act as a wanted set does.
//
// Two sets of settings act alike when, for every value an 8-bit stencil
// can hold, each face and each depth outcome, they pass and fail the same
// fragments and leave the same value behind. Many settings then need no
// call, and the renderer's passes change them often (each stencil pass is
// a state change a software rasteriser pays for), so `settle` keeps what
// GL holds wherever it acts as wanted:
// - the test's reference and mask where the function reads neither
//   (ALWAYS, NEVER), unless an operation that takes effect writes the
//   reference;
// - an operation that never takes effect: the failing one under ALWAYS,
//   the passing ones under NEVER, the depth-failing one without a depth
//   test;
// - an operation that leaves the value it meets: KEEP; REPLACE, ZERO,
//   INCR or DECR where the test tells which value that is (the failing
//   fragments of NOTEQUAL and the passing ones of EQUAL, under a full
//   mask, hold the reference) and the operation writes it back;
// - settings that write nothing (a write mask of 0, or operations that
//   each leave their value) for any others that write nothing too.
// Where a call is needed, the values that act alike are kept, and the
// operations of both faces go in one call where they can.
//
//   stencil_settings::Settings gl = ...;  // GL's own
//   const auto calls = stencil_settings::settle(gl, wanted, depth_test);
//   if (calls.function) glStencilFunc(gl.function, gl.reference, gl.mask);  ...
#pragma once

#include <array>
#include <cstdint>

namespace vellumine::renderer::opengl::stencil_settings {

struct Settings {
  friend bool operator==(const Settings&, const Settings&) = default;
  std::uint32_t function = 0x0207;  // GL_ALWAYS
  std::int32_t reference = 0;
  std::uint32_t mask = 0xffffffff;        // of the test
  std::uint32_t write_mask = 0xffffffff;
  std::array<std::uint32_t, 3> front{0x1E00, 0x1E00, 0x1E00};  // fail, depth fail, pass (GL_KEEP)
  std::array<std::uint32_t, 3> back{0x1E00, 0x1E00, 0x1E00};
};

// The calls `settle` asks for, each with the settings' new values.
struct Calls {
  bool function = false;    // StencilFunc
  bool write_mask = false;  // StencilMask
  bool both_faces = false;  // StencilOp
  bool front = false;       // StencilOpSeparate(GL_FRONT)
  bool back = false;        // StencilOpSeparate(GL_BACK)
  [[nodiscard]] int count() const noexcept {
    return int{function} + int{write_mask} + int{both_faces} + int{front} + int{back};
  }
};

// Changes `gl` so that it acts as `wanted` does under a depth test or none,
// returning the calls that make GL hold it.
[[nodiscard]] Calls settle(Settings& gl, const Settings& wanted, bool depth_test) noexcept;

// What the settings do to a fragment meeting the stored value (8 bits) on
// a front or back face, passing the depth test or not: whether it passes
// the stencil test, and the value left behind. The rule `settle` keeps.
struct Outcome {
  friend bool operator==(const Outcome&, const Outcome&) = default;
  bool passes = false;
  std::uint8_t value = 0;
};
[[nodiscard]] Outcome outcome(const Settings& settings, std::uint8_t stored, bool front,
                              bool depth_passes) noexcept;

}  // namespace vellumine::renderer::opengl::stencil_settings
