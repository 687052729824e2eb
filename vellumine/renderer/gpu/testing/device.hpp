// Test and benchmark helpers: an off-screen device on the first Vulkan
// adapter (lavapipe here), with or without the validation layer, and output
// textures that can be read back.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "gpu/gpu.hpp"

namespace vellumine::renderer::gpu::testing {

struct TestDevice {
  ::gpu::Instance instance;
  ::gpu::Device device;
  ::gpu::Queue queue;

  // With validation the layer's messages are recorded as device errors.
  [[nodiscard]] static std::expected<TestDevice, std::string> open(bool validation) {
    auto instance = ::gpu::Instance::create(
        {.backends = ::gpu::Backends::Vulkan,
         .flags = validation ? ::gpu::InstanceFlags::Validation : ::gpu::InstanceFlags::None});
    if (!instance) return std::unexpected(instance.error().message);
    auto adapter = instance->request_adapter({});
    if (!adapter) return std::unexpected(adapter.error().message);
    ::gpu::Limits limits;
    limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
    limits.min_uniform_buffer_offset_alignment =
        adapter->limits().min_uniform_buffer_offset_alignment;
    auto created = adapter->request_device({.label = "canvas test", .required_limits = limits});
    if (!created) return std::unexpected(created.error().message);
    return TestDevice{*instance, created->first, created->second};
  }

  // An RGBA8 output texture usable as render attachment and copy source.
  [[nodiscard]] ::gpu::Texture output(std::uint32_t width, std::uint32_t height) const {
    return device.create_texture({
        .label = "output",
        .size = {width, height, 1},
        .mip_level_count = 1,
        .sample_count = 1,
        .format = ::gpu::TextureFormat::Rgba8Unorm,
        .usage = ::gpu::TextureUsage::RenderAttachment | ::gpu::TextureUsage::CopySrc,
        .view_formats = {},
    });
  }
};

}  // namespace vellumine::renderer::gpu::testing
