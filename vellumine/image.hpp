// Images of the canvas: the keys (`ImageId`), their descriptions
// (`ImageInfo`), pixel sources for updates (`ImageSource`) and the
// `ImageStore`, a versioned slot map from keys to the renderer's images.
//
//   auto id = store.alloc(renderer, {256, 1, ImageFlags::RepeatY, PixelFormat::Rgba8});
//   if (id) (void)store.update(renderer, *id, source, 0, 0);
//   store.remove(renderer, *id);   // the key never becomes valid again
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vellumine/error.hpp"

namespace vellumine::renderer {
class Renderer;
}  // namespace vellumine::renderer

namespace vellumine::image {

// A key of an image: slot index (from 1) and slot version (odd while live).
// Copyable, compared and hashed by both numbers.
struct ImageId {
  std::uint32_t index = 0;
  std::uint32_t version = 0;

  friend bool operator==(const ImageId&, const ImageId&) = default;
  friend auto operator<=>(const ImageId&, const ImageId&) = default;
};

// Flag bits of an image.
enum class ImageFlags : std::uint32_t {
  None = 0,
  GenerateMipmaps = 1,
  RepeatX = 2,
  RepeatY = 4,
  FlipY = 8,
  Premultiplied = 16,
  Nearest = 32,
};
[[nodiscard]] constexpr ImageFlags operator|(ImageFlags a, ImageFlags b) noexcept {
  return static_cast<ImageFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
// True when every bit of `flag` is set in `flags`.
[[nodiscard]] constexpr bool has_flag(ImageFlags flags, ImageFlags flag) noexcept {
  return (static_cast<std::uint32_t>(flags) & static_cast<std::uint32_t>(flag)) ==
         static_cast<std::uint32_t>(flag);
}

// 8 bits per channel.
enum class PixelFormat : std::uint8_t { Rgb8 = 0, Rgba8 = 1, Gray8 = 2 };

// Bytes per pixel of a format: 3, 4 or 1.
[[nodiscard]] constexpr std::size_t bytes_per_pixel(PixelFormat format) noexcept {
  return format == PixelFormat::Rgb8 ? 3 : format == PixelFormat::Rgba8 ? 4 : 1;
}

struct ImageInfo {
  std::size_t width = 0;   // pixels
  std::size_t height = 0;  // pixels
  ImageFlags flags = ImageFlags::None;
  PixelFormat format = PixelFormat::Rgba8;

  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

// A borrowed rectangle of pixels: row r starts at byte
// r * stride * bytes_per_pixel(format) of `pixels`.
struct ImageSource {
  PixelFormat format = PixelFormat::Rgba8;
  std::size_t width = 0;   // pixels
  std::size_t height = 0;  // pixels
  std::size_t stride = 0;  // pixels per row, at least width
  std::span<const std::uint8_t> pixels;

  // A packed source (stride = width) over pixels of that size; fails with
  // ImageError when the buffer is too small for the size.
  [[nodiscard]] static std::expected<ImageSource, Error> packed(
      PixelFormat format, std::size_t width, std::size_t height,
      std::span<const std::uint8_t> pixels);
  // The pixels of row r (width * bytes_per_pixel bytes). Requires r < height.
  [[nodiscard]] std::span<const std::uint8_t> row(std::size_t r) const noexcept;
  // Whether the source may update an image of `info` with its top-left at
  // (x, y), as every renderer checks it: the region inside the image
  // (ImageUpdateOutOfBounds), the image's format (ImageUpdateWithDifferent-
  // Format), then, for a source of pixels, a stride of at least its width
  // and a buffer holding every row, without overflow (ImageError).
  [[nodiscard]] std::expected<void, Error> check_update(const ImageInfo& info, std::size_t x,
                                                        std::size_t y) const;
};

// An image read back from a renderer: RGBA8, rows top to bottom, packed.
struct RgbaImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// The renderer's own handle of an image (a GL texture name, an index into
// the GPU renderer's textures); only the renderer that made it reads it.
struct RendererImage {
  std::uint64_t handle = 0;
  friend bool operator==(const RendererImage&, const RendererImage&) = default;
};

// What the store keeps per live key.
struct ImageEntry {
  ImageInfo info;
  RendererImage image;
};

// The canvas's versioned slot map of images. Slot 0 is never used; a slot is
// live while its version is odd; freeing a slot advances its version, so a
// removed key never finds anything again. The renderer is passed to every
// operation and never held.
class ImageStore {
 public:
  ImageStore();

  // Asks the renderer for an image of that description and stores it under
  // a new key. A renderer error is returned unchanged and no slot is taken.
  [[nodiscard]] std::expected<ImageId, Error> alloc(renderer::Renderer& renderer,
                                                    const ImageInfo& info);
  // Writes the source into the image at (x, y) through the renderer.
  // ImageIdNotFound (without calling the renderer) for a key that is not live.
  [[nodiscard]] std::expected<void, Error> update(renderer::Renderer& renderer, ImageId id,
                                                  const ImageSource& source, std::size_t x,
                                                  std::size_t y);
  // Frees the key's slot and deletes its image; a key that is not live does
  // nothing.
  void remove(renderer::Renderer& renderer, ImageId id);
  // Removes every image, in slot order.
  void clear(renderer::Renderer& renderer);

  // The entry of a live key, or null.
  [[nodiscard]] const ImageEntry* get(ImageId id) const noexcept;
  [[nodiscard]] bool contains(ImageId id) const noexcept { return get(id) != nullptr; }
  // Number of live images.
  [[nodiscard]] std::size_t size() const noexcept { return count_; }

 private:
  struct Slot {
    std::uint32_t version = 0;    // odd while occupied
    std::uint32_t next_free = 0;  // while free: the next free slot
    ImageEntry entry;
  };
  std::vector<Slot> slots_;
  std::uint32_t free_head_ = 1;  // slots_.size() when no slot is free
  std::size_t count_ = 0;
};

}  // namespace vellumine::image

namespace vellumine {
using image::ImageFlags;
using image::ImageId;
using image::ImageInfo;
using image::ImageSource;
using image::ImageStore;
using image::PixelFormat;
}  // namespace vellumine
