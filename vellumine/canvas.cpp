// The canvas front: state stack, transforms, scissor, render targets, the
// recording operations and the frame end.
//
// Index:
//   [SECTION] Construction and size
//   [SECTION] State and transforms
//   [SECTION] Fill
//   [SECTION] Stroke
//   [SECTION] Clear, triangles and image blits
//   [SECTION] Images and frame end
#include "vellumine/canvas.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <type_traits>

#include "base/number.hpp"
#include "vellumine/text/canvas_text.hpp"

namespace vellumine {

namespace {

using path::cache::Expansion;
using renderer::GlyphTextureKind;
using renderer::Params;
using renderer::VertexRange;
namespace command = renderer::command;

constexpr float kFillMiterLimit = 2.4f;
constexpr float kStencilStrokeThreshold = 1.0f - 0.5f / 255.0f;

std::uint32_t u32(std::size_t n) { return static_cast<std::uint32_t>(n); }

// Whether scaling the paint's alpha by k changes nothing, so that the paint
// need not be copied: k is 1 and the paint is a colour or an image whose
// alpha is a number (a signalling NaN times 1 comes out quiet).
bool alpha_scale_is_identity(const PaintFlavor& flavor, float k) {
  if (k != 1) return false;
  if (const auto* color = std::get_if<paint::flavor::Color>(&flavor)) {
    return !std::isnan(color->color.a);
  }
  if (const auto* image = std::get_if<paint::flavor::Image>(&flavor)) {
    return !std::isnan(image->tint.a);
  }
  return false;
}

}  // namespace

// [SECTION] Construction and size

std::expected<Canvas, Error> Canvas::make(std::unique_ptr<Renderer> renderer) {
  if (!renderer) return std::unexpected(Error(ErrorKind::GeneralError, "no renderer"));
  return Canvas(std::move(renderer));
}

Canvas::Canvas(std::unique_ptr<Renderer> renderer)
    : renderer_(std::move(renderer)), text_(std::make_unique<text::CanvasText>()) {
  states_.reserve(8);
  states_.emplace_back();
  commands_.reserve(64);
  verts_.reserve(256);
  drawables_.reserve(64);
}

Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&& other) noexcept {
  if (this != &other) {
    if (renderer_) images_.clear(*renderer_);
    renderer_ = std::move(other.renderer_);
    width_ = other.width_;
    height_ = other.height_;
    device_px_ratio_ = other.device_px_ratio_;
    fringe_width_ = other.fringe_width_;
    tess_tol_ = other.tess_tol_;
    dist_tol_ = other.dist_tol_;
    states_ = std::move(other.states_);
    commands_ = std::move(other.commands_);
    verts_ = std::move(other.verts_);
    drawables_ = std::move(other.drawables_);
    images_ = std::move(other.images_);
    gradients_ = std::move(other.gradients_);
    current_render_target_ = other.current_render_target_;
    pre_pass_ = std::move(other.pre_pass_);
    pre_pass_target_ = other.pre_pass_target_;
    pre_pass_depth_ = other.pre_pass_depth_;
    frame_target_ = other.frame_target_;
    ordered_ = std::move(other.ordered_);
    pre_pass_groups_ = std::move(other.pre_pass_groups_);
    text_ = std::move(other.text_);
  }
  return *this;
}

Canvas::~Canvas() {
  if (renderer_) images_.clear(*renderer_);
}

void Canvas::set_size(std::uint32_t width, std::uint32_t height, float device_px_ratio) {
  width_ = width;
  height_ = height;
  device_px_ratio_ = device_px_ratio;
  fringe_width_ = 1.0f / device_px_ratio;
  tess_tol_ = 0.25f / device_px_ratio;
  dist_tol_ = 0.01f / device_px_ratio;
  renderer_->set_size(width, height, device_px_ratio);
  commands_.emplace_back(command::SetRenderTarget{RenderTarget::screen()});
  // The recorded switch makes the screen current for later switches too.
  current_render_target_ = RenderTarget::screen();
}

std::uint32_t Canvas::width() const noexcept {
  if (current_render_target_.is_screen()) return width_;
  const image::ImageEntry* entry = images_.get(*current_render_target_.image);
  return entry ? base::saturating_cast<std::uint32_t>(static_cast<double>(entry->info.width)) : 0;
}

