// Off-screen capture: a GPU device without a window, render targets, and
// read-back of a rendered texture as 8-bit RGBA rows.
//
//   auto headless = snapshade::Headless::blocking();
//   auto target = headless->target(1280, 720, gpu::TextureFormat::Rgba8Unorm);
//   ... render into target.view and submit to headless->queue() ...
//   auto image = headless->read_image(target);
//
// Threading: every call from one thread; the mapping result is handed over
// through a channel, so it may complete on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/env.hpp"
#include "gpu/gpu.hpp"
#include "snapshade/error.hpp"

namespace snapshade {

// A render target made by Headless::target.
struct Target {
  gpu::Texture texture{};
  gpu::TextureView view{};                         // the default view
  gpu::TextureDescriptor descriptor{};             // as the texture was created
  std::pair<std::uint32_t, std::uint32_t> size{};  // width, height in pixels
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
};

// Pixels read back from a texture.
struct Image {
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  std::uint32_t stride = 0;  // pixels per row, equal to width
  // width x height pixels of four bytes (red, green, blue, alpha), rows from
  // the top, no padding.
  std::vector<std::uint8_t> pixels{};
};

// Rows of 8-bit RGBA pixels borrowed from their owner (an Image, or the
// mapped read-back buffer of FramesInFlight): rows from the top, each
// `pitch` bytes after the one before, no copy.
struct ImageRows {
  std::uint32_t width = 0;             // pixels
  std::uint32_t height = 0;            // pixels
  std::uint64_t pitch = 0;             // bytes from one row's start to the next, at least width x 4
  const std::uint8_t* data = nullptr;  // the first row in memory; null when the image is empty
  bool bottom_up = false;              // rows lie bottom row first, as drawn bottom-up

  // Row y of the image, counted from the top.
  [[nodiscard]] const std::uint8_t* row(std::uint32_t y) const noexcept {
    return data + (bottom_up ? height - 1 - y : y) * pitch;
  }
};
// The image's rows, borrowed: valid while the image lives unchanged.
[[nodiscard]] ImageRows rows_of(const Image& image) noexcept;
// The rows as a packed image, top row first; BGRA swapped to RGBA when asked.
[[nodiscard]] Image packed_copy(const ImageRows& rows, bool swap_bgra = false);

// Row pitches of a read-back: the packed row (width x 4 bytes) and the row
// padded to the copy alignment of 256 bytes.
struct RowPitch {
  std::uint64_t packed = 0;
  std::uint64_t padded = 0;
};
[[nodiscard]] RowPitch row_pitch(std::uint32_t width) noexcept;

class Headless {
 public:
  // Opens the device as the GPU layer's environment variables ask.
  // NoAdapter or Device on failure.
  [[nodiscard]] static std::expected<Headless, Error> create();
  // The same with the variables given as values.
  [[nodiscard]] static std::expected<Headless, Error> create_with(
      const gpu::Environment& environment);
  // Runs create to completion on the calling thread.
  [[nodiscard]] static std::expected<Headless, Error> blocking();

  // A "snapshade_target" texture usable as render attachment and copy
  // source. Invalid sizes or formats are recorded by the GPU layer and give
  // an inert target.
  [[nodiscard]] Target target(std::uint32_t width, std::uint32_t height,
                              gpu::TextureFormat format) const;
  // snapshade::read_image with this device and queue.
  [[nodiscard]] std::expected<Image, Error> read_image(const Target& target) const;

  [[nodiscard]] const gpu::Adapter& adapter() const noexcept { return adapter_; }
  [[nodiscard]] const gpu::Device& device() const noexcept { return device_; }
  [[nodiscard]] const gpu::Queue& queue() const noexcept { return queue_; }

