// A renderer that draws nothing and keeps nothing, for benchmarks and fuzz
// entries that measure or exercise the canvas side only. Images get fresh
// handles; frames are dropped (their vertex count is kept, so the work that
// produced them cannot be optimised away).
//
//   auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellumine/renderer.hpp"

namespace vellumine::testing {

class NullRenderer final : public renderer::Renderer {
 public:
  std::expected<image::RendererImage, Error> alloc_image(const image::ImageInfo&) override {
    return image::RendererImage{++next_};
  }
  std::expected<void, Error> update_image(image::RendererImage, const image::ImageSource&,
                                          std::size_t, std::size_t) override {
    return {};
  }
  void delete_image(image::RendererImage, image::ImageId) override {}
  std::size_t max_image_size() const override { return 8192; }
  void set_size(std::uint32_t, std::uint32_t, float) override {}
  std::expected<image::RgbaImage, Error> screenshot() override { return image::RgbaImage{}; }
  void render(const renderer::Frame& frame) override { vertices_seen_ += frame.vertices.size(); }

  [[nodiscard]] std::size_t vertices_seen() const noexcept { return vertices_seen_; }

 private:
  std::uint64_t next_ = 0;
  std::size_t vertices_seen_ = 0;
};

}  // namespace vellumine::testing