std::uint32_t Canvas::height() const noexcept {
  if (current_render_target_.is_screen()) return height_;
  const image::ImageEntry* entry = images_.get(*current_render_target_.image);
  return entry ? base::saturating_cast<std::uint32_t>(static_cast<double>(entry->info.height)) : 0;
}

// [SECTION] State and transforms

void Canvas::save() { states_.push_back(states_.back()); }

void Canvas::restore() {
  if (states_.size() > 1) {
    states_.pop_back();
  } else {
    states_.back() = State{};
  }
}

void Canvas::reset() { states_.back() = State{}; }

void Canvas::translate(float x, float y) {
  Transform2D& t = states_.back().transform;
  t.e += t.a * x + t.c * y;
  t.f += t.b * x + t.d * y;
}

void Canvas::scale(float sx, float sy) {
  Transform2D& t = states_.back().transform;
  t.a *= sx;
  t.b *= sx;
  t.c *= sy;
  t.d *= sy;
}

void Canvas::rotate(float angle) {
  Transform2D& t = states_.back().transform;
  const float k = std::cos(angle);
  const float s = std::sin(angle);
  const Transform2D old = t;
  t.a = k * old.a + s * old.c;
  t.b = k * old.b + s * old.d;
  t.c = k * old.c - s * old.a;
  t.d = k * old.d - s * old.b;
}

void Canvas::intersect_scissor(float x, float y, float w, float h) {
  State& state = states_.back();
  Rect rect{x, y, w, h};
  if (state.scissor.extent) {
    const Transform2D p = state.scissor.transform / state.transform;
    const float ex = state.scissor.extent->half_width;
    const float ey = state.scissor.extent->half_height;
    const float tex = ex * std::fabs(p.a) + ey * std::fabs(p.c);
    const float tey = ex * std::fabs(p.b) + ey * std::fabs(p.d);
    rect = Rect{p.e - tex, p.f - tey, 2 * tex, 2 * tey}.intersect(rect);
  }
  const float hw = std::fmax(rect.w, 0.0f) / 2;
  const float hh = std::fmax(rect.h, 0.0f) / 2;
  const Transform2D& t = state.transform;
  const float cx = rect.x + hw;
  const float cy = rect.y + hh;
  state.scissor.transform = Transform2D{t.a, t.b, t.c, t.d, t.a * cx + t.c * cy + t.e,
                                        t.b * cx + t.d * cy + t.f};
  state.scissor.extent = ScissorExtent{hw, hh};
}

void Canvas::set_composite_operation(CompositeOperation op) {
  states_.back().composite_operation = CompositeOperationState::from(op);
}

void Canvas::set_render_target(RenderTarget target) {
  if (target == current_render_target_) return;
  commands_.emplace_back(command::SetRenderTarget{target});
  current_render_target_ = target;
}

void Canvas::enter_pre_pass() {
  if (pre_pass_depth_++ > 0) return;
  std::swap(commands_, pre_pass_);
  std::swap(current_render_target_, pre_pass_target_);
}

void Canvas::leave_pre_pass() {
  assert(pre_pass_depth_ > 0);
  if (--pre_pass_depth_ > 0) return;
  std::swap(commands_, pre_pass_);
  std::swap(current_render_target_, pre_pass_target_);
}

