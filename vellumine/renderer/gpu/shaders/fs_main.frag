#version 450
// The canvas fragment stage: the paint of the draw's shader type, then the
// masks all paints share (edge coverage, scissor, glyph texture). Each
// pipeline fixes the shader type and whether a glyph texture is sampled as
// specialisation constants (ids 0 and 1), and whether the glyph texel is
// found from the pixel (id 4), so the branches of the other types compile
// away; the parameters carry the same values. Plain colour
// draws may run in the two-colour gradient's pipeline and are told apart
// by the shader type of their parameters. The glyph texture's kind (alpha
// mask or colour) is read at run time.
//
// The draws' parameter blocks lie side by side in one uniform window, each
// in a slot of SLOT_VEC4S vec4s (the renderer's slot stride), and the
// draw's first instance names its slot: a draw with other parameters
// changes no binding. A block is the 224 bytes of the renderer's
// UniformArray: the members of `Params` at the vec4s noted beside them.

#define TAU 6.28318530717958647692

#define SHADER_TYPE_FillGradient 0
#define SHADER_TYPE_FillImage 1
#define SHADER_TYPE_Stencil 2
#define SHADER_TYPE_FillImageGradient 3
#define SHADER_TYPE_FilterImage 4
#define SHADER_TYPE_FillColor 5
#define SHADER_TYPE_TextureCopyUnclipped 6
#define SHADER_TYPE_FillColorUnclipped 7
#define SHADER_TYPE_FillGradientConic 8
#define SHADER_TYPE_FillImageGradientConic 9

layout(constant_id = 0) const int SHADER_TYPE = SHADER_TYPE_FillColor;
layout(constant_id = 1) const bool USES_GLYPH_TEXTURE = false;

layout(constant_id = 2) const uint SLOT_VEC4S = 14;
layout(constant_id = 3) const uint WINDOW_VEC4S = 14;
layout(constant_id = 4) const bool GLYPH_TEXELS_FROM_PIXEL = false;
// A gradient's paint point from the pixel's centre (`Params::gradient_at_pixel`).
layout(constant_id = 5) const bool GRADIENT_AT_PIXEL = false;

layout(std140, set = 1, binding = 0) uniform Window {
  vec4 v[WINDOW_VEC4S];
} window;

struct Params {
  mat3x4 scissor_mat;          // vec4s 0-2
  mat3x4 paint_mat;            // 3-5
  vec4 inner_col;              // 6
  vec4 outer_col;              // 7
  vec2 scissor_ext;            // 8.xy
  vec2 scissor_scale;          // 8.zw
  vec2 extent;                 // 9.xy
  float radius;                // 9.z
  float feather;               // 9.w
  float stroke_mult;           // 10.x
  float stroke_thr;            // 10.y
  float tex_type;              // 10.z
  float shader_type;           // 10.w
  float glyph_texture_type;    // 11.x: 0 no glyph, 1 alpha mask, 2 colour texture
  float image_blur_filter_sigma;      // 11.y
  vec2 image_blur_filter_direction;   // 11.zw
  vec3 image_blur_filter_coeff;       // 12.xyz; 12.w and 13 are padding but in glyph draws
  // Glyph draws never blur: their texel sampling takes vec4s 12 and 13.
  vec4 glyph_linear;                  // 12: the quads' inverse transform, a, b, c, d
  vec2 glyph_offset;                  // 13.xy: its e, f
  vec2 glyph_texel;                   // 13.zw: a texel's size in texture coordinates
};

// In a group of their own: draws that change only the parameters keep the
// textures bound.
layout(set = 2, binding = 0) uniform texture2D image_texture;
layout(set = 2, binding = 1) uniform sampler image_sampler;
layout(set = 2, binding = 2) uniform texture2D glyph_texture;
layout(set = 2, binding = 3) uniform sampler glyph_sampler;

layout(location = 0) in vec2 ftcoord;
layout(location = 1) in vec2 fpos;
layout(location = 2) flat in uint fslot;
layout(location = 0) out vec4 out_color;

// The draw's block; members that no paint reads are never loaded.
Params params;

Params load_params(uint slot) {
  const uint b = slot * SLOT_VEC4S;
  Params p;
  p.scissor_mat = mat3x4(window.v[b], window.v[b + 1], window.v[b + 2]);
  p.paint_mat = mat3x4(window.v[b + 3], window.v[b + 4], window.v[b + 5]);
  p.inner_col = window.v[b + 6];
  p.outer_col = window.v[b + 7];
  p.scissor_ext = window.v[b + 8].xy;
  p.scissor_scale = window.v[b + 8].zw;
  p.extent = window.v[b + 9].xy;
  p.radius = window.v[b + 9].z;
  p.feather = window.v[b + 9].w;
  p.stroke_mult = window.v[b + 10].x;
  p.stroke_thr = window.v[b + 10].y;
  p.tex_type = window.v[b + 10].z;
  p.shader_type = window.v[b + 10].w;
  p.glyph_texture_type = window.v[b + 11].x;
  p.image_blur_filter_sigma = window.v[b + 11].y;
  p.image_blur_filter_direction = window.v[b + 11].zw;
  p.image_blur_filter_coeff = window.v[b + 12].xyz;
  p.glyph_linear = window.v[b + 12];
  p.glyph_offset = window.v[b + 13].xy;
  p.glyph_texel = window.v[b + 13].zw;
  return p;
}

