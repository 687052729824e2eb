#include "vellumine/renderer/gpu/gpu_renderer.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "shaders/fs_main.frag.hpp"
#include "shaders/vs_main.vert.hpp"
#include "shaders/vs_main_texture.vert.hpp"
#include "vellumine/renderer/gpu/draw.hpp"

namespace vellumine::renderer::gpu {

namespace {

using ::gpu::BindGroupLayoutEntry;
using ::gpu::ShaderStages;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Clang 16 does not deduce aggregate template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

::gpu::ShaderModule shader(const ::gpu::Device& device, std::string label,
                           std::span<const std::uint32_t> words) {
  return device.create_shader_module({std::move(label), words});
}

}  // namespace

GpuRenderOutput GpuRenderOutput::from(const ::gpu::Texture& texture) {
  return {texture.create_view(), texture.format(), texture.width(), texture.height()};
}

GpuRenderer::GpuRenderer(::gpu::Device device, ::gpu::Queue queue)
    : device_(std::move(device)),
      queue_(std::move(queue)),
      uniforms_(device_.limits().min_uniform_buffer_offset_alignment),
      sub_pixel_bits_(device_.adapter_info().sub_pixel_bits) {
  shaders_.vertex = shader(device_, "vs_main.vert", vs_main_vert);
  shaders_.vertex_texture = shader(device_, "vs_main_texture.vert", vs_main_texture_vert);
  shaders_.fragment = shader(device_, "fs_main.frag", fs_main_frag);

  // Missing images sample as transparent black, never as a solid colour.
  empty_texture_ = device_.create_texture({
      .label = "empty",
      .size = {1, 1, 1},
      .mip_level_count = 1,
      .sample_count = 1,
      .format = ::gpu::TextureFormat::Rgba8Unorm,
      .usage = ::gpu::TextureUsage::CopyDst | ::gpu::TextureUsage::TextureBinding,
      .view_formats = {},
  });
  const std::array<std::byte, 4> transparent{};
  queue_.write_texture({empty_texture_, 0, {}}, transparent, {0, 4, std::nullopt}, {1, 1, 1});

  viewport_layout_ = device_.create_bind_group_layout({
      .label = "Bind Group Layout for Viewport uniform",
      .entries = {{.binding = 0,
                   .visibility = ShaderStages::Vertex,
                   .type = BindGroupLayoutEntry::Type::UniformBuffer,
                   .buffer = {false, 0}}},
  });
  // The parameters apart from the textures: a window of uniform slots, at a
  // dynamic offset; a draw with new parameters rebinds the group only for a
  // slot in another window.
  const std::uint32_t stride =
      pipeline::UniformStorage::stride_for(device_.limits().min_uniform_buffer_offset_alignment);
  const std::uint64_t window_bytes =
      std::uint64_t{pipeline::UniformStorage::window_slots(
          stride, device_.limits().max_uniform_buffer_binding_size)} *
      stride;
  params_layout_ = device_.create_bind_group_layout({
      .label = {},
      .entries = {{.binding = 0,
                   .visibility = ShaderStages::Fragment,
                   .type = BindGroupLayoutEntry::Type::UniformBuffer,
                   .buffer = {true, window_bytes}}},
  });
  textures_layout_ = device_.create_bind_group_layout({
      .label = {},
      .entries =
          {
              {.binding = 0,
               .visibility = ShaderStages::Fragment,
               .type = BindGroupLayoutEntry::Type::Texture},
              {.binding = 1,
               .visibility = ShaderStages::Fragment,
               .type = BindGroupLayoutEntry::Type::Sampler},
              {.binding = 2,
               .visibility = ShaderStages::Fragment,
               .type = BindGroupLayoutEntry::Type::Texture},
              {.binding = 3,
               .visibility = ShaderStages::Fragment,
               .type = BindGroupLayoutEntry::Type::Sampler},
          },
  });
  pipeline_layout_ =
      device_.create_pipeline_layout({{}, {viewport_layout_, params_layout_, textures_layout_}});
}

GpuRenderer::~GpuRenderer() = default;

GpuRenderer& GpuRenderer::with_depth_buffer() {
  has_depth_buffer_ = true;
  screen_stencil_ = {};
  image_stencils_.clear();
  return *this;
}

void GpuRenderer::set_output(const ::gpu::Texture& texture, OutputRows rows) {
  output_ = texture;
  output_rows_ = rows;
}

std::optional<::gpu::CommandBuffer> GpuRenderer::take_command_buffer() {
  return std::exchange(pending_, std::nullopt);
}

const Image* GpuRenderer::image(image::RendererImage handle) const noexcept {
  const auto found = images_.find(handle.handle);
  return found == images_.end() ? nullptr : &found->second;
}

// [SECTION] Images

std::expected<image::RendererImage, Error> GpuRenderer::alloc_image(const ImageInfo& info) {
  if (info.width == 0 || info.height == 0 || info.width > max_image_size() ||
      info.height > max_image_size()) {
    return std::unexpected(Error(ErrorKind::ImageTooLarge));
  }
  // A mipmapped image has the full chain, made anew from the first level
  // after every update (as glGenerateMipmap after each upload).
  const std::uint32_t mip_levels =
      has_flag(info.flags, ImageFlags::GenerateMipmaps)
          ? ::gpu::mip_level_count_for(static_cast<std::uint32_t>(info.width),
                                       static_cast<std::uint32_t>(info.height))
          : 1;
  ::gpu::Texture texture = device_.create_texture({
      .label = {},
      .size = {static_cast<std::uint32_t>(info.width), static_cast<std::uint32_t>(info.height), 1},
      .mip_level_count = mip_levels,
      .sample_count = 1,
      .format = info.format == PixelFormat::Gray8 ? ::gpu::TextureFormat::R8Unorm
                                                  : ::gpu::TextureFormat::Rgba8Unorm,
      .usage = ::gpu::TextureUsage::CopyDst | ::gpu::TextureUsage::TextureBinding |
               ::gpu::TextureUsage::RenderAttachment,
      .view_formats = {},
  });
  const std::uint64_t handle = next_image_++;
  images_.emplace(handle, Image{info, std::move(texture)});
  return image::RendererImage{handle};
}

std::expected<void, Error> GpuRenderer::update_image(image::RendererImage handle,
                                                     const ImageSource& source, std::size_t x,
                                                     std::size_t y) {
  const auto found = images_.find(handle.handle);
  if (found == images_.end()) return std::unexpected(Error(ErrorKind::ImageIdNotFound));
  const Image& target = found->second;
  if (auto checked = source.check_update(target.info, x, y); !checked) {
    return std::unexpected(checked.error());
  }
  if (source.width == 0 || source.height == 0) return {};

  const std::size_t bpp = image::bytes_per_pixel(source.format);
  std::span<const std::uint8_t> data = source.pixels;
  std::size_t row_bytes = source.stride * bpp;
  std::vector<std::uint8_t> widened;
  if (source.format == PixelFormat::Rgb8) {
    // The texture holds four channels: widen each pixel with an opaque alpha.
    widened.reserve(source.width * source.height * 4);
    for (std::size_t r = 0; r < source.height; ++r) {
      const auto row = source.row(r);
      for (std::size_t i = 0; i < source.width; ++i) {
        widened.insert(widened.end(), {row[3 * i], row[3 * i + 1], row[3 * i + 2], 255});
      }
    }
    data = widened;
    row_bytes = source.width * 4;
  }
  queue_.write_texture(
      {target.texture, 0, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0}},
      std::as_bytes(data), {0, static_cast<std::uint32_t>(row_bytes), std::nullopt},
      {static_cast<std::uint32_t>(source.width), static_cast<std::uint32_t>(source.height), 1});
  queue_.generate_mipmaps(target.texture);
  return {};
}