// The pre-pass's commands are grouped by the target they draw into (the
// screen before its first switch): one switch a group, groups in the order
// their first command came, a group's clears ahead of its other commands.
// Under the pre-pass's rules (canvas.hpp) every pixel a main command samples
// holds what it held in the recorded order, and every pre-pass pixel is
// written by the same commands in the same order: the clears of a target
// cover no pixel its earlier commands drew, so moving them ahead changes no
// write's result.
void Canvas::put_pre_pass_first() {
  if (pre_pass_.empty()) return;
  std::vector<RenderTarget> targets;
  pre_pass_groups_.clear();
  RenderTarget target = RenderTarget::screen();
  std::uint32_t group = 0;
  bool grouped = false;
  for (const Command& cmd : pre_pass_) {
    if (const auto* set = std::get_if<command::SetRenderTarget>(&cmd.command_type)) {
      target = set->target;
      grouped = false;
      pre_pass_groups_.push_back(0);  // not copied
      continue;
    }
    if (!grouped) {
      const auto known = std::find(targets.begin(), targets.end(), target);
      group = static_cast<std::uint32_t>(known - targets.begin());
      if (known == targets.end()) targets.push_back(target);
      grouped = true;
    }
    pre_pass_groups_.push_back(group);
  }
  ordered_.clear();
  ordered_.reserve(pre_pass_.size() + targets.size() + 1 + commands_.size());
  const auto is_clear = [](const Command& cmd) {
    return std::holds_alternative<command::ClearRect>(cmd.command_type);
  };
  for (std::uint32_t g = 0; g < targets.size(); ++g) {
    ordered_.emplace_back(command::SetRenderTarget{targets[g]});
    for (const bool clears : {true, false}) {
      for (std::size_t i = 0; i < pre_pass_.size(); ++i) {
        const Command& cmd = pre_pass_[i];
        if (pre_pass_groups_[i] != g || is_clear(cmd) != clears ||
            std::holds_alternative<command::SetRenderTarget>(cmd.command_type)) {
          continue;
        }
        ordered_.push_back(cmd);
      }
    }
  }
  ordered_.emplace_back(command::SetRenderTarget{frame_target_});
  ordered_.insert(ordered_.end(), commands_.begin(), commands_.end());
  std::swap(ordered_, commands_);
  ordered_.clear();
  pre_pass_.clear();
}

bool Canvas::outside_canvas(const Bounds& b) const noexcept {
  const auto w = static_cast<float>(width());
  const auto h = static_cast<float>(height());
  return b.maxx < 0 || b.minx > w || b.maxy < 0 || b.miny > h;
}

std::optional<ImageId> Canvas::command_image(const PaintFlavor& flavor) {
  if (const auto* image = std::get_if<paint::flavor::Image>(&flavor)) return image->id;
  if (const MultiStopGradient* gradient = paint::multi_stop(flavor)) {
    auto id = gradients_.lookup_or_add(*gradient, images_, *renderer_);
    if (id) return *id;  // a failed texture draws without an image
  }
  return std::nullopt;
}

void Canvas::apply_state_z(std::size_t first_vertex) {
  const float z = states_.back().z;
  if (z == 0) return;
  for (std::size_t i = first_vertex; i < verts_.size(); ++i) verts_[i].z = z;
}

renderer::DrawableRange Canvas::push_drawable(const Drawable& drawable) {
  drawables_.push_back(drawable);
  return {u32(drawables_.size() - 1), 1};
}

// [SECTION] Fill

void Canvas::fill_path(const Path& path, const Paint& paint) {
  fill_path_internal(path, paint.flavor, paint.anti_alias, FillRule::NonZero);
}

