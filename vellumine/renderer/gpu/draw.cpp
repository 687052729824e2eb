#include "vellumine/renderer/gpu/draw.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>

namespace vellumine::renderer::gpu::draw {

namespace {

using ::gpu::Face;
using pipeline::ImageOrTexture;
namespace stencil = pipeline::stencil;

std::optional<ImageOrTexture> image_binding(const Command& command) {
  if (!command.image) return std::nullopt;
  return ImageOrTexture{*command.image};
}

// Fringes test depth where the command tests it, but never write it.
DepthMode fringe_depth_mode(DepthMode mode) noexcept {
  return mode == DepthMode::Test || mode == DepthMode::TestAndWrite ? DepthMode::Test
                                                                    : DepthMode::Off;
}

bool any_fill(std::span<const Drawable> drawables) {
  return std::any_of(drawables.begin(), drawables.end(),
                     [](const Drawable& d) { return d.fill_range.has_value(); });
}

bool any_stroke(std::span<const Drawable> drawables) {
  return std::any_of(drawables.begin(), drawables.end(),
                     [](const Drawable& d) { return d.stroke_range.has_value(); });
}

void draw_fills(Context& context, const Command& command) {
  for (std::uint32_t i = 0; i < command.drawables.count; ++i) {
    context.builder.draw(context.indices.fill(command.drawables.first + i));
  }
}

void draw_strokes(Context& context, const Command& command) {
  for (std::uint32_t i = 0; i < command.drawables.count; ++i) {
    context.builder.draw(context.indices.stroke(command.drawables.first + i));
  }
}

// The box of the range's vertices; NaN coordinates are skipped, as no
// pixel is drawn for them.
void add_vertices(Bounds& bounds, std::span<const Vertex> vertices,
                  const std::optional<VertexRange>& range) {
  if (!range) return;
  for (const Vertex& v : vertices.subspan(range->first, range->count)) bounds.add(v.x, v.y);
}

void draw_triangles(Context& context, const Command& command) {
  const auto index = static_cast<std::size_t>(&command - context.frame.commands.data());
  assert(index < context.frame.commands.size());
  context.builder.draw(context.indices.triangles(index));
}

// The common call: the command's image and glyph bindings.
void prepare(Context& context, const Command& command, std::optional<::gpu::BlendState> blend,
             std::optional<pipeline::StencilSetup> setup, std::optional<Face> cull,
             const Params& params) {
  context.mapper.update_renderpass(context.builder, blend, setup, cull, params,
                                   context.frame.images, context.table, image_binding(command),
                                   command.glyph_texture);
}

// Stencil to 0 under the command's fills and fringes, and its triangles
// when they are drawn: they follow each other in the index list. No
// culling, so both windings of a fill are covered.
void zero_stencil_under(Context& context, const Command& command, const Params& params,
                        bool with_triangles) {
  context.mapper.set_depth_mode(DepthMode::Off);
  context.mapper.update_renderpass(context.builder, std::nullopt, stencil::zero(), std::nullopt,
                                   params, context.frame.images, context.table, std::nullopt,
                                   GlyphTexture{});
  for (std::uint32_t i = 0; i < command.drawables.count; ++i) {
    context.builder.draw(context.indices.fill(command.drawables.first + i));
    context.builder.draw(context.indices.stroke(command.drawables.first + i));
  }
  if (with_triangles && command.triangles) draw_triangles(context, command);
}

// The whole target's stencil to 0, which frees every stroke epoch.
void zero_target_stencil(Context& context) {
  Params params = Params::stencil();
  params.shader_type = static_cast<std::uint8_t>(ShaderType::FillColorUnclipped);
  context.mapper.set_depth_mode(DepthMode::Off);
  context.mapper.update_renderpass(context.builder, std::nullopt, stencil::zero(), std::nullopt,
                                   params, context.frame.images, context.table, std::nullopt,
                                   GlyphTexture{});
  context.builder.draw(context.indices.full_target());
  context.builder.stencil_zeroed();
}

// Whether the range's box holds the whole current target.
bool covers_target(const Context& context, const VertexRange& range) {
  if (range.first > context.frame.vertices.size() ||
      range.count > context.frame.vertices.size() - range.first) {
    return false;
  }
  Bounds bounds;
  for (const Vertex& v : context.frame.vertices.subspan(range.first, range.count)) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    bounds.add(v.x, v.y);
  }
  const auto size = context.builder.target_size();
  return bounds.minx <= 0 && bounds.miny <= 0 && bounds.maxx >= size[0] && bounds.maxy >= size[1];
}

// Whether a non-zero fill without depth has only front-facing triangles
// (the canvas's winding; degenerate ones aside), so that every pixel's
// winding number is the count of triangles over it and the filled pixels
// are exactly those under any of them.
bool fills_front_facing(const Frame& frame, const Command& command) {
  if (command.fill_rule != FillRule::NonZero || command.depth_mode != DepthMode::Off ||
      !command.triangles) {
    return false;
  }
  const std::size_t n = frame.vertices.size();
  for (const Drawable& drawable : frame.drawables_of(command)) {
    for (const auto& range : {drawable.fill_range, drawable.stroke_range}) {
      if (range && (range->first > n || range->count > n - range->first)) return false;
    }
    if (!drawable.fill_range) continue;
    const VertexRange& fill = *drawable.fill_range;
    for (std::uint32_t i = 0; i + 2 < fill.count; i += 3) {
      const Vertex* v = &frame.vertices[fill.first + i];
      // Front-facing is clockwise on the canvas (y down), as the cover
      // rectangle's triangles are; NaN counts as not.
      const float twice = (v[1].x - v[0].x) * (v[2].y - v[0].y) -
                          (v[2].x - v[0].x) * (v[1].y - v[0].y);
      if (!(twice <= 0)) return false;
    }
  }
  return true;
}

// A fill whose triangles all face front, drawn as a stencil stroke is: its
// triangles paint each pixel under them once and mark it with a fresh
// epoch, then its fringes paint where no mark is. The same pixels as the
// winding count and cover, in two steps of the stroke's own pipeline
// (neighbouring strokes and fills of the paint keep it) and with no
// stencil to zero first.
void marked_fill(Context& context, const Command& command,
                 const std::optional<::gpu::BlendState>& blend, const Params& params) {
  if (context.builder.stroke_epoch() == stencil::kStrokeEpochs) zero_target_stencil(context);
  const auto drawables = context.frame.drawables_of(command);
  Bounds bounds;
  for (const Drawable& drawable : drawables) {
    add_vertices(bounds, context.frame.vertices, drawable.fill_range);
    add_vertices(bounds, context.frame.vertices, drawable.stroke_range);
  }
  const std::uint32_t epoch = context.builder.next_stroke_epoch(bounds);
  context.mapper.set_depth_mode(DepthMode::Off);
  if (any_fill(drawables)) {
    prepare(context, command, blend, stencil::stroke_solid(epoch), Face::Back, params);
    draw_fills(context, command);
  }
  if (any_stroke(drawables)) {
    prepare(context, command, blend, stencil::stroke_fringe(epoch), Face::Back, params);
    draw_strokes(context, command);
  }
}

}  // namespace

