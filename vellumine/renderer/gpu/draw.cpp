/*
 * Turns the planned passes of a frame's commands into draws on the shared render pass builder. A
 * pass first becomes a step holding its blend, culling, stencil and pipeline key; a step is then
 * scored against the state left by the last emitted one, and emitting it sets the state, draws its
 * index ranges and records the signature the next scoring compares with. The job's epoch is read
 * only at emission, so it must be settled by then. Clearing, presenting and blurring bypass steps:
 * they set up the mapper and draw directly through the same context.
 */
#include "vellumine/renderer/gpu/draw.hpp"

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

// Finds the command's index ranges by its place in the frame, taken from its address. The
// reference must therefore be to an element of `frame.commands` itself; a copy of the command
// would give a meaningless index.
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
  // Recorded once the draw is in, so that the builder's account of the marks agrees with the
  // stencil from here on.
  context.builder.stroke_marks().zeroed();
}

// Whether the range's box holds the whole current target.
bool covers_target(const Context& context, const VertexRange& range) {
  // Tested in two steps so that nothing wraps: once `first` is within the vertices, the
  // subtraction cannot go below zero. With 10 vertices, a range of 4 from 8 fails, as 4 > 10 - 8.
  if (range.first > context.frame.vertices.size() ||
      range.count > context.frame.vertices.size() - range.first) {
    return false;
  }
  Bounds bounds;
  for (const Vertex& v : context.frame.vertices.subspan(range.first, range.count)) {
    // Comparisons with NaN are false, so a box with such a corner could not be trusted; the answer
    // is no, and the clear is drawn as triangles instead.
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    bounds.add(v.x, v.y);
  }
  const auto size = context.builder.target_size();
  // Compares the box of the vertices, not the area of their triangles, so the answer holds for
  // ranges that fill their box, as a rectangle does.
  return bounds.minx <= 0 && bounds.miny <= 0 && bounds.maxx >= size[0] && bounds.maxy >= size[1];
}

}  // namespace

// Tries the cheap way first and falls back to drawing the command's triangles with a replacing
// blend. A command without triangles clears nothing.
void clear_rect(Context& context, const Color& color, const Command& command) {
  if (!command.triangles) return;
  // A clear of the whole target before any draw is the pass's own clear.
  if (covers_target(context, *command.triangles)) {
    // The pass's own clear stores these four values without running a shader, so the colour is
    // premultiplied here; the drawn path below hands over the colour as given.
    const Color c = color.premultiplied();
    if (context.builder.clear_untouched_pass({c.r, c.g, c.b, c.a})) return;
  }
  Params params =
      Params::make(context.frame.images, Transform2D::identity(), paint::flavor::Color{color},
                   GlyphTextureKind::None, Scissor{}, 0, 0, 0);
  params.shader_type = static_cast<std::uint8_t>(ShaderType::FillColorUnclipped);
  // Source times one plus target times zero: a source of 0.3 over 0.8 leaves 0.3. Ordinary
  // blending would let a transparent clear colour leave the old pixels showing.
  const ::gpu::BlendComponent replace{::gpu::BlendFactor::One, ::gpu::BlendFactor::Zero,
                                      ::gpu::BlendOperation::Add};
  context.mapper.update_renderpass(context.builder, ::gpu::BlendState{replace, replace},
                                   std::nullopt, std::nullopt, params, context.frame.images,
                                   context.table, std::nullopt, GlyphTexture{});
  draw_triangles(context, command);
}