void Canvas::fill_path_internal(const Path& path, const PaintFlavor& flavor_in, bool anti_alias,
                                FillRule rule, std::optional<DepthFunction> depth) {
  const State& state = states_.back();
  PathCache& cache = path.cache(state.transform, tess_tol_, dist_tol_);
  if (outside_canvas(cache.bounds)) return;

  const float fringe = anti_alias ? fringe_width_ : 0.0f;
  // An unchanged flattening already expanded the same way keeps its lists.
  // The first expansion of a flattening goes straight into the frame's
  // vertices (paths built anew every frame are drawn once); one drawn again
  // is expanded into its lists and reused from then on. Image paints keep
  // the lists for the rectangle test.
  const Expansion expansion = Expansion::fill(fringe, LineJoin::Miter, kFillMiterLimit);
  const std::size_t s = verts_.size();
  std::size_t m = s;
  const bool direct = cache.expansion != expansion && !cache.drawn &&
                      !std::holds_alternative<paint::flavor::Image>(flavor_in);
  if (direct) {
    m = path::cache::emit::fill_into(cache, verts_, fringe, LineJoin::Miter, kFillMiterLimit);
  } else if (cache.expansion != expansion) {
    cache.expand_fill(fringe, LineJoin::Miter, kFillMiterLimit);
  }

  // The paint with the state's alpha applied.
  std::optional<PaintFlavor> scaled;
  if (!alpha_scale_is_identity(flavor_in, state.alpha)) {
    scaled = flavor_in;
    paint::scale_alpha(*scaled, state.alpha);
  }
  const PaintFlavor& flavor = scaled ? *scaled : flavor_in;

  // An unrotated, non-anti-aliased image rectangle is copied directly.
  if (const auto* image = std::get_if<paint::flavor::Image>(&flavor);
      image != nullptr && !depth && state.depth_mode == DepthMode::Off && image->u.y == 0 &&
      image->v.x == 0 && !anti_alias) {
    const auto path_rect = cache.path_fill_is_rect();
    const auto scissor_rect = state.scissor.as_rect(static_cast<float>(width()),
                                                    static_cast<float>(height()));
    if (path_rect && scissor_rect) {
      const Rect& p = *path_rect;
      const Rect& s = *scissor_rect;
      const bool contained = p.w <= 0 || p.h <= 0 ||
                             (p.x >= s.x && p.y >= s.y && p.x + p.w <= s.x + s.w &&
                              p.y + p.h <= s.y + s.h);
      if (contained) {
        render_unclipped_image_blit(p, state.transform, flavor);
      } else {
        const float left = std::fmax(p.x, s.x);
        const float top = std::fmax(p.y, s.y);
        const float right = std::fmin(p.x + p.w, s.x + s.w);
        const float bottom = std::fmin(p.y + p.h, s.y + s.h);
        if (right > left && bottom > top) {
          render_unclipped_image_blit({left, top, right - left, bottom - top}, state.transform,
                                      flavor);
        }
      }
      return;
    }
  }

  const bool convex = !depth && cache.contours.size() == 1 &&
                      cache.contours[0].convexity == path::cache::Convexity::Convex;
  Params fill_params =
      Params::make(images_, state.transform, flavor, GlyphTextureKind::None, state.scissor,
                   fringe_width_, fringe_width_, -1);
  const std::optional<ImageId> image = command_image(flavor);

  if (!direct) {
    for (const auto& contour : cache.contours) {
      verts_.insert(verts_.end(), contour.fill.begin(), contour.fill.end());
    }
    m = verts_.size();
    for (const auto& contour : cache.contours) path::cache::extend_strip(verts_, m, contour.stroke);
  }
  const std::size_t n = verts_.size();
  Drawable drawable;
  if (m > s) drawable.fill_range = VertexRange{u32(s), u32(m - s)};
  if (n > m) drawable.stroke_range = VertexRange{u32(m), u32(n - m)};
  const renderer::DrawableRange drawables = push_drawable(drawable);

  std::optional<VertexRange> triangles;
  if (depth) {
    triangles = cover_grid(cover_box(cache.bounds, drawable.fill_range), fringe);
  } else if (!convex && state.depth_mode == DepthMode::Off) {
    const Bounds b = cover_box(cache.bounds, drawable.fill_range);
    const std::size_t q = verts_.size();
    verts_.push_back(Vertex{b.maxx + fringe, b.maxy + fringe, 0, 0.5f, 1});
    verts_.push_back(Vertex{b.maxx + fringe, b.miny - fringe, 0, 0.5f, 1});
    verts_.push_back(Vertex{b.minx - fringe, b.maxy + fringe, 0, 0.5f, 1});
    verts_.push_back(Vertex{b.minx - fringe, b.miny - fringe, 0, 0.5f, 1});
    triangles = VertexRange{u32(q), 4};
  }
  if (depth) {
    for (std::size_t i = s; i < verts_.size(); ++i) verts_[i].z = (*depth)(verts_[i].x, verts_[i].y);
  } else {
    apply_state_z(s);
  }
  // Built in the list, which saves moving a command of two parameter sets.
  Command& cmd = convex
                     ? commands_.emplace_back(command::ConvexFill{fill_params})
                     : commands_.emplace_back(command::ConcaveFill{Params::stencil(), fill_params});
  cmd.depth_mode = state.depth_mode;
  cmd.composite_operation = state.composite_operation;
  cmd.fill_rule = rule;
  cmd.image = image;
  cmd.drawables = drawables;
  cmd.triangles = triangles;
}

