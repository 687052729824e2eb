/*
 * Draws repeatable scenes for benchmarks and tests: each shape's place and look follow from its
 * index, mostly through remainders, and from a time or angle argument, with no random numbers.
 * MixedFrame and LabelFrame are set up once and drawn many times, keeping their settings, paths,
 * fonts and strings between frames. The free functions keep nothing between calls. Where a scene
 * moves the canvas's transform, it does so between save and restore, so one shape's transform
 * never reaches the next.
 */
#include "vellumine/testing/frame_scenes.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "vellumine/text/embedded_fonts.hpp"

namespace vellumine::testing {

namespace {

// Shared by build and draw, whose switches must agree on what each kind is. Both name kinds 0 to
// 10 and leave 11 to the default branch.
constexpr std::size_t kKinds = 12;

// A five-pointed star: one self-crossing contour, a concave fill.
void star(Path& path, float r) {
  for (int k = 0; k < 5; ++k) {
    // Starts at (0, -r) and steps by 144 degrees, which skips a corner each time. Five steps make
    // 720 degrees, two full turns, and that is why the contour crosses itself.
    const float angle = -1.5707964f + static_cast<float>(k) * 2.5132742f;
    const float x = r * std::cos(angle);
    const float y = r * std::sin(angle);
    if (k == 0) {
      path.move_to(x, y);
    } else {
      path.line_to(x, y);
    }
  }
  path.close();
}

}  // namespace

MixedFrame::MixedFrame() {
  round_.line_width = 2;
  round_.line_cap_start = round_.line_cap_end = LineCap::Round;
  round_.line_join = LineJoin::Round;
  miter_.line_width = 3;
  miter_.line_cap_start = LineCap::Butt;
  miter_.line_cap_end = LineCap::Square;
  miter_.line_join = LineJoin::Miter;
  bevel_.line_width = 1.5f;
  bevel_.line_cap_start = bevel_.line_cap_end = LineCap::Square;
  bevel_.line_join = LineJoin::Bevel;
  // Copied only after round_ is complete, so the dashed variant takes over its width, caps and
  // joins.
  dashed_round_ = round_;
  dashed_round_.dash_array = {4, 3};
  dashed_round_.dash_offset = 1;
  // Takes width 3 and the miter join from miter_; the end cap is then changed because miter_ ends
  // in a square one.
  dashed_butt_ = miter_;
  dashed_butt_.line_cap_end = LineCap::Butt;
  dashed_butt_.dash_array = {6, 2, 1};
}

void MixedFrame::build(Path& path, std::size_t i) {
  // Sizes run from 6 to 12. As 7 and 12 share no factor, a pair of size and kind comes back only
  // after 84 paths; path 12 is kind 0 again but with size 11 instead of 6.
  const float size = 6 + static_cast<float>(i % 7);
  switch (i % kKinds) {
    case 0:
    // Kinds 0 and 6 share this outline and differ in paint, a flat colour against a box gradient.
    // Kinds 4 and 10 likewise share a zigzag, stroked with miter and with bevel joins.
    case 6: path.circle(0, 0, size); break;
    case 1: path.rounded_rect(-10, -6, 20, 12, 3); break;
    case 2: star(path, size + 4); break;
    case 3:
      path.move_to(-12, 0);
      path.bezier_to(-4, -10, 4, 10, 12, 0);
      break;
    case 4:
    case 10:
      path.move_to(-12, 4);
      path.line_to(-6, -6);
      path.line_to(0, 4);
      path.line_to(6, -6);
      path.line_to(12, 4);
      break;
    case 5:
      path.move_to(-14, 0);
      path.quad_to(0, -14, 14, 0);
      path.quad_to(0, 14, -14, 0);
      break;
    case 7:
      // A ring: an outer circle and an inner one marked as a hole.
      path.circle(0, 0, size + 2);
      // The smallest size, 6, leaves an inner radius of 3 inside an outer one of 8, so the ring
      // never closes up.
      path.circle(0, 0, size - 3);
      path.set_solidity(Solidity::Hole);
      break;
    case 8: path.arc(0, 0, 8, 0, 4, Solidity::Hole); break;
    case 9: path.rect(-8, -5, 16, 10); break;
    default: path.circle(0, 0, size + 2); break;
  }
}

void MixedFrame::draw(Canvas& canvas, std::size_t count, float t, Paths paths) {
  // Both vectors grow together and never shrink, so a smaller count later keeps the paths already
  // built. New entries start as not built.
  if (paths_.size() < count) {
    paths_.resize(count);
    built_.resize(count, false);
  }
  for (std::size_t i = 0; i < count; ++i) {
    Path& path = paths_[i];
    // A path's geometry depends on its index and not on t, so a retained one stays right for every
    // frame. A rebuilt one is cleared first because build appends.
    if (paths == Paths::Rebuilt || !built_[i]) {
      path.clear();
      build(path, i);
      built_[i] = true;
    }
    const float fi = static_cast<float>(i);
    canvas.save();
    // Scatters the shapes over 1280 by 720 whatever the canvas's size: at t = 0, path 100 lands at
    // (3700 mod 1280, 5300 mod 720) = (1140, 260). Time shifts x only. Translating before rotating
    // turns each shape about its own origin.
    canvas.translate(std::fmod(fi * 37.0f + t, 1280.0f), std::fmod(fi * 53.0f, 720.0f));
    canvas.rotate(fi * 0.1f + t * 0.01f);
    // Fills and strokes must match the outlines made by build for the same index, since the open
    // curves and zigzags there are meant for stroking.
    switch (i % kKinds) {
      case 0: canvas.fill_path(path, Paint::color({0.2f, 0.6f, 1, 0.8f})); break;
      case 1:
        canvas.fill_path(path, Paint::radial_gradient({0, 0}, 2, 10, Color::white(), {1, 1, 1, 0}));
        break;
      case 2:
        canvas.fill_path(path, Paint::linear_gradient({-10, 0}, {10, 0}, {1, 0.5f, 0, 1},
                                                      {0.5f, 0, 1, 1}));
        break;
      case 3: canvas.stroke_path(path, Paint::color({1, 0.9f, 0.5f, 1}), round_); break;
      case 4: canvas.stroke_path(path, Paint::color({0.4f, 1, 0.6f, 1}), miter_); break;
      case 5: canvas.stroke_path(path, Paint::color({1, 1, 1, 0.7f}), dashed_round_); break;
      case 6:
        canvas.fill_path(path, Paint::box_gradient({-6, -6, 12, 12}, 3, 4, {0, 0, 0.5f, 1},
                                                   {0, 0.8f, 1, 1}));
        break;
      case 7: canvas.fill_path(path, Paint::color({1, 0.3f, 0.3f, 1})); break;
      case 8: canvas.stroke_path(path, Paint::color(Color::white()), round_); break;
      case 9: canvas.fill_path(path, Paint::color({0.3f, 0.3f, 0.3f, 1})); break;
      case 10: canvas.stroke_path(path, Paint::color({0.8f, 0.8f, 1, 1}), bevel_); break;
      default: canvas.stroke_path(path, Paint::color({1, 0.8f, 0, 1}), dashed_butt_); break;
    }
    canvas.restore();
  }
}

void draw_simple_frame(Canvas& canvas, float t) {
  StrokeSettings stroke;
  stroke.line_width = 2;
  stroke.line_cap_start = stroke.line_cap_end = LineCap::Round;
  stroke.line_join = LineJoin::Round;
  // The remainder by 4 gives each of the four kinds 500 shapes.
  for (int i = 0; i < 2000; ++i) {
    const float fi = static_cast<float>(i);
    const float x = std::fmod(fi * 37.0f + t, 1280.0f);
    const float y = std::fmod(fi * 53.0f, 720.0f);
    canvas.save();
    canvas.translate(x, y);
    canvas.rotate(fi * 0.1f + t * 0.01f);
    // Constructed anew for each shape, unlike the paths MixedFrame keeps, so the cost of making a
    // path is part of this frame.
    Path path;
    switch (i % 4) {
      case 0:
        path.circle(0, 0, 6 + static_cast<float>(i % 7));
        canvas.fill_path(path, Paint::color({0.2f, 0.6f, 1, 0.8f}));
        break;
      case 1:
        path.rounded_rect(-10, -6, 20, 12, 3);
        canvas.fill_path(path, Paint::radial_gradient({0, 0}, 2, 10, Color::white(),
                                                      {1, 1, 1, 0}));
        break;
      case 2:
        path.move_to(-12, 0);
        path.bezier_to(-4, -10, 4, 10, 12, 0);
        canvas.stroke_path(path, Paint::color({1, 0.9f, 0.5f, 1}), stroke);
        break;
      default:
        path.arc(0, 0, 8, 0, 4, Solidity::Hole);
        canvas.stroke_path(path, Paint::color(Color::white()), stroke);
        break;
    }
    canvas.restore();
  }
}

LabelFrame::LabelFrame(Canvas& canvas)
    : regular_(*canvas.add_font_mem(text::embedded::rubik_regular())),
      bold_(*canvas.add_font_mem(text::embedded::rubik_extra_bold())) {
  // Formatted once here so that draw does no formatting. The factor 37 makes all the strings
  // different; label 10 reads "Light 370", then a dot and "x1".
  for (int i = 0; i < 200; ++i) labels_.push_back(fmt::format("Light {} \u00b7 x{}", i * 37, i % 9));
}

void LabelFrame::draw(Canvas& canvas, float turn) {
  const Paint paint = Paint::color(Color::white());
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    TextSettings settings;
    // Fonts change on multiples of 3 and sizes on multiples of 2, so each font appears in both
    // sizes within any six labels.
    settings.fonts[0] = i % 3 == 0 ? bold_ : regular_;
    settings.font_size = i % 2 == 0 ? 18 : 24;
    settings.align = text::Align::Center;
    // Ten columns 120 apart and twenty rows 34 apart, the row coming from integer division: label
    // 25 sits at (660, 98).
    float x = static_cast<float>(i % 10) * 120 + 60;
    float y = static_cast<float>(i / 10) * 34 + 30;
    if (turn != 0) {
      canvas.save();
      canvas.translate(x, y);
      canvas.rotate(turn);
      // The translation already carries the position, so the label is drawn at the origin and
      // turns about its own point.
      x = y = 0;
    }
    (void)canvas.measure_text(x, y, labels_[i], settings);
    (void)canvas.fill_text(x, y, labels_[i], paint, settings);
    if (turn != 0) canvas.restore();
  }
}