void GpuRenderer::delete_image(image::RendererImage handle, ImageId) {
  const auto found = images_.find(handle.handle);
  if (found == images_.end()) return;
  image_stencils_.erase(found->second.texture.state_.get());
  images_.erase(found);
}

std::size_t GpuRenderer::max_image_size() const {
  return device_.limits().max_texture_dimension_2d;
}

void GpuRenderer::set_size(std::uint32_t, std::uint32_t, float) {}

// [SECTION] Read-back

std::expected<image::RgbaImage, Error> GpuRenderer::screenshot() {
  if (output_.is_null()) return std::unexpected(Error(ErrorKind::GeneralError, "no output texture"));
  if (pending_) queue_.submit({*std::exchange(pending_, std::nullopt)});
  const std::uint32_t width = output_.width();
  const std::uint32_t height = output_.height();
  const ::gpu::TextureFormat format = output_.format();
  const bool bgra = format == ::gpu::TextureFormat::Bgra8Unorm ||
                    format == ::gpu::TextureFormat::Bgra8UnormSrgb;
  if (!::gpu::contains(output_.usage(), ::gpu::TextureUsage::CopySrc)) {
    return std::unexpected(Error(ErrorKind::GeneralError, "output texture cannot be copied"));
  }
  if (::gpu::texel_size(format) != 4 || format == ::gpu::TextureFormat::Rgba16Float) {
    return std::unexpected(Error(ErrorKind::GeneralError, "output format cannot be read back"));
  }
  const std::uint32_t packed = width * 4;
  const std::uint32_t padded = (packed + 255) / 256 * 256;
  // The buffer is kept for the next screenshot of the same size: a fresh
  // one a frame would be fresh memory a frame.
  const std::uint64_t size = std::uint64_t{padded} * height;
  if (read_back_.is_null() || read_back_.size() != size) {
    read_back_ = device_.create_buffer({
        .label = "read-back",
        .size = size,
        .usage = ::gpu::BufferUsage::MapRead | ::gpu::BufferUsage::CopyDst,
        .mapped_at_creation = false,
    });
  }
  const ::gpu::Buffer& buffer = read_back_;
  ::gpu::CommandEncoder encoder = device_.create_command_encoder("read-back");
  encoder.copy_texture_to_buffer({output_, 0, {}}, {buffer, {0, padded, height}},
                                 {width, height, 1});
  queue_.submit({encoder.finish()});
  std::optional<std::expected<void, ::gpu::Error>> mapped;
  buffer.map_async(0, buffer.size(),
                   [&mapped](std::expected<void, ::gpu::Error> result) { mapped = result; });
  // A failed read-back lets its buffer go with the mapping it may still hold.
  if (auto polled = device_.poll(::gpu::Maintain::Wait); !polled) {
    read_back_ = {};
    return std::unexpected(Error(ErrorKind::GeneralError, polled.error().message));
  }
  if (!mapped || !*mapped) {
    read_back_ = {};
    return std::unexpected(Error(ErrorKind::GeneralError,
                                 mapped ? mapped->error().message : "read-back was not mapped"));
  }
  const auto bytes = buffer.mapped_range();
  image::RgbaImage out{width, height, {}};
  // Appended, so the pixels are written once, never zero-filled first: in
  // one copy when the rows are packed already (widths of multiples of 64),
  // else row by row.
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const bool bottom_up = output_rows_ == OutputRows::BottomUp;
  if (padded == packed && !bottom_up) {
    out.pixels.assign(first, first + std::size_t{packed} * height);
  } else {
    out.pixels.reserve(std::size_t{packed} * height);
    for (std::uint32_t r = 0; r < height; ++r) {
      const std::uint32_t source = bottom_up ? height - 1 - r : r;
      const std::uint8_t* row = first + std::size_t{source} * padded;
      out.pixels.insert(out.pixels.end(), row, row + packed);
    }
  }
  if (bgra) {
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);
  }
  buffer.unmap();
  return out;
}

