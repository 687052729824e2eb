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

#include <cstdint>
#include <expected>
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