void draw_apart_and_meeting_shapes(Canvas& canvas, float width, float height) {
  canvas.clear_rect(0, 0, width, height, Color::rgbaf(0, 0, 0, 1));
  StrokeSettings settings;
  settings.line_width = 2;
  for (int round = 0; round < 36; ++round) {
    // The same remainder selects the kind of shape below, so fills have shift 0, strokes 1 and
    // gradient rectangles 2. The largest offset puts a star's far corner at (58, 38).
    const float shift = static_cast<float>(round % 3);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        const float px = 10.0f * static_cast<float>(x) + shift,
                    py = 10.0f * static_cast<float>(y) + shift;
        // Alpha 0.3 lets shapes from different rounds mix, so the order of the rounds shows in the
        // pixels.
        const Color color = Color::rgbaf(0.2f * static_cast<float>(round % 5), 0.5f,
                                         0.1f * static_cast<float>(x), 0.3f);
        Path star;  // concave
        // The star's corners span 5 pixels of a 10-pixel cell, which keeps neighbours in a round
        // apart.
        star.move_to(px + 1, py + 1);
        star.line_to(px + 6, py + 2);
        star.line_to(px + 3, py + 3);
        star.line_to(px + 6, py + 6);
        star.line_to(px + 1, py + 5);
        star.close();
        if (round % 3 == 0) {
          canvas.fill_path(star, Paint::color(color));
        } else if (round % 3 == 1) {
          canvas.stroke_path(star, Paint::color(color), settings);
        } else {
          Path rect;
          rect.rect(px + 2, py + 2, 3, 3);
          canvas.fill_path(rect, Paint::linear_gradient({px, py}, {px + 4, py}, color,
                                                        Color::rgbaf(1, 1, 1, 0.5f)));
        }
      }
    }
  }
}

