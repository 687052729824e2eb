// Multi-stop gradients as textures: `linear_gradient_stops` rasterises a
// gradient into 256 x 1 premultiplied RGBA8 texels, and `GradientStore`
// keeps one image per distinct stop list while it is used from frame to
// frame. The texture holds the stops at multiplier 1: the renderers apply a
// gradient's multiplier in the paint (Params::inner_col), so a glow that
// fades keeps its texture instead of uploading a new one every frame.
//
//   auto id = gradients.lookup_or_add(gradient, images, renderer);  // while recording
//   gradients.release_old_gradients(images, renderer);              // at the frame end
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <vector>

#include "vellumine/error.hpp"
#include "vellumine/image.hpp"
#include "vellumine/paint.hpp"

namespace vellumine::renderer {
class Renderer;
}  // namespace vellumine::renderer

namespace vellumine::gradient_store {

inline constexpr std::size_t kGradientTexels = 256;

// The 256 texels (1024 bytes R, G, B, A, premultiplied, times the gradient's
// alpha): the first stop's colour before its offset, linear blends between
// consecutive stops, transparent after a last stop below 1.
[[nodiscard]] std::vector<std::uint8_t> linear_gradient_stops(const MultiStopGradient& gradient);

// The image description of a gradient texture: 256 x 1, RepeatY, Rgba8.
[[nodiscard]] ImageInfo gradient_image_info() noexcept;

class GradientStore {
 public:
  // The image of the gradient's stops (its multiplier left out): this
  // frame's, or the previous frame's carried over, or a new one rasterised
  // at multiplier 1 and uploaded. Allocation and upload errors
  // are returned and nothing is kept (an image whose upload failed is
  // removed again).
  [[nodiscard]] std::expected<ImageId, Error> lookup_or_add(const MultiStopGradient& gradient,
                                                            ImageStore& images,
                                                            renderer::Renderer& renderer);
  // At the frame end: deletes the images of gradients the frame did not use
  // and starts the next frame.
  void release_old_gradients(ImageStore& images, renderer::Renderer& renderer);

  // Gradients used since the last frame end, and in the frame before.
  [[nodiscard]] std::size_t this_frame_size() const noexcept { return this_frame_.size(); }
  [[nodiscard]] std::size_t prev_frame_size() const noexcept { return prev_frame_.size(); }

 private:
  std::map<MultiStopGradient, ImageId> this_frame_;
  std::map<MultiStopGradient, ImageId> prev_frame_;
};

}  // namespace vellumine::gradient_store

namespace vellumine {
using gradient_store::GradientStore;
}  // namespace vellumine
