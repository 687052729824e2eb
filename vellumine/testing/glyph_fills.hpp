// For the renderers' tests: seeded glyph-like fills, as the glyph atlas
// draws its coverage passes. Outlines flattened and snapped to a 4096th of
// a pixel, moved by one of the atlas's sixteenths of a pixel, added with
// Lighter and no anti-aliasing (or, now and then, painted translucent with
// fringes): concave blobs of several contours whose edges bend in short
// flattened curves, holes and separate parts, segments a grid step long and
// points repeated, and corners of almost no turn whose edges pass a pixel
// centre within a few grid steps (where a renderer's shortcut meets the
// rasteriser's sub-pixel snapping). The first figure of seed 0 is a glyph's
// four corners that once drew apart so. The same seed gives the same
// commands.
//
//   vellumine::testing::draw_glyph_like_fills(canvas, {seed, 12, 160, 120});
#pragma once

#include <cstdint>

#include "vellumine/canvas.hpp"

namespace vellumine::testing {

struct GlyphLikeFills {
  std::uint64_t seed = 0;
  int shapes = 12;
  float width = 160;  // the area drawn over, from (0, 0); at least 64 by 72
  float height = 120;
};

// Clears the area to opaque black, then draws the fills.
void draw_glyph_like_fills(Canvas& canvas, const GlyphLikeFills& fills);

}  // namespace vellumine::testing
