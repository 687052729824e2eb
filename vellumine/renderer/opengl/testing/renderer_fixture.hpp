// For tests only: an `OpenGl` renderer on a surfaceless EGL context whose
// screen is an off-screen RGBA8 target with depth and stencil, its GL calls
// counted, plus helpers to read back colour and stencil.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "vellumine/renderer/opengl/opengl.hpp"
#include "vellumine/renderer/opengl/testing/egl_context.hpp"
#include "vellumine/renderer/opengl/testing/gl_call_counter.hpp"

namespace vellumine::renderer::opengl::testing {

// An RGBA8 pixel.
using Rgba = std::array<int, 4>;

// The pixel at (x, y) of an image read back.
[[nodiscard]] inline Rgba at(const image::RgbaImage& image, int x, int y) {
  const std::size_t i =
      (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

class RendererFixture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 128;

  // Makes the context, the target and a renderer (screen: the target).
  void SetUp() override { start(kWidth, kHeight); }

  void start(int width, int height) {
    auto egl = EglContext::make();
    ASSERT_TRUE(egl) << egl.error();
    egl_ = std::move(*egl);
    auto context = Context::load(EglContext::loader());
    ASSERT_TRUE(context) << context.error().debug();
    context_ = *context;
    target_ = std::make_unique<OffscreenTarget>(context_, width, height);
    ASSERT_TRUE(target_->complete());
    // Its GL calls are counted (gl_call_counts).
    auto renderer = OpenGl::new_from_function_cstr(counting_loader(EglContext::loader()));
    ASSERT_TRUE(renderer) << renderer.error().debug();
    owned_ = std::move(*renderer);
    gl_ = owned_.get();
    gl_->set_screen_target(target_->take_fbo());
    gl_->set_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1);
    width_ = width;
    height_ = height;
  }

  void TearDown() override {
    owned_.reset();
    target_.reset();
    context_.reset();
    egl_.reset();
  }

  // The raw GL table of the test's own context handle.
  [[nodiscard]] const internal::Functions& raw() const { return context_->gl(); }

  // The bound framebuffer's pixels, top row first.
  [[nodiscard]] image::RgbaImage screenshot() {
    auto shot = gl_->screenshot();
    EXPECT_TRUE(shot);
    return shot ? std::move(*shot) : image::RgbaImage{};
  }

  // The stencil values of the bound framebuffer, top row first.
  [[nodiscard]] std::vector<std::uint8_t> stencil() const {
    std::vector<std::uint8_t> values(static_cast<std::size_t>(width_) * height_);
    raw().PixelStorei(GL_PACK_ALIGNMENT, 1);
    raw().ReadPixels(0, 0, width_, height_, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values.data());
    raw().PixelStorei(GL_PACK_ALIGNMENT, 4);
    return values;
  }

  std::unique_ptr<EglContext> egl_;
  std::shared_ptr<Context> context_;
  std::unique_ptr<OffscreenTarget> target_;
  std::unique_ptr<OpenGl> owned_;  // moved into a canvas by canvas tests
  OpenGl* gl_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace vellumine::renderer::opengl::testing
