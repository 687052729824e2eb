// Test helpers for pictures drawn by both renderers: one canvas on the
// OpenGL renderer (Mesa, surfaceless EGL) and one on the GPU renderer
// (lavapipe), the same size, and a pixel comparison that saves both frames
// and their difference as PNG files.
//
//   auto pair = TwoCanvases::open(1280, 720);
//   auto frames = pair->draw([](Canvas& c) { ... });
//   auto diff = compare_and_save("my-scene", frames->gl, frames->gpu);
//   EXPECT_EQ(diff.differing, 0u) << "largest " << diff.largest;
//
// Test code only: needs EGL and libspng (the component's test dependencies).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"
#include "vellumine/renderer/gpu/testing/device.hpp"
#include "vellumine/renderer/opengl/opengl.hpp"
#include "vellumine/renderer/opengl/testing/egl_context.hpp"
#include "vellumine/renderer/opengl/testing/png.hpp"

namespace vellumine::renderer::gpu::testing {

// Largest channel difference (0..255) at which two renderers' pixels count as
// the same.
inline constexpr int kParityTolerance = 3;

struct PixelDifference {
  std::size_t differing = 0;  // pixels with a channel differing by more than the tolerance
  int largest = 0;            // largest channel difference over the frame, 0..255
};

// Compares two frames of one size, pixel by pixel; writes each channel's
// difference times 16 (opaque) into `diff` when given. Frames of different
// sizes count every pixel of the larger one as differing.
[[nodiscard]] inline PixelDifference difference(const image::RgbaImage& a,
                                                const image::RgbaImage& b,
                                                int tolerance = kParityTolerance,
                                                image::RgbaImage* diff = nullptr) {
  PixelDifference result;
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
    result.differing = std::max(a.pixels.size(), b.pixels.size()) / 4;
    result.largest = 255;
    return result;
  }
  if (diff != nullptr) *diff = {a.width, a.height, std::vector<std::uint8_t>(a.pixels.size())};
  for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    int pixel_largest = 0;
    for (std::size_t ch = 0; ch < 4; ++ch) {
      const int d = std::abs(int{a.pixels[i + ch]} - int{b.pixels[i + ch]});
      pixel_largest = std::max(pixel_largest, d);
      if (diff != nullptr && ch < 3) {
        diff->pixels[i + ch] = static_cast<std::uint8_t>(std::min(255, d * 16));
      }
    }
    if (diff != nullptr) diff->pixels[i + 3] = 255;
    result.largest = std::max(result.largest, pixel_largest);
    result.differing += pixel_largest > tolerance ? 1 : 0;
  }
  return result;
}

// `difference`, saving <dir>/<name>-{gl,gpu,diff}.png in `dir` (default: the
// test output directory) when the frames are of one size.
[[nodiscard]] inline PixelDifference compare_and_save(
    const std::string& name, const image::RgbaImage& gl, const image::RgbaImage& gpu,
    int tolerance = kParityTolerance,
    const std::filesystem::path& dir = opengl::testing::test_output_dir()) {
  image::RgbaImage diff;
  const PixelDifference result = difference(gl, gpu, tolerance, &diff);
  if (diff.pixels.empty()) return result;
  const std::filesystem::path stem = dir / name;
  (void)opengl::testing::write_png(stem.string() + "-gl.png", gl);
  (void)opengl::testing::write_png(stem.string() + "-gpu.png", gpu);
  (void)opengl::testing::write_png(stem.string() + "-diff.png", diff);
  return result;
}

struct Frames {
  image::RgbaImage gl;
  image::RgbaImage gpu;
};

// One canvas per renderer, each drawing into its own off-screen target.
// Not copyable or movable once open (the GL target is bound to its context).
class TwoCanvases {
 public:
  using Scene = std::function<void(Canvas& canvas)>;

  // Opens both devices; an error text when either is missing.
  [[nodiscard]] static std::expected<std::unique_ptr<TwoCanvases>, std::string> open(
      std::uint32_t width, std::uint32_t height, bool validation = true) {
    std::unique_ptr<TwoCanvases> pair(new TwoCanvases(width, height));
    auto egl = opengl::testing::EglContext::make();
    if (!egl) return std::unexpected(egl.error());
    pair->egl_ = std::move(*egl);
    auto context = opengl::Context::load(opengl::testing::EglContext::loader());
    if (!context) return std::unexpected(context.error().debug());
    pair->gl_target_ = std::make_unique<opengl::testing::OffscreenTarget>(
        *context, static_cast<int>(width), static_cast<int>(height));
    if (!pair->gl_target_->complete()) return std::unexpected("incomplete GL framebuffer");
    auto gl = opengl::OpenGl::new_from_function_cstr(opengl::testing::EglContext::loader());
    if (!gl) return std::unexpected(gl.error().debug());
    pair->gl_ = gl->get();
    pair->gl_->set_screen_target(pair->gl_target_->take_fbo());
    auto gl_canvas = Canvas::make(std::move(*gl));
    if (!gl_canvas) return std::unexpected(gl_canvas.error().debug());
    pair->gl_canvas_ = std::make_unique<Canvas>(std::move(*gl_canvas));
    pair->gl_canvas_->set_size(width, height, 1);

    auto device = TestDevice::open(validation);
    if (!device) return std::unexpected(device.error());
    pair->device_ = *device;
    auto gpu = std::make_unique<GpuRenderer>(pair->device_.device, pair->device_.queue);
    pair->gpu_ = gpu.get();
    auto gpu_canvas = Canvas::make(std::move(gpu));
    if (!gpu_canvas) return std::unexpected(gpu_canvas.error().debug());
    pair->gpu_canvas_ = std::make_unique<Canvas>(std::move(*gpu_canvas));
    pair->gpu_canvas_->set_size(width, height, 1);
    pair->output_ = pair->device_.output(width, height);
    return pair;
  }

