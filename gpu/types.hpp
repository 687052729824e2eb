// Plain value types of the GPU layer: flags, enumerations, limits, errors and
// the descriptors that the device's create calls take. They mirror the WebGPU
// standard's names (https://www.w3.org/TR/webgpu/) so that code written
// against WebGPU reads the same here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace gpu {

// [SECTION] Flag sets

template <typename E>
struct IsFlagSet : std::false_type {};

template <typename E>
concept FlagSet = IsFlagSet<E>::value;

template <FlagSet E>
[[nodiscard]] constexpr E operator|(E a, E b) noexcept {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}
template <FlagSet E>
[[nodiscard]] constexpr E operator&(E a, E b) noexcept {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}
template <FlagSet E>
constexpr E& operator|=(E& a, E b) noexcept {
  return a = a | b;
}
// True when every flag of `wanted` is in `set`.
template <FlagSet E>
[[nodiscard]] constexpr bool contains(E set, E wanted) noexcept {
  return (set & wanted) == wanted;
}
// True when `set` holds no flag.
template <FlagSet E>
[[nodiscard]] constexpr bool is_empty(E set) noexcept {
  return static_cast<std::underlying_type_t<E>>(set) == 0;
}

enum class Backends : std::uint32_t { None = 0, Vulkan = 1, Metal = 2, Dx12 = 4, Gl = 8 };
template <>
struct IsFlagSet<Backends> : std::true_type {};

// Instance flags: Validation enables the Vulkan validation layer and records
// its messages as errors; Debug also names Vulkan objects after their labels.
enum class InstanceFlags : std::uint32_t { None = 0, Validation = 1, Debug = 2 };
template <>
struct IsFlagSet<InstanceFlags> : std::true_type {};

enum class BufferUsage : std::uint32_t {
  None = 0,
  MapRead = 1,
  CopySrc = 4,
  CopyDst = 8,
  Index = 16,
  Vertex = 32,
  Uniform = 64,
};
template <>
struct IsFlagSet<BufferUsage> : std::true_type {};

enum class TextureUsage : std::uint32_t {
  None = 0,
  CopySrc = 1,
  CopyDst = 2,
  TextureBinding = 4,
  RenderAttachment = 16,
};
template <>
struct IsFlagSet<TextureUsage> : std::true_type {};

enum class ShaderStages : std::uint32_t { None = 0, Vertex = 1, Fragment = 2 };
template <>
struct IsFlagSet<ShaderStages> : std::true_type {};

enum class ColorWrites : std::uint32_t {
  None = 0,
  Red = 1,
  Green = 2,
  Blue = 4,
  Alpha = 8,
  All = 15
};
template <>
struct IsFlagSet<ColorWrites> : std::true_type {};

// [SECTION] Enumerations

enum class PowerPreference { None, LowPower, HighPerformance };
enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

// Texture formats. Their names print as WebGPU's Rust bindings spell them.
enum class TextureFormat {
  R8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgba16Float,
  Rgba32Float,
  Stencil8,
  Depth24PlusStencil8,
  Depth32Float,
};
// "Rgba8Unorm", "Stencil8", ...
[[nodiscard]] std::string_view format_name(TextureFormat format) noexcept;
// Bytes of one texel; 0 for depth and stencil formats, which cannot be copied.
[[nodiscard]] std::uint32_t texel_size(TextureFormat format) noexcept;
[[nodiscard]] bool has_stencil(TextureFormat format) noexcept;
[[nodiscard]] bool has_depth(TextureFormat format) noexcept;

enum class VertexFormat { Float32, Float32x2, Float32x3, Float32x4, Unorm8x4, Uint32 };
// Bytes of one attribute of the format.
[[nodiscard]] std::uint32_t vertex_format_size(VertexFormat format) noexcept;

enum class VertexStepMode { Vertex, Instance };
enum class PrimitiveTopology { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class IndexFormat { Uint16, Uint32 };
enum class FrontFace { Ccw, Cw };
enum class Face { Front, Back };
enum class CompareFunction {
  Never,
  Less,
  Equal,
  LessEqual,
  Greater,
  NotEqual,
  GreaterEqual,
  Always
};
enum class StencilOperation {
  Keep,
  Zero,
  Replace,
  Invert,
  IncrementClamp,
  DecrementClamp,
  IncrementWrap,
  DecrementWrap,
};
enum class BlendFactor {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
  SrcAlphaSaturated,
};
enum class BlendOperation { Add, Subtract, ReverseSubtract, Min, Max };
enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode { Nearest, Linear };
enum class StoreOp { Store, Discard };

// [SECTION] Errors

struct Error {
  enum class Kind {
    NoAdapter,    // no adapter matches the request
    Device,       // the device or instance could not be created
    Validation,   // an invalid request, or a message of the validation layer
    OutOfMemory,  // an allocation failed
    Lost,         // the device was lost
    Map,          // a buffer mapping failed
  };
  Kind kind{};
  std::string message{};  // the layer's own sentence, without a prefix