void clear_rect(Context& context, const Color& color, const Command& command) {
  if (!command.triangles) return;
  // A clear of the whole target before any draw is the pass's own clear.
  if (covers_target(context, *command.triangles)) {
    const Color c = color.premultiplied();
    if (context.builder.clear_untouched_pass({c.r, c.g, c.b, c.a})) return;
  }
  Params params =
      Params::make(context.frame.images, Transform2D::identity(), paint::flavor::Color{color},
                   GlyphTextureKind::None, Scissor{}, 0, 0, 0);
  params.shader_type = static_cast<std::uint8_t>(ShaderType::FillColorUnclipped);
  const ::gpu::BlendComponent replace{::gpu::BlendFactor::One, ::gpu::BlendFactor::Zero,
                                      ::gpu::BlendOperation::Add};
  context.mapper.update_renderpass(context.builder, ::gpu::BlendState{replace, replace},
                                   std::nullopt, std::nullopt, params, context.frame.images,
                                   context.table, std::nullopt, GlyphTexture{});
  draw_triangles(context, command);
}

void convex_fill(Context& context, const Command& command, const Params& params) {
  const auto blend = pipeline::blend_state(command.composite_operation);
  const auto drawables = context.frame.drawables_of(command);
  // Fills and fringes differ only in the depth mode, and only where the
  // command writes depth; a step whose mode is the one prepared last would
  // change nothing, so it is not prepared again.
  std::optional<DepthMode> prepared;
  const auto prepare_for = [&](DepthMode mode) {
    if (prepared == mode) return;
    context.mapper.set_depth_mode(mode);
    prepare(context, command, blend, std::nullopt, Face::Back, params);
    prepared = mode;
  };
  for (std::size_t i = 0; i < drawables.size(); ++i) {
    const std::size_t d = command.drawables.first + i;
    if (drawables[i].fill_range) {
      prepare_for(command.depth_mode);
      context.builder.draw(context.indices.fill(d));
    }
    if (drawables[i].stroke_range) {
      prepare_for(fringe_depth_mode(command.depth_mode));
      context.builder.draw(context.indices.stroke(d));
    }
  }
}