namespace {

using Ranges = renderer::draw::PassRanges;
using Kind = renderer::draw::PassKind;
using renderer::draw::EpochRole;

// The stencil a step uses under the given epoch. For the epoch kinds `step.stencil` is ignored,
// which lets one step be built before its epoch is known; the others use what `step_of` stored.
std::optional<pipeline::StencilSetup> stencil_of(const Step& step, std::uint32_t epoch) noexcept {
  switch (renderer::draw::epoch_role(step.pass.kind)) {
    case EpochRole::Marks:
      return stencil::stroke_solid(epoch);
    case EpochRole::Tests:
      return stencil::stroke_fringe(epoch);
    case EpochRole::Covers:
      return stencil::epoch_cover(epoch, renderer::draw::cover_zeroes(step.pass.ranges));
    case EpochRole::None:
      break;
  }
  return step.stencil;
}

// The pass's pipeline state: every kind paints with the command's blend,
// back faces culled where the pass culls, and its textures, but for the
// stencil-only kinds, which write no colour and bind none.
// The epoch kinds take their stencil from the epoch (`stencil_of`).
Step step_of(const pipeline::RenderPassBuilder& builder, const Command& command,
             const renderer::draw::Pass& pass) {
  Step step;
  step.pass = pass;
  // These are the defaults that the switch overrides. The key at the end is computed from the
  // blend, stencil and cull of the finished step, so any change to them has to come before it.
  step.blend = pipeline::blend_state(command.composite_operation);
  step.cull = pass.cull ? std::optional(Face::Back) : std::nullopt;
  step.textures = true;
  switch (pass.kind) {
    case Kind::Plain:
    case Kind::StrokeSolid:
    case Kind::StrokeFringe:
    case Kind::EpochCover:
      break;
    case Kind::StrokeMark:
      step.blend = std::nullopt;
      step.textures = false;
      break;
    case Kind::StrokeCore:
      step.blend = std::nullopt;
      step.textures = false;
      // Built with a constant 0 instead of a job's epoch, as is the edge's stencil below.
      step.stencil = stencil::stroke_solid(0);
      break;
    case Kind::StrokeEdge:
      step.stencil = stencil::stroke_fringe(0);
      break;
    case Kind::Zero:
    case Kind::Count:
      step.blend = std::nullopt;
      step.textures = false;
      step.stencil = pass.kind == Kind::Zero ? stencil::zero() : stencil::winding_count();
      break;
    case Kind::Fringe:
      step.stencil = stencil::fill_fringe(pass.stencil_mask);
      break;
    case Kind::Cover:
      step.stencil = stencil::fill_cover(pass.stencil_mask);
      break;
  }
  // An epoch step's pipeline is the same for every epoch, and the same for
  // a stroke's solid and fringe passes: they differ only in reference and
  // write mask, which the pass sets apart from the pipeline.
  step.key = pipeline::PipelineKey::of(pipeline::CommandToPipelineAndBindGroupMapper::state_for(
      builder, step.blend, stencil_of(step, 1), step.cull, *pass.params, pass.depth));
  return step;
}

}  // namespace

// Appends to `steps` without clearing it, so one list can gather several commands. Planning the
// passes also fills in `job`. A step keeps the pass's pointer to its params, so these must outlive
// the step's emission.
void Steps::build_steps(const Command& command, renderer::draw::BatchJob& job,
                        std::vector<Step>& steps) {
  for (const renderer::draw::Pass& pass : context_.plan.passes(command, job)) {
    steps.push_back(step_of(context_.builder, command, pass));
  }
}

// The qualifier is needed: inside the class the bare name would find this member, which takes no
// argument.
void Steps::zero_target_stencil() { draw::zero_target_stencil(context_); }

// Returns 1 if the step can be drawn with exactly the state the last `emit` left, otherwise 0, as
// it is before anything was emitted. Equal keys are not enough: two epochs share a pipeline key
// yet differ in stencil reference.
unsigned Steps::kept_state(const renderer::draw::BatchJob& job, const Step& step,
                           std::uint32_t epoch) const noexcept {
  if (!current_) return 0;
  const Signature& now = *current_;
  if (!(step.key == now.key)) return 0;
  // A step with textures needs the same image and glyph texture; a stencil-only step needs that
  // none were bound. A mark after a pass that painted an image thus scores 0.
  if (step.textures ? job.command->image != now.image || !(job.command->glyph_texture == now.glyph)
                    : now.image.has_value() || now.glyph.kind != GlyphTextureKind::None) {
    return 0;
  }
  const auto setup = stencil_of(step, epoch);
  // A step without a stencil counts as reference 0 and a full write mask, so these values have to
  // agree with what `emit` leaves in a signature when there is no setup.
  return (setup ? setup->reference : 0) == now.reference &&
                 (setup ? setup->write_mask : 0xFFFFFFFF) == now.write_mask
             ? 1
             : 0;
}

