/*
 * Supplies the GLSL source of both program stages as string constants whose macros, put ahead of
 * the text, decide what each program contains. The vertex stage places the vertex and passes on
 * either the canvas position and texture coordinate or, with PAINT_THROUGH_VERTEX, the draw's
 * paint. The fragment stage drops uncovered fragments first, then computes the paint, then
 * multiplies in the scissor and the edge or glyph mask. Both stages declare the same varyings
 * under the same macros, so PAINT_THROUGH_VERTEX and PAINT_AT_PIXEL must be defined alike for the
 * two, or the fragment stage reads a varying the vertex stage does not declare.
 */
#include "vellumine/renderer/opengl/shaders.hpp"

namespace vellumine::renderer::opengl::shaders {

namespace {

// The position is scaled by viewSize, so both its components must be non-zero. In an 800 by 600
// view the vertex (200, 150, 0.25) becomes x = 400 / 800 - 1 = -0.5, y = 1 - 300 / 600 = 0.5 and z
// = -0.5. With w fixed at 1 the varyings interpolate linearly over the screen. Both paint branches
// put tcoord in fpaint.zw, which lets the fragment stage read ftcoord from one place. PAINT_OUTER
// is tested inside PAINT_AT_PIXEL alone: there fouter stays unwritten without it, so a program
// that mixes in outerCol must define it, while the other branch writes fouter regardless.
constexpr std::string_view kVertex = R"(

uniform vec2 viewSize;
attribute vec3 vertex;
attribute vec2 tcoord;
// Only the varyings the fragment stage reads are written, packed four
// floats to a varying: a software rasteriser computes and interpolates
// each one written, for every vertex, triangle and pixel, and does not
// pack them itself. The position is read by the programs that take their
// paint from "frag"; the scissor's mask is taken at the pixel's centre.
#ifndef PAINT_THROUGH_VERTEX
varying vec2 fpos;
#endif
#ifndef PAINT_THROUGH_VERTEX
varying vec2 ftcoord;
#else
// The draw's paint: the paint transform's three columns (xyz), the inner
// and the outer colour, and the gradient box (extent, radius, feather).
// It is constant over a draw and reaches the fragment stage through
// varyings, so that draws of other paints change no fragment-stage state,
// which a software rasteriser copies anew on every change. The paint
// point is affine in the position, so it is interpolated as it is; it
// shares its varying with the texture coordinate. An image pattern's point,
// and a gradient's that asks for it, is not interpolated but computed by
// the fragment stage at the pixel's centre (PAINT_AT_PIXEL): the
// transform's first two columns take the varying "fpaintmat" and its third
// the paint point's place in "fpaint". Only a gradient reads the outer
// colour (PAINT_OUTER with PAINT_AT_PIXEL).
uniform vec4 paint[6];
varying vec4 fpaint;
varying vec4 finner;
varying vec4 fouter;
varying vec4 fbox;
#ifdef PAINT_AT_PIXEL
varying vec4 fpaintmat;
#endif
#endif

void main(void) {
#ifndef PAINT_THROUGH_VERTEX
    fpos = vertex.xy;
#endif
#ifndef PAINT_THROUGH_VERTEX
    ftcoord = tcoord;
#else
#ifdef PAINT_AT_PIXEL
    fpaintmat = vec4(paint[0].xy, paint[1].xy);
    fpaint = vec4(paint[2].xy, tcoord);
#ifdef PAINT_OUTER
    fouter = paint[4];
#endif
#else
    fpaint = vec4((mat3(paint[0].xyz, paint[1].xyz, paint[2].xyz) * vec3(vertex.xy, 1.0)).xy,
                  tcoord);
    fouter = paint[4];
#endif
    finner = paint[3];
    fbox = paint[5];
#endif
    gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0,
                       1.0 - 2.0 * vertex.y / viewSize.y,
                       2.0 * vertex.z - 1.0,
                       1.0);
}
)";

