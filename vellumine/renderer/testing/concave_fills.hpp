// Concave fills as the canvas hands them to a renderer, for the tests and
// benchmarks of front_fills: a contour's fan, a frame of one fill over
// several fans, and contours taken from a caller's busy frames.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vellumine/renderer.hpp"

namespace vellumine::renderer::testing {

using Contour = std::vector<std::pair<float, float>>;

// The fill of a contour as the canvas gives it: the fan (f0, fi, fi+1).
inline std::vector<Vertex> fan_of(const Contour& contour) {
  std::vector<Vertex> fan;
  for (std::size_t i = 1; i + 1 < contour.size(); ++i) {
    for (const std::size_t j : {std::size_t{0}, i, i + 1}) {
      fan.push_back(Vertex::make(contour[j].first, contour[j].second, 0.5f, 1));
    }
  }
  return fan;
}

// A frame of one concave fill over the triangle lists (a drawable each,
// without fringes), with its cover rectangle last.
struct ConcaveFill {
  std::vector<Vertex> vertices;
  std::vector<Drawable> drawables;
  std::vector<Command> commands;
  ImageStore images;

  explicit ConcaveFill(const std::vector<std::vector<Vertex>>& fills) {
    for (const auto& fill : fills) {
      const auto first = static_cast<std::uint32_t>(vertices.size());
      vertices.insert(vertices.end(), fill.begin(), fill.end());
      drawables.push_back(
          {VertexRange{first, static_cast<std::uint32_t>(fill.size())}, std::nullopt});
    }
    const auto cover = static_cast<std::uint32_t>(vertices.size());
    for (const auto& [x, y] : {std::pair{-1e3f, -1e3f}, {-1e3f, 1e3f}, {1e3f, -1e3f}, {1e3f, 1e3f}}) {
      vertices.push_back(Vertex::make(x, y, 0.5f, 1));
    }
    // A plain colour without a scissor, as only fills of one colour
    // everywhere are cut.
    command::ConcaveFill fill;
    fill.fill_params.shader_type = static_cast<std::uint8_t>(ShaderType::FillColor);
    fill.fill_params.scissor_ext = fill.fill_params.scissor_scale = {1, 1};
    Command command{fill};
    command.drawables = {0, static_cast<std::uint32_t>(drawables.size())};
    command.triangles = VertexRange{cover, 4};
    commands.push_back(command);
  }
  [[nodiscard]] Frame frame() const { return {images, vertices, drawables, commands}; }
};

// Sand under a wavy top, from the right edge along the waves and back.
inline Contour sand() {
  return {{1289.44f, 729.5f}, {1269.57f, 557.10f}, {1206.13f, 579.24f}, {1142.11f, 591.15f},
          {1078.06f, 609.39f}, {1013.94f, 605.99f}, {949.97f, 594.05f},  {886.12f, 598.04f},
          {822.13f, 624.80f},  {758.03f, 633.76f},  {693.99f, 632.46f},  {629.99f, 631.72f},
          {565.99f, 630.73f},  {502.00f, 629.86f},  {438.00f, 629.92f},  {373.91f, 630.00f},
          {309.75f, 605.24f},  {245.84f, 552.96f},  {182.18f, 558.04f},  {118.18f, 603.13f},
          {53.89f, 610.49f},   {-9.5f, 573.54f},    {-9.5f, 729.5f}};
}

// A shadow's tendril's inset, whose sides cross just short of its tip.
inline Contour tendril() {
  return {{172.581f, 442.432f}, {179.113f, 445.616f}, {182.706f, 447.799f},
          {186.642f, 449.454f}, {190.933f, 450.065f}, {195.455f, 449.757f},
          {200.015f, 449.226f}, {203.784f, 449.456f}, {203.767f, 449.615f},
          {200.015f, 449.079f}, {195.432f, 449.096f}, {191.050f, 448.817f},
          {187.283f, 447.653f}, {184.099f, 445.567f}, {181.110f, 442.877f},
          {177.892f, 440.088f}, {174.853f, 438.088f}};
}

}  // namespace vellumine::renderer::testing
