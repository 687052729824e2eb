#include "vellumine/renderer.hpp"

namespace vellumine::renderer {

Renderer::~Renderer() = default;

}  // namespace vellumine::renderer