// [SECTION] Frame

// Input: the frame recorded by the canvas and the output texture set before.
// State: vertex and index buffers, screen stencil, image stencils, pipeline
// cache.
// Output: one command buffer in `pending_`; uniforms, vertices and indices
// already written through the queue.
void GpuRenderer::render(const Frame& frame) {
  if (frame.commands.empty() || output_.is_null()) return;

  // The output and its size.
  const GpuRenderOutput output = GpuRenderOutput::from(output_);
  output_size_ = {static_cast<float>(output.width), static_cast<float>(output.height)};

  // The frame's passes: the concave fills whose triangles face both ways,
  // rebuilt front-facing where their contours allow, and the stencil
  // strokes that paint each pixel once, drawn in one pass (tested on a
  // helper thread too while the vertices and indices are written).
  plan_.start(frame, frame.vertices.size() + kFullTargetVertices,
              {.antialias = true,
               .has_depth_buffer = has_depth_buffer_,
               .sub_pixel_bits = sub_pixel_bits_,
               .front_fills = front_fills_on_,
               .one_pass = single_pass_on_});
  // Indices: every range as a triangle list, the frame's and the rebuilt
  // fills' while the stroke tests run, then the cores the plan adds for the
  // strokes that keep their passes.
  indices_.build(frame, plan_.front_fills().ranges());
  plan_.finish();
  indices_.add_rebuilt(plan_.front_fills().ranges());
  const auto rebuilt = plan_.front_fills().vertices();

  // Vertices, the frame's, the full-target quad and the rebuilt fills and
  // cores after them. Both buffers' storage is kept across frames and
  // written in place (`BufferCapacity`), as the OpenGL renderer keeps its
  // own: it shrinks after a stretch of far smaller frames.
  const std::uint64_t frame_bytes = std::uint64_t{sizeof(Vertex)} * frame.vertices.size();
  const std::uint64_t quad_end = frame_bytes + sizeof(Vertex) * kFullTargetVertices;
  const std::uint64_t needed = quad_end + rebuilt.size_bytes();
  if (vertex_capacity_.fit(needed)) {
    vertex_buffer_ = device_.create_buffer({
        .label = "Main Vertex Buffer",
        .size = vertex_capacity_.bytes(),
        .usage = ::gpu::BufferUsage::Vertex | ::gpu::BufferUsage::CopyDst,
        .mapped_at_creation = false,
    });
    ++counters_.vertex_buffers_created;
  }
  if (frame_bytes > 0) queue_.write_buffer(vertex_buffer_, 0, std::as_bytes(frame.vertices));
  const auto quad = full_target_quad(static_cast<float>(device_.limits().max_texture_dimension_2d),
                                     output_size_[0], output_size_[1]);
  queue_.write_buffer(vertex_buffer_, frame_bytes, std::as_bytes(std::span(quad)));
  if (!rebuilt.empty()) queue_.write_buffer(vertex_buffer_, quad_end, std::as_bytes(rebuilt));

  const std::uint64_t index_bytes =
      std::uint64_t{sizeof(std::uint32_t)} * indices_.indices().size();
  if (index_capacity_.fit(index_bytes)) {
    index_buffer_ = device_.create_buffer({
        .label = "Main Index Buffer",
        .size = index_capacity_.bytes(),
        .usage = ::gpu::BufferUsage::Index | ::gpu::BufferUsage::CopyDst,
        .mapped_at_creation = false,
    });
    ++counters_.index_buffers_created;
  }
  if (index_bytes > 0) queue_.write_buffer(index_buffer_, 0, std::as_bytes(indices_.indices()));

  // The screen texture and its stencil, kept while the output's size (and
  // format) stays. An output taken bottom-up is the screen itself.
  const bool direct = output_rows_ == OutputRows::BottomUp;
  if (!screen_.is_null() &&
      (direct || screen_.width() != output.width || screen_.height() != output.height ||
       screen_.format() != output.format)) {
    screen_ = {};
  }
  if (screen_.is_null() && !direct) {
    screen_ = device_.create_texture({
        .label = "Screen",
        .size = {output.width, output.height, 1},
        .mip_level_count = 1,
        .sample_count = 1,
        .format = output.format,
        .usage = ::gpu::TextureUsage::RenderAttachment | ::gpu::TextureUsage::TextureBinding,
        .view_formats = {},
    });
  }
  if (!screen_stencil_.is_null() &&
      (screen_stencil_.width() != output.width || screen_stencil_.height() != output.height)) {
    screen_stencil_ = {};
  }
  if (screen_stencil_.is_null()) {
    screen_stencil_ = device_.create_texture({
        .label = "Stencil buffer",
        .size = {output.width, output.height, 1},
        .mip_level_count = 1,
        .sample_count = 1,
        .format = has_depth_buffer_ ? ::gpu::TextureFormat::Depth24PlusStencil8
                                    : ::gpu::TextureFormat::Stencil8,
        .usage = ::gpu::TextureUsage::RenderAttachment,
        .view_formats = {},
    });
    ++counters_.stencil_textures_created;
  }

  ::gpu::CommandEncoder encoder = device_.create_command_encoder();
  {
    pipeline::RenderPassBuilder builder(
        {device_, queue_, output.format, output_size_, viewport_layout_,
         direct ? output.view : screen_.create_view(), output.view, screen_stencil_,
         vertex_buffer_, index_buffer_, has_depth_buffer_},
        encoder, image_stencils_, counters_);
    pipeline::CommandToPipelineAndBindGroupMapper mapper(
        {device_, empty_texture_, shaders_, params_layout_, textures_layout_, pipeline_layout_},
        pipeline_cache_, uniforms_, counters_);
    builder.set_render_target_screen();
    draw::Context context{frame, indices_, images_, mapper, builder, plan_};
    RenderTarget current = RenderTarget::screen();
    // Targets with depth keep the commands' order.
    draw::Batcher batcher(context, batch_memory_, !has_depth_buffer_);
    for (const Command& command : frame.commands) {
      if (draw::Batcher::takes(command)) {
        batcher.add(command);
        continue;
      }
      batcher.flush();
      mapper.set_depth_mode(command.depth_mode);
      std::visit(
          Overloaded{
              [&](const command::SetRenderTarget& c) {
                if (c.target.is_screen()) {
                  builder.set_render_target_screen();
                  current = c.target;
                } else if (builder.set_render_target_image(frame.images, images_, *c.target.image,
                                                           ::gpu::LoadOp::load())) {
                  current = c.target;
                }
              },
              [&](const command::ClearRect& c) { draw::clear_rect(context, c.color, command); },
              [&](const command::RenderFilteredImage& c) {
                draw::gaussian_blur_filter(context, device_, current, command, c.filter.sigma,
                                           c.target);
              },
              [](const auto&) {},  // the batcher's kinds
          },
          command.command_type);
    }
    batcher.flush();
    if (!direct) draw::present(context, screen_);
    plan_.end();
    builder.end();
    mapper.upload_uniforms(queue_);
  }
  pending_ = encoder.finish();
  counters_.pipelines_evicted += pipeline_cache_.sweep();
  ++counters_.frames;
}

}  // namespace vellumine::renderer::gpu