// The cover zeroes the winding counts the fill triangles leave: were a
// count left outside it, a later stencil stroke would take that pixel for
// one it marked. A fan corner moves in along its mitre by half a fringe,
// up to about 12 pixels at the sharpest turn, which at a spike turning
// back on itself lands outside the path's bounds.
Bounds Canvas::cover_box(const Bounds& path_bounds,
                         const std::optional<VertexRange>& fills) const noexcept {
  Bounds box = path_bounds;
  renderer::add_range_bounds(box, verts_, fills);
  return box;
}

// A strip of at most 64 x 64 cells of about 8 pixels over the bounds widened
// by the fringe, so that a depth function is sampled across the cover.
VertexRange Canvas::cover_grid(const Bounds& b, float fringe) {
  const float left = b.minx - fringe;
  const float top = b.miny - fringe;
  const float w = b.maxx - b.minx + 2 * fringe;
  const float h = b.maxy - b.miny + 2 * fringe;
  const auto cells = [](float extent) {
    return std::clamp<std::uint32_t>(base::saturating_cast<std::uint32_t>(std::ceil(extent / 8)),
                                     1, 64);
  };
  const std::uint32_t rows = cells(h);
  const std::uint32_t cols = cells(w);
  const auto x_at = [&](std::uint32_t j) {
    return (left + w) - static_cast<float>(j) * w / static_cast<float>(cols);
  };
  const std::size_t first = verts_.size();
  for (std::uint32_t r = 0; r < rows; ++r) {
    const float y0 = top + static_cast<float>(r) * h / static_cast<float>(rows);
    const float y1 = top + static_cast<float>(r + 1) * h / static_cast<float>(rows);
    std::uint32_t j = 0;
    if (r > 0) {
      const Vertex last = verts_.back();
      verts_.push_back(last);
      verts_.push_back(Vertex{x_at(0), y1, 0, 0.5f, 1});
      verts_.push_back(Vertex{x_at(0), y1, 0, 0.5f, 1});
      verts_.push_back(Vertex{x_at(0), y0, 0, 0.5f, 1});
      j = 1;
    }
    for (; j <= cols; ++j) {
      verts_.push_back(Vertex{x_at(j), y1, 0, 0.5f, 1});
      verts_.push_back(Vertex{x_at(j), y0, 0, 0.5f, 1});
    }
  }
  return {u32(first), u32(verts_.size() - first)};
}

// [SECTION] Stroke

void Canvas::stroke_path(const Path& path, const Paint& paint, const StrokeSettings& settings) {
  stroke_path_internal(path, paint.flavor, paint.anti_alias, settings);
}

