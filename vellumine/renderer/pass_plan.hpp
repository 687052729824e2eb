// `PassPlan`: how each fill, stroke and triangle command of a frame becomes
// passes, for both renderers. The plan decides, renderer-neutrally, a
// command's passes in order (what each draws, under which stencil role and
// depth, with which parameters) and the job's box, epoch use and zeroing
// step for the batcher (renderer/batcher.hpp); a renderer maps each pass
// kind to its own state (GL state, a pipeline key) and draws its ranges.
// Neither renderer decides passes of its own.
//
// The frame's shortcuts are decided here too, once per frame: which concave
// fills are drawn through front-facing triangles (their own, or ears cut
// from their contours, `front_fills`) and which stencil strokes paint each
// pixel once and are drawn in one pass (`single_pass`).
//
//   PassPlan plan;
//   plan.start(frame, rebuilt_base, settings);   // the shortcuts begin
//   ...the renderer's own work on the frame (its uploads, its indices)...
//   plan.finish();                                // the strokes' answers are in
//   // in the batcher backend's build_steps:
//   for (const Pass& pass : plan.passes(command, job)) steps.push_back(step_of(pass));
//   plan.end();                                   // after the frame's last draw
//
// Threading: one drawing thread; the stroke tests share a helper thread of
// their own (`single_pass::FrameStrokeChecker`) between `start` and `finish`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellumine/renderer.hpp"
#include "vellumine/renderer/batcher.hpp"
#include "vellumine/renderer/fill_rules.hpp"
#include "vellumine/renderer/front_fills.hpp"
#include "vellumine/renderer/single_pass.hpp"

