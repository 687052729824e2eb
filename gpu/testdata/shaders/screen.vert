#version 450
// Test vertex shader as the canvas maps pixels on the screen: y = 0 is the
// first row.
layout(set = 0, binding = 0) uniform ViewSize { vec4 size; } view;
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 data;
layout(location = 0) out vec4 v_data;
void main() {
  v_data = data;
  gl_Position = vec4(2.0 * position.x / view.size.x - 1.0, 1.0 - 2.0 * position.y / view.size.y, 0.0, 1.0);
}
