#version 450
// Samples a texture at v_data.xy and multiplies by a tint read through a
// dynamic uniform offset.
layout(set = 1, binding = 0) uniform Params { vec4 tint; } params;
layout(set = 1, binding = 1) uniform texture2D image;
layout(set = 1, binding = 2) uniform sampler image_sampler;
layout(location = 0) in vec4 v_data;
layout(location = 0) out vec4 color;
void main() { color = texture(sampler2D(image, image_sampler), v_data.xy) * params.tint; }