  TwoCanvases(const TwoCanvases&) = delete;
  TwoCanvases& operator=(const TwoCanvases&) = delete;
  ~TwoCanvases() {
    gl_canvas_.reset();
    gl_target_.reset();
    egl_.reset();
    gpu_canvas_.reset();
    if (!device_.device.is_null()) (void)device_.device.poll(::gpu::Maintain::Wait);
  }

  Canvas& gl() { return *gl_canvas_; }
  Canvas& gpu() { return *gpu_canvas_; }
  // The renderers under them, for their settings (the frame's shortcuts).
  opengl::OpenGl& gl_renderer() { return *gl_; }
  GpuRenderer& gpu_renderer() { return *gpu_; }
  // The GPU side's device and queue, and the output texture `finish` draws into.
  const TestDevice& gpu_device() const { return device_; }
  const ::gpu::Texture& gpu_output() const { return output_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Flushes what each canvas recorded and reads both frames back.
  [[nodiscard]] std::expected<Frames, std::string> finish() {
    gl_canvas_->flush();
    auto gl_image = gl_->screenshot();
    if (!gl_image) return std::unexpected("GL read-back: " + gl_image.error().debug());
    if (auto buffer = gpu_canvas_->flush_to_output(output_)) device_.queue.submit({*buffer});
    auto gpu_image = gpu_->screenshot();
    if (!gpu_image) return std::unexpected("GPU read-back: " + gpu_image.error().debug());
    return Frames{std::move(*gl_image), std::move(*gpu_image)};
  }

  // Runs the scene on each canvas, then `finish`.
  [[nodiscard]] std::expected<Frames, std::string> draw(const Scene& scene) {
    scene(*gl_canvas_);
    scene(*gpu_canvas_);
    return finish();
  }

  // Draws a frame built by hand, for commands the canvas cannot record (a
  // blur), through each renderer over its canvas's image store: `build`
  // fills the command and vertex lists for each canvas. Nothing is read
  // back, and what the canvases recorded so far is left for `finish`.
  using FrameBuilder = std::function<void(Canvas& canvas, std::vector<Command>& commands,
                                          std::vector<Vertex>& vertices)>;
  void render(const FrameBuilder& build) {
    std::vector<Command> gl_commands, gpu_commands;
    std::vector<Vertex> gl_vertices, gpu_vertices;
    build(*gl_canvas_, gl_commands, gl_vertices);
    build(*gpu_canvas_, gpu_commands, gpu_vertices);
    gl_->render({gl_canvas_->images(), gl_vertices, {}, gl_commands});
    (void)gpu_->take_command_buffer();
    gpu_->set_output(output_);
    gpu_->render({gpu_canvas_->images(), gpu_vertices, {}, gpu_commands});
    if (auto buffer = gpu_->take_command_buffer()) device_.queue.submit({*buffer});
  }

  // GPU errors the device recorded since it opened (validation messages
  // included); taking them clears the list.
  [[nodiscard]] std::vector<std::string> take_gpu_errors() {
    std::vector<std::string> messages;
    if (device_.device.is_null()) return messages;
    (void)device_.device.poll(::gpu::Maintain::Wait);
    for (const ::gpu::Error& error : device_.device.take_errors()) messages.push_back(error.message);
    return messages;
  }

 private:
  TwoCanvases(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

  std::uint32_t width_;
  std::uint32_t height_;
  std::unique_ptr<opengl::testing::EglContext> egl_;
  std::unique_ptr<opengl::testing::OffscreenTarget> gl_target_;
  opengl::OpenGl* gl_ = nullptr;
  std::unique_ptr<Canvas> gl_canvas_;
  TestDevice device_;
  GpuRenderer* gpu_ = nullptr;
  std::unique_ptr<Canvas> gpu_canvas_;
  ::gpu::Texture output_;
};

}  // namespace vellumine::renderer::gpu::testing
