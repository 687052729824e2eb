/*
 * Looks up the four blend factors of a Porter-Duff operation and turns a scissor record into an
 * axis-aligned rectangle. Both functions work from their inputs alone and cannot throw.
 */
#include "vellumine/state.hpp"

#include <array>
#include <utility>

namespace vellumine {

CompositeOperationState CompositeOperationState::from(CompositeOperation op) noexcept {
  using F = BlendFactor;
  // Rows are found by the operation's numeric value, so their order must follow the enumerators.
  static constexpr std::array<std::pair<F, F>, 11> kFactors = {{
      {F::One, F::OneMinusSrcAlpha},               // SourceOver
      {F::DstAlpha, F::Zero},                      // SourceIn
      {F::OneMinusDstAlpha, F::Zero},              // SourceOut
      {F::DstAlpha, F::OneMinusSrcAlpha},          // Atop
      {F::OneMinusDstAlpha, F::One},               // DestinationOver
      {F::Zero, F::SrcAlpha},                      // DestinationIn
      {F::Zero, F::OneMinusSrcAlpha},              // DestinationOut
      {F::OneMinusDstAlpha, F::SrcAlpha},          // DestinationAtop
      {F::One, F::One},                            // Lighter
      {F::One, F::Zero},                           // Copy
      {F::OneMinusDstAlpha, F::OneMinusSrcAlpha},  // Xor
  }};
  const auto index = static_cast<std::size_t>(op);
  // A value cast from beyond the enumeration, such as 11, gives the source-over default.
  if (index >= kFactors.size()) return {};
  const auto [src, dst] = kFactors[index];
  return {src, src, dst, dst};
}

std::optional<Rect> Scissor::as_rect(float canvas_width, float canvas_height) const noexcept {
  if (!extent) return Rect{0, 0, canvas_width, canvas_height};
  const Transform2D& t = transform;
  // The comparison is exact: even a plain scale gives no rectangle. A translation of (100, 80)
  // with half extents 50 and 20 gives (50, 60, 100, 40).
  if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) {
    const float w = extent->half_width;
    const float h = extent->half_height;
    return Rect{t.e - w, t.f - h, 2 * w, 2 * h};
  }
  return std::nullopt;
}

}  // namespace vellumine