// Signed distance to a box of half size ext with corner radius rad.
float sdroundrect(vec2 pt, vec2 ext, float rad) {
  vec2 ext2 = ext - vec2(rad, rad);
  vec2 d = abs(pt) - ext2;
  return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}

// 1 inside the scissor, falling to 0 across one fringe width at its edge.
float scissor_mask(vec2 p) {
  vec2 sc = abs((params.scissor_mat * vec3(p, 1.0)).xy) - params.scissor_ext;
  sc = vec2(0.5, 0.5) - sc * params.scissor_scale;
  return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

// Coverage across a stroke or fringe (u) and along its rim (v).
float stroke_mask() {
  return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * params.stroke_mult) * min(1.0, ftcoord.y);
}

// The image texture, premultiplied (tex_type 1) or a single channel
// replicated (tex_type 2) as the image's format asks.
vec4 read_texture(vec2 uv) {
  vec4 color = texture(sampler2D(image_texture, image_sampler), uv);
  int tex_type = int(params.tex_type);
  if (tex_type == 1) {
    color = vec4(color.rgb * color.a, color.a);
  } else if (tex_type == 2) {
    color = vec4(color.r);
  }
  return color;
}

// The paint point at the pixel's centre, from the pixel alone.
vec2 point_at_pixel() {
  vec2 centre = floor(fpos) + 0.5;
  return (params.paint_mat[0].xy * centre.x + params.paint_mat[1].xy * centre.y) +
         params.paint_mat[2].xy;
}

// A gradient's paint point: interpolated, or at the pixel's centre where
// the draw asks for it, so that whichever triangle draws a pixel paints it
// alike.
vec2 paint_point() {
  if (GRADIENT_AT_PIXEL) {
    return point_at_pixel();
  }
  return (params.paint_mat * vec3(fpos, 1.0)).xy;
}

// The image pattern's colour at the pixel's centre. Its paint point comes
// from the pixel alone, in the same steps and order in every renderer
// (OpenGL's "imageSample"), not from the interpolated position, which each
// renderer rounds its own way in its last bits: the samplers weigh the
// texels in 256ths of a texel, and a hair's difference moves a weight a
// step, a level or more where neighbouring texels differ much. A pixel
// painted more than once (translucent image fills over one another, a
// plain stroke whose parts overlap) rounds each paint to 8 bits, so those
// steps grew to 3 to 6 levels apart. The points are the same, bit for bit,
// and so are the samples and the derivatives that choose a mip level.
vec4 image_sample() {
  return read_texture(point_at_pixel() / params.extent);
}

// A linear gradient's (a negative radius) runs along the paint point's y,
// from its start; every other gradient's over the distance to its box.
float gradient_position(vec2 pt) {
  float d = params.radius < 0.0 ? pt.y - params.extent.y
                                : sdroundrect(pt, params.extent, params.radius);
  return clamp((d + params.feather * 0.5) / params.feather, 0.0, 1.0);
}

// 0 straight above the centre, growing clockwise on the screen. The seam
// straight above belongs to the start: a point within 1/1024 of it takes 0,
// so that where the seam runs through pixel centres (whose paint points
// each renderer rounds its own way, to either side) every renderer takes
// the start colour along it rather than either end's; so does a point as
// near the centre, which takes the centre's.
float conic_position(vec2 pt) {
  vec2 p = vec2(abs(pt.x) < 0.0009765625 ? 0.0 : pt.x, abs(pt.y) < 0.0009765625 ? 0.0 : pt.y);
  return -atan(p.x, p.y) / TAU + 0.5;
}

// One pass of the incremental gaussian: g holds the weight of the next tap
// and the two factors that advance it.
vec4 blur() {
  float taps = ceil(1.5 * params.image_blur_filter_sigma);
  vec3 g = params.image_blur_filter_coeff;
  vec4 sum = read_texture(fpos / params.extent) * g.x;
  float weights = g.x;
  g.xy *= g.yz;
  for (int i = 1; i <= 12; i++) {
    if (float(i) >= taps) {
      break;
    }
    vec2 offset = float(i) * params.image_blur_filter_direction;
    sum += (read_texture((fpos - offset) / params.extent) +
            read_texture((fpos + offset) / params.extent)) * g.x;
    weights += 2.0 * g.x;
    g.xy *= g.yz;
  }
  return sum / weights;
}