  [[nodiscard]] const std::string& text() const noexcept { return message; }
};

// What a device has asked of Vulkan so far, and how often it reused the
// memory of a dropped resource instead.
struct ResourceCounters {
  std::uint64_t memory_allocations = 0;  // vkAllocateMemory calls
  std::uint64_t buffers_created = 0;     // Vulkan buffers made (staging included)
  std::uint64_t textures_created = 0;    // Vulkan images made
  std::uint64_t buffers_reused = 0;      // buffers made from a dropped one's Vulkan buffer
  std::uint64_t textures_reused = 0;     // textures made from a dropped one's Vulkan image
};

// [SECTION] Limits and adapter facts

// Device limits. The defaults are the WebGPU default limits.
struct Limits {
  std::uint32_t max_texture_dimension_1d = 8192;
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint64_t max_uniform_buffer_binding_size = 64 << 10;
  std::uint64_t max_storage_buffer_binding_size = 128 << 20;
  std::uint64_t max_buffer_size = 256 << 20;
  std::uint32_t max_vertex_buffers = 8;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
};

struct AdapterInfo {
  std::string name;  // as the driver reports it, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
  DeviceType device_type = DeviceType::Other;
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  Backends backend = Backends::Vulkan;
  std::uint32_t sub_pixel_bits = 0;  // the rasteriser's sub-pixel precision
};

// [SECTION] Descriptors

struct InstanceDescriptor {
  Backends backends = Backends::Vulkan;
  InstanceFlags flags = InstanceFlags::None;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;  // only CPU-type adapters when set
};

struct DeviceDescriptor {
  std::string label{};
  Limits required_limits{};  // must not exceed the adapter's limits
};

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

struct BufferDescriptor {
  std::string label{};
  std::uint64_t size = 0;  // bytes
  BufferUsage usage = BufferUsage::None;
  bool mapped_at_creation = false;  // not supported: must be false
};

// Only 2D textures with one layer and one sample are supported. A texture
// may have a chain of mip levels, each half the size of the one before
// (rounded down, at least 1), down to 1 x 1 at most.
struct TextureDescriptor {
  std::string label{};
  Extent3d size{};
  std::uint32_t mip_level_count = 1;  // 1 .. mip_level_count_for(size)
  std::uint32_t sample_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
  std::vector<TextureFormat> view_formats{};  // must be empty
};

// The levels a view shows: base_mip_level and the mip_level_count after it
// (0: every level from the base on). A render attachment's view shows one.
struct TextureViewDescriptor {
  std::uint32_t base_mip_level = 0;
  std::uint32_t mip_level_count = 0;
};

// The number of levels of a full mip chain for a texture of this size:
// floor(log2(max(width, height))) + 1; 0 for an empty size.
[[nodiscard]] constexpr std::uint32_t mip_level_count_for(std::uint32_t width,
                                                          std::uint32_t height) noexcept {
  std::uint32_t largest = width > height ? width : height;
  std::uint32_t levels = 0;
  while (largest > 0) {
    ++levels;
    largest >>= 1;
  }
  return levels;
}

// One side of mip level `level` of a texture whose first level has `size`
// texels along it: halved per level, rounded down, at least 1.
[[nodiscard]] constexpr std::uint32_t mip_level_size(std::uint32_t size,
                                                     std::uint32_t level) noexcept {
  const std::uint32_t halved = level < 32 ? size >> level : 0;
  return halved > 0 ? halved : 1;
}

struct SamplerDescriptor {
  std::string label{};
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::uint16_t anisotropy_clamp = 1;  // only 1 is supported
};

struct ShaderModuleDescriptor {
  std::string label{};
  std::span<const std::uint32_t> spirv{};  // SPIR-V words; copied
};

// [SECTION] Bind groups

struct BufferBindingLayout {
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;  // 0: no minimum
};
struct TextureBindingLayout {
  bool filterable = true;  // a filterable float texture
};
struct SamplerBindingLayout {
  bool filtering = true;
};

struct BindGroupLayoutEntry {
  enum class Type { UniformBuffer, Texture, Sampler };
  std::uint32_t binding = 0;
  ShaderStages visibility = ShaderStages::None;
  Type type = Type::UniformBuffer;
  BufferBindingLayout buffer{};    // for UniformBuffer
  TextureBindingLayout texture{};  // for Texture (2D, not multisampled)
  SamplerBindingLayout sampler{};  // for Sampler
};

struct BindGroupLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayoutEntry> entries{};
};

// [SECTION] Render pipelines

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32;
  std::uint64_t offset = 0;  // bytes from the start of the vertex
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;  // bytes
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes{};
};

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
  friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};

struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
  friend bool operator==(const BlendState&, const BlendState&) = default;
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend{};  // none: the colour replaces the target's
  ColorWrites write_mask = ColorWrites::All;
};

struct StencilFaceState {
  CompareFunction compare = CompareFunction::Always;
  StencilOperation fail_op = StencilOperation::Keep;
  StencilOperation depth_fail_op = StencilOperation::Keep;
  StencilOperation pass_op = StencilOperation::Keep;
  friend bool operator==(const StencilFaceState&, const StencilFaceState&) = default;
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Stencil8;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
  StencilFaceState stencil_front{};
  StencilFaceState stencil_back{};
  std::uint32_t stencil_read_mask = 0xFFFFFFFF;
  std::uint32_t stencil_write_mask = 0xFFFFFFFF;
  std::int32_t depth_bias = 0;
  float depth_bias_slope_scale = 0.0f;
  float depth_bias_clamp = 0.0f;
};

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  std::optional<Face> cull_mode{};  // none: no culling
};

// [SECTION] Render passes

struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 0.0;
};

// A colour load operation: keep the contents, or clear to a colour.
struct LoadOp {
  bool clear = false;
  Color clear_value{};
  [[nodiscard]] static LoadOp load() noexcept { return {}; }
  [[nodiscard]] static LoadOp clear_to(Color c) noexcept { return {true, c}; }
};

struct DepthOps {
  bool clear = false;
  float clear_value = 1.0f;  // used when clear is set
  StoreOp store = StoreOp::Store;
};
struct StencilOps {
  bool clear = false;
  std::uint32_t clear_value = 0;
  StoreOp store = StoreOp::Store;
};

struct TexelCopyBufferLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row{};   // needed when the copy has more than one row
  std::optional<std::uint32_t> rows_per_image{};  // default: the copy's height
};

}  // namespace gpu
