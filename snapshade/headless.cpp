#include "snapshade/headless.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace snapshade {
namespace {

// A one-shot channel: the sender delivers one result; dropping the sender
// without sending closes it. The receiver waits for either.
template <typename T>
class Channel {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;  // guarded by mutex
    bool closed = false;     // guarded by mutex
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Sender(Sender&&) noexcept = default;
    Sender(const Sender&) = delete;
    ~Sender() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
      shared_->ready.notify_all();
    }
    void send(T value) {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->value) shared_->value = std::move(value);
      shared_->ready.notify_all();
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  Channel() : shared_(std::make_shared<Shared>()) {}
  [[nodiscard]] std::shared_ptr<Sender> sender() const { return std::make_shared<Sender>(shared_); }
  // Blocks until a value arrives or every sender is gone.
  [[nodiscard]] std::optional<T> receive() const {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return shared_->value.has_value() || shared_->closed; });
    return std::move(shared_->value);
  }

 private:
  std::shared_ptr<Shared> shared_;
};

bool is_bgra(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
}

bool is_rgba(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Rgba8Unorm || format == gpu::TextureFormat::Rgba8UnormSrgb;
}

}  // namespace

RowPitch row_pitch(std::uint32_t width) noexcept {
  const std::uint64_t packed = std::uint64_t{width} * 4;
  return RowPitch{packed, (packed + 255) / 256 * 256};
}

std::expected<Headless, Error> Headless::create() {
  return create_with(gpu::Environment::from_process());
}

std::expected<Headless, Error> Headless::blocking() { return create(); }

std::expected<Headless, Error> Headless::create_with(const gpu::Environment& environment) {
  auto instance = gpu::Instance::create(gpu::instance_descriptor(environment));
  if (!instance) return std::unexpected(Error{Error::Kind::NoAdapter, instance.error().message});

  Headless out;
  if (environment.adapter_name) {
    const std::string wanted = gpu::lower_case(*environment.adapter_name);
    const auto all =
        gpu::Backends::Vulkan | gpu::Backends::Metal | gpu::Backends::Dx12 | gpu::Backends::Gl;
    bool found = false;
    for (const gpu::Adapter& adapter : instance->enumerate_adapters(all)) {
      if (gpu::lower_case(adapter.info().name).find(wanted) != std::string::npos) {
        out.adapter_ = adapter;
        found = true;
        break;
      }
    }
    if (!found) {
      return std::unexpected(
          Error{Error::Kind::NoAdapter,
                fmt::format("no adapter's name contains '{}'", *environment.adapter_name)});
    }
  } else {
    auto adapter = instance->request_adapter(gpu::RequestAdapterOptions{
        .power_preference = gpu::parse_power_preference(environment.power_preference),
        .force_fallback_adapter = false,
    });
    if (!adapter) return std::unexpected(Error{Error::Kind::NoAdapter, adapter.error().message});
    out.adapter_ = std::move(*adapter);
  }

  // The WebGPU default limits, with the adapter's own texture size maxima.
  gpu::Limits limits;
  limits.max_texture_dimension_1d = out.adapter_.limits().max_texture_dimension_1d;
  limits.max_texture_dimension_2d = out.adapter_.limits().max_texture_dimension_2d;
  limits.max_texture_dimension_3d = out.adapter_.limits().max_texture_dimension_3d;
  auto device =
      out.adapter_.request_device(gpu::DeviceDescriptor{.label = {}, .required_limits = limits});
  if (!device) return std::unexpected(Error{Error::Kind::Device, device.error().message});
  out.device_ = std::move(device->first);
  out.queue_ = std::move(device->second);
  return out;
}

Target Headless::target(std::uint32_t width, std::uint32_t height,
                        gpu::TextureFormat format) const {
  Target out;
  out.descriptor = gpu::TextureDescriptor{
      .label = "snapshade_target",
      .size = {width, height, 1},
      .mip_level_count = 1,
      .sample_count = 1,
      .format = format,
      .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc,
      .view_formats = {},
  };
  out.texture = device_.create_texture(out.descriptor);
  out.view = out.texture.create_view();
  out.size = {width, height};
  out.format = format;
  return out;
}

std::expected<Image, Error> Headless::read_image(const Target& target) const {
  return snapshade::read_image(device_, queue_, target.texture, target.size, target.format);
}

std::expected<Image, Error> read_image(const gpu::Device& device, const gpu::Queue& queue,
                                       const gpu::Texture& texture,
                                       std::pair<std::uint32_t, std::uint32_t> size,
                                       gpu::TextureFormat format) {
  if (!is_rgba(format) && !is_bgra(format)) {
    return std::unexpected(
        Error{.kind = Error::Kind::UnsupportedFormat, .detail = {}, .format = format, .path = {}});
  }
  const auto [width, height] = size;
  // A texture whose creation failed holds nothing to read; reading it would
  // return made-up pixels.
  if (!texture.is_valid()) {
    return std::unexpected(Error{Error::Kind::Map, "the texture is invalid (its creation failed)"});
  }
  Image image;
  image.width = width;
  image.height = height;
  image.stride = width;
  if (width == 0 || height == 0) return image;

  const RowPitch pitch = row_pitch(width);
  const std::uint64_t buffer_size = pitch.padded * height;
  gpu::Buffer buffer = device.create_buffer(gpu::BufferDescriptor{
      .label = "snapshade_readback",
      .size = buffer_size,
      .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst,
      .mapped_at_creation = false,
  });
  gpu::CommandEncoder encoder = device.create_command_encoder("snapshade_copy");
  encoder.copy_texture_to_buffer(
      gpu::TexelCopyTextureInfo{.texture = texture, .mip_level = 0, .origin = {0, 0, 0}},
      gpu::TexelCopyBufferInfo{.buffer = buffer,
                               .layout = {.offset = 0,
                                          .bytes_per_row = static_cast<std::uint32_t>(pitch.padded),
                                          .rows_per_image = height}},
      gpu::Extent3d{width, height, 1});
  std::vector<gpu::CommandBuffer> commands;
  commands.push_back(encoder.finish());
  queue.submit(std::move(commands));

  Channel<std::expected<void, gpu::Error>> channel;
  {
    auto sender = channel.sender();
    buffer.map_async(0, buffer_size, [sender](std::expected<void, gpu::Error> result) {
      sender->send(std::move(result));
    });
  }
  if (auto polled = device.poll(gpu::Maintain::Wait); !polled) {
    return std::unexpected(Error{Error::Kind::Poll, polled.error().message});
  }
  auto mapped = channel.receive();
  if (!mapped) return std::unexpected(Error{Error::Kind::Map, "receiving on a closed channel"});
  if (!*mapped) return std::unexpected(Error{Error::Kind::Map, mapped->error().message});

  const std::span<const std::byte> bytes = buffer.mapped_range();
  image.pixels.resize(pitch.packed * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(image.pixels.data() + row * pitch.packed, bytes.data() + row * pitch.padded,
                pitch.packed);
  }
  if (is_bgra(format)) {
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
      std::swap(image.pixels[i], image.pixels[i + 2]);
  }
  buffer.unmap();
  return image;
}

}  // namespace snapshade
