// Texture and vertex format facts, and how formats map to Vulkan.
#include <array>

#include "gpu/internal/state.hpp"
#include "gpu/types.hpp"

namespace gpu {

// The returned views refer to string literals, so they stay valid for the whole run. A value
// outside the enumerators falls past the switch to "Unknown".
std::string_view format_name(TextureFormat format) noexcept {
  switch (format) {
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
    case TextureFormat::Rgba16Float:
      return "Rgba16Float";
    case TextureFormat::Rgba32Float:
      return "Rgba32Float";
    case TextureFormat::Stencil8:
      return "Stencil8";
    case TextureFormat::Depth24PlusStencil8:
      return "Depth24PlusStencil8";
    case TextureFormat::Depth32Float:
      return "Depth32Float";
  }
  return "Unknown";
}

// Bytes per texel for colour formats: Rgba16Float has four channels of 2 bytes, so 8. Depth and
// stencil formats give 0, so a caller must rule them out before dividing by the result or sizing a
// buffer with it.
std::uint32_t texel_size(TextureFormat format) noexcept {
  switch (format) {
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb:
      return 4;
    case TextureFormat::Rgba16Float:
      return 8;
    case TextureFormat::Rgba32Float:
      return 16;
    case TextureFormat::Stencil8:
    case TextureFormat::Depth24PlusStencil8:
    case TextureFormat::Depth32Float:
      return 0;
  }
  return 0;
}

// Answers for the requested format, not the Vulkan format behind it. Stencil8 may be backed by a
// combined format, yet has_depth stays false for it.
bool has_stencil(TextureFormat format) noexcept {
  return format == TextureFormat::Stencil8 || format == TextureFormat::Depth24PlusStencil8;
}

bool has_depth(TextureFormat format) noexcept {
  return format == TextureFormat::Depth24PlusStencil8 || format == TextureFormat::Depth32Float;
}

// Components times their size: Float32x3 is 3 * 4 = 12 bytes. Unlike texel_size, the fallback for
// an unlisted value is 4, so the result is never 0.
std::uint32_t vertex_format_size(VertexFormat format) noexcept {
  switch (format) {
    case VertexFormat::Float32:
      return 4;
    case VertexFormat::Float32x2:
      return 8;
    case VertexFormat::Float32x3:
      return 12;
    case VertexFormat::Float32x4:
      return 16;
    case VertexFormat::Unorm8x4:
      return 4;
    case VertexFormat::Uint32:
      return 4;
  }
  return 4;
}

namespace internal {

// Picks the first Vulkan format the device supports for the texture format.
// Stencil8 and Depth24PlusStencil8 have fallbacks, as WebGPU allows: a
// stencil-only format may come with an unused depth aspect, and "depth24plus"
// may be 32-bit float depth.
VkFormat vk_format_candidates(TextureFormat format, VkPhysicalDevice physical, FormatInfo& info) {
  // Slots are tried in order, so the preferred format goes first. Unused slots stay
  // VK_FORMAT_UNDEFINED and are skipped by the loop below.
  std::array<VkFormat, 3> candidates{VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED};
  // Colour formats need only be sampleable to be accepted. Other uses, such as rendering or
  // blending, are not tested here and must be looked up in info.features. The depth and stencil
  // cases replace this requirement with attachment support.
  VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  switch (format) {
    case TextureFormat::R8Unorm:
      candidates[0] = VK_FORMAT_R8_UNORM;
      break;
    case TextureFormat::Rgba8Unorm:
      candidates[0] = VK_FORMAT_R8G8B8A8_UNORM;
      break;
    case TextureFormat::Rgba8UnormSrgb:
      candidates[0] = VK_FORMAT_R8G8B8A8_SRGB;
      break;
    case TextureFormat::Bgra8Unorm:
      candidates[0] = VK_FORMAT_B8G8R8A8_UNORM;
      break;
    case TextureFormat::Bgra8UnormSrgb:
      candidates[0] = VK_FORMAT_B8G8R8A8_SRGB;
      break;
    case TextureFormat::Rgba16Float:
      candidates[0] = VK_FORMAT_R16G16B16A16_SFLOAT;
      break;
    case TextureFormat::Rgba32Float:
      candidates[0] = VK_FORMAT_R32G32B32A32_SFLOAT;
      break;
    case TextureFormat::Stencil8:
      // The format without a depth aspect comes first; the other two carry depth that the caller
      // did not ask for.
      candidates = {VK_FORMAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT};
      needed = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
      break;
    case TextureFormat::Depth24PlusStencil8:
      candidates = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_UNDEFINED};
      needed = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
      break;
    case TextureFormat::Depth32Float:
      // There is no fallback here, so a device that lacks this format as an attachment makes the
      // function return VK_FORMAT_UNDEFINED.
      candidates[0] = VK_FORMAT_D32_SFLOAT;
      needed = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
      break;
  }
  for (VkFormat candidate : candidates) {
    if (candidate == VK_FORMAT_UNDEFINED) continue;
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(physical, candidate, &properties);
    // Every needed bit must be present. Only optimal tiling is queried, so the result says nothing
    // about images with linear tiling.
    if ((properties.optimalTilingFeatures & needed) != needed) continue;
    info.vk = candidate;
    info.features = properties.optimalTilingFeatures;
    // Aspects follow the format picked, not the one requested. If Stencil8 falls back to
    // VK_FORMAT_D24_UNORM_S8_UINT, info.aspects holds both depth and stencil, so code that wants
    // only the stencil part must narrow the mask itself.
    switch (candidate) {
      case VK_FORMAT_S8_UINT:
        info.aspects = VK_IMAGE_ASPECT_STENCIL_BIT;
        break;
      case VK_FORMAT_D24_UNORM_S8_UINT:
      case VK_FORMAT_D32_SFLOAT_S8_UINT:
        info.aspects = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
        break;
      case VK_FORMAT_D32_SFLOAT:
        info.aspects = VK_IMAGE_ASPECT_DEPTH_BIT;
        break;
      default:
        info.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
        break;
    }
    return candidate;
  }
  // With no supported candidate, info is cleared so that it keeps nothing from an earlier call.
  // Callers can detect this by the VK_FORMAT_UNDEFINED result.
  info = {};
  return VK_FORMAT_UNDEFINED;
}

}  // namespace internal
}  // namespace gpu
