// The canvas's drawing state per save level (`State`), its scissor record
// (`Scissor`) and its blend record (`CompositeOperationState`).
#pragma once

#include <cstdint>
#include <optional>

#include "vellumine/geometry.hpp"

namespace vellumine {

// Blend factors, in the numbering the renderers switch on.
enum class BlendFactor : std::uint8_t {
  Zero = 0,
  One = 1,
  SrcColor = 2,
  OneMinusSrcColor = 3,
  DstColor = 4,
  OneMinusDstColor = 5,
  SrcAlpha = 6,
  OneMinusSrcAlpha = 7,
  DstAlpha = 8,
  OneMinusDstAlpha = 9,
  SrcAlphaSaturate = 10,
};

// 0 off, 1 test less-or-equal, 2 test and write, 3 write always.
enum class DepthMode : std::uint8_t { Off = 0, Test = 1, TestAndWrite = 2, Write = 3 };

// Porter-Duff operations that set the four blend factors.
enum class CompositeOperation : std::uint8_t {
  SourceOver = 0,
  SourceIn = 1,
  SourceOut = 2,
  Atop = 3,
  DestinationOver = 4,
  DestinationIn = 5,
  DestinationOut = 6,
  DestinationAtop = 7,
  Lighter = 8,
  Copy = 9,
  Xor = 10,
};

// Four blend factors; the default (One, One, OneMinusSrcAlpha,
// OneMinusSrcAlpha) is source-over for premultiplied colour.
struct CompositeOperationState {
  BlendFactor src_rgb = BlendFactor::One;
  BlendFactor src_alpha = BlendFactor::One;
  BlendFactor dst_rgb = BlendFactor::OneMinusSrcAlpha;
  BlendFactor dst_alpha = BlendFactor::OneMinusSrcAlpha;

  // The factors of a Porter-Duff operation (source factor for colour and
  // alpha, destination factor likewise).
  [[nodiscard]] static CompositeOperationState from(CompositeOperation op) noexcept;

  friend bool operator==(const CompositeOperationState&, const CompositeOperationState&) = default;
};

// Half extents of a scissor rectangle.
struct ScissorExtent {
  float half_width = 0;
  float half_height = 0;
  friend bool operator==(const ScissorExtent&, const ScissorExtent&) = default;
};

// A scissor rectangle centred at the origin of `transform` (canvas pixels),
// `extent` half wide and high; no extent means no scissor.
struct Scissor {
  Transform2D transform;
  std::optional<ScissorExtent> extent;

  // The scissor as an axis-aligned rectangle: the whole canvas without an
  // extent; (e - w, f - h, 2w, 2h) when the transform is exactly a
  // translation; nothing for any other transform.
  [[nodiscard]] std::optional<Rect> as_rect(float canvas_width, float canvas_height) const noexcept;

  friend bool operator==(const Scissor&, const Scissor&) = default;
};

struct State {
  Scissor scissor;
  CompositeOperationState composite_operation;
  Transform2D transform;
  float alpha = 1;  // global alpha
  float z = 0;      // depth value given to new vertices
  DepthMode depth_mode = DepthMode::Off;

  friend bool operator==(const State&, const State&) = default;
};

}  // namespace vellumine
