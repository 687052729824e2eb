// Fuzz entry: builds a path from the input (verbs and raw float coordinates,
// NaN and infinities included), then fills, strokes (with dashes, caps and
// joins from the input), hit-tests and flushes it through a canvas. Nothing
// may crash, hang or trip a sanitizer.
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace {

using namespace vellumine;
using vellumine::testing::NullRenderer;

// Hands out the input front to back. Reads past the end give 0, so a short input still supplies
// every value the run asks for and no read leaves the buffer.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  float number() {
    // Mostly small readable values, sometimes raw bit patterns.
    const std::uint8_t kind = byte();
    // Kinds 0 to 199 take one more byte b and give (b - 64) * 4: -256 to 764 in steps of 4. With
    // the input used up, kind and b both read 0, so the result is -256, not 0.
    if (kind < 200) return static_cast<float>(static_cast<int>(byte()) - 64) * 4.0f;
    std::uint32_t bits = 0;
    // Four bytes, the first most significant, can form any float: 7F 80 00 00 is +infinity.
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | byte();
    return std::bit_cast<float>(bits);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  Reader in(data, size);
  auto made = Canvas::make(std::make_unique<NullRenderer>());
  if (!made) return 0;
  Canvas& canvas = *made;
  canvas.set_size(256, 256, 1);

  // One bit per option: 1 scissor, 2 conic gradient, 4 no anti-aliasing, 8 even-odd fill, 16
  // stencilled strokes, 32 dashes.
  const std::uint8_t mode = in.byte();
  canvas.translate(in.number(), in.number());
  // Small values give scales from -4 to 11.9375 (764 / 64), including 0, which flattens the path
  // to nothing, and negative ones, which mirror it.
  canvas.scale(in.number() / 64, in.number() / 64);
  canvas.rotate(in.number());
  if (mode & 1) canvas.intersect_scissor(in.number(), in.number(), in.number(), in.number());

  Path path;
  // At most 64 verbs. A verb begun on the last bytes is completed with the reader's zeros.
  for (int i = 0; i < 64 && !in.empty(); ++i) {
    switch (in.byte() % 10) {
      case 0: path.move_to(in.number(), in.number()); break;
      case 1: path.line_to(in.number(), in.number()); break;
      case 2: path.bezier_to(in.number(), in.number(), in.number(), in.number(), in.number(),
                             in.number()); break;
      case 3: path.quad_to(in.number(), in.number(), in.number(), in.number()); break;
      case 4: path.close(); break;
      case 5: path.set_solidity(in.byte() & 1 ? Solidity::Solid : Solidity::Hole); break;
      case 6: path.rect(in.number(), in.number(), in.number(), in.number()); break;
      case 7: path.rounded_rect(in.number(), in.number(), in.number(), in.number(), in.number()); break;
      case 8: path.ellipse(in.number(), in.number(), in.number(), in.number()); break;
      default:
        path.arc(in.number(), in.number(), in.number(), in.number(), in.number(),
                 in.byte() & 1 ? Solidity::Solid : Solidity::Hole);
    }
  }

  Paint paint = Paint::color(Color::white());
  if (mode & 2) {
    // The first two offsets may be out of order, below 0 or above 1 (764 / 256 is about 2.98);
    // only the last is fixed.
    paint = Paint::conic_gradient_stops({in.number(), in.number()},
                                        {{in.number() / 256, Color::white()},
                                         {in.number() / 256, Color::black()},
                                         {1, Color::white()}});
  }
  paint.anti_alias = (mode & 4) == 0;
  canvas.fill_path_internal(path, paint.flavor, paint.anti_alias,
                            mode & 8 ? FillRule::EvenOdd : FillRule::NonZero);

  StrokeSettings stroke;
  stroke.line_width = in.number() / 16;
  stroke.miter_limit = in.number();
  // The remainder keeps the casts to the values 0 to 2.
  stroke.line_cap_start = static_cast<LineCap>(in.byte() % 3);
  stroke.line_cap_end = static_cast<LineCap>(in.byte() % 3);
  stroke.line_join = static_cast<LineJoin>(in.byte() % 3);
  stroke.stencil_strokes = (mode & 16) != 0;
  // Small values give dash lengths from -32 to 95.5, so zero and negative dashes occur as well as
  // raw bit patterns.
  if (mode & 32) stroke.dash_array = {in.number() / 8, in.number() / 8, in.number() / 8};
  stroke.dash_offset = in.number();
  canvas.stroke_path(path, paint, stroke);

  // The hit tests come after both draws, on the path's flattening for the canvas's current
  // transform and tolerances.
  const auto& cache = path.cache(canvas.state().transform, canvas.tess_tol(), canvas.dist_tol());
  (void)cache.contains_point(in.number(), in.number(), FillRule::NonZero);
  (void)cache.contains_point(in.number(), in.number(), FillRule::EvenOdd);
  canvas.flush();
  return 0;
}
