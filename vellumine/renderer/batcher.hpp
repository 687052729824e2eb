// The draw-order batcher both renderers share, and the stencil strokes'
// epochs and marks it plans with.
//
// Each fill, stroke and triangle command becomes a few steps (its passes),
// built and drawn by the renderer's backend. A command's steps keep their
// order; a step may go ahead of the steps of earlier commands whose vertex
// boxes share no point with its command's box, as no pixel centre lies in
// both, so every pixel is painted in the commands' order. Of the steps free
// to go, one that keeps all of the state drawn last goes first, looked for
// from the command drawn last on; else the one that keeps most (the first in
// command order among equals): neighbouring shapes apart from each other (a
// shoal's fins, a field of motes) then share each state change, which a
// software driver pays for dearly. Apart strokes share one stencil epoch as
// well.
//
//   draw::Batcher<Backend> batcher(backend, memory, true);
//   for (const Command& command : frame.commands) batcher.add(command);
//   batcher.flush();  // before any other kind of command, and at the end
//
// A backend provides:
//   using Step = ...;  // one pass of a command, as the backend draws it
//   // Appends the command's steps, in order; sets the job's `bounds` (of
//   // every vertex the steps draw), `uses_epoch` (a stencil stroke) and
//   // `zero_first` (its first step zeroes strokes' marks under it and is
//   // skipped where none lie).
//   void build_steps(const Command&, BatchJob&, std::vector<Step>&);
//   StrokeMarks& marks();
//   void zero_target_stencil();  // the whole target's stencil to 0, marks dropped
//   // How much of the state drawn last the step, drawn next with that epoch,
//   // keeps: 0 none of what matters, up to kAllKept (nothing that matters to set).
//   static constexpr unsigned kAllKept = ...;
//   unsigned kept_state(const BatchJob&, const Step&, std::uint32_t epoch) const;
//   // How many commands may wait in the window: a wider one finds more
//   // neighbours of one state, at the price of a longer choice per step.
//   static constexpr std::size_t kWindow = ...;
//   void emit(const BatchJob&, const Step&);  // draws it; its state is then the last
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellumine/geometry.hpp"
#include "vellumine/renderer.hpp"

namespace vellumine::renderer::draw {

// The stencil strokes' epochs and the boxes they marked on one target since
// its stencil was last zeroed. A stencil stroke marks the pixels it paints
// with its epoch (1 to `kEpochs`) and tests against it; strokes whose boxes
// share no point may mark with one epoch, as no pixel holds it under a
// second one yet.
class StrokeMarks {
 public:
  static constexpr std::uint32_t kEpochs = 255;
  // A few hundred boxes at most, so that a fill's test of them stays cheap.
  static constexpr std::size_t kMarkBoxes = 512;

  StrokeMarks() { marks_.reserve(kMarkBoxes); }

  // The latest stroke's epoch; 0 when no mark is left in the stencil.
  [[nodiscard]] std::uint32_t epoch() const noexcept { return epoch_; }
  // Whether a new epoch or mark needs the whole stencil zeroed first: the
  // epochs or the kept mark boxes are used up.
  [[nodiscard]] bool exhausted() const noexcept {
    return epoch_ == kEpochs || marks_.size() >= kMarkBoxes;
  }
  // The next stroke's epoch, its marks within `bounds`. Requires
  // `!exhausted()`.
  std::uint32_t next_epoch(const Bounds& bounds);
  // Whether a stroke within `bounds` may mark with the latest epoch too: no
  // box marked with it shares a point with `bounds`.
  [[nodiscard]] bool can_share_epoch(const Bounds& bounds) const noexcept;
  // Marks within `bounds` with the latest epoch. Requires
  // `can_share_epoch(bounds)`.
  void share_epoch(const Bounds& bounds);
  // Whether a stroke's mark may lie within the bounds.
  [[nodiscard]] bool marked_within(const Bounds& bounds) const noexcept;
  // Counts the changes of the marks: equal versions, equal marks.
  [[nodiscard]] std::uint64_t version() const noexcept { return version_; }
  // After the whole stencil went back to 0.
  void zeroed() noexcept;