void concave_fill(Context& context, const Command& command, const Params& stencil_params,
                  const Params& fill_params) {
  const auto drawables = context.frame.drawables_of(command);
  const auto blend = pipeline::blend_state(command.composite_operation);
  if (fills_front_facing(context.frame, command)) {
    marked_fill(context, command, blend, fill_params);
    return;
  }
  const std::uint32_t mask = stencil::mask_of(command.fill_rule);
  const bool by_fills = cover_with_fills(context.frame, command);

  // Strokes' marks where the fill counts, tests or covers.
  if (context.builder.stroke_epoch() != 0) {
    Bounds bounds;
    for (const Drawable& drawable : drawables) {
      add_vertices(bounds, context.frame.vertices, drawable.fill_range);
      add_vertices(bounds, context.frame.vertices, drawable.stroke_range);
    }
    add_vertices(bounds, context.frame.vertices, command.triangles);
    if (context.builder.marked_within(bounds)) {
      zero_stencil_under(context, command, stencil_params, !by_fills);
    }
  }
  // Winding numbers into the stencil, no colour.
  if (any_fill(drawables)) {
    context.mapper.set_depth_mode(DepthMode::Off);
    context.mapper.update_renderpass(context.builder, std::nullopt, stencil::winding_count(),
                                     std::nullopt, stencil_params, context.frame.images,
                                     context.table, std::nullopt, GlyphTexture{});
    draw_fills(context, command);
  }
  // Fringes only outside the filled area (stencil 0 under the mask).
  if (any_stroke(drawables)) {
    context.mapper.set_depth_mode(fringe_depth_mode(command.depth_mode));
    prepare(context, command, blend, stencil::fill_fringe(mask), Face::Back, fill_params);
    draw_strokes(context, command);
  }
  // Cover: each filled pixel painted once, its stencil back to 0, through
  // the cover rectangle or the fill's own triangles, whichever is smaller.
  context.mapper.set_depth_mode(command.depth_mode);
  if (command.triangles && !by_fills) {
    prepare(context, command, blend, stencil::fill_cover(mask), Face::Back, fill_params);
    draw_triangles(context, command);
  } else if (command.triangles || command.depth_mode != DepthMode::Off) {
    prepare(context, command, blend, stencil::fill_cover(mask), std::nullopt, fill_params);
    draw_fills(context, command);
  }
}

void stroke(Context& context, const Command& command, const Params& params) {
  const auto drawables = context.frame.drawables_of(command);
  if (!any_stroke(drawables)) return;
  context.mapper.set_depth_mode(command.depth_mode);
  prepare(context, command, pipeline::blend_state(command.composite_operation), std::nullopt,
          Face::Back, params);
  draw_strokes(context, command);
}

void stencil_stroke(Context& context, const Command& command, const Params& second,
                    const Params& first) {
  const auto drawables = context.frame.drawables_of(command);
  if (!any_stroke(drawables)) return;
  const auto blend = pipeline::blend_state(command.composite_operation);
  if (context.builder.stroke_epoch() == stencil::kStrokeEpochs) zero_target_stencil(context);
  Bounds bounds;
  for (const Drawable& drawable : drawables) {
    add_vertices(bounds, context.frame.vertices, drawable.stroke_range);
  }
  const std::uint32_t epoch = context.builder.next_stroke_epoch(bounds);

  // Fully covered pixels once each, marking them with the epoch.
  context.mapper.set_depth_mode(command.depth_mode);
  prepare(context, command, blend, stencil::stroke_solid(epoch), Face::Back, second);
  draw_strokes(context, command);
  // The anti-aliased edge where the solid pass drew nothing.
  context.mapper.set_depth_mode(fringe_depth_mode(command.depth_mode));
  prepare(context, command, blend, stencil::stroke_fringe(epoch), Face::Back, first);
  draw_strokes(context, command);
}

