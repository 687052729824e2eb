// A renderer for tests that draws nothing and records everything: every
// image call (with the pixels written), every size change and every frame's
// vertices, drawables and commands. Failures can be injected.
//
//   vellumine::testing::RecordingRenderer renderer;
//   auto id = store.alloc(renderer, info);
//   EXPECT_EQ(renderer.calls.back().kind, RecordingRenderer::CallKind::Alloc);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "vellumine/renderer.hpp"

namespace vellumine::testing {

class RecordingRenderer final : public renderer::Renderer {
 public:
  enum class CallKind { Alloc, Update, Delete, SetSize, Screenshot, Render };
  struct Call {
    CallKind kind;
    std::uint64_t handle = 0;  // the renderer image concerned
    ImageId id;                // Delete: the key given
  };
  // One image as the renderer keeps it: packed pixels of its format.
  struct Image {
    ImageInfo info;
    std::vector<std::uint8_t> pixels;
    bool deleted = false;
  };
  struct RecordedFrame {
    std::vector<Vertex> vertices;
    std::vector<renderer::Drawable> drawables;
    std::vector<renderer::Command> commands;
  };

  std::vector<Call> calls;
  std::map<std::uint64_t, Image> images;  // by handle, deleted ones kept
  std::vector<RecordedFrame> frames;
  std::optional<Error> fail_alloc;   // returned by alloc_image while set
  std::optional<Error> fail_update;  // returned by update_image while set
  std::vector<Call>* mirror = nullptr;  // also receives every call, when set
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float device_px_ratio = 1;

  [[nodiscard]] std::size_t count(CallKind kind) const {
    std::size_t n = 0;
    for (const Call& call : calls) n += call.kind == kind ? 1 : 0;
    return n;
  }
  [[nodiscard]] std::size_t live_images() const {
    std::size_t n = 0;
    for (const auto& [handle, image] : images) n += image.deleted ? 0 : 1;
    return n;
  }

  std::expected<image::RendererImage, Error> alloc_image(const ImageInfo& info) override {
    record({CallKind::Alloc, next_handle_, {}});
    if (fail_alloc) return std::unexpected(*fail_alloc);
    const std::uint64_t handle = next_handle_++;
    images[handle] = Image{info,
                           std::vector<std::uint8_t>(
                               info.width * info.height * image::bytes_per_pixel(info.format)),
                           false};
    return image::RendererImage{handle};
  }

  // Checks like the OpenGL renderer: bounds first, then the format.
  std::expected<void, Error> update_image(image::RendererImage image, const ImageSource& source,
                                          std::size_t x, std::size_t y) override {
    record({CallKind::Update, image.handle, {}});
    if (fail_update) return std::unexpected(*fail_update);
    Image& target = images.at(image.handle);
    if (x + source.width > target.info.width || y + source.height > target.info.height) {
      return std::unexpected(Error(ErrorKind::ImageUpdateOutOfBounds));
    }
    if (source.format != target.info.format) {
      return std::unexpected(Error(ErrorKind::ImageUpdateWithDifferentFormat));
    }
    const std::size_t bpp = image::bytes_per_pixel(source.format);
    for (std::size_t r = 0; r < source.height; ++r) {
      const auto row = source.row(r);
      std::copy(row.begin(), row.end(),
                target.pixels.begin() +
                    static_cast<std::ptrdiff_t>(((y + r) * target.info.width + x) * bpp));
    }
    return {};
  }

  void delete_image(image::RendererImage image, ImageId id) override {
    record({CallKind::Delete, image.handle, id});
    images.at(image.handle).deleted = true;
  }

  std::size_t max_image_size() const override { return 8192; }

  void set_size(std::uint32_t w, std::uint32_t h, float dpr) override {
    record({CallKind::SetSize, 0, {}});
    width = w;
    height = h;
    device_px_ratio = dpr;
  }

  std::expected<image::RgbaImage, Error> screenshot() override {
    record({CallKind::Screenshot, 0, {}});
    return image::RgbaImage{width, height,
                            std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
  }

  void render(const renderer::Frame& frame) override {
    record({CallKind::Render, 0, {}});
    frames.push_back({{frame.vertices.begin(), frame.vertices.end()},
                      {frame.drawables.begin(), frame.drawables.end()},
                      {frame.commands.begin(), frame.commands.end()}});
  }

 private:
  void record(Call call) {
    calls.push_back(call);
    if (mirror != nullptr) mirror->push_back(call);
  }
  std::uint64_t next_handle_ = 1;
};

}  // namespace vellumine::testing
