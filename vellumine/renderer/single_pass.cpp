#include "vellumine/renderer/single_pass.hpp"

#include "vellumine/renderer/fill_rules.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

namespace vellumine::renderer::single_pass {

namespace {

double squared_length(const Vertex& a, const Vertex& b) noexcept {
  const double dx = double{b.x} - a.x, dy = double{b.y} - a.y;
  return dx * dx + dy * dy;
}

constexpr double kMargin2 = SinglePass::kMargin * SinglePass::kMargin;

// floor and ceil of coordinates within kMaxCoordinate, without a call
// into the maths library.
constexpr double kMaxCoordinate = 1 << 30;
std::int64_t floor_of(double x) noexcept {
  const auto i = static_cast<std::int64_t>(x);
  return i - (x < static_cast<double>(i) ? 1 : 0);
}
std::int64_t ceil_of(double x) noexcept {
  const auto i = static_cast<std::int64_t>(x);
  return i + (x > static_cast<double>(i) ? 1 : 0);
}

// Whether every height of the triangle (twice its area over each edge)
// passes the margin: snapping can neither turn its facing nor pull a corner
// across the opposite edge.
bool clearly_a_triangle(const std::array<const Vertex*, 3>& t, double twice) noexcept {
  const double longest2 = std::max({squared_length(*t[0], *t[1]), squared_length(*t[1], *t[2]),
                                    squared_length(*t[2], *t[0])});
  return twice * twice > kMargin2 * longest2;
}

// Whether two triangles share an edge (the same two places) and have their
// third corners on either side of it beyond the margin: their pixels then
// meet only on that edge, whose centres the rasteriser gives to one.
bool apart_across_shared_edge(const std::array<const Vertex*, 3>& p,
                              const std::array<const Vertex*, 3>& q) noexcept {
  int shared = 0;
  std::array<bool, 3> p_shared{}, q_shared{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (!q_shared[j] && same_place(*p[i], *q[j])) {
        p_shared[i] = q_shared[j] = true;
        ++shared;
        break;
      }
    }
  }
  if (shared != 2) return false;
  const Vertex* a = nullptr;
  const Vertex* b = nullptr;
  const Vertex* p_third = nullptr;
  const Vertex* q_third = nullptr;
  for (int i = 0; i < 3; ++i) {
    if (p_shared[i]) {
      (a == nullptr ? a : b) = p[i];
    } else {
      p_third = p[i];
    }
    if (!q_shared[i]) q_third = q[i];
  }
  const double least2 = kMargin2 * squared_length(*a, *b);
  const double tp = twice_turn_exact(*a, *b, *p_third), tq = twice_turn_exact(*a, *b, *q_third);
  return ((tp > 0 && tq < 0) || (tp < 0 && tq > 0)) && tp * tp > least2 && tq * tq > least2;
}

}  // namespace

bool SinglePass::gather(const Frame& frame, const Command& command) {
  strips_.clear();
  if (!frame.holds_drawables_of(command)) return false;
  const std::size_t n = frame.vertices.size();
  for (const Drawable& drawable : frame.drawables_of(command)) {
    if (!drawable.stroke_range) continue;
    const VertexRange& range = *drawable.stroke_range;
    if (range.first > n || range.count > n - range.first) return false;
    strips_.push_back(frame.vertices.subspan(range.first, range.count));
  }
  return true;
}

bool SinglePass::paints_once(const Frame& frame, const Command& command) {
  shared_ = nullptr;
  return gather(frame, command) && marks_once();
}

bool SinglePass::sharing(const Frame& frame, const Command& command,
                         std::vector<std::uint8_t>& shared) {
  shared.clear();
  if (!gather(frame, command)) return false;
  std::size_t triangles = 0;
  for (const auto& strip : strips_) triangles += strip.size() > 2 ? strip.size() - 2 : 0;
  shared.assign(triangles, 0);
  // Every double mark noted, not the first alone.
  shared_ = &shared;
  const bool marked = marks_once();
  shared_ = nullptr;
  return marked;
}