namespace vellumine::renderer::draw {

// What a pass does with the stencil and the colour. Every kind but Zero and
// Count paints with the command's blend and textures.
enum class PassKind : std::uint8_t {
  Plain,         // no stencil
  Zero,          // stencil to 0 under every range drawn, both windings; no colour
  Count,         // winding numbers into the stencil: front faces add one, back faces take
                 // one away (wrapping); no colour
  Fringe,        // a concave fill's fringe: where the stencil under `stencil_mask` is 0
  Cover,         // where the stencil under `stencil_mask` is not 0, zeroing all its bits
  StrokeSolid,   // where the stencil does not hold the command's epoch, marking it
  StrokeFringe,  // where the stencil does not hold the command's epoch, writing none
  StrokeMark,    // the command's epoch under every range drawn; no colour
  StrokeCore,    // the stencil to 0 under every range drawn; no colour
  StrokeEdge,    // where the stencil is not 0, writing none
  EpochCover,    // where the stencil holds the command's epoch (`cover_zeroes`)
};

// How a pass uses the command's stroke epoch (StrokeMarks).
enum class EpochRole : std::uint8_t {
  None,
  Marks,   // tests against the epoch and marks what it paints
  Tests,   // tests against the epoch alone
  Covers,  // paints where the epoch is (zeroing it where `cover_zeroes`)
};
[[nodiscard]] constexpr EpochRole epoch_role(PassKind kind) noexcept {
  return kind == PassKind::StrokeSolid || kind == PassKind::StrokeMark ? EpochRole::Marks
         : kind == PassKind::StrokeFringe                              ? EpochRole::Tests
         : kind == PassKind::EpochCover                                ? EpochRole::Covers
                                                                       : EpochRole::None;
}

// Which of the command's vertex ranges a pass draws.
enum class PassRanges : std::uint8_t {
  Fills,            // every drawable's fill (triangle lists)
  Strokes,          // every drawable's stroke or fringe (strips)
  FillsAndStrokes,  // each drawable's fill, then its stroke; the cover too with `with_cover`
  Fill,             // the fill of drawable `index` of the command
  Stroke,           // the stroke of drawable `index` of the command
  Triangles,        // the command's triangle list
  Cover,            // the command's cover rectangle (its `triangles`, a strip)
  FrontFills,       // the rebuilt front-facing fills or stroke cores, from
                    // `PassPlan::front_fills()` range `index` on, one range a drawable
};

// Whether an EpochCover pass zeroes the marks it paints over: through the
// fill's own triangles, which overlap, so that each pixel is painted once;
// through the cover rectangle, whose two triangles never share a pixel, it
// writes nothing and keeps the stencil state of the fringe before it but
// for the test (marks left are an earlier epoch to every later stroke).
[[nodiscard]] constexpr bool cover_zeroes(PassRanges ranges) noexcept {
  return ranges != PassRanges::Cover;
}

// One pass of a command.
struct Pass {
  PassKind kind = PassKind::Plain;
  PassRanges ranges = PassRanges::Fills;
  // The depth mode the pass draws under: the command's, the fringe rule's
  // (`fringe_depth`) or Off for the stencil-only kinds.
  DepthMode depth = DepthMode::Off;
  bool cull = true;         // back faces culled
  bool with_cover = false;  // FillsAndStrokes: the cover rectangle after them
  std::uint32_t stencil_mask = 0xff;  // Fringe, Cover: the fill rule's bits (0xff or 0x01)
  std::uint32_t index = 0;            // Fill, Stroke, FrontFills (see PassRanges)
  const Params* params = nullptr;     // the command's, for its uniforms and paint
};

// Fringes test depth where their fill tests it, but never write it.
[[nodiscard]] constexpr DepthMode fringe_depth(DepthMode mode) noexcept {
  return mode == DepthMode::Test || mode == DepthMode::TestAndWrite ? DepthMode::Test
                                                                    : DepthMode::Off;
}

// The fill rule's stencil bits: every bit for the non-zero rule, the lowest
// for even-odd.
[[nodiscard]] constexpr std::uint32_t stencil_mask_of(FillRule rule) noexcept {
  return rule == FillRule::EvenOdd ? 0x01 : 0xff;
}

class PassPlan {
 public:
  struct Settings {
    bool antialias = true;          // concave fills' fringes
    bool has_depth_buffer = false;  // the targets have depth
    // The rasteriser's sub-pixel precision in bits. Both shortcuts follow
    // the rasteriser's rules for a snapping to a 256th of a pixel or finer
    // (`kFineSnapping`); with a coarser one neither is taken.
    std::uint32_t sub_pixel_bits = 0;
    bool front_fills = true;  // concave fills' ears (front_fills), at a fine snapping
    bool one_pass = true;     // one-pass stencil strokes (single_pass), at a fine snapping

    static constexpr std::uint32_t kFineSnapping = kSnappingBits;
    [[nodiscard]] constexpr bool takes_front_fills() const noexcept {
      return front_fills && sub_pixel_bits >= kFineSnapping;
    }
    [[nodiscard]] constexpr bool takes_one_pass() const noexcept {
      return one_pass && sub_pixel_bits >= kFineSnapping;
    }
  };

  // `helper`: whether the stroke tests share a helper thread.
  explicit PassPlan(bool helper = true) : strokes_(helper) {}
  PassPlan(const PassPlan&) = delete;
  PassPlan& operator=(const PassPlan&) = delete;

  // Begins the frame: starts its stroke tests (on the helper too) and cuts
  // its concave fills into front-facing ears, whose vertices are to follow
  // the vertex `rebuilt_base` (the frame's own and whatever the renderer
  // puts after them). The frame stays borrowed until `end`.
  void start(const Frame& frame, std::size_t rebuilt_base, const Settings& settings);
  // Waits for the stroke tests and adds the cores of the stencil strokes
  // that keep their passes to `front_fills()`: of the triangles a pixel
  // centre of which another triangle of the stroke covers, where the
  // one-pass test is taken (`SinglePass::sharing`); before the first
  // `passes`.
  void finish();
  // Forgets the frame.
  void end() noexcept { frame_ = nullptr; }

