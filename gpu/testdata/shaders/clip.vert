#version 450
// Test vertex shader: positions are given in clip space (y up).
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 data;
layout(location = 0) out vec4 v_data;
void main() {
  v_data = data;
  gl_Position = vec4(position, 0.0, 1.0);
}