void draw_strokes_of_every_kind(Canvas& canvas, float width, float height) {
  canvas.clear_rect(0, 0, width, height, Color::rgbaf(0.05f, 0.1f, 0.2f, 1));
  for (int i = 0; i < 72; ++i) {
    const float fi = static_cast<float>(i);
    canvas.save();
    // Thirteen columns and six rows; the half pixel puts each origin on a pixel centre. Stroke 71
    // is in column 6, row 5, at (400.5, 440.5).
    canvas.translate(40.5f + 60.0f * static_cast<float>(i % 13), 40.5f + 80.0f * static_cast<float>(i / 13));
    // Every fourth stroke stays unturned. Among the straight crosses those are the multiples of
    // 12, which keep to pixel centres, while the other six crosses are slanted.
    if (i % 4 != 0) canvas.rotate(0.29f * fi);
    Path path;
    switch (i % 6) {
      case 0:  // straight, along pixel centres
        path.move_to(-20, 0);
        path.line_to(20, 0);
        path.move_to(0, -20);
        path.line_to(0, 20);
        break;
      case 1:  // a gentle curve
        path.move_to(-25, 10);
        path.bezier_to(-10, -20, 10, 20, 25, -10);
        break;
      case 2:  // a zigzag whose joins fold at its width
        path.move_to(-20, -10);
        for (int k = 1; k <= 4; ++k) {
          path.line_to(-20 + 10.0f * static_cast<float>(k), k % 2 == 0 ? -10.0f : 10.0f);
        }
        break;
      case 3:  // a loop crossing itself
        path.move_to(-20, 15);
        path.bezier_to(40, -30, -40, -30, 20, 15);
        break;
      case 4:  // a closed circle and a rounded box
        // The radius grows from 14.2 to 17.5 and so stays inside the box, whose half side is 22.
        path.circle(0, 0, 14 + fi * 0.05f);
        path.rounded_rect(-22, -22, 44, 44, 6);
        break;
      case 5:  // a spiral of short segments
        path.move_to(0, 0);
        for (int k = 1; k < 24; ++k) {
          const float a = 0.45f * static_cast<float>(k), r = 1.1f * static_cast<float>(k);
          path.line_to(r * std::cos(a), r * std::sin(a));
        }
        break;
    }
    StrokeSettings settings;
    // Width, cap and join cycle at different rates. Stroke 14 is a zigzag of width 7 with square
    // caps and round joins. The cap follows from the kind, as 3 divides 6: crosses always have
    // butt caps.
    settings.line_width = std::array{0.6f, 1.0f, 2.5f, 4.0f, 7.0f}[static_cast<std::size_t>(i % 5)];
    settings.line_cap_start = settings.line_cap_end = static_cast<LineCap>(i % 3);
    settings.line_join = static_cast<LineJoin>((i / 3) % 3);
    // Comes last because the dashes are added to the settings chosen above. It picks strokes 10,
    // 21, 32, 43, 54 and 65, one of each of the six kinds.
    if (i % 11 == 10) settings = StrokeSettings::with_dash(settings, std::array{6.0f, 3.0f});
    const Color color = Color::rgbaf(0.4f + 0.1f * static_cast<float>(i % 6), 0.9f - 0.1f * static_cast<float>(i % 4),
                                     0.6f, 0.35f + 0.1f * static_cast<float>(i % 4));
    canvas.stroke_path(path, Paint::color(color), settings);
    canvas.restore();
  }
}

}  // namespace vellumine::testing
