// `SinglePass`: whether a stencil stroke paints each pixel as one pass
// would, so that a renderer may draw it in one pass, as a plain stroke,
// instead of its two (the fully covered pixels once each, marked, then the
// anti-aliased edge where no mark is). Each pass is a change of the
// fragment stage's state, which a software rasteriser pays for dearly.
//
// Where no pixel centre lies in two of the stroke's drawn triangles, each
// pixel gets one fragment: both passes paint it with that fragment (the
// solid pass where it is fully covered, else the fringe pass), and so does
// one pass, byte for byte.
//
// The test follows the rasteriser's rules from the safe side: each drawn
// triangle marks the pixel centres of its edges pushed out by `kMargin`,
// beyond what snapping corners to a 256th of a pixel can move them, and a
// centre marked twice fails the stroke. Except on the edge two triangles
// share (the same corners, bit for bit) with their third corners apart on
// either side beyond snapping: the rasteriser gives a pixel centre on it to
// one of them alone. Back faces (culled) and triangles with two corners in
// one place (the strips' joints) draw nothing and are left out.
//
// A fill's fringe is no such case: for a concave fill it reaches a fringe
// into the fill, where only the stencil keeps it off the filled pixels.
//
//   SinglePass single;
//   if (single.paints_once(frame, command)) { /* one pass, no stencil */ }
//
// `FrameStrokeChecker` tests a whole frame's strokes on the calling thread
// and a helper thread of its own, while the caller does its other work on
// the frame.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "vellumine/renderer.hpp"

namespace vellumine::renderer::single_pass {

class SinglePass {
 public:
  // How far past a triangle's edges a pixel centre still counts as under
  // it, in pixels: three times what snapping moves a corner.
  static constexpr double kMargin = 1.0 / 128;
  // Strokes whose box holds more pixel centres keep both passes, and so do
  // those whose triangles' rows to scan pass `kRowsPerTriangle` a triangle
  // and `kBoxScans` times the box's height (a long straight line's two
  // triangles each span it): the test's work stays in proportion to the
  // stroke's triangles and box.
  static constexpr std::size_t kMaxPixels = std::size_t{1} << 15;
  static constexpr std::size_t kRowsPerTriangle = 64;
  static constexpr std::size_t kBoxScans = 4;

  // Whether the stroke's strips (every drawable's stroke range) paint no
  // pixel twice under back-face culling; false for ranges outside the
  // frame and corners that are not finite.
  [[nodiscard]] bool paints_once(const Frame& frame, const Command& command);

  // The stroke's triangles (a strip's triangle i at the count of every
  // earlier drawable's triangles plus i) a pixel centre of which may lie in
  // another triangle the stroke draws, as `paints_once` finds them:
  // `shared[t]` is 1 for those, 0 for the rest. False where the test cannot
  // tell (what `paints_once` refuses but a pixel centre in two
  // triangles): any may share then.
  [[nodiscard]] bool sharing(const Frame& frame, const Command& command,
                             std::vector<std::uint8_t>& shared);

 private:
  // The command's strips into `strips_`; false for ranges outside the frame.
  bool gather(const Frame& frame, const Command& command);
  bool marks_once();
  // Marks the triangle's pixel centres; false when one is marked already,
  // unless by a triangle it is apart from across a shared edge.
  bool mark(std::uint32_t id, std::size_t& rows);

