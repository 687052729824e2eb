/*
 * Checks pixel sources before an update and keeps the slot map that turns keys into the renderer's
 * images. Free slots form a chain through next_free that starts at free_head_: alloc takes from
 * its front and remove pushes onto it, so slots are appended only when the chain is empty. Both
 * advance a slot's version, and get compares that version with the key's, which is how update and
 * remove turn down old keys.
 */
#include "vellumine/image.hpp"

#include <limits>

#include <fmt/format.h>

#include "vellumine/renderer.hpp"

namespace vellumine::image {

std::expected<ImageSource, Error> ImageSource::packed(PixelFormat format, std::size_t width,
                                                      std::size_t height,
                                                      std::span<const std::uint8_t> pixels) {
  const std::size_t bpp = bytes_per_pixel(format);
  // Dividing keeps the test itself from wrapping, and a zero width must skip it, since it would
  // divide by zero.
  if (width != 0 && height > std::numeric_limits<std::size_t>::max() / width / bpp) {
    return std::unexpected(Error(ErrorKind::ImageError, "image size overflows"));
  }
  if (pixels.size() < width * height * bpp) {
    return std::unexpected(Error(ErrorKind::ImageError, "pixel buffer smaller than the image"));
  }
  return ImageSource{format, width, height, width, pixels};
}

std::span<const std::uint8_t> ImageSource::row(std::size_t r) const noexcept {
  const std::size_t bpp = bytes_per_pixel(format);
  return pixels.subspan(r * stride * bpp, width * bpp);
}

std::expected<void, Error> ImageSource::check_update(const ImageInfo& info, std::size_t x,
                                                     std::size_t y) const {
  // Subtracting after the x and y tests avoids x + width, which could wrap. At x = 5 a source 4
  // wide does not fit an image 8 wide, as only 3 columns are left.
  if (x > info.width || width > info.width - x || y > info.height || height > info.height - y) {
    return std::unexpected(Error(ErrorKind::ImageUpdateOutOfBounds));
  }
  if (format != info.format) return std::unexpected(Error(ErrorKind::ImageUpdateWithDifferentFormat));
  // Past this return height - 1 cannot wrap, and the stride, once known to be at least the width,
  // is a nonzero divisor.
  if (width == 0 || height == 0) return {};
  if (stride < width) {
    return std::unexpected(Error(
        ErrorKind::ImageError,
        fmt::format("image source stride {} is less than its width {}", stride, width)));
  }
  const std::size_t bpp = bytes_per_pixel(format);
  if (height - 1 > std::numeric_limits<std::size_t>::max() / stride / bpp) {
    return std::unexpected(Error(ErrorKind::ImageError, "image source size overflows"));
  }
  // The last row needs only its width, not a full stride: 3 rows of 2 Rgba8 pixels at stride 6
  // take (2 * 6 + 2) * 4 = 56 bytes.
  const std::size_t needed = ((height - 1) * stride + width) * bpp;
  if (pixels.size() < needed) {
    return std::unexpected(Error(ErrorKind::ImageError,
                                 fmt::format("image source holds {} bytes, {} needed",
                                             pixels.size(), needed)));
  }
  return {};
}

ImageStore::ImageStore() { slots_.emplace_back(); }

std::expected<ImageId, Error> ImageStore::alloc(renderer::Renderer& renderer,
                                                const ImageInfo& info) {
  if (slots_.empty()) {  // a moved-from store starts over with its unused slot 0
    slots_.emplace_back();
    free_head_ = 1;
  }
  const bool reuse = free_head_ < slots_.size();
  if (!reuse && slots_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Error(ErrorKind::GeneralError, "image store is full"));
  }
  // The renderer goes first, so its refusal leaves the slots and the free chain untouched.
  auto image = renderer.alloc_image(info);
  if (!image) return std::unexpected(image.error());

  std::uint32_t index = 0;
  if (reuse) {
    index = free_head_;
    Slot& slot = slots_[index];
    free_head_ = slot.next_free;
    // A free slot's version is even, so this makes it the next odd one, such as 2 to 3.
    slot.version |= 1;
    slot.entry = ImageEntry{info, *image};
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(Slot{1, 0, ImageEntry{info, *image}});
    free_head_ = static_cast<std::uint32_t>(slots_.size());
  }
  ++count_;
  return ImageId{index, slots_[index].version};
}

std::expected<void, Error> ImageStore::update(renderer::Renderer& renderer, ImageId id,
                                              const ImageSource& source, std::size_t x,
                                              std::size_t y) {
  const ImageEntry* entry = get(id);
  if (entry == nullptr) return std::unexpected(Error(ErrorKind::ImageIdNotFound));
  return renderer.update_image(entry->image, source, x, y);
}

void ImageStore::remove(renderer::Renderer& renderer, ImageId id) {
  if (get(id) == nullptr) return;
  Slot& slot = slots_[id.index];
  const RendererImage image = slot.entry.image;
  slot.entry = ImageEntry{};
  if (slot.version == std::numeric_limits<std::uint32_t>::max()) {
    // The version would wrap to an old value and revive stale keys: retire
    // the slot instead of putting it back on the free list.
    slot.version = 0;
  } else {
    ++slot.version;
    slot.next_free = free_head_;
    free_head_ = id.index;
  }
  --count_;
  renderer.delete_image(image, id);
}

void ImageStore::clear(renderer::Renderer& renderer) {
  for (std::size_t i = 1; i < slots_.size(); ++i) {
    if (slots_[i].version % 2 == 1) {
      remove(renderer, ImageId{static_cast<std::uint32_t>(i), slots_[i].version});
    }
  }
}

const ImageEntry* ImageStore::get(ImageId id) const noexcept {
  if (id.index == 0 || id.index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[id.index];
  if (slot.version != id.version || slot.version % 2 == 0) return nullptr;
  // The pointer leads into slots_, so a later alloc that grows the vector may leave it dangling,
  // and remove resets the entry it points to.
  return &slot.entry;
}

}  // namespace vellumine::image
