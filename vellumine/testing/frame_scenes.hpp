// The frames the canvas benchmarks draw, shared with the tests that check
// their recorded commands and vertices stay the same byte for byte.
//
// The mixed frame: `count` paths of twelve kinds (convex and concave fills
// with colours and gradients, strokes with round, miter and bevel joins and
// every cap, two kinds of twelve dashed), each under its own moving transform.
//
//   vellumine::testing::MixedFrame frame;
//   frame.draw(canvas, 2000, t, MixedFrame::Paths::Rebuilt);   // then flush
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vellumine/canvas.hpp"

namespace vellumine::testing {

class MixedFrame {
 public:
  enum class Paths {
    Rebuilt,   // every path cleared and built again in its own storage
    Retained,  // paths built on first use and kept
  };

  MixedFrame();

  // Records `count` paths at animation time t (which moves and turns them).
  void draw(Canvas& canvas, std::size_t count, float t, Paths paths);

  // Builds path i of the frame into `path` (appended to what it holds).
  static void build(Path& path, std::size_t i);

 private:
  std::vector<Path> paths_;
  std::vector<bool> built_;
  StrokeSettings round_;
  StrokeSettings miter_;
  StrokeSettings bevel_;
  StrokeSettings dashed_round_;
  StrokeSettings dashed_butt_;
};

// The frame the canvas benchmark drew first: 2,000 fresh paths, circles and
// rounded rectangles filled, curves and arcs stroked with round joins.
void draw_simple_frame(Canvas& canvas, float t);

// 200 short labels in two fonts and sizes, centred on a grid, each measured
// and drawn.
class LabelFrame {
 public:
  explicit LabelFrame(Canvas& canvas);
  // Each label turned by `turn` (radians) about its own point when it is not
  // 0, which gives every label a transform of its own.
  void draw(Canvas& canvas, float turn = 0);

 private:
  FontId regular_;
  FontId bold_;
  std::vector<std::string> labels_;
};

// For the batching renderers' tests: a black width x height frame and over
// its top-left 64 x 48 pixels, 36 rounds of 24 small shapes (concave fills,
// stencil strokes, gradient rectangles), apart within a round and over each
// other across rounds, with far more strokes than there are stencil epochs.
void draw_apart_and_meeting_shapes(Canvas& canvas, float width, float height);

// For the renderers' stroke tests: a dark width x height frame and over its
// top-left 780 x 480 pixels, 72 translucent strokes of every cap and join:
// straight along pixel centres, slanted, curved, thinner than a pixel,
// dashed, closed, crossing themselves and folding at sharp joins.
void draw_strokes_of_every_kind(Canvas& canvas, float width, float height);

}  // namespace vellumine::testing
