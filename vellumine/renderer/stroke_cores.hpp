// `stroke_cores`: the parts of a stencil stroke's strip that the stroke
// covers fully, as triangles of their own, so that whether a pixel of the
// stroke is painted once is decided by the rasteriser (whether its centre
// lies in a core triangle) rather than by a comparison of the coverage each
// renderer interpolates in its own arithmetic.
//
// The coverage across a strip is min(1, (1 - |2u - 1|) * mult) times
// min(1, v), with u and v affine over each triangle (renderer shaders'
// `strokeMask`). A core is the part of a triangle whose three vertices have
// v >= 1 where that coverage reaches 1 + kMargin, kInset inside each of
// its edges: the triangle cut by the two lines on which u takes the bounds
// and by its own edges moved in. Both are wider than the rasteriser's
// snapping (to a 256th of a pixel) and the interpolation's rounding, so
// that every pixel centre a core triangle covers is covered by the core's
// own triangle, whose interpolated coverage there is 1 in either renderer,
// and the core is culled where its triangle is.
//
//   std::vector<Vertex> cores;
//   stroke_cores::append(strip, params.stroke_mult, cores);  // a triangle list
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vellumine/renderer/vertex.hpp"

namespace vellumine::renderer::stroke_cores {

// How far past a coverage of 1 a core lies, in coverage (fringe widths).
inline constexpr double kMargin = 1.0 / 32;
// How far inside its triangle's edges a core lies, in pixels.
inline constexpr double kInset = 1.0 / 64;

// Appends the cores of the strip's triangles to `out` as a triangle list,
// each in the winding the rasteriser gives its own triangle of the strip
// (the odd ones turned), so that culling keeps or drops both alike. The
// vertices take u 0.5 and v 1 (coverage min(1, mult), 1 for any strip
// with a core). Triangles with a coordinate that is not finite are left
// out, as are strips whose coverage never reaches the bound. With
// `wanted`, only the cores of the triangles i whose `wanted[i]` is not 0
// (the others, and those past its end, are left out).
void append(std::span<const Vertex> strip, float stroke_mult, std::vector<Vertex>& out,
            std::span<const std::uint8_t> wanted = {});

}  // namespace vellumine::renderer::stroke_cores