// NaN is tested before the stroke threshold because comparing NaN with strokeThr is false and
// would let the fragment through. Gradients divide by feather, which must not be 0: with feather
// 10, distances -5, 0 and 5 give 0, 0.5 and 1. Conic positions are 0 for (0, -1) and 0.25 for (1,
// 0). The blur loop has a constant bound, as GLSL ES 1.00 may require, and leaves early: sigma 4
// gives 6 taps, so i runs from 1 to 5 and 11 samples are read. Dividing by the summed weights
// keeps the brightness although the curve is cut short.
constexpr std::string_view kFragment = R"(

#ifndef SELECT_SHADER
#error A shader variant must be selected with the SELECT_SHADER pre-processor variable
#endif

precision highp float;

#define TAU 6.28318530717958647692
#define UNIFORMARRAY_SIZE 14

uniform vec4 frag[UNIFORMARRAY_SIZE];
// Read at full precision: GLSL ES gives a sampler low precision unless
// told otherwise, and llvmpipe then carries its colours in 16-bit floats,
// up to an eighth of a level below the texture's own (the GPU renderer's
// are the texture's levels).
uniform highp sampler2D tex;
uniform sampler2D glyphtex;
uniform vec2 viewSize;
#ifndef PAINT_THROUGH_VERTEX
varying vec2 fpos;
#endif
#ifndef PAINT_THROUGH_VERTEX
varying vec2 ftcoord;
#endif

#define scissorMat mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz)
#define scissorExt frag[8].xy
#define scissorScale frag[8].zw
#ifdef PAINT_THROUGH_VERTEX
// The paint point (or, for PAINT_AT_PIXEL, the transform's third column),
// then the texture coordinate.
varying vec4 fpaint;
#define ftcoord fpaint.zw
varying vec4 finner;
varying vec4 fouter;
varying vec4 fbox;
#ifdef PAINT_AT_PIXEL
varying vec4 fpaintmat;  // the paint transform's first two columns
#endif
#define innerCol finner
#define outerCol fouter
#define extent fbox.xy
#define radius fbox.z
#define feather fbox.w
#else
#define paintMat mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz)
#define innerCol frag[6]
#define outerCol frag[7]
#define extent frag[9].xy
#define radius frag[9].z
#define feather frag[9].w
#endif
#define strokeMult frag[10].x
#define strokeThr frag[10].y
#define texType int(frag[10].z)
#define shaderType int(frag[10].w)
#define glyphTextureType int(frag[11].x)
#define imageBlurFilterDirection frag[11].yz
#define imageBlurFilterSigma frag[11].w
#define imageBlurFilterCoeff frag[12].xyz
// Glyph draws never blur: their texel sampling takes frag[12] and frag[13].
#define glyphLinear frag[12]
#define glyphOffset frag[13].xy
#define glyphTexel frag[13].zw

#define SHADER_TYPE_FillGradient 0
#define SHADER_TYPE_FillImage 1
#define SHADER_TYPE_Stencil 2
#define SHADER_TYPE_FillImageGradient 3
#define SHADER_TYPE_FilterImage 4
#define SHADER_TYPE_FillColor 5
#define SHADER_TYPE_TextureCopyUnclipped 6
#define SHADER_TYPE_FillGradientConic 8
#define SHADER_TYPE_FillImageGradientConic 9

// Signed distance to a box of half size ext with corner radius rad.
float sdroundrect(vec2 pt, vec2 ext, float rad) {
    vec2 ext2 = ext - vec2(rad, rad);
    vec2 d = abs(pt) - ext2;
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}

// The pixel's centre in canvas units, from the pixel alone: the same
// whichever triangle draws the pixel, and in every renderer. Every
// target's canvas y = 0 is the window's top row here.
vec2 pixelCentre() {
    return vec2(gl_FragCoord.x, viewSize.y - gl_FragCoord.y);
}