void triangles(Context& context, const Command& command, const Params& params) {
  if (!command.triangles) return;
  context.mapper.set_depth_mode(command.depth_mode);
  prepare(context, command, pipeline::blend_state(command.composite_operation), std::nullopt,
          Face::Back, params);
  draw_triangles(context, command);
}

void present(Context& context, const ::gpu::Texture& screen) {
  context.builder.set_render_target_output();
  Params params = Params::make(context.frame.images, Transform2D::identity(),
                               paint::flavor::Color{Color::white()}, GlyphTextureKind::None,
                               Scissor{}, 0, 0, 0);
  params.shader_type = static_cast<std::uint8_t>(ShaderType::TextureCopyUnclipped);
  const ::gpu::BlendComponent replace{::gpu::BlendFactor::One, ::gpu::BlendFactor::Zero,
                                      ::gpu::BlendOperation::Add};
  context.mapper.set_depth_mode(DepthMode::Off);
  context.mapper.update_renderpass(context.builder, ::gpu::BlendState{replace, replace},
                                   std::nullopt, std::nullopt, params, context.frame.images,
                                   context.table, ImageOrTexture{screen, true}, GlyphTexture{});
  context.builder.draw(context.indices.full_target());
}

void gaussian_blur_filter(Context& context, const ::gpu::Device& device, RenderTarget current,
                          const Command& command, float sigma, ImageId target) {
  const ImageStore& images = context.frame.images;
  if (!command.image) return;
  const Image* source = pipeline::image_of(images, context.table, *command.image);
  if (source == nullptr || pipeline::image_of(images, context.table, target) == nullptr) return;
  const auto blend = pipeline::blend_state(command.composite_operation);
  const DepthMode depth = command.depth_mode;

  Params params = Params::blur(images, *command.image, static_cast<float>(source->info.width),
                               static_cast<float>(source->info.height), sigma, true);
  ::gpu::Texture intermediate = device.create_texture({
      .label = "blur horizontal",
      .size = {source->texture.width(), source->texture.height(), 1},
      .mip_level_count = 1,
      .sample_count = 1,
      // Four channels even for a gray source: the first pass writes the
      // converted (replicated) colour, which one channel could not hold.
      .format = ::gpu::TextureFormat::Rgba8Unorm,
      .usage = ::gpu::TextureUsage::TextureBinding | ::gpu::TextureUsage::RenderAttachment,
      .view_formats = {},
  });
  const auto clear = ::gpu::LoadOp::clear_to({0, 0, 0, 0});

  // Horizontal pass into the intermediate texture.
  context.builder.set_render_target_texture(intermediate, {}, clear);
  if (command.triangles) {
    context.mapper.set_depth_mode(depth);
    context.mapper.update_renderpass(context.builder, blend, std::nullopt, Face::Back, params,
                                     images, context.table, ImageOrTexture{*command.image},
                                     command.glyph_texture);
    draw_triangles(context, command);
  }
  // Vertical pass into the cleared target; the intermediate holds colours
  // already converted.
  (void)context.builder.set_render_target_image(images, context.table, target, clear);
  params.image_blur_filter_direction = {0, 1};
  params.tex_type = 0;
  if (command.triangles) {
    context.mapper.set_depth_mode(depth);
    context.mapper.update_renderpass(context.builder, blend, std::nullopt, Face::Back, params,
                                     images, context.table, ImageOrTexture{intermediate},
                                     command.glyph_texture);
    draw_triangles(context, command);
  }
  // Back to the frame's target.
  if (current.image) {
    if (!context.builder.set_render_target_image(images, context.table, *current.image,
                                                 ::gpu::LoadOp::load())) {
      context.builder.set_render_target_screen();
    }
  } else {
    context.builder.set_render_target_screen();
  }
}

}  // namespace vellumine::renderer::gpu::draw