void Canvas::stroke_path_internal(const Path& path, const PaintFlavor& flavor_in, bool anti_alias,
                                  const StrokeSettings& settings) {
  const State& state = states_.back();
  PathCache& cache = path.cache(state.transform, tess_tol_, dist_tol_);
  if (outside_canvas(cache.bounds)) return;

  const float scale = state.transform.average_scale();
  float width = std::fmax(0.0f, settings.line_width * scale);
  // The paint with the state's alpha applied, and faded first when the
  // stroke is thinner than a pixel (then drawn one fringe wide).
  std::optional<PaintFlavor> scaled;
  if (width < fringe_width_) {
    const float ratio = base::clamp(width / fringe_width_, 0.0f, 1.0f);
    scaled = flavor_in;
    paint::scale_alpha(*scaled, ratio * ratio);
    width = fringe_width_;
  }
  if (scaled || !alpha_scale_is_identity(flavor_in, state.alpha)) {
    if (!scaled) scaled = flavor_in;
    paint::scale_alpha(*scaled, state.alpha);
  }
  const PaintFlavor& flavor = scaled ? *scaled : flavor_in;

  PathCache* dashed = path.dashed(settings.dash_array, settings.dash_offset, scale);
  PathCache& target = dashed != nullptr ? *dashed : cache;
  const float fringe = anti_alias ? fringe_width_ : 0.0f;
  const Expansion expansion =
      Expansion::stroke(width * 0.5f, fringe, settings.line_cap_start, settings.line_cap_end,
                        settings.line_join, settings.miter_limit, tess_tol_);
  // As for fills: the first expansion of a flattening goes straight into the
  // frame's vertices, later ones into its lists for reuse.
  const std::size_t s = verts_.size();
  const bool direct = target.expansion != expansion && !target.drawn;
  if (direct) {
    path::cache::emit::stroke_into(target, verts_, width * 0.5f, fringe, settings.line_cap_start,
                                   settings.line_cap_end, settings.line_join, settings.miter_limit,
                                   tess_tol_);
  } else if (target.expansion != expansion) {
    target.expand_stroke(width * 0.5f, fringe, settings.line_cap_start, settings.line_cap_end,
                         settings.line_join, settings.miter_limit, tess_tol_);
  }

  if (!direct) {
    for (const auto& contour : target.contours) {
      path::cache::extend_strip(verts_, s, contour.stroke);
    }
  }
  const std::size_t n = verts_.size();
  // Nothing left to draw (every contour's outline too wide to rasterise, or
  // no dash): recorded as nothing, as a stroke outside the target is.
  if (n == s) return;

  const Params first = Params::make(images_, state.transform, flavor, GlyphTextureKind::None,
                                    state.scissor, width, fringe_width_, -1);
  const std::optional<ImageId> image = command_image(flavor);
  Drawable drawable;
  if (n > s) drawable.stroke_range = VertexRange{u32(s), u32(n - s)};
  const renderer::DrawableRange drawables = push_drawable(drawable);
  apply_state_z(s);
  // Built in the list, which saves moving a command of two parameter sets.
  // A stencil stroke's second pass differs from the first only in its
  // threshold, so it is the first with that one field changed.
  Command& cmd = [&]() -> Command& {
    if (!settings.stencil_strokes) return commands_.emplace_back(command::Stroke{first});
    Command& stencil = commands_.emplace_back(command::StencilStroke{first, first});
    std::get<command::StencilStroke>(stencil.command_type).params2.stroke_thr =
        kStencilStrokeThreshold;
    return stencil;
  }();
  cmd.depth_mode = state.depth_mode;
  cmd.composite_operation = state.composite_operation;
  cmd.image = image;
  cmd.drawables = drawables;
}

// [SECTION] Clear, triangles and image blits

// The corners are clamped to the largest coordinate a drawing may reach
// (NaN taken as 0, as converting it to a pixel does), so that a clear of an
// infinite or huge size clears up to the target's edges in both renderers:
// the OpenGL one clears the scissor box of the corners, the GPU one draws
// the two triangles, which it cannot rasterise from coordinates that are not
// finite or too large. Within the bound the corners are as given, so a
// target the renderer keeps (a missing image) is cleared as before.
//
// The corners are then taken to whole pixels, each to the first pixel
// whose centre is not before it (ceil(v - 0.5)): the clear covers the
// pixels whose centres lie in its rectangle, left and top edges in, right
// and bottom out. The OpenGL renderer clears whole pixels of a scissor box
// and the GPU one rasterises the triangles, whose edges would otherwise
// meet pixel centres under each target's own rules.
void Canvas::clear_rect(float x, float y, float w, float h, Color color) {
  Command cmd(command::ClearRect{color});
  cmd.depth_mode = DepthMode::Write;
  cmd.composite_operation = states_.back().composite_operation;
  const auto bounded = [](float v) {
    using path::cache::kMaxCoordinate;
    return std::isnan(v) ? 0.0f : std::ceil(std::clamp(v, -kMaxCoordinate, kMaxCoordinate) - 0.5f);
  };
  const float x0 = bounded(x), y0 = bounded(y), x1 = bounded(x + w), y1 = bounded(y + h);
  const std::size_t s = verts_.size();
  for (const auto& [vx, vy] :
       {std::pair{x0, y0}, {x1, y1}, {x1, y0}, {x0, y0}, {x0, y1}, {x1, y1}}) {
    verts_.push_back(Vertex{vx, vy, 1, 0, 0});
  }
  cmd.triangles = VertexRange{u32(s), 6};
  commands_.push_back(std::move(cmd));
}