bool SinglePass::marks_once() {
  double minx = std::numeric_limits<double>::infinity(), miny = minx;
  double maxx = -minx, maxy = -minx;
  std::size_t triangles = 0;
  for (const auto& strip : strips_) {
    for (const Vertex& v : strip) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
      minx = std::min(minx, double{v.x});
      maxx = std::max(maxx, double{v.x});
      miny = std::min(miny, double{v.y});
      maxy = std::max(maxy, double{v.y});
    }
    if (strip.size() > 2) triangles += strip.size() - 2;
  }
  if (triangles == 0) return true;
  if (triangles >= kTwice) return false;
  // The pixel centres (i + 0.5, j + 0.5) a triangle may mark; triangles far
  // off any target keep both passes.
  if (std::max({-minx, maxx, -miny, maxy}) > kMaxCoordinate) return false;
  const std::int64_t i0 = ceil_of(minx - kMargin - 0.5), i1 = floor_of(maxx + kMargin - 0.5);
  const std::int64_t j0 = ceil_of(miny - kMargin - 0.5), j1 = floor_of(maxy + kMargin - 0.5);
  if (i1 < i0 || j1 < j0) return true;
  if ((i1 - i0 + 1) * (j1 - j0 + 1) > static_cast<std::int64_t>(kMaxPixels)) return false;
  x0_ = i0;
  y0_ = j0;
  width_ = i1 - i0 + 1;
  height_ = j1 - j0 + 1;
  // The marks of earlier tests stay, told apart by their round: only what
  // a test marks is written, not its whole box.
  const auto pixels = static_cast<std::size_t>(width_ * height_);
  if (++round_ == 0 || marks_.size() < pixels) {
    marks_.assign(std::max(pixels, marks_.size()), 0);
    round_ = 1;
  }
  triangles_.assign(1, Triangle{});  // ids start at 1
  if (shared_ != nullptr && second_.size() < marks_.size()) second_.resize(marks_.size());

  std::size_t rows = kRowsPerTriangle * triangles + kBoxScans * static_cast<std::size_t>(height_);
  std::uint32_t index = 0;
  for (const auto& strip : strips_) {
    const Vertex* v = strip.data();
    for (std::size_t i = 0; i + 2 < strip.size(); ++i, ++index) {
      // A strip's triangle as the rasteriser takes it: every other one with
      // its first two corners swapped, so that all keep the strip's facing.
      const std::array<const Vertex*, 3> t =
          i % 2 == 0 ? std::array{&v[i], &v[i + 1], &v[i + 2]}
                     : std::array{&v[i + 1], &v[i], &v[i + 2]};
      if (same_place(*t[0], *t[1]) || same_place(*t[1], *t[2]) || same_place(*t[2], *t[0])) {
        continue;  // no area, whatever the snapping
      }
      const double twice = twice_turn_exact(*t[0], *t[1], *t[2]);
      const bool clear = clearly_a_triangle(t, twice);
      if (twice > 0 && clear) continue;  // culled
      triangles_.push_back({t, clear, index});
      if (!mark(static_cast<std::uint32_t>(triangles_.size() - 1), rows)) return false;
    }
  }
  return true;
}

bool SinglePass::mark(std::uint32_t id, std::size_t& rows) {
  const Triangle& triangle = triangles_[id];
  const Vertex& a = *triangle.corners[0];
  const Vertex& b = *triangle.corners[1];
  const Vertex& c = *triangle.corners[2];
  // Each edge pushed out by the margin, as A x + B(y) >= 0 on the inside
  // (of either winding: a triangle all but flat is a band about its line),
  // solved for x: x >= or <= (b0 + by y) * k, k = -1 / A; an edge along x
  // holds every x or none.
  const double side = twice_turn_exact(a, b, c) > 0 ? 1.0 : -1.0;
  struct Edge {
    double b0, by, k;
    int kind;  // +1: a least x, -1: a greatest x, 0: none
  };
  std::array<Edge, 3> edges;
  for (int e = 0; e < 3; ++e) {
    const Vertex& p = *triangle.corners[e];
    const Vertex& q = *triangle.corners[(e + 1) % 3];
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y;
    const double along_x = -side * dy;
    edges[e] = {side * (dy * p.x - dx * p.y) + kMargin * std::sqrt(dx * dx + dy * dy),
                side * dx, along_x != 0 ? -1 / along_x : 0,
                along_x > 0 ? 1 : (along_x < 0 ? -1 : 0)};
  }
  const double minx = std::min({double{a.x}, double{b.x}, double{c.x}}) - kMargin;
  const double maxx = std::max({double{a.x}, double{b.x}, double{c.x}}) + kMargin;
  const double miny = std::min({double{a.y}, double{b.y}, double{c.y}}) - kMargin;
  const double maxy = std::max({double{a.y}, double{b.y}, double{c.y}}) + kMargin;
  const auto j0 = std::max(ceil_of(miny - 0.5), y0_);
  const auto j1 = std::min(floor_of(maxy - 0.5), y0_ + height_ - 1);
  // The last triangle met under this one, and whether they are apart
  // across a shared edge.
  std::uint32_t met = kNone;
  bool apart = false;
  for (std::int64_t j = j0; j <= j1; ++j) {
    if (rows == 0) return false;
    --rows;
    const double y = static_cast<double>(j) + 0.5;
    double lo = minx, hi = maxx;
    bool empty = false;
    for (const Edge& e : edges) {
      const double bound = e.b0 + e.by * y;
      if (e.kind > 0) {
        lo = std::max(lo, bound * e.k);
      } else if (e.kind < 0) {
        hi = std::min(hi, bound * e.k);
      } else if (bound < 0) {
        empty = true;
      }
    }
    if (empty || hi < lo) continue;
    // lo and hi lie within the triangle's box, so within kMaxCoordinate.
    const auto i0 = std::max(ceil_of(lo - 0.5), x0_);
    const auto i1 = std::min(floor_of(hi - 0.5), x0_ + width_ - 1);
    std::uint64_t* row = marks_.data() + (j - y0_) * width_;
    const std::uint64_t now = std::uint64_t{round_} << 32;
    for (std::int64_t i = i0 - x0_; i <= i1 - x0_; ++i) {
      std::uint64_t& mark = row[i];
      if ((mark >> 32) != round_) {
        mark = now | id;
        continue;
      }
      const auto m = static_cast<std::uint32_t>(mark);
      if ((m & kTwice) != 0) {
        if (shared_ == nullptr) return false;
        // Under the two apart across their edge, of which the rasteriser
        // gives it to one: all three may share it.
        (*shared_)[triangle.index] = 1;
        (*shared_)[triangles_[m & ~kTwice].index] = 1;
        (*shared_)[triangles_[second_[static_cast<std::size_t>(&mark - marks_.data())]].index] = 1;
        continue;
      }
      if (m != met) {
        met = m;
        apart = triangle.clear && triangles_[m].clear &&
                apart_across_shared_edge(triangles_[m].corners, triangle.corners);
      }
      if (apart) {
        mark |= kTwice;
        if (shared_ != nullptr) second_[static_cast<std::size_t>(&mark - marks_.data())] = id;
      } else if (shared_ != nullptr) {
        (*shared_)[triangle.index] = 1;
        (*shared_)[triangles_[m].index] = 1;
      } else {
        return false;
      }
    }
  }
  return true;
}