 private:
  struct Mark {
    std::uint32_t epoch;
    Bounds bounds;
  };
  std::uint32_t epoch_ = 0;
  std::vector<Mark> marks_;  // by epoch, rising
  std::uint64_t version_ = 0;
};

// The boxes of the window's jobs in command order, one array a side, so
// that a new job's box is tested against four of them at a time: with a
// few hundred jobs waiting, one test a box and a branch on each of its
// sides took nearly half of the batcher's time.
class WindowBoxes {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return minx_.size(); }
  void clear() noexcept;
  void push_back(const Bounds& bounds);
  void erase(std::size_t index);
  // The indices of the boxes that share a point with `bounds`
  // (`Bounds::overlaps`: a NaN bound shares), rising, into `out`.
  void meeting(const Bounds& bounds, std::vector<std::uint32_t>& out) const;

 private:
  std::vector<float> minx_, miny_, maxx_, maxy_;
};

// A command in the batcher's window.
struct BatchJob {
  const Command* command = nullptr;
  Bounds bounds;  // of every vertex the steps draw
  std::uint32_t first_step = 0, step_count = 0, next_step = 0;
  std::uint32_t blocked = 0;   // the first of the later jobs it blocks, + 1; 0: none
  std::uint32_t epoch = 0;     // its stroke epoch, once started
  bool uses_epoch = false;
  bool zero_first = false;   // its first step zeroes marks, drawn only over marks
  bool zero_needed = false;  // whether marks lie under it, as of `zero_checked`
  std::uint64_t zero_checked = ~std::uint64_t{0};  // the marks' version
  bool shares_epoch = false;  // whether it may mark with the latest epoch, as of `share_checked`
  std::uint64_t share_checked = ~std::uint64_t{0};  // the marks' version
  bool started = false;
};

// The steps and jobs of a frame's batches, kept by the renderer so that
// their storage is reused.
template <typename Step>
struct BatchMemory {
  // Which later job a job blocks, and the next such link of the same job
  // (+ 1; 0: none).
  struct Block {
    std::uint32_t job;
    std::uint32_t next;
  };
  std::vector<BatchJob> jobs;
  // Of each job, the earlier unfinished jobs whose boxes meet its own; side
  // by side, as the choice of a step passes over every job waiting.
  std::vector<std::uint32_t> blockers;
  std::vector<Step> steps;
  std::vector<Block> blocks;
  std::vector<std::uint32_t> window;  // unfinished jobs in command order
  WindowBoxes window_bounds;          // their boxes
  std::vector<std::uint32_t> meeting;  // scratch: the window indices whose boxes meet a new job's
};

// Whether the command is of a kind the batcher draws (ConvexFill,
// ConcaveFill, Stroke, StencilStroke, Triangles).
[[nodiscard]] bool batches(const Command& command) noexcept;

template <typename Backend>
class Batcher {
 public:
  using Step = typename Backend::Step;

  // `reorder` false draws each command's steps before the next command's
  // (targets with depth, where order decides more than blending).
  Batcher(Backend& backend, BatchMemory<Step>& memory, bool reorder)
      : backend_(backend), memory_(memory), window_limit_(reorder ? Backend::kWindow : 1) {
    clear();
    memory_.window.clear();
    memory_.window_bounds.clear();
  }
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  // Queues the command's steps (a kind `batches` takes); draws some when
  // the window of open commands is full.
  void add(const Command& command) {
    assert(batches(command));
    while (memory_.window.size() >= window_limit_) step_once();
    BatchJob job;
    job.command = &command;
    job.first_step = static_cast<std::uint32_t>(memory_.steps.size());
    backend_.build_steps(command, job, memory_.steps);
    job.step_count = static_cast<std::uint32_t>(memory_.steps.size()) - job.first_step;
    if (job.step_count == 0) return;
    const auto index = static_cast<std::uint32_t>(memory_.jobs.size());
    memory_.window_bounds.meeting(job.bounds, memory_.meeting);
    const auto blockers = static_cast<std::uint32_t>(memory_.meeting.size());
    for (const std::uint32_t i : memory_.meeting) {
      BatchJob& earlier = memory_.jobs[memory_.window[i]];
      memory_.blocks.push_back({index, earlier.blocked});
      earlier.blocked = static_cast<std::uint32_t>(memory_.blocks.size());
    }
    memory_.window.push_back(index);
    memory_.window_bounds.push_back(job.bounds);
    memory_.jobs.push_back(job);
    memory_.blockers.push_back(blockers);
  }

  // Draws every queued step.
  void flush() {
    while (!memory_.window.empty()) step_once();
    clear();
  }

 private:
  void clear() {
    memory_.jobs.clear();
    memory_.blockers.clear();
    memory_.steps.clear();
    memory_.blocks.clear();
  }