 private:
  gpu::Adapter adapter_{};
  gpu::Device device_{};
  gpu::Queue queue_{};
};

// Frames in flight, for a recorder on one thread: frame N+1 is drawn and
// submitted before the pixels of frame N are taken, so the GPU draws one
// frame while the caller encodes the previous one. `depth` targets (two or
// three) are drawn in turn, each with a read-back buffer of its own kept
// across frames. The pixels are exactly those read_image gives, whatever
// the depth.
//
//   auto frames = snapshade::FramesInFlight::make(*headless, 1280, 720, format, 2);
//   for (each frame) {
//     ... draw into frames.next_target() and submit ...
//     auto done = frames.submit();     // queues its read-back
//     if (done && *done) store(**done);  // a full ring gives its oldest frame
//   }
//   while (auto rest = frames.take(); rest && *rest) store(**rest);
//
// The overloads taking a function lend the oldest frame's rows to it
// straight from the mapped read-back buffer instead of copying them out.
class FramesInFlight {
 public:
  // Reads lent rows; they are valid only during the call.
  using UseRows = std::function<void(const ImageRows&)>;

  FramesInFlight();
  FramesInFlight(FramesInFlight&&) noexcept;
  FramesInFlight& operator=(FramesInFlight&&) noexcept;
  ~FramesInFlight();

  // `depth` (at least 1) targets of the size and format on the device.
  [[nodiscard]] static FramesInFlight make(const Headless& headless, std::uint32_t width,
                                           std::uint32_t height, gpu::TextureFormat format,
                                           std::size_t depth);
  // The target to draw the next frame into.
  [[nodiscard]] const Target& next_target() const;
  // Queues the read-back of next_target(), whose drawing has been submitted,
  // and moves on to the next target. When every target held a frame, the
  // oldest one's pixels are taken first and returned. UnsupportedFormat (no
  // GPU work) as read_image.
  [[nodiscard]] std::expected<std::optional<Image>, Error> submit();
  // The oldest frame's pixels, waiting only for its own read-back; none when
  // no frame is in flight.
  [[nodiscard]] std::expected<std::optional<Image>, Error> take();
  // As submit and take, but the oldest frame's rows are lent to `use`
  // (BGRA swapped to RGBA in a copy) and then handed back to the GPU. True
  // when a frame was lent; the same errors, which leave `use` uncalled.
  [[nodiscard]] std::expected<bool, Error> submit(const UseRows& use);
  [[nodiscard]] std::expected<bool, Error> take(const UseRows& use);

  [[nodiscard]] std::size_t depth() const noexcept;
  [[nodiscard]] std::size_t in_flight() const noexcept { return in_flight_; }
  [[nodiscard]] bool full() const noexcept { return in_flight_ == depth(); }

 private:
  struct Slot;
  // submit and take lending the rows as the GPU wrote them (unswapped).
  [[nodiscard]] std::expected<bool, Error> submit_mapped(const UseRows& use);
  [[nodiscard]] std::expected<bool, Error> take_mapped(const UseRows& use);

  gpu::Device device_{};
  gpu::Queue queue_{};
  gpu::TextureFormat format_ = gpu::TextureFormat::Rgba8Unorm;
  std::pair<std::uint32_t, std::uint32_t> size_{};
  std::vector<Slot> slots_;
  std::size_t next_ = 0;       // the slot of the next frame
  std::size_t in_flight_ = 0;  // frames submitted and not taken, the oldest first
};

// Copies a rendered texture back as RGBA rows; BGRA formats are swapped to
// RGBA, sRGB bytes are returned as they are. The rendering must have been
// submitted to the same queue. UnsupportedFormat (no GPU work done) for
// formats other than Rgba8Unorm(Srgb) and Bgra8Unorm(Srgb); Poll or Map
// when the GPU fails.
[[nodiscard]] std::expected<Image, Error> read_image(const gpu::Device& device,
                                                     const gpu::Queue& queue,
                                                     const gpu::Texture& texture,
                                                     std::pair<std::uint32_t, std::uint32_t> size,
                                                     gpu::TextureFormat format);

}  // namespace snapshade