FrameStrokeChecker::FrameStrokeChecker(bool helper) {
  if (helper) helper_ = std::thread([this] { run_helper(); });
}

FrameStrokeChecker::FrameStrokeChecker(std::function<void()> helper_woken)
    : helper_woken_(std::move(helper_woken)) {
  helper_ = std::thread([this] { run_helper(); });
}

FrameStrokeChecker::~FrameStrokeChecker() {
  if (!helper_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  helper_.join();
}

void FrameStrokeChecker::start(const Frame& frame, std::span<std::uint8_t> answers) {
  assert(frame_ == nullptr);
  frame_ = &frame;
  answers_ = answers;
  strokes_.clear();
  const std::size_t count = std::min(frame.commands.size(), answers.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Command& command = frame.commands[i];
    if (std::holds_alternative<command::StencilStroke>(command.command_type) &&
        command.depth_mode == DepthMode::Off) {
      strokes_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  if (shared_.size() < strokes_.size()) shared_.resize(strokes_.size());
  next_.store(0, std::memory_order_relaxed);
  if (!helper_.joinable() || strokes_.size() < kShared) return;
  {
    const std::lock_guard lock(mutex_);
    ++frame_count_;
    busy_ = true;
  }
  wake_.notify_one();
}

void FrameStrokeChecker::finish() {
  assert(frame_ != nullptr);
  work(caller_tests_);
  {
    // Every run is taken: a helper that has not taken the frame yet never
    // will, so only one that did is waited for.
    std::unique_lock lock(mutex_);
    if (busy_ && !claimed_) {
      busy_ = false;
    } else {
      done_.wait(lock, [this] { return !busy_; });
    }
  }
  frame_ = nullptr;
  answers_ = {};
}

const std::vector<std::uint8_t>* FrameStrokeChecker::sharing_of(
    std::size_t command) const noexcept {
  const auto found = std::lower_bound(strokes_.begin(), strokes_.end(), command);
  if (found == strokes_.end() || *found != command) return nullptr;
  return &shared_[static_cast<std::size_t>(found - strokes_.begin())];
}

void FrameStrokeChecker::work(SinglePass& single) {
  // Runs of a few strokes: one cursor step each, yet short enough that
  // the two threads end together.
  constexpr std::size_t kRun = 8;
  for (;;) {
    const std::size_t first = next_.fetch_add(kRun, std::memory_order_relaxed);
    if (first >= strokes_.size()) return;
    const std::size_t last = std::min(first + kRun, strokes_.size());
    for (std::size_t k = first; k < last; ++k) {
      const std::uint32_t i = strokes_[k];
      std::vector<std::uint8_t>& shared = shared_[k];
      const bool told = single.sharing(*frame_, frame_->commands[i], shared);
      if (!told) shared.clear();
      answers_[i] = told && std::find(shared.begin(), shared.end(), 1) == shared.end() ? 1 : 0;
    }
  }
}

void FrameStrokeChecker::run_helper() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || frame_count_ != seen; });
    if (stop_) return;
    seen = frame_count_;
    if (helper_woken_) {
      lock.unlock();
      helper_woken_();
      lock.lock();
      if (stop_) return;
    }
    // The caller finished the frame alone meanwhile.
    if (!busy_ || frame_count_ != seen) continue;
    claimed_ = true;
    lock.unlock();
    work(helper_tests_);
    lock.lock();
    busy_ = false;
    claimed_ = false;
    done_.notify_one();
  }
}

}  // namespace vellumine::renderer::single_pass