// The glyph texel of the pixel: the quads lie on whole canvas units, a
// texel each, so the pixel takes the texel of the canvas unit its centre
// lies in. The centre's canvas position comes from the pixel alone (the
// same steps in every renderer), not from the interpolated coordinate,
// which each renderer rounds its own way and which rounds with the quad's
// place in the texture: a centre on a texel's edge takes the same texel
// whoever draws it and wherever the glyph lies. The interpolated
// coordinate lies a hair from the texel it names: moved by the centre's
// distance from the middle of its canvas unit, it lies a hair from the
// middle of that unit's texel. The draws whose interpolated coordinate
// already lies well inside that texel (`Params::interpolation_is_exact`)
// take the pipeline that samples at it.
vec2 glyph_coordinate() {
  if (!GLYPH_TEXELS_FROM_PIXEL) {
    return ftcoord;
  }
  vec2 centre = floor(fpos) + 0.5;
  vec2 unit = vec2(params.glyph_linear.x * centre.x + params.glyph_linear.z * centre.y +
                       params.glyph_offset.x,
                   params.glyph_linear.y * centre.x + params.glyph_linear.w * centre.y +
                       params.glyph_offset.y);
  return ftcoord + (floor(unit) + 0.5 - unit) * params.glyph_texel;
}

void main() {
  const int shader_type = SHADER_TYPE;
  params = load_params(fslot);

  if (shader_type == SHADER_TYPE_TextureCopyUnclipped) {
    out_color = read_texture(ftcoord) * params.inner_col;
    return;
  }
  if (shader_type == SHADER_TYPE_FillColorUnclipped) {
    out_color = params.inner_col;
    return;
  }
  if (shader_type == SHADER_TYPE_FilterImage) {
    out_color = blur();
    return;
  }

  // A triangle of all but no area (a strip's join whose corners lie on one
  // line) may still be sampled, and the rasteriser then interpolates its
  // attributes as NaN: such a fragment paints and marks nothing, as a
  // triangle of no area covers no pixel centre.
  if (isnan(ftcoord.x) || isnan(ftcoord.y)) {
    discard;
  }
  float stroke_alpha = stroke_mask();
  if (stroke_alpha < params.stroke_thr) {
    discard;
  }

  vec4 result;
  if (shader_type == SHADER_TYPE_FillGradient) {
    // A plain colour takes its colour as it is, whatever the gradient
    // arithmetic would make of its parameters.
    result = int(params.shader_type) == SHADER_TYPE_FillColor
                 ? params.inner_col
                 : mix(params.inner_col, params.outer_col, gradient_position(paint_point()));
  } else if (shader_type == SHADER_TYPE_FillImage) {
    result = image_sample() * params.inner_col;
  } else if (shader_type == SHADER_TYPE_Stencil) {
    result = vec4(1.0);
  } else if (shader_type == SHADER_TYPE_FillImageGradient) {
    result = texture(sampler2D(image_texture, image_sampler),
                     vec2(gradient_position(paint_point()), 0.0)) * params.inner_col;
  } else if (shader_type == SHADER_TYPE_FillColor) {
    result = params.inner_col;
  } else if (shader_type == SHADER_TYPE_FillGradientConic) {
    result = mix(params.inner_col, params.outer_col, conic_position(paint_point()));
  } else if (shader_type == SHADER_TYPE_FillImageGradientConic) {
    result = texture(sampler2D(image_texture, image_sampler),
                     vec2(conic_position(paint_point()), 0.0)) * params.inner_col;
  } else {
    result = vec4(0.0, 0.0, 1.0, 1.0);
  }

  // Conic fills take the scissor, glyph and edge masks like every other
  // fill, so that both renderers give the same pixels.
  // At the pixel's centre (OpenGL's "scissorMask(pixelCentre())"), not
  // the interpolated position, which rounds apart over other triangles: a
  // fill's ears then paint the pixels across its scissor's edge as its
  // cover does.
  float scissor = scissor_mask(floor(fpos) + 0.5);
  if (USES_GLYPH_TEXTURE) {
    int glyph_type = int(params.glyph_texture_type);
    vec4 mask = texture(sampler2D(glyph_texture, glyph_sampler), glyph_coordinate());
    if (glyph_type == 1) {
      mask = vec4(mask.r);
    } else {
      result = vec4(1.0);
      mask = vec4(mask.rgb * mask.a, mask.a);
    }
    result *= mask * scissor;
  } else if (shader_type != SHADER_TYPE_Stencil) {
    result *= stroke_alpha * scissor;
  }
  out_color = result;
}