// 1 inside the scissor, falling to 0 across one fringe width at its edge.
float scissorMask(vec2 p) {
    vec2 sc = abs((scissorMat * vec3(p, 1.0)).xy) - scissorExt;
    sc = vec2(0.5, 0.5) - sc * scissorScale;
    return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

// Coverage across a stroke or fringe (u) and along its rim (v).
float strokeMask() {
    return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
}

// The image texture, premultiplied (texType 1) or a single channel
// replicated (texType 2) as the image's format asks.
vec4 readTexture(vec2 uv) {
    vec4 color = texture2D(tex, uv);
    if (texType == 1) {
        color = vec4(color.rgb * color.a, color.a);
    } else if (texType == 2) {
        color = vec4(color.r);
    }
    return color;
}

// The paint point. With PAINT_AT_PIXEL it is the pixel centre's, from the
// pixel alone in the same steps and order as in every renderer (the GPU
// renderer's "image_sample" says why): the same whichever triangle draws
// the pixel.
vec2 paintPoint() {
#ifdef PAINT_AT_PIXEL
    vec2 centre = pixelCentre();
    return (fpaintmat.xy * centre.x + fpaintmat.zw * centre.y) + fpaint.xy;
#elif defined(PAINT_THROUGH_VERTEX)
    return fpaint.xy;
#else
    return (paintMat * vec3(fpos, 1.0)).xy;
#endif
}

#ifdef PAINT_AT_PIXEL
// The image pattern's colour at the pixel's centre.
vec4 imageSample() {
    return readTexture(paintPoint() / extent);
}
#endif

// A linear gradient's (a negative radius) runs along the paint point's y,
// from its start; every other gradient's over the distance to its box.
float gradientPosition(vec2 pt) {
    float d = radius < 0.0 ? pt.y - extent.y : sdroundrect(pt, extent, radius);
    return clamp((d + feather * 0.5) / feather, 0.0, 1.0);
}

// 0 straight above the centre, growing clockwise on the screen. The seam
// straight above belongs to the start: a point within 1/1024 of it takes 0,
// so that where the seam runs through pixel centres (whose paint points
// each renderer rounds its own way, to either side) every renderer takes
// the start colour along it rather than either end's; so does a point as
// near the centre, which takes the centre's.
float conicPosition(vec2 pt) {
    vec2 p = vec2(abs(pt.x) < 0.0009765625 ? 0.0 : pt.x, abs(pt.y) < 0.0009765625 ? 0.0 : pt.y);
    return -atan(p.x, p.y) / TAU + 0.5;
}

#ifdef GLYPH_TEXELS_FROM_PIXEL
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
// take the program without this.
vec2 glyphCoordinate() {
    vec2 centre = pixelCentre();
    vec2 unit = vec2(glyphLinear.x * centre.x + glyphLinear.z * centre.y + glyphOffset.x,
                     glyphLinear.y * centre.x + glyphLinear.w * centre.y + glyphOffset.y);
    return ftcoord + (floor(unit) + 0.5 - unit) * glyphTexel;
}
#else
vec2 glyphCoordinate() {
    return ftcoord;
}
#endif

void main(void) {
    float strokeAlpha = 1.0;
#if defined(EDGE_AA) && SELECT_SHADER != SHADER_TYPE_TextureCopyUnclipped
    // A triangle of all but no area (a strip's join whose corners lie on
    // one line) may still be sampled, and the rasteriser then interpolates
    // its attributes as NaN: such a fragment paints and marks nothing, as
    // a triangle of no area covers no pixel centre. (GLSL ES 1.00 has no
    // isnan; only NaN differs from itself.)
    if (ftcoord != ftcoord) {
        discard;
    }
    strokeAlpha = strokeMask();
    if (strokeAlpha < strokeThr) {
        discard;
    }
#endif

    vec4 result = vec4(0.0);
#if SELECT_SHADER == SHADER_TYPE_FillGradient
    result = mix(innerCol, outerCol, gradientPosition(paintPoint()));
#elif SELECT_SHADER == SHADER_TYPE_FillImage
    result = imageSample() * innerCol;
#elif SELECT_SHADER == SHADER_TYPE_Stencil
    result = vec4(1.0);
#elif SELECT_SHADER == SHADER_TYPE_FillImageGradient
    result = texture2D(tex, vec2(gradientPosition(paintPoint()), 0.0)) * innerCol;
#elif SELECT_SHADER == SHADER_TYPE_FilterImage
    // Incremental gaussian: g holds the weight of the next tap and the two
    // factors that advance it.
    float taps = ceil(1.5 * imageBlurFilterSigma);
    vec3 g = imageBlurFilterCoeff;
    vec4 sum = readTexture(fpos / extent) * g.x;
    float weights = g.x;
    g.xy *= g.yz;
    for (int i = 1; i <= 12; i++) {
        if (float(i) >= taps) {
            break;
        }
        vec2 offset = float(i) * imageBlurFilterDirection;
        sum += (readTexture((fpos - offset) / extent) + readTexture((fpos + offset) / extent)) * g.x;
        weights += 2.0 * g.x;
        g.xy *= g.yz;
    }
    result = sum / weights;
#elif SELECT_SHADER == SHADER_TYPE_FillColor
    result = innerCol;
#elif SELECT_SHADER == SHADER_TYPE_TextureCopyUnclipped
    gl_FragColor = readTexture(ftcoord) * innerCol;
    return;
#elif SELECT_SHADER == SHADER_TYPE_FillGradientConic
    result = mix(innerCol, outerCol, conicPosition(paintPoint()));
#elif SELECT_SHADER == SHADER_TYPE_FillImageGradientConic
    result = texture2D(tex, vec2(conicPosition(paintPoint()), 0.0)) * innerCol;
#else
#error Unknown SELECT_SHADER value
#endif

#ifdef CLIP_TO_SCISSOR
    // At the pixel's centre, not the interpolated position, which rounds
    // apart over other triangles: a fill's ears then paint the pixels across
    // its scissor's edge as its cover does.
    float scissor = scissorMask(pixelCentre());
#else
    float scissor = 1.0;
#endif
#ifdef ENABLE_GLYPH_TEXTURE
    vec4 mask = texture2D(glyphtex, glyphCoordinate());
    if (glyphTextureType == 1) {
        mask = vec4(mask.r);
    } else {
        result = vec4(1.0);
        mask = vec4(mask.rgb * mask.a, mask.a);
    }
    mask *= scissor;
    result *= mask;
#elif SELECT_SHADER != SHADER_TYPE_Stencil && SELECT_SHADER != SHADER_TYPE_FilterImage
    result *= strokeAlpha * scissor;
#endif
    gl_FragColor = result;
}
)";

}  // namespace

// The view points at a literal with static storage, so it stays valid for the whole run and nobody
// frees it. The text has no version line of its own; GLSL wants that line before anything but
// comments and white space, so the caller's prefix must start with it and the defines follow. The
// leading line feeds end the prefix's last line even if it has no line feed, which keeps a final
// define from running into the first declaration. Without macros the stage writes fpos and ftcoord
// and has no paint uniform.
std::string_view vertex() noexcept { return kVertex; }
// Compiles for SELECT_SHADER values 0 to 6, 8 and 9; 7 or a missing value stops at an #error. The
// macros depend on each other: FillImage calls imageSample, which exists under PAINT_AT_PIXEL
// alone and reads varyings declared under PAINT_THROUGH_VERTEX, so it needs both. FilterImage
// reads fpos and needs PAINT_THROUGH_VERTEX undefined. TextureCopyUnclipped returns before the
// scissor and glyph steps, so CLIP_TO_SCISSOR and ENABLE_GLYPH_TEXTURE do not alter its colour.
// With a glyph texture of type 1 the red channel masks the paint; any other type replaces the
// paint with the texture's own premultiplied colour.
std::string_view fragment() noexcept { return kFragment; }

}  // namespace vellumine::renderer::opengl::shaders
