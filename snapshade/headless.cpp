/*
 * Opens a GPU device without a window, makes textures to draw into, and brings their pixels back
 * to the CPU, one texture at a time or through a ring of slots. Both ways take the same path:
 * queue_readback copies the texture into a buffer and requests its mapping, a device poll lets
 * that finish, and with_mapped_rows hands the padded rows to a callback before unmapping. The
 * mapping result reaches the waiting caller through a Channel. Drawing must be submitted first,
 * because the copy is queued behind it. The ring finds its oldest frame from next_ and in_flight_,
 * which submit_mapped and take_mapped advance.
 */
#include "snapshade/headless.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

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
      // A moved-from Sender holds no state, so its end must not close the channel.
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
      shared_->ready.notify_all();
    }
    void send(T value) {
      std::lock_guard lock(shared_->mutex);
      // The first result wins; a later send leaves it unchanged.
      if (!shared_->value) shared_->value = std::move(value);
      shared_->ready.notify_all();
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  Channel() : shared_(std::make_shared<Shared>()) {}
  // Copies of the returned pointer share one Sender, so a callback that gets copied closes the
  // channel only when its last copy goes. A second call would make a separate Sender whose end
  // closes the channel by itself; queue_readback calls this once.
  [[nodiscard]] std::shared_ptr<Sender> sender() const { return std::make_shared<Sender>(shared_); }
  // Blocks until a value arrives or every sender is gone.
  [[nodiscard]] std::optional<T> receive() const {
    std::unique_lock lock(shared_->mutex);
    // A value sent before the close is still delivered, since closing leaves it in place. An empty
    // result therefore means that the sender went without sending.
    shared_->ready.wait(lock, [&] { return shared_->value.has_value() || shared_->closed; });
    // Moving out does not reset the stored optional, so receive is for one call per channel.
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

// An empty image gives null data, which packed_copy takes as "no pixels". The pitch is computed in
// 64 bits so that a large width cannot overflow.
ImageRows rows_of(const Image& image) noexcept {
  return ImageRows{image.width, image.height, std::uint64_t{image.width} * 4,
                   image.pixels.empty() ? nullptr : image.pixels.data()};
}

Image packed_copy(const ImageRows& rows, bool swap_bgra) {
  Image image{rows.width, rows.height, rows.width, {}};
  // Null rows keep their width and height but give no pixels, as for a zero-sized frame.
  if (rows.data == nullptr) return image;
  const std::uint64_t packed = std::uint64_t{rows.width} * 4;
  // Appended row by row: the pixels are written once, never zero-filled first.
  image.pixels.reserve(packed * rows.height);
  // Takes only the packed bytes of each row and so drops the padding: at width 100 and a pitch of
  // 512, 400 bytes are copied and 112 skipped. row(y) counts from the top, so bottom-up rows come
  // out top first.
  for (std::uint32_t y = 0; y < rows.height; ++y) {
    image.pixels.insert(image.pixels.end(), rows.row(y), rows.row(y) + packed);
  }
  if (swap_bgra) {
    // Exchanges bytes 0 and 2 of each pixel; green and alpha stay. Writing the bound as i + 3
    // keeps it from wrapping below zero when there are no pixels.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
      std::swap(image.pixels[i], image.pixels[i + 2]);
  }
  return image;
}

RowPitch row_pitch(std::uint32_t width) noexcept {
  const std::uint64_t packed = std::uint64_t{width} * 4;
  // Rounds up to a multiple of 256: width 100 gives 400 packed and 655 / 256 * 256 = 512 padded,
  // while width 1280 gives 5120 for both.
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
  // A requested name takes precedence, and the power preference is then not consulted. The first
  // adapter in enumeration order whose name contains the text, ignoring case, is used; without a
  // match this fails rather than falling back to another adapter.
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
  // Without these three lines, targets would be held to the default texture sizes even on an
  // adapter that allows larger ones.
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
  // CopySrc is what lets queue_readback copy from the texture. The copy reads mip level 0, and
  // WebGPU does not copy multisampled colour textures to buffers, hence one level and one sample.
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
  // The qualifier is needed: inside the class, the plain name would find this member instead of
  // the free function.
  return snapshade::read_image(device_, queue_, target.texture, target.size, target.format);
}

namespace {

using MapChannel = Channel<std::expected<void, gpu::Error>>;

// The buffer a read-back of `size` copies into.
gpu::Buffer readback_buffer(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  // WebGPU allows MapRead to be combined only with CopyDst. The size counts padded rows, so 100 x
  // 50 pixels need 512 * 50 = 25600 bytes.
  return device.create_buffer(gpu::BufferDescriptor{
      .label = "snapshade_readback",
      .size = row_pitch(width).padded * height,
      .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst,
      .mapped_at_creation = false,
  });
}

// Queues the copy of the texture into the buffer behind the work submitted
// so far, and asks for the buffer's mapping, whose result arrives on the
// returned channel. The submission's number, for Device::poll_until.
std::pair<std::uint64_t, MapChannel> queue_readback(const gpu::Device& device,
                                                   const gpu::Queue& queue,
                                                   const gpu::Texture& texture,
                                                   std::uint32_t width, std::uint32_t height,
                                                   const gpu::Buffer& buffer) {
  // The copy layout, the buffer size, the mapped range and the rows lent later must all use this
  // same padded pitch, or rows would be read at the wrong offsets.
  const RowPitch pitch = row_pitch(width);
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
  // Read directly after the submit, so that the count stands for this copy; a submit in between
  // would make poll_until wait for later work too.
  const std::uint64_t submission = device.submission_count();

  MapChannel channel;
  {
    // After this block only the callback keeps the sender alive. If the callback is dropped
    // without running, the channel closes and receive returns instead of blocking forever.
    auto sender = channel.sender();
    buffer.map_async(0, pitch.padded * height, [sender](std::expected<void, gpu::Error> result) {
      sender->send(std::move(result));
    });
  }
  return {submission, std::move(channel)};
}


// Waits for the mapping (the poll has run the copy to its end), lends the
// padded rows as the GPU wrote them to `use`, then unmaps.
std::expected<void, Error> with_mapped_rows(const gpu::Buffer& buffer, const MapChannel& channel,
                                            std::uint32_t width, std::uint32_t height,
                                            const FramesInFlight::UseRows& use) {
  // Call this only after a successful poll, since receive blocks until the mapping has a result.
  // On either failure below, `use` is not called.
  auto mapped = channel.receive();
  if (!mapped) return std::unexpected(Error{Error::Kind::Map, "receiving on a closed channel"});
  if (!*mapped) return std::unexpected(Error{Error::Kind::Map, mapped->error().message});
  const std::span<const std::byte> bytes = buffer.mapped_range();
  use(ImageRows{width, height, row_pitch(width).padded,
                reinterpret_cast<const std::uint8_t*>(bytes.data())});
  // Must come after `use`, because unmapping ends the validity of the lent pointer. It must also
  // come before the buffer is reused, as a mapped buffer cannot be a copy destination.
  buffer.unmap();
  return {};
}

// Lends rows to `use` as RGBA: as they are, or swapped in a copy.
FramesInFlight::UseRows as_rgba(gpu::TextureFormat format, const FramesInFlight::UseRows& use) {
  if (!is_bgra(format)) return use;
  // Holds `use` by reference, so the caller's function must outlive the returned one; submit and
  // take use it only within their own call. The swapped copy lives until `use` returns.
  return [&use](const ImageRows& rows) {
    const Image swapped = packed_copy(rows, true);
    use(rows_of(swapped));
  };
}

// Copies lent rows into `out` as a packed RGBA image.
FramesInFlight::UseRows copy_into(std::optional<Image>& out, gpu::TextureFormat format) {
  // `out` stays empty when no frame is lent, which is how submit and take report that there was
  // none.
  return [&out, swap = is_bgra(format)](const ImageRows& rows) { out = packed_copy(rows, swap); };
}

Error unsupported(gpu::TextureFormat format) {
  return Error{.kind = Error::Kind::UnsupportedFormat, .detail = {}, .format = format, .path = {}};
}

}  // namespace

std::expected<Image, Error> read_image(const gpu::Device& device, const gpu::Queue& queue,
                                       const gpu::Texture& texture,
                                       std::pair<std::uint32_t, std::uint32_t> size,
                                       gpu::TextureFormat format) {
  // Checked before anything is created or queued, so an unsupported format costs no GPU work.
  if (!is_rgba(format) && !is_bgra(format)) return std::unexpected(unsupported(format));
  const auto [width, height] = size;
  // A texture whose creation failed holds nothing to read; reading it would
  // return made-up pixels.
  if (!texture.is_valid()) {
    return std::unexpected(Error{Error::Kind::Map, "the texture is invalid (its creation failed)"});
  }
  if (width == 0 || height == 0) return Image{width, height, width, {}};

  // A fresh buffer each call; the GPU layer hands it the memory of an
  // earlier, dropped one, so steady read-backs allocate nothing.
  const gpu::Buffer buffer = readback_buffer(device, width, height);
  const auto [submission, channel] = queue_readback(device, queue, texture, width, height, buffer);
  // Waits for all submitted work, unlike take_mapped, which waits for a single submission.
  if (auto polled = device.poll(gpu::Maintain::Wait); !polled) {
    return std::unexpected(Error{Error::Kind::Poll, polled.error().message});
  }
  std::optional<Image> image;
  if (auto read = with_mapped_rows(buffer, channel, width, height, copy_into(image, format));
      !read) {
    return std::unexpected(read.error());
  }
  // Set by now: with_mapped_rows succeeds only after calling the function that fills it.
  return std::move(*image);
}

// [Frames in flight]

struct FramesInFlight::Slot {
  Target target;
  gpu::Buffer buffer;  // kept across frames
  std::uint64_t submission = 0;
  // Also stays empty for a zero-sized frame, which take_mapped then lends as null rows.
  std::optional<MapChannel> channel;  // set while the slot's frame is in flight
};

// These are defined here because the vector of slots needs the complete Slot type, which the
// header only declares.
FramesInFlight::FramesInFlight() = default;
FramesInFlight::FramesInFlight(FramesInFlight&&) noexcept = default;
FramesInFlight& FramesInFlight::operator=(FramesInFlight&&) noexcept = default;
FramesInFlight::~FramesInFlight() {
  // Pending mappings complete (or fail) before their channels go.
  if (!device_.is_null()) (void)device_.poll(gpu::Maintain::Wait);
}

FramesInFlight FramesInFlight::make(const Headless& headless, std::uint32_t width,
                                    std::uint32_t height, gpu::TextureFormat format,
                                    std::size_t depth) {
  FramesInFlight out;
  out.device_ = headless.device();
  out.queue_ = headless.queue();
  out.format_ = format;
  out.size_ = {width, height};
  // A depth of 0 is raised to 1, so there is a slot to draw into and the modulo by the slot count
  // is valid.
  for (std::size_t i = 0; i < std::max<std::size_t>(depth, 1); ++i) {
    Slot slot;
    slot.target = headless.target(width, height, format);
    if (width > 0 && height > 0) slot.buffer = readback_buffer(out.device_, width, height);
    out.slots_.push_back(std::move(slot));
  }
  return out;
}

std::size_t FramesInFlight::depth() const noexcept { return slots_.size(); }

// Ask again after each successful submit, since next_ has then moved to another slot.
const Target& FramesInFlight::next_target() const { return slots_[next_].target; }

std::expected<std::optional<Image>, Error> FramesInFlight::submit() {
  // Stays empty while the ring fills: at depth 2 the first two submits return none and the third
  // returns the first frame.
  std::optional<Image> oldest;
  if (auto lent = submit_mapped(copy_into(oldest, format_)); !lent) {
    return std::unexpected(lent.error());
  }
  return oldest;
}

std::expected<bool, Error> FramesInFlight::submit(const UseRows& use) {
  return submit_mapped(as_rgba(format_, use));
}

std::expected<std::optional<Image>, Error> FramesInFlight::take() {
  std::optional<Image> oldest;
  if (auto lent = take_mapped(copy_into(oldest, format_)); !lent) {
    return std::unexpected(lent.error());
  }
  return oldest;
}

std::expected<bool, Error> FramesInFlight::take(const UseRows& use) {
  return take_mapped(as_rgba(format_, use));
}

std::expected<bool, Error> FramesInFlight::submit_mapped(const UseRows& use) {
  // The format and texture checks come before the oldest frame is taken, so failing them leaves
  // the ring as it was.
  if (!is_rgba(format_) && !is_bgra(format_)) return std::unexpected(unsupported(format_));
  Slot& slot = slots_[next_];
  if (!slot.target.texture.is_valid()) {
    return std::unexpected(Error{Error::Kind::Map, "the texture is invalid (its creation failed)"});
  }
  // A full ring first gives up its oldest frame, whose slot this is: its
  // copy was queued before the new drawing, so its pixels are intact, and
  // this frame's copy is queued only once they have been used.
  bool lent = false;
  if (full()) {
    auto taken = take_mapped(use);
    // The new frame is not queued in this case, and next_ stays where it is.
    if (!taken) return std::unexpected(taken.error());
    lent = *taken;
  }
  const auto [width, height] = size_;
  if (width > 0 && height > 0) {
    // The slot's buffer is free for this copy, because take_mapped unmapped it when its previous
    // frame was lent.
    auto [submission, channel] =
        queue_readback(device_, queue_, slot.target.texture, width, height, slot.buffer);
    slot.submission = submission;
    slot.channel = std::move(channel);
  }
  next_ = (next_ + 1) % slots_.size();
  ++in_flight_;
  return lent;
}

std::expected<bool, Error> FramesInFlight::take_mapped(const UseRows& use) {
  if (in_flight_ == 0) return false;
  // The oldest frame lies in_flight_ slots behind next_. At depth 3 with next_ 1 and two in
  // flight, (1 + 3 - 2) % 3 gives slot 2; with three in flight it gives slot 1, next_ itself.
  // Adding the slot count first keeps the unsigned subtraction from wrapping.
  Slot& slot = slots_[(next_ + slots_.size() - in_flight_) % slots_.size()];
  // Counted out before the steps that can fail, so a frame whose read-back fails is dropped and
  // the next take moves on to the one after it.
  --in_flight_;
  const auto [width, height] = size_;
  if (!slot.channel) {
    use(ImageRows{width, height, row_pitch(width).padded, nullptr});
    return true;
  }
  // Empties the slot at once, so no later path can wait on this one-shot channel again.
  const MapChannel channel = *std::exchange(slot.channel, std::nullopt);
  // Waits for this frame's copy only: later frames keep drawing.
  if (auto polled = device_.poll_until(slot.submission); !polled) {
    return std::unexpected(Error{Error::Kind::Poll, polled.error().message});
  }
  if (auto read = with_mapped_rows(slot.buffer, channel, width, height, use); !read) {
    return std::unexpected(read.error());
  }
  return true;
}

}  // namespace snapshade
