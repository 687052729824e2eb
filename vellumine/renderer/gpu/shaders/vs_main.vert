#version 450
// The canvas vertex stage for the screen: canvas pixels (y down) to clip
// space (y up), so canvas y = 0 lands on the target's first row. Depth z in
// 0..1 is the clip depth as it is.
layout(set = 0, binding = 0) uniform ViewSize {
  float x;
  float y;
  vec2 pad;
} view_size;

layout(location = 0) in vec3 vertex;
layout(location = 1) in vec2 tcoord;
layout(location = 0) out vec2 ftcoord;
layout(location = 1) out vec2 fpos;
// The draw's parameter slot, given as its first instance.
layout(location = 2) flat out uint fslot;

void main() {
  ftcoord = tcoord;
  fpos = vertex.xy;
  fslot = uint(gl_InstanceIndex);
  gl_Position = vec4(2.0 * vertex.x / view_size.x - 1.0, 1.0 - 2.0 * vertex.y / view_size.y,
                     vertex.z, 1.0);
}
