// The GLSL ES 1.00 program texts of every canvas draw. The renderer puts
// "#version 100" and its defines ahead of them: EDGE_AA (edge coverage),
// SELECT_SHADER (the ShaderType number, required) and ENABLE_GLYPH_TEXTURE.
#pragma once

#include <string_view>

namespace vellumine::renderer::opengl::shaders {

// Vertex stage: canvas pixels to clip space (y down, depth 0..1 to -1..1).
// Begins with two line feeds.
[[nodiscard]] std::string_view vertex() noexcept;
// Fragment stage: the paint of the selected shader type, then the edge,
// scissor and glyph masks. Begins with two line feeds.
[[nodiscard]] std::string_view fragment() noexcept;

}  // namespace vellumine::renderer::opengl::shaders