  // Whether a job's stroke may mark with the latest epoch: like the
  // zeroing answer, it holds until the marks change.
  [[nodiscard]] bool shares_epoch(BatchJob& job) const noexcept {
    const StrokeMarks& marks = backend_.marks();
    if (job.share_checked != marks.version()) {
      job.share_checked = marks.version();
      job.shares_epoch = marks.can_share_epoch(job.bounds);
    }
    return job.shares_epoch;
  }

  // The epoch a job would mark with if it started now.
  [[nodiscard]] std::uint32_t epoch_if_started(BatchJob& job) const noexcept {
    if (job.started) return job.epoch;
    if (!job.uses_epoch) return 0;
    const StrokeMarks& marks = backend_.marks();
    return shares_epoch(job) ? marks.epoch() : marks.epoch() + 1;
  }

  // False for a job that would need the whole stencil zeroed while others
  // are half drawn.
  [[nodiscard]] bool startable(BatchJob& job) const noexcept {
    const StrokeMarks& marks = backend_.marks();
    return job.started || !job.uses_epoch || in_progress_ == 0 || !marks.exhausted() ||
           shares_epoch(job);
  }

  // Whether a job's zeroing step is drawn: marks only come and go with new
  // strokes and zeroings, so the answer holds until the marks change.
  [[nodiscard]] bool needs_zeroing(BatchJob& job) const noexcept {
    const StrokeMarks& marks = backend_.marks();
    if (job.zero_checked != marks.version()) {
      job.zero_checked = marks.version();
      job.zero_needed = marks.marked_within(job.bounds);
    }
    return job.zero_needed;
  }

  void start(BatchJob& job) {
    job.started = true;
    ++in_progress_;
    if (job.uses_epoch) {
      StrokeMarks& marks = backend_.marks();
      if (shares_epoch(job)) {
        marks.share_epoch(job.bounds);
      } else {
        if (marks.exhausted()) backend_.zero_target_stencil();
        marks.next_epoch(job.bounds);
      }
      job.epoch = marks.epoch();
    }
    if (job.zero_first && !needs_zeroing(job)) ++job.next_step;
  }

  // Draws one step of a job free to go: one that keeps all of the state
  // drawn last, looked for from the job drawn last on, as a run of one
  // state goes on along the window; else the one that keeps most, the first
  // in command order among equals.
  void step_once() {
    auto& window = memory_.window;
    const std::size_t n = window.size();
    std::optional<std::size_t> first, pick;
    unsigned best = 0;
    const std::size_t from = drawn_ && last_pick_ < n ? last_pick_ : 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = from + k < n ? from + k : from + k - n;
      if (memory_.blockers[window[i]] != 0) continue;
      BatchJob& job = memory_.jobs[window[i]];
      if (!startable(job)) continue;
      if (!first || i < *first) first = i;
      if (!drawn_) break;
      // A job not started yet skips its zeroing step where no mark lies.
      std::uint32_t next = job.next_step;
      if (!job.started && job.zero_first && !needs_zeroing(job)) ++next;
      const unsigned kept = backend_.kept_state(job, memory_.steps[job.first_step + next],
                                                epoch_if_started(job));
      if (kept == Backend::kAllKept) {
        pick = i;
        break;
      }
      if (kept > best || (kept != 0 && kept == best && i < *pick)) {
        best = kept;
        pick = i;
      }
    }
    assert(first.has_value());
    const std::size_t index = pick.value_or(*first);
    BatchJob& job = memory_.jobs[window[index]];
    if (!job.started) start(job);
    backend_.emit(job, memory_.steps[job.first_step + job.next_step]);
    drawn_ = true;
    last_pick_ = index;
    if (++job.next_step == job.step_count) finish(index);
  }

  void finish(std::size_t window_index) {
    auto& window = memory_.window;
    --in_progress_;
    for (std::uint32_t link = memory_.jobs[window[window_index]].blocked; link != 0;) {
      const auto& block = memory_.blocks[link - 1];
      --memory_.blockers[block.job];
      link = block.next;
    }
    window.erase(window.begin() + static_cast<std::ptrdiff_t>(window_index));
    memory_.window_bounds.erase(window_index);
  }

  Backend& backend_;
  BatchMemory<Step>& memory_;
  std::size_t window_limit_;
  std::size_t in_progress_ = 0;  // started, unfinished jobs
  bool drawn_ = false;           // a step was drawn: the backend has a last state
  std::size_t last_pick_ = 0;    // the window index of the job drawn last (its successor once done)
};

}  // namespace vellumine::renderer::draw
