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

void draw_triangles(Context& context, const Command& command) {
  const auto index = static_cast<std::size_t>(&command - context.frame.commands.data());
  assert(index < context.frame.commands.size());
  context.builder.draw(context.indices.triangles(index));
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
  context.builder.stroke_marks().zeroed();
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

namespace {

using Ranges = Step::Ranges;
using StepEpoch = Step::Epoch;

// The steps of one command, in their order, appended to `steps`; the
// command's box and whether it marks with an epoch or may zero marks first
// go into the job.
void build_command_steps(const Context& context, const pipeline::RenderPassBuilder& builder,
                         const Command& command, renderer::draw::BatchJob& job,
                         std::vector<Step>& steps) {
  const Frame& frame = context.frame;
  const auto drawables = frame.drawables_of(command);
  const auto blend = pipeline::blend_state(command.composite_operation);
  const bool fills = any_fill(drawables), strokes = any_stroke(drawables);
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
  // An epoch step's pipeline is the same for every epoch and for both of a
  // stroke's passes: they differ only in reference and write mask, which
  // the pass sets apart from the pipeline.
  const auto push = [&](Step step) {
    step.key = pipeline::PipelineKey::of(pipeline::CommandToPipelineAndBindGroupMapper::state_for(
        builder, step.blend,
        step.epoch == StepEpoch::None ? step.stencil : std::optional(stencil::stroke_solid(1)),
        step.cull, *step.params, step.depth));
    steps.push_back(step);
  };
  // The common step: blend, back faces culled, the command's textures.
  const auto painted = [&](const Params& params, DepthMode depth, Ranges ranges) {
    Step step;
    step.blend = blend;
    step.cull = Face::Back;
    step.params = &params;
    step.depth = depth;
    step.ranges = ranges;
    step.textures = true;
    return step;
  };

  const auto convex_fill = [&](const command::ConvexFill& c) {
    add_fills_and_strokes();
    // Fills and fringes differ only in the depth mode, and only where
    // the command writes depth.
    const DepthMode fringe = fringe_depth_mode(command.depth_mode);
    if (fringe == command.depth_mode || !builder.has_depth_buffer()) {
      if (fills || strokes) {
        push(painted(c.params, command.depth_mode, Ranges::FillsAndStrokes));
      }
      return;
    }
    for (std::uint32_t i = 0; i < drawables.size(); ++i) {
      if (drawables[i].fill_range) {
        Step step = painted(c.params, command.depth_mode, Ranges::Fill);
        step.drawable = i;
        push(step);
      }
      if (drawables[i].stroke_range) {
        Step step = painted(c.params, fringe, Ranges::Stroke);
        step.drawable = i;
        push(step);
      }
    }
  };
  const auto concave_fill = [&](const command::ConcaveFill& c) {
    add_fills_and_strokes();
    if (fills_front_facing(frame, command)) {
      // Drawn as a stencil stroke is: its triangles paint each pixel
      // under them once and mark it with the epoch, then its fringes
      // paint where no mark is. The same pixels as the winding count
      // and cover (every winding number there is the count of
      // triangles over the pixel), in two steps of the stroke's own
      // pipeline and with no stencil to zero first.
      job.uses_epoch = fills || strokes;
      if (fills) {
        Step step = painted(c.fill_params, DepthMode::Off, Ranges::Fills);
        step.epoch = StepEpoch::Solid;
        push(step);
      }
      if (strokes) {
        Step step = painted(c.fill_params, DepthMode::Off, Ranges::Strokes);
        step.epoch = StepEpoch::Fringe;
        push(step);
      }
      return;
    }
    const std::uint32_t mask = stencil::mask_of(command.fill_rule);
    const bool by_fills = cover_with_fills(frame, command);
    add_range_bounds(job.bounds, frame.vertices, command.triangles);
    // Strokes' marks where the fill counts, tests or covers: stencil
    // to 0 under the fill's ranges (and the cover rectangle), no
    // culling, so both windings of a fill are covered. Skipped at the
    // start when no mark may lie there, and dropped with no step after it.
    const std::size_t zeroing = steps.size();
    {
      Step step;
      step.stencil = stencil::zero();
      step.params = &c.stencil_params;
      step.ranges = Ranges::ZeroUnder;
      step.with_triangles = !by_fills && command.triangles.has_value();
      push(step);
      job.zero_first = true;
    }
    // Winding numbers into the stencil, no colour.
    if (fills) {
      Step step;
      step.stencil = stencil::winding_count();
      step.params = &c.stencil_params;
      step.ranges = Ranges::Fills;
      push(step);
    }
    // Fringes only outside the filled area (stencil 0 under the mask).
    if (strokes) {
      Step step = painted(c.fill_params, fringe_depth_mode(command.depth_mode), Ranges::Strokes);
      step.stencil = stencil::fill_fringe(mask);
      push(step);
    }
    // Cover: each filled pixel painted once, its stencil back to 0,
    // through the cover rectangle or the fill's own triangles,
    // whichever is smaller.
    if (command.triangles && !by_fills) {
      Step step = painted(c.fill_params, command.depth_mode, Ranges::Triangles);
      step.stencil = stencil::fill_cover(mask);
      push(step);
    } else if (command.triangles || command.depth_mode != DepthMode::Off) {
      Step step = painted(c.fill_params, command.depth_mode, Ranges::Fills);
      step.stencil = stencil::fill_cover(mask);
      step.cull = std::nullopt;
      push(step);
    }
    if (steps.size() == zeroing + 1) {
      steps.pop_back();
      job.zero_first = false;
    }
  };
  const auto stroke = [&](const command::Stroke& c) {
    add_strokes();
    if (strokes) push(painted(c.params, command.depth_mode, Ranges::Strokes));
  };
  const auto stencil_stroke = [&](const command::StencilStroke& c) {
    add_strokes();
    if (!strokes) return;
    // One that paints no pixel twice: one pass, the same pixels.
    const auto index = static_cast<std::size_t>(&command - frame.commands.data());
    if (index < context.single_passes.size() && context.single_passes[index] != 0) {
      push(painted(c.params1, command.depth_mode, Ranges::Strokes));
      return;
    }
    job.uses_epoch = true;
    // Fully covered pixels once each, marking them with the epoch,
    // then the anti-aliased edge where the solid pass drew nothing.
    Step solid = painted(c.params2, command.depth_mode, Ranges::Strokes);
    solid.epoch = StepEpoch::Solid;
    push(solid);
    Step fringe = painted(c.params1, fringe_depth_mode(command.depth_mode), Ranges::Strokes);
    fringe.epoch = StepEpoch::Fringe;
    push(fringe);
  };
  const auto triangles = [&](const command::Triangles& c) {
    add_range_bounds(job.bounds, frame.vertices, command.triangles);
    if (command.triangles) push(painted(c.params, command.depth_mode, Ranges::Triangles));
  };
  const auto& type = command.command_type;
  if (const auto* c = std::get_if<command::ConvexFill>(&type)) {
    convex_fill(*c);
  } else if (const auto* c = std::get_if<command::ConcaveFill>(&type)) {
    concave_fill(*c);
  } else if (const auto* c = std::get_if<command::Stroke>(&type)) {
    stroke(*c);
  } else if (const auto* c = std::get_if<command::StencilStroke>(&type)) {
    stencil_stroke(*c);
  } else if (const auto* c = std::get_if<command::Triangles>(&type)) {
    triangles(*c);
  } else {
    assert(false && "not a batched command");
  }
}

std::optional<pipeline::StencilSetup> stencil_of(const Step& step, std::uint32_t epoch) noexcept {
  switch (step.epoch) {
    case StepEpoch::Solid:
      return stencil::stroke_solid(epoch);
    case StepEpoch::Fringe:
      return stencil::stroke_fringe(epoch);
    case StepEpoch::None:
      break;
  }
  return step.stencil;
}

}  // namespace

void Steps::build_steps(const Command& command, renderer::draw::BatchJob& job,
                        std::vector<Step>& steps) const {
  build_command_steps(context_, context_.builder, command, job, steps);
}

void Steps::zero_target_stencil() { draw::zero_target_stencil(context_); }

unsigned Steps::kept_state(const renderer::draw::BatchJob& job, const Step& step,
                           std::uint32_t epoch) const noexcept {
  if (!current_) return 0;
  const Signature& now = *current_;
  if (!(step.key == now.key)) return 0;
  if (step.textures ? job.command->image != now.image || !(job.command->glyph_texture == now.glyph)
                    : now.image.has_value() || now.glyph.kind != GlyphTextureKind::None) {
    return 0;
  }
  const auto setup = stencil_of(step, epoch);
  return (setup ? setup->reference : 0) == now.reference &&
                 (setup ? setup->write_mask : 0xFFFFFFFF) == now.write_mask
             ? 1
             : 0;
}

void Steps::emit(const renderer::draw::BatchJob& job, const Step& step) {
  const Command& command = *job.command;
  const std::uint32_t first = command.drawables.first;
  const auto& indices = context_.indices;
  auto& builder = context_.builder;
  const auto setup = stencil_of(step, job.epoch);
  context_.mapper.set_depth_mode(step.depth);
  context_.mapper.update_renderpass(builder, step.blend, setup, step.cull, *step.params,
                                    context_.frame.images, context_.table,
                                    step.textures ? image_binding(command) : std::nullopt,
                                    step.textures ? command.glyph_texture : GlyphTexture{});
  switch (step.ranges) {
    case Ranges::Fills:
      for (std::uint32_t i = 0; i < command.drawables.count; ++i) {
        builder.draw(indices.fill(first + i));
      }
      break;
    case Ranges::Strokes:
      for (std::uint32_t i = 0; i < command.drawables.count; ++i) {
        builder.draw(indices.stroke(first + i));
      }
      break;
    case Ranges::FillsAndStrokes:
    case Ranges::ZeroUnder:
      for (std::uint32_t i = 0; i < command.drawables.count; ++i) {
        builder.draw(indices.fill(first + i));
        builder.draw(indices.stroke(first + i));
      }
      if (step.with_triangles) draw_triangles(context_, command);
      break;
    case Ranges::Fill:
      builder.draw(indices.fill(first + step.drawable));
      break;
    case Ranges::Stroke:
      builder.draw(indices.stroke(first + step.drawable));
      break;
    case Ranges::Triangles:
      draw_triangles(context_, command);
      break;
  }
  Signature signature;
  signature.key = step.key;
  if (setup) {
    signature.reference = setup->reference;
    signature.write_mask = setup->write_mask;
  }
  if (step.textures) {
    signature.image = command.image;
    signature.glyph = command.glyph_texture;
  }
  current_ = signature;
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
