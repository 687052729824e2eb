#include "vellumine/renderer/pass_plan.hpp"

#include <algorithm>
#include <functional>
#include <variant>

#include "vellumine/renderer/stroke_cores.hpp"

namespace vellumine::renderer::draw {

namespace {

// The overload set of a visit over the command kinds.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

bool any_fill(std::span<const Drawable> drawables) {
  return std::any_of(drawables.begin(), drawables.end(),
                     [](const Drawable& d) { return d.fill_range.has_value(); });
}

bool any_stroke(std::span<const Drawable> drawables) {
  return std::any_of(drawables.begin(), drawables.end(),
                     [](const Drawable& d) { return d.stroke_range.has_value(); });
}

}  // namespace

void PassPlan::start(const Frame& frame, std::size_t rebuilt_base, const Settings& settings) {
  frame_ = &frame;
  settings_ = settings;
  front_.start(rebuilt_base);
  fill_plans_.assign(frame.commands.size(), kStencilFill);
  marks_only_.assign(frame.commands.size(), 0);
  one_passes_.assign(frame.commands.size(), 0);
  checking_ = settings.takes_one_pass();
  if (checking_) strokes_.start(frame, one_passes_);
  for (std::size_t i = 0; i < frame.commands.size(); ++i) {
    const Command& command = frame.commands[i];
    if (!std::holds_alternative<command::ConcaveFill>(command.command_type)) continue;
    if (fills_front_facing(frame, command)) {
      fill_plans_[i] = kOwnFill;
    } else if (settings.takes_front_fills()) {
      if (const auto first = front_.rebuild(frame, command); first && *first < kOwnFill) {
        fill_plans_[i] = static_cast<std::uint32_t>(*first);
      }
    }
    if (fill_plans_[i] != kStencilFill) {
      marks_only_[i] = paints_front_facing_exactly(frame, command) ? 0 : 1;
    }
  }
}

void PassPlan::finish() {
  if (checking_) strokes_.finish();
  checking_ = false;
  add_cores();
}

void PassPlan::add_cores() {
  const Frame& frame = *frame_;
  cores_.assign(frame.commands.size(), kNoCores);
  for (std::size_t i = 0; i < frame.commands.size(); ++i) {
    const Command& command = frame.commands[i];
    const auto* stroke = std::get_if<command::StencilStroke>(&command.command_type);
    if (stroke == nullptr || one_passes_[i] != 0) continue;
    const auto drawables = frame.drawables_of(command);
    const std::size_t first_range = front_.ranges().size();
    // Only the triangles a pixel centre of which another one covers need
    // a core: a pixel under one triangle alone is painted once either way,
    // by the same fragment (the solid pass differs from the edge pass in
    // its threshold alone). The test is the one-pass strokes' and follows
    // the rasteriser's rules as it does, so it is taken where they are;
    // not where the two passes write depth apart.
    // The frame's stroke tests (started with the frame under this same
    // setting) found it for the strokes they took.
    const bool depth_apart = settings_.has_depth_buffer &&
                             fringe_depth(command.depth_mode) != command.depth_mode;
    const std::vector<std::uint8_t>* tested = nullptr;
    if (settings_.takes_one_pass() && !depth_apart) {
      tested = strokes_.sharing_of(i);
      if (tested == nullptr && !sharing_test_.sharing(frame, command, shared_)) shared_.clear();
    } else {
      shared_.clear();
    }
    const std::vector<std::uint8_t>& shared = tested != nullptr ? *tested : shared_;
    const bool all = shared.empty();
    std::size_t first_triangle = 0;
    bool any = false;
    for (const Drawable& drawable : drawables) {
      core_scratch_.clear();
      if (const auto& range = drawable.stroke_range; range && range->within(frame.vertices.size())) {
        const std::size_t triangles = range->count > 2 ? range->count - 2 : 0;
        const std::span<const std::uint8_t> wanted =
            all ? std::span<const std::uint8_t>{}
                : std::span<const std::uint8_t>(shared).subspan(
                      std::min(first_triangle, shared.size()),
                      std::min(triangles, shared.size() - std::min(first_triangle, shared.size())));
        first_triangle += triangles;
        // A drawable none of whose triangles shares gets no cores.
        if (all || std::find(wanted.begin(), wanted.end(), 1) != wanted.end()) {
          stroke_cores::append(frame.vertices.subspan(range->first, range->count),
                               stroke->params2.stroke_mult, core_scratch_, wanted);
        }
      }
      any = any || !core_scratch_.empty();
      if (!front_.append(core_scratch_)) return;
    }
    if (any && first_range < kNoCores) cores_[i] = static_cast<std::uint32_t>(first_range);
  }
}

std::optional<std::size_t> PassPlan::index_in_frame(const Command& command) const noexcept {
  if (frame_ == nullptr) return std::nullopt;
  const auto commands = frame_->commands;
  const std::less<const Command*> before;
  if (commands.empty() || before(&command, commands.data()) ||
      !before(&command, commands.data() + commands.size())) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(&command - commands.data());
}

std::uint32_t PassPlan::fill_plan(const Command& command) const noexcept {
  // Commands come from the frame; any other is planned on the spot.
  const auto i = index_in_frame(command);
  if (!i) return fills_front_facing(*frame_, command) ? kOwnFill : kStencilFill;
  return *i < fill_plans_.size() ? fill_plans_[*i] : kStencilFill;
}

bool PassPlan::marks_only(const Command& command) const noexcept {
  const auto i = index_in_frame(command);
  if (!i) return !paints_front_facing_exactly(*frame_, command);
  return *i < marks_only_.size() && marks_only_[*i] != 0;
}

std::uint32_t PassPlan::cores_of(const Command& command) const noexcept {
  const auto i = index_in_frame(command);
  return i && *i < cores_.size() ? cores_[*i] : kNoCores;
}

bool PassPlan::one_pass(const Command& command) const noexcept {
  // Any command other than the frame's keeps both passes.
  const auto i = index_in_frame(command);
  return i && *i < one_passes_.size() && one_passes_[*i] != 0;
}

std::span<const Pass> PassPlan::passes(const Command& command, BatchJob& job) {
  passes_.clear();
  const Frame& frame = *frame_;
  const auto drawables = frame.drawables_of(command);
  const bool fills = any_fill(drawables), strokes = any_stroke(drawables);
  const DepthMode depth = command.depth_mode;
  auto& out = passes_;
  const auto painted = [&](const Params& params, PassKind kind, PassRanges ranges,
                           DepthMode mode) {
    Pass pass;
    pass.kind = kind;
    pass.ranges = ranges;
    pass.depth = mode;
    pass.params = &params;
    return pass;
  };
  const auto add_fills_and_strokes = [&] {
    for (const Drawable& drawable : drawables) {
      add_range_bounds(job.bounds, frame.vertices, drawable.fill_range);
      add_range_bounds(job.bounds, frame.vertices, drawable.stroke_range);
    }
  };
  const auto add_strokes = [&] {
    for (const Drawable& drawable : drawables) {
      add_range_bounds(job.bounds, frame.vertices, drawable.stroke_range);
    }
  };

  const auto convex_fill = [&](const command::ConvexFill& c) {
    add_fills_and_strokes();
    // Fills and fringes differ only in depth, and only where the command
    // writes depth into a target that has it.
    const DepthMode edge = fringe_depth(depth);
    if (edge == depth || !settings_.has_depth_buffer) {
      if (fills || strokes) {
        out.push_back(painted(c.params, PassKind::Plain, PassRanges::FillsAndStrokes, depth));
      }
      return;
    }
    for (std::uint32_t i = 0; i < drawables.size(); ++i) {
      if (drawables[i].fill_range) {
        Pass pass = painted(c.params, PassKind::Plain, PassRanges::Fill, depth);
        pass.index = i;
        out.push_back(pass);
      }
      if (drawables[i].stroke_range) {
        Pass pass = painted(c.params, PassKind::Plain, PassRanges::Stroke, edge);
        pass.index = i;
        out.push_back(pass);
      }
    }
  };
  const auto concave_fill = [&](const command::ConcaveFill& c) {
    add_fills_and_strokes();
    const bool fringes = strokes && settings_.antialias;
    const std::uint32_t mask = stencil_mask_of(command.fill_rule);
    const bool by_fills = cover_with_fills(frame, command);
    // The filled pixels once each, through the cover rectangle or the
    // fill's own triangles, whichever is smaller.
    const auto add_cover = [&](PassKind kind) {
      Pass cover = painted(c.fill_params, kind, PassRanges::Cover, depth);
      cover.stencil_mask = mask;
      if (command.triangles && !by_fills) {
        out.push_back(cover);
      } else if (command.triangles || depth != DepthMode::Off) {
        cover.ranges = PassRanges::Fills;
        cover.cull = false;
        out.push_back(cover);
      }
    };
    if (const std::uint32_t plan = fill_plan(command); plan != kStencilFill) {
      // Drawn as a stencil stroke is: its front-facing triangles paint each
      // pixel under them once and mark it, then its fringes paint where no
      // mark is, with no stencil to zero first. Where their paint would
      // round apart from the cover's, they mark alone and the cover paints
      // the marked pixels.
      const bool mark_only = fills && marks_only(command);
      job.uses_epoch = fills || fringes;
      if (fills) {
        Pass pass = painted(c.fill_params, mark_only ? PassKind::StrokeMark : PassKind::StrokeSolid,
                            plan == kOwnFill ? PassRanges::Fills : PassRanges::FrontFills, depth);
        pass.index = plan == kOwnFill ? 0 : plan;
        out.push_back(pass);
      }
      if (fringes) {
        out.push_back(painted(c.fill_params, PassKind::StrokeFringe, PassRanges::Strokes,
                              fringe_depth(depth)));
      }
      if (mark_only) {
        add_range_bounds(job.bounds, frame.vertices, command.triangles);
        add_cover(PassKind::EpochCover);
      }
      return;
    }
    add_range_bounds(job.bounds, frame.vertices, command.triangles);
    // Marks to 0 under every draw of the fill (both windings, and the cover
    // rectangle where it covers): skipped where no mark may lie, dropped
    // with no pass after it.
    {
      Pass pass = painted(c.stencil_params, PassKind::Zero, PassRanges::FillsAndStrokes,
                          DepthMode::Off);
      pass.cull = false;
      pass.with_cover = command.triangles && !by_fills;
      out.push_back(pass);
      job.zero_first = true;
    }
    if (fills) {
      Pass pass = painted(c.stencil_params, PassKind::Count, PassRanges::Fills, DepthMode::Off);
      pass.cull = false;
      out.push_back(pass);
    }
    if (fringes) {
      Pass pass = painted(c.fill_params, PassKind::Fringe, PassRanges::Strokes, fringe_depth(depth));
      pass.stencil_mask = mask;
      out.push_back(pass);
    }
    add_cover(PassKind::Cover);
    if (out.size() == 1) {
      out.pop_back();
      job.zero_first = false;
    }
  };
  const auto stroke = [&](const command::Stroke& c) {
    add_strokes();
    if (strokes) out.push_back(painted(c.params, PassKind::Plain, PassRanges::Strokes, depth));
  };
  const auto stencil_stroke = [&](const command::StencilStroke& c) {
    add_strokes();
    if (!strokes) return;
    const std::uint32_t cores = cores_of(command);
    if (one_pass(command) || cores == kNoCores) {
      out.push_back(painted(c.params1, PassKind::Plain, PassRanges::Strokes, depth));
      return;
    }
    job.uses_epoch = true;
    // The cores' box: their corners lie between the strips' own, but are
    // rounded anew.
    const auto ranges = front_.ranges();
    const auto rebuilt = front_.vertices();
    for (std::size_t d = 0; d < drawables.size() && cores + d < ranges.size(); ++d) {
      if (const auto& range = ranges[cores + d]) {
        for (const Vertex& v : rebuilt.subspan(range->first - front_.base(), range->count)) {
          job.bounds.add(v.x, v.y);
        }
      }
    }
    // The stencil-only passes take the edge's parameters, whose program
    // the edge draws with next.
    out.push_back(painted(c.params1, PassKind::StrokeMark, PassRanges::Strokes, DepthMode::Off));
    Pass core = painted(c.params1, PassKind::StrokeCore, PassRanges::FrontFills, DepthMode::Off);
    core.index = cores;
    out.push_back(core);
    out.push_back(
        painted(c.params1, PassKind::StrokeEdge, PassRanges::Strokes, fringe_depth(depth)));
    out.push_back(painted(c.params2, PassKind::StrokeSolid, PassRanges::Strokes, depth));
  };
  const auto triangles = [&](const command::Triangles& c) {
    add_range_bounds(job.bounds, frame.vertices, command.triangles);
    if (command.triangles) {
      out.push_back(painted(c.params, PassKind::Plain, PassRanges::Triangles, depth));
    }
  };
  // Every kind is named, those the renderers draw outside the plan with no
  // passes: a kind added to the commands does not compile until the plan
  // says what it draws.
  std::visit(Overloaded{convex_fill, concave_fill, stroke, stencil_stroke, triangles,
                        [](const command::SetRenderTarget&) {}, [](const command::ClearRect&) {},
                        [](const command::RenderFilteredImage&) {}},
             command.command_type);
  return passes_;
}

}  // namespace vellumine::renderer::draw
