#version 450
// Red, green or blue as the specialisation constant 3 selects (0, 1, 2);
// white for any other value.
layout(constant_id = 3) const int CHOICE = 0;
layout(location = 0) in vec4 v_data;
layout(location = 0) out vec4 color;
void main() {
  if (CHOICE == 0) {
    color = vec4(1, 0, 0, 1);
  } else if (CHOICE == 1) {
    color = vec4(0, 1, 0, 1);
  } else if (CHOICE == 2) {
    color = vec4(0, 0, 1, 1);
  } else {
    color = vec4(1);
  }
}