  // The command's passes in order (valid until the next call); the job gets
  // the box of every vertex they draw, whether the command marks with an
  // epoch and whether its first pass zeroes marks (drawn only over marks).
  // Rules:
  // - a convex fill paints its fills and fringes in one pass, two a drawable
  //   where the fringes' depth differs;
  // - a concave fill whose triangles all face front paints them once each,
  //   marking them with a stroke epoch, then its fringes where no mark is
  //   (the pixels the winding count and cover would give); so does one
  //   whose contours give front-facing ears, through those. Where those
  //   triangles would not give the cover's bytes (a paint that varies over
  //   the canvas, a fill meeting its scissor's edge), they mark without
  //   painting, the fringes paint where no mark is and the cover (as below)
  //   paints where the mark is, zeroing it: the stencil's pixels and the
  //   cover's interpolation, in three passes of one program;
  // - any other concave fill zeroes strokes' marks under it (where they may
  //   lie), counts windings into the stencil, paints its fringes outside the
  //   filled area and covers the filled pixels once, zeroing their stencil,
  //   through the cover rectangle or its own triangles, whichever is
  //   smaller; a lone zeroing pass is dropped;
  // - a stencil stroke paints the pixels of its cores (`stroke_cores`: the
  //   parts of its strips' triangles that it covers fully, as triangles of
  //   their own) once each, and every other pixel under its strips at each
  //   triangle over it. Its strips mark the epoch under them and its cores
  //   0 (stencil only); its strips paint where the stencil is not 0, then
  //   where it is not the epoch, taking the first triangle over each core
  //   pixel whose coverage reaches the stroke's threshold and marking it.
  //   Which pixels are painted once is the rasteriser's answer for the
  //   cores, the same in any renderer; the threshold only chooses between
  //   triangles whose coverage rounds to full, as every core pixel lies in
  //   one whose coverage is 1 by a margin. A stroke without cores paints
  //   its strips in one pass, and so does one whose strips paint no pixel
  //   twice: the same pixels;
  // - a stroke and a triangle list paint in one pass.
  [[nodiscard]] std::span<const Pass> passes(const Command& command, BatchJob& job);

  // The frame's rebuilt fills, drawn from `rebuilt_base` on.
  [[nodiscard]] const front_fills::FrontFills& front_fills() const noexcept { return front_; }

 private:
  // By command, what draws a concave fill's triangles: kStencilFill,
  // kOwnFill (its triangles face front) or its first range in `front_`.
  static constexpr std::uint32_t kStencilFill = 0xffffffff;
  static constexpr std::uint32_t kOwnFill = 0xfffffffe;
  // The command's place in the frame, if it is one of its own.
  [[nodiscard]] std::optional<std::size_t> index_in_frame(const Command& command) const noexcept;
  [[nodiscard]] std::uint32_t fill_plan(const Command& command) const noexcept;
  [[nodiscard]] bool one_pass(const Command& command) const noexcept;
  [[nodiscard]] bool marks_only(const Command& command) const noexcept;
  // By command, the first range of a stencil stroke's cores in `front_`, or
  // kNoCores.
  static constexpr std::uint32_t kNoCores = 0xffffffff;
  [[nodiscard]] std::uint32_t cores_of(const Command& command) const noexcept;
  void add_cores();

  const Frame* frame_ = nullptr;
  Settings settings_;
  front_fills::FrontFills front_;
  std::vector<std::uint32_t> fill_plans_;
  std::vector<std::uint8_t> marks_only_;  // by command: its triangles mark, the cover paints
  single_pass::FrameStrokeChecker strokes_;
  std::vector<std::uint8_t> one_passes_;
  std::vector<std::uint32_t> cores_;
  std::vector<Vertex> core_scratch_;
  single_pass::SinglePass sharing_test_;  // which triangles of a stroke need cores
  std::vector<std::uint8_t> shared_;
  bool checking_ = false;  // between start and finish, with tests running
  std::vector<Pass> passes_;
};

}  // namespace vellumine::renderer::draw