  std::vector<std::span<const Vertex>> strips_;
  // By id (from 1): the triangle's corners, and whether it lies clear of
  // the margin (each height past it), which sharing an edge needs.
  struct Triangle {
    std::array<const Vertex*, 3> corners;
    bool clear = false;
    std::uint32_t index = 0;  // among the strips' triangles
  };
  std::vector<std::uint8_t>* shared_ = nullptr;  // while `sharing` marks
  // While `sharing` marks, per pixel marked kTwice: the second triangle.
  std::vector<std::uint32_t> second_;
  std::vector<Triangle> triangles_;
  // The box's first pixel and its size in pixels.
  std::int64_t x0_ = 0, y0_ = 0;
  std::int64_t width_ = 0, height_ = 0;
  // Per pixel: the test's round (high half; another round's mark counts as
  // none) and the triangle that marked it, with kTwice set where one apart
  // from it across a shared edge marked it too.
  static constexpr std::uint32_t kNone = 0;
  static constexpr std::uint32_t kTwice = 0x80000000u;
  std::uint32_t round_ = 0;
  std::vector<std::uint64_t> marks_;
};

// The test of every stencil stroke without depth of a frame, shared out
// between a helper thread and the caller: the helper starts on them at
// `start`, while the caller goes on with its other work on the frame (its
// fills, its indices), and the caller takes what is left at `finish`. A
// stroke's answer is the same whichever thread tests it. A caller that took
// every run before the helper took the frame finishes without it (the
// helper, when it wakes, finds the frame gone).
//
//   FrameStrokeChecker checker;        // starts the helper
//   checker.start(frame, answers);     // one answer a command, all 0
//   ...other work on the frame...
//   checker.finish();                  // answers[i] == 1: command i paints once
//   checker.sharing_of(i);             // its triangles that may share a centre
//
// Each stroke is tested once, by `SinglePass::sharing`: it paints once where
// the test tells and no triangle shares, which is `paints_once`'s answer
// (both take the same steps until the first centre marked twice, where
// `paints_once` stops). A stroke that keeps its passes then has its sharing
// triangles at hand, found on whichever thread tested it.
//
// Threading: one caller thread, which leaves the frame and the answers
// alone from `start` to `finish`. Between frames the helper sleeps on a
// condition variable; the strokes go out in runs through an atomic cursor.
class FrameStrokeChecker {
 public:
  // With a helper thread, or with none (every stroke is then tested inside
  // `finish`, as tests that follow each step inline want).
  explicit FrameStrokeChecker(bool helper = true);
  // With a helper that calls `helper_woken` on waking for a frame, before
  // it takes the frame (a test holds it there).
  explicit FrameStrokeChecker(std::function<void()> helper_woken);
  FrameStrokeChecker(const FrameStrokeChecker&) = delete;
  FrameStrokeChecker& operator=(const FrameStrokeChecker&) = delete;
  // Stops and joins the helper.
  ~FrameStrokeChecker();

  // Starts the frame's tests; `answers` holds one entry a command. Each
  // `start` is followed by a `finish` before the frame or the answers
  // change or go.
  void start(const Frame& frame, std::span<std::uint8_t> answers);
  // Tests the strokes not taken yet, then waits for the helper's runs, if
  // it took the frame.
  void finish();
  // After `finish`, until the next `start`: for a command tested, what
  // `SinglePass::sharing` gives it (empty where the test cannot tell: any
  // triangle may share); nullptr for one not tested.
  [[nodiscard]] const std::vector<std::uint8_t>* sharing_of(std::size_t command) const noexcept;

  // Frames with fewer strokes are tested by the caller alone: waking the
  // helper would cost more than it takes over.
  static constexpr std::size_t kShared = 16;

 private:
  // Takes runs of strokes from the cursor until none is left.
  void work(SinglePass& single);
  void run_helper();

  // Set by `start` before the helper wakes, read by both threads until
  // `finish`; each answer is written by the thread that took its stroke.
  const Frame* frame_ = nullptr;
  std::span<std::uint8_t> answers_;
  std::vector<std::uint32_t> strokes_;  // the commands tested
  // By tested stroke (as in `strokes_`): its sharing triangles, written by
  // the thread that took it. The vectors keep their storage across frames.
  std::vector<std::vector<std::uint8_t>> shared_;
  // The next stroke to take. Relaxed: the increment hands each run out
  // once, and the mutex orders everything else between the threads.
  std::atomic<std::size_t> next_{0};
  SinglePass caller_tests_;
  SinglePass helper_tests_;  // the helper's alone

  std::mutex mutex_;
  std::condition_variable wake_;  // the helper: a frame to test, or stop
  std::condition_variable done_;  // the caller: the helper is done
  std::uint64_t frame_count_ = 0;  // guarded by mutex_: frames handed to the helper
  bool busy_ = false;     // guarded by mutex_: the frame is the helper's to take or test
  bool claimed_ = false;  // guarded by mutex_: the helper took the frame
  bool stop_ = false;     // guarded by mutex_
  std::function<void()> helper_woken_;  // read by the helper alone
  std::thread helper_;                  // last: it starts once the rest stands
};

}  // namespace vellumine::renderer::single_pass
