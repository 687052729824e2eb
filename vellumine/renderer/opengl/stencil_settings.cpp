#include "vellumine/renderer/opengl/stencil_settings.hpp"

#include <algorithm>
#include <optional>

#include "vellumine/renderer/opengl/internal/gl.hpp"

namespace vellumine::renderer::opengl::stencil_settings {

namespace {

using Ops = std::array<std::uint32_t, 3>;

constexpr std::uint8_t low(std::uint32_t value) noexcept { return value & 0xff; }

// GL clamps the reference to the stencil's range.
std::uint8_t reference_of(std::int32_t reference) noexcept {
  return static_cast<std::uint8_t>(std::clamp(reference, 0, 255));
}

bool reads_reference(std::uint32_t function) noexcept {
  return function != GL_ALWAYS && function != GL_NEVER;
}

// Whether operation `slot` (fail, depth fail, pass) can take effect.
bool takes_effect(std::uint32_t function, std::size_t slot, bool depth_test) noexcept {
  switch (slot) {
    case 0: return function != GL_ALWAYS;
    case 1: return depth_test && function != GL_NEVER;
    default: return function != GL_NEVER;
  }
}

// The value every fragment meeting operation `slot` holds, where the test
// tells it: the failing fragments of NOTEQUAL and the passing ones of
// EQUAL hold the reference, under a full mask.
std::optional<std::uint8_t> met_value(const Settings& s, std::size_t slot) noexcept {
  if (low(s.mask) != 0xff) return std::nullopt;
  if ((slot == 0 && s.function == GL_NOTEQUAL) || (slot != 0 && s.function == GL_EQUAL)) {
    return reference_of(s.reference);
  }
  return std::nullopt;
}

std::uint8_t operated(std::uint32_t op, std::uint8_t value, std::uint8_t reference) noexcept {
  switch (op) {
    case GL_ZERO: return 0;
    case GL_REPLACE: return reference;
    case GL_INCR: return value == 255 ? value : static_cast<std::uint8_t>(value + 1);
    case GL_DECR: return value == 0 ? value : static_cast<std::uint8_t>(value - 1);
    case GL_INVERT: return static_cast<std::uint8_t>(~value);
    case GL_INCR_WRAP: return static_cast<std::uint8_t>(value + 1);
    case GL_DECR_WRAP: return static_cast<std::uint8_t>(value - 1);
    default: return value;  // GL_KEEP
  }
}

std::uint8_t written(std::uint32_t op, std::uint8_t value, std::uint8_t reference,
                     std::uint8_t write_mask) noexcept {
  return static_cast<std::uint8_t>((operated(op, value, reference) & write_mask) |
                                   (value & ~write_mask));
}

// Whether the operation leaves every value it can meet at `slot` as it is.
bool leaves(std::uint32_t op, std::optional<std::uint8_t> met, std::uint8_t reference,
            std::uint8_t write_mask) noexcept {
  if (write_mask == 0 || op == GL_KEEP) return true;
  return met && written(op, *met, reference, write_mask) == *met;
}

// Whether the settings write nothing under their own test.
bool writes(const Settings& s, bool depth_test) noexcept {
  const std::uint8_t reference = reference_of(s.reference), write_mask = low(s.write_mask);
  for (std::size_t slot = 0; slot < 3; ++slot) {
    if (!takes_effect(s.function, slot, depth_test)) continue;
    const auto met = met_value(s, slot);
    if (!leaves(s.front[slot], met, reference, write_mask) ||
        !leaves(s.back[slot], met, reference, write_mask)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Outcome outcome(const Settings& s, std::uint8_t stored, bool front, bool depth_passes) noexcept {
  const std::uint8_t mask = low(s.mask);
  const std::uint8_t reference = reference_of(s.reference) & mask, value = stored & mask;
  bool passes = false;
  switch (s.function) {
    case GL_NEVER: passes = false; break;
    case GL_LESS: passes = reference < value; break;
    case GL_LEQUAL: passes = reference <= value; break;
    case GL_GREATER: passes = reference > value; break;
    case GL_GEQUAL: passes = reference >= value; break;
    case GL_EQUAL: passes = reference == value; break;
    case GL_NOTEQUAL: passes = reference != value; break;
    default: passes = true; break;  // GL_ALWAYS
  }
  const Ops& ops = front ? s.front : s.back;
  const std::uint32_t op = !passes ? ops[0] : !depth_passes ? ops[1] : ops[2];
  return {passes, written(op, stored, reference_of(s.reference), low(s.write_mask))};
}

Calls settle(Settings& gl, const Settings& wanted, bool depth_test) noexcept {
  Calls calls;
  const bool wanted_writes = writes(wanted, depth_test);
  const auto effective = [&](std::size_t slot) {
    return takes_effect(wanted.function, slot, depth_test);
  };

  // 1. The test, and the reference where a written REPLACE takes it.
  bool replaces = false;
  for (std::size_t slot = 0; slot < 3; ++slot) {
    replaces = replaces || (effective(slot) && (wanted.front[slot] == GL_REPLACE ||
                                                wanted.back[slot] == GL_REPLACE));
  }
  const bool test_reads = reads_reference(wanted.function);
  const bool reference_needed = test_reads || (wanted_writes && replaces);
  if (gl.function != wanted.function ||
      (reference_needed && reference_of(gl.reference) != reference_of(wanted.reference)) ||
      (test_reads && low(gl.mask) != low(wanted.mask))) {
    gl.function = wanted.function;
    if (reference_needed) gl.reference = wanted.reference;
    if (test_reads) gl.mask = wanted.mask;
    calls.function = true;
  }
  // GL's test now acts as the wanted one: the values met are its.
  const std::uint8_t reference = reference_of(gl.reference);

  // 2. Settings that write nothing: any that write nothing too.
  if (!wanted_writes) {
    const std::uint8_t write_mask = low(gl.write_mask);
    bool quiet = true;
    for (std::size_t slot = 0; slot < 3; ++slot) {
      if (!effective(slot)) continue;
      const auto met = met_value(wanted, slot);
      quiet = quiet && leaves(gl.front[slot], met, reference, write_mask) &&
              leaves(gl.back[slot], met, reference, write_mask);
    }
    if (quiet) return calls;
    // One call: each operation GL holds on both faces where it leaves its
    // values, else the wanted one where it does, else KEEP.
    Ops ops{};
    for (std::size_t slot = 0; slot < 3; ++slot) {
      const auto met = met_value(wanted, slot);
      const auto fits = [&](std::uint32_t op) {
        return !effective(slot) || leaves(op, met, reference, write_mask);
      };
      if (gl.front[slot] == gl.back[slot] && fits(gl.front[slot])) {
        ops[slot] = gl.front[slot];
      } else if (wanted.front[slot] == wanted.back[slot] && fits(wanted.front[slot])) {
        ops[slot] = wanted.front[slot];
      } else {
        ops[slot] = GL_KEEP;
      }
    }
    gl.front = gl.back = ops;
    calls.both_faces = true;
    return calls;
  }

  // 3. Settings that write: the write mask, and operations that write what
  //    the wanted ones write on every value they meet.
  if (low(gl.write_mask) != low(wanted.write_mask)) {
    gl.write_mask = wanted.write_mask;
    calls.write_mask = true;
  }
  const std::uint8_t write_mask = low(wanted.write_mask);
  const auto fits = [&](std::uint32_t op, std::uint32_t want, std::size_t slot) {
    if (!effective(slot) || op == want) return true;
    const auto met = met_value(wanted, slot);
    return met && written(op, *met, reference, write_mask) ==
                      written(want, *met, reference, write_mask);
  };
  const auto face_fits = [&](const Ops& ops, const Ops& want) {
    return fits(ops[0], want[0], 0) && fits(ops[1], want[1], 1) && fits(ops[2], want[2], 2);
  };
  const bool front_fits = face_fits(gl.front, wanted.front);
  const bool back_fits = face_fits(gl.back, wanted.back);
  if (front_fits && back_fits) return calls;
  // Both faces in one call where one operation a slot fits both.
  Ops common{};
  bool one_call = true;
  for (std::size_t slot = 0; slot < 3 && one_call; ++slot) {
    one_call = false;
    for (const std::uint32_t op :
         {gl.front[slot], gl.back[slot], wanted.front[slot], wanted.back[slot]}) {
      if (fits(op, wanted.front[slot], slot) && fits(op, wanted.back[slot], slot)) {
        common[slot] = op;
        one_call = true;
        break;
      }
    }
  }
  if (one_call) {
    gl.front = gl.back = common;
    calls.both_faces = true;
    return calls;
  }
  for (std::size_t slot = 0; slot < 3; ++slot) {
    if (!front_fits && !fits(gl.front[slot], wanted.front[slot], slot)) {
      gl.front[slot] = wanted.front[slot];
    }
    if (!back_fits && !fits(gl.back[slot], wanted.back[slot], slot)) {
      gl.back[slot] = wanted.back[slot];
    }
  }
  calls.front = !front_fits;
  calls.back = !back_fits;
  return calls;
}

}  // namespace vellumine::renderer::opengl::stencil_settings