// Sets the step's whole state, draws the ranges its pass names and remembers the state for
// `kept_state`.
void Steps::emit(const renderer::draw::BatchJob& job, const Step& step) {
  const Command& command = *job.command;
  const renderer::draw::Pass& pass = step.pass;
  // The drawables' indices by their place in the frame; none for a range
  // outside it.
  const std::uint32_t first = command.drawables.first;
  const auto count = static_cast<std::uint32_t>(context_.frame.drawables_of(command).size());
  const auto& indices = context_.indices;
  auto& builder = context_.builder;
  const auto setup = stencil_of(step, job.epoch);
  context_.mapper.set_depth_mode(pass.depth);
  context_.mapper.update_renderpass(builder, step.blend, setup, step.cull, *pass.params,
                                    context_.frame.images, context_.table,
                                    step.textures ? image_binding(command) : std::nullopt,
                                    step.textures ? command.glyph_texture : GlyphTexture{});
  switch (pass.ranges) {
    case Ranges::Fills:
      for (std::uint32_t i = 0; i < count; ++i) {
        builder.draw(indices.fill(first + i));
      }
      break;
    case Ranges::Strokes:
      for (std::uint32_t i = 0; i < count; ++i) {
        builder.draw(indices.stroke(first + i));
      }
      break;
    case Ranges::FillsAndStrokes:
      for (std::uint32_t i = 0; i < count; ++i) {
        // Fill and stroke alternate by drawable, so a later drawable's fill lands over an earlier
        // one's stroke; two separate loops would change that order.
        builder.draw(indices.fill(first + i));
        builder.draw(indices.stroke(first + i));
      }
      if (pass.with_cover) draw_triangles(context_, command);
      break;
    case Ranges::Fill:
      // `pass.index` counts within the command's drawables: with `first` 12 and index 2, the
      // frame's drawable 14 is drawn.
      builder.draw(indices.fill(first + pass.index));
      break;
    case Ranges::Stroke:
      builder.draw(indices.stroke(first + pass.index));
      break;
    case Ranges::Triangles:
    case Ranges::Cover:
      draw_triangles(context_, command);
      break;
    case Ranges::FrontFills:
      for (std::uint32_t i = 0; i < count; ++i) {
        // Rebuilt ranges have their own numbering, one for each drawable of the command, starting
        // at `pass.index`; `first` plays no part. Index 5 with three drawables draws 5, 6 and 7.
        builder.draw(indices.rebuilt(pass.index + i));
      }
      break;
  }
  // Fields a step does not use keep their defaults, which is how `kept_state` recognises a
  // stencil-only step or one without a stencil setup.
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

// Copies the screen texture over the whole output. The output is made the target first, as the
// draw goes to whichever target the builder holds, and the blend replaces what was there.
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

// Blurs in two passes, along rows into a temporary texture and then along columns into `target`,
// and finally returns to the `current` target. A missing source or target image returns before any
// target is changed.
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
  // Without triangles nothing is drawn, but both targets are still set with a clearing load, here
  // and in the vertical pass.
  if (command.triangles) {
    context.mapper.set_depth_mode(depth);
    context.mapper.update_renderpass(context.builder, blend, std::nullopt, Face::Back, params,
                                     images, context.table, image_binding(command),
                                     command.glyph_texture);
    draw_triangles(context, command);
  }
  // Vertical pass into the cleared target; the intermediate holds colours
  // already converted.
  (void)context.builder.set_render_target_image(images, context.table, target, clear);
  // Both passes share one set of params; only the direction and texture type change, and the
  // intermediate takes the place of the command's image.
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
    // Loads instead of clearing, so what the frame had drawn before the blur survives. If the
    // image can no longer be made the target, drawing goes on to the screen.
    if (!context.builder.set_render_target_image(images, context.table, *current.image,
                                                 ::gpu::LoadOp::load())) {
      context.builder.set_render_target_screen();
    }
  } else {
    context.builder.set_render_target_screen();
  }
}

}  // namespace vellumine::renderer::gpu::draw