void Canvas::render_triangles(std::span<const Vertex> vertices, const Transform2D& transform,
                              const PaintFlavor& flavor, renderer::GlyphTexture glyph_texture) {
  const State& state = states_.back();
  Params params = Params::make(images_, transform, flavor, glyph_texture.kind, state.scissor, 1,
                               1, -1);
  if (glyph_texture.kind != renderer::GlyphTextureKind::None) {
    params.sample_glyph_texels(images_, transform, glyph_texture.image);
  }
  Command cmd(command::Triangles{params});
  cmd.depth_mode = state.depth_mode;
  cmd.composite_operation = state.composite_operation;
  cmd.image = command_image(flavor);
  cmd.glyph_texture = glyph_texture;
  const std::size_t s = verts_.size();
  verts_.insert(verts_.end(), vertices.begin(), vertices.end());
  cmd.triangles = VertexRange{u32(s), u32(vertices.size())};
  apply_state_z(s);
  commands_.push_back(std::move(cmd));
}

void Canvas::render_unclipped_image_blit(const Rect& rect, const Transform2D& transform,
                                         const PaintFlavor& flavor) {
  const State& state = states_.back();
  Params params =
      Params::make(images_, transform, flavor, GlyphTextureKind::None, state.scissor, 0, 0, -1);
  params.shader_type = static_cast<std::uint8_t>(renderer::ShaderType::TextureCopyUnclipped);
  Command cmd(command::Triangles{params});
  cmd.composite_operation = state.composite_operation;
  if (const auto* image = std::get_if<paint::flavor::Image>(&flavor)) cmd.image = image->id;

  const auto& m = params.paint_mat;
  const auto uv = [&](float x, float y) {
    return std::pair{(m[0] * x + m[4] * y + m[8]) / params.extent[0],
                     (m[1] * x + m[5] * y + m[9]) / params.extent[1]};
  };
  const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.w, y1 = rect.y + rect.h;
  const auto [u0, v0] = uv(x0, y0);
  const auto [u1, v1] = uv(x1, y1);
  const std::size_t s = verts_.size();
  verts_.push_back(Vertex{x0, y0, 0, u0, v0});
  verts_.push_back(Vertex{x1, y1, 0, u1, v1});
  verts_.push_back(Vertex{x1, y0, 0, u1, v0});
  verts_.push_back(Vertex{x0, y0, 0, u0, v0});
  verts_.push_back(Vertex{x0, y1, 0, u0, v1});
  verts_.push_back(Vertex{x1, y1, 0, u1, v1});
  cmd.triangles = VertexRange{u32(s), 6};
  commands_.push_back(std::move(cmd));
}

// [SECTION] Images and frame end

std::expected<ImageId, Error> Canvas::create_image(const ImageInfo& info) {
  return images_.alloc(*renderer_, info);
}

std::expected<void, Error> Canvas::update_image(ImageId id, const ImageSource& source,
                                                std::size_t x, std::size_t y) {
  return images_.update(*renderer_, id, source, x, y);
}

void Canvas::delete_image(ImageId id) { images_.remove(*renderer_, id); }

void Canvas::flush() {
  assert(pre_pass_depth_ == 0 && "flush inside a pre-pass scope");
  put_pre_pass_first();
  renderer_->render(frame());
  frame_target_ = current_render_target_;
  pre_pass_target_ = RenderTarget::screen();
  commands_.clear();
  verts_.clear();
  drawables_.clear();
  gradients_.release_old_gradients(images_, *renderer_);
  text_->end_frame(*this);
}

std::expected<FontId, Error> Canvas::add_font_mem(std::span<const std::uint8_t> data) {
  return text_->add_font_mem(data);
}

std::expected<text::TextMetrics, Error> Canvas::measure_text(float x, float y,
                                                             std::string_view text,
                                                             const TextSettings& settings) {
  return text_->measure_text(*this, x, y, text, settings);
}

std::expected<text::TextMetrics, Error> Canvas::fill_text(float x, float y, std::string_view text,
                                                          const Paint& paint,
                                                          const TextSettings& settings) {
  return text_->fill_text(*this, x, y, text, paint, settings);
}

}  // namespace vellumine
