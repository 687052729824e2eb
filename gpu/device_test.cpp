// Rendering tests of the GPU layer on the real device (lavapipe here), with
// the Vulkan validation layer on: any validation message fails the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"
#include "gpu/internal/state.hpp"
#include "shaders/clip.vert.hpp"
#include "shaders/color.frag.hpp"
#include "shaders/constant.frag.hpp"
#include "shaders/sample.frag.hpp"
#include "shaders/screen.vert.hpp"
#include "shaders/texture.vert.hpp"

namespace gpu {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// The default usage of texture(): a pass must be able to draw into it and read() must be able to
// copy out of it. Tests that pass their own usage and still call read() have to include CopySrc
// themselves.
constexpr TextureUsage kTargetUsage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;

// A vertex of the test shaders: position, then four floats of data (a colour,
// or a texture coordinate in the first two).
struct Vertex {
  // The order and size of these fields is what vertex_layout() describes to the pipelines. Two
  // floats of position take bytes 0 to 7 and four floats of data bytes 8 to 23, so one vertex is
  // 24 bytes.
  float x, y;
  float r, g, b, a;
};

// Feeds the position to shader location 0 from byte 0 and the data to location 1 from byte 8, just
// past the two position floats. The stride follows sizeof(Vertex), but the offsets and formats are
// written by hand and must change along with the struct.
VertexBufferLayout vertex_layout() {
  return VertexBufferLayout{
      .array_stride = sizeof(Vertex),
      .step_mode = VertexStepMode::Vertex,
      .attributes = {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}},
  };
}

// Gives a view of the container's elements as they lie in memory, without a copy, so the container
// has to live until the call that takes the view returns.
std::span<const std::byte> bytes_of(const auto& container) {
  return std::as_bytes(std::span(container));
}

// Google Test builds a new fixture for each test, so every test has its own device, error list and
// resource counters. A test that provokes an error on purpose must take it with take_errors() or
// expect_one_error(), since TearDown turns each one left over into a failure.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto instance =
        Instance::create({.backends = Backends::Vulkan, .flags = InstanceFlags::Validation});
    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs, with
    // whichever members were not yet filled in still null.
    ASSERT_TRUE(instance) << instance.error().message;
    // Without the layer, wrong Vulkan calls would go unreported and the tests would pass without
    // having checked them, so its absence counts as a failure and not as a reason to skip.
    ASSERT_TRUE(instance->validation_enabled()) << "the Vulkan validation layer must be installed";
    auto adapter = instance->request_adapter({});
    ASSERT_TRUE(adapter) << adapter.error().message;
    adapter_ = *adapter;
    // Starts from the default limits and raises only the 2D texture size to what the adapter
    // offers. The limits test checks both halves of this: the defaults stay as they are and the
    // texture size equals the adapter's.
    Limits limits;
    limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
    auto created = adapter->request_device({.label = "test", .required_limits = limits});
    ASSERT_TRUE(created) << created.error().message;
    device_ = created->first;
    queue_ = created->second;
  }

  void TearDown() override {
    // SetUp stopped before it had a device, and has already reported why; there is nothing to wait
    // for or to collect.
    if (device_.is_null()) return;
    // Waits for the submitted work first, so that errors which come up while it completes are in
    // the list when it is taken below.
    EXPECT_TRUE(device_.poll(Maintain::Wait));
    for (const Error& error : device_.take_errors())
      ADD_FAILURE() << "unexpected GPU error: " << error.message;
  }

  // Expects exactly one recorded error, of the layer's own, containing `part`.
  void expect_one_error(const std::string& part) {
    // Taking the errors also empties the list, whatever the checks below find. The expected error
    // therefore does not fail the test again in TearDown, and the next case of a loop starts from
    // an empty list.
    const std::vector<Error> errors = device_.take_errors();
    // This ASSERT leaves only this helper, not the calling test. It is needed before errors[0] is
    // touched, which would be out of bounds on an empty list.
    ASSERT_EQ(errors.size(), 1u) << "errors recorded: " << errors.size()
                                 << (errors.empty() ? "" : ", first: " + errors[0].message);
    EXPECT_EQ(errors[0].kind, Error::Kind::Validation);
    EXPECT_NE(errors[0].message.find(part), std::string::npos) << errors[0].message;
    // Messages passed on from Vulkan carry the words "validation layer", as
    // ValidationLayerMessagesAreRecorded checks. Their absence shows that the GPU layer refused
    // the request by its own check.
    EXPECT_EQ(errors[0].message.find("validation layer"), std::string::npos) << errors[0].message;
  }

  Texture texture(std::uint32_t width, std::uint32_t height, TextureUsage usage = kTargetUsage,
                  TextureFormat format = TextureFormat::Rgba8Unorm) {
    // The sizes go through unchecked, so that the tests of invalid requests can ask for a zero or
    // oversized texture through the same helper. The texture has a single level; tests of mip
    // levels build their own descriptor.
    return device_.create_texture({.label = "test texture",
                                   .size = {width, height, 1},
                                   .mip_level_count = 1,
                                   .sample_count = 1,
                                   .format = format,
                                   .usage = usage,
                                   .view_formats = {}});
  }

  // The texture's RGBA8 texels of one level, rows from the top.
  std::vector<Pixel> read(const Texture& source, std::uint32_t level = 0) {
    // The copy must have the size of the level and not of the texture: level 1 of a 4 x 4 texture
    // is read as 2 x 2.
    const std::uint32_t w = mip_level_size(source.width(), level);
    const std::uint32_t h = mip_level_size(source.height(), level);
    // A copy to a buffer needs rows that are a multiple of 256 bytes, so the row size is rounded
    // up. A width of 4 gives 16 bytes and (16 + 255) / 256 * 256 = 256; a width of 64 gives
    // exactly 256 and stays 256; a width of 65 gives 260 and becomes 512.
    const std::uint32_t padded = (w * 4 + 255) / 256 * 256;
    Buffer buffer = device_.create_buffer({.label = "read-back",
                                           .size = std::uint64_t{padded} * h,
                                           .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder = device_.create_command_encoder("read");
    encoder.copy_texture_to_buffer({.texture = source, .mip_level = level},
                                   {.buffer = buffer, .layout = {.bytes_per_row = padded}},
                                   {w, h, 1});
    queue_.submit({encoder.finish()});
    bool mapped = false;
    // The callback writes to a local variable by reference, so it has to run before this method
    // returns; the waiting poll below sees to that.
    buffer.map_async(0, buffer.size(),
                     [&](std::expected<void, Error> result) { mapped = result.has_value(); });
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(device_.poll(Maintain::Wait));
    EXPECT_TRUE(mapped);
    std::vector<Pixel> out(std::size_t{w} * h);
    const auto range = buffer.mapped_range();
    // When the mapping failed there may be fewer bytes than the copy below would read. The pixels
    // are then returned as they were created, all zero, and the EXPECT above has already marked
    // the test as failed.
    if (range.size() < buffer.size()) return out;
    for (std::uint32_t y = 0; y < h; ++y) {
      // Source rows are `padded` bytes apart while the rows of `out` follow each other directly,
      // so each row is copied by itself. Callers can then index the result as y * width + x.
      std::memcpy(out.data() + std::size_t{y} * w, range.data() + std::size_t{y} * padded,
                  std::size_t{w} * 4);
    }
    buffer.unmap();
    return out;
  }

  // The data arrives by a queue write, which is why the buffer needs CopyDst next to Vertex. A
  // write made before a submission is seen by the draws of that submission, so callers can record
  // and submit right after.
  Buffer vertices(const std::vector<Vertex>& list) {
    Buffer buffer = device_.create_buffer({.label = "vertices",
                                           .size = list.size() * sizeof(Vertex),
                                           .usage = BufferUsage::Vertex | BufferUsage::CopyDst});
    queue_.write_buffer(buffer, 0, bytes_of(list));
    return buffer;
  }

  // Rounds nothing up: the buffer is as large as the values given. Callers that use dynamic
  // offsets must pass enough floats for the last one, as with 128 floats (512 bytes) for a 16-byte
  // tint at offset 256.
  Buffer uniform(const std::vector<float>& values) {
    Buffer buffer = device_.create_buffer({.label = "uniform",
                                           .size = values.size() * sizeof(float),
                                           .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
    queue_.write_buffer(buffer, 0, bytes_of(values));
    return buffer;
  }

  ShaderModule shader(std::span<const std::uint32_t> words, std::string label) {
    return device_.create_shader_module({.label = std::move(label), .spirv = words});
  }

  // The group the screen and texture vertex shaders read their target size from. Tests place it at
  // index 0 of the pipeline's groups and bind view_group() there.
  BindGroupLayout view_layout() {
    return device_.create_bind_group_layout(
        {.label = "view",
         .entries = {{.binding = 0,
                      .visibility = ShaderStages::Vertex,
                      .type = BindGroupLayoutEntry::Type::UniformBuffer}}});
  }

  // Makes a new uniform buffer for every call: width, height and two zeros that fill it up to 16
  // bytes. The handle to the buffer is a temporary, so once this returns it is the bind group that
  // keeps the buffer alive.
  BindGroup view_group(const BindGroupLayout& layout, float width, float height) {
    return device_.create_bind_group(
        {.label = "view",
         .layout = layout,
         .entries = {{.binding = 0, .buffer = BufferBinding{uniform({width, height, 0, 0})}}}});
  }

  // Group 1 of the sampling shader: a tint at a dynamic offset, the texture
  // and its sampler.
  BindGroupLayout sample_params_layout() {
    // With the dynamic offset, one bind group can serve several tints: each set_bind_group call
    // says where in the buffer the 16 bytes of the tint start. The offsets used are multiples of
    // 256, the alignment that the limits test checks.
    return device_.create_bind_group_layout(
        {.label = "params",
         .entries = {{.binding = 0,
                      .visibility = ShaderStages::Fragment,
                      .type = BindGroupLayoutEntry::Type::UniformBuffer,
                      .buffer = {.has_dynamic_offset = true, .min_binding_size = 16}},
                     {.binding = 1,
                      .visibility = ShaderStages::Fragment,
                      .type = BindGroupLayoutEntry::Type::Texture},
                     {.binding = 2,
                      .visibility = ShaderStages::Fragment,
                      .type = BindGroupLayoutEntry::Type::Sampler}}});
  }

  // What the tests vary in a pipeline; an empty setup draws clip-space vertices in their own
  // colour, without groups, blending or a stencil. Tests fill it with designated initialisers,
  // which C++ requires in the order of declaration, so moving a field breaks those calls.
  struct PipelineSetup {
    std::span<const std::uint32_t> vertex = clip_vert;
    std::span<const std::uint32_t> fragment = color_frag;
    // The position in this list is the group number in the shader. The sampling shader has its
    // parameters in group 1, so its pipelines need an empty layout in front of them.
    std::vector<BindGroupLayout> groups{};
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend{};
    ColorWrites writes = ColorWrites::All;
    PrimitiveState primitive{};
    std::optional<DepthStencilState> depth_stencil{};
  };

  // Builds shader modules and the pipeline layout anew on each call and keeps no handle to them,
  // so the pipeline must not depend on the callers holding them. The vertex layout is fixed, hence
  // every vertex shader passed in has to accept the format of Vertex.
  RenderPipeline pipeline(const PipelineSetup& setup) {
    return device_.create_render_pipeline({
        .label = "test pipeline",
        .layout =
            device_.create_pipeline_layout({.label = "test", .bind_group_layouts = setup.groups}),
        .vertex = {.module = shader(setup.vertex, "vertex"),
                   .entry_point = "main",
                   .buffers = {vertex_layout()}},
        .primitive = setup.primitive,
        .depth_stencil = setup.depth_stencil,
        .fragment =
            FragmentState{.module = shader(setup.fragment, "fragment"),
                          .entry_point = "main",
                          .targets = {ColorTargetState{setup.format, setup.blend, setup.writes}}},
    });
  }

  // Stores the colour result, since read() copies the texture after the pass is over. There is no
  // depth or stencil attachment; the stencil tests add theirs to the returned descriptor.
  RenderPassDescriptor pass_on(const TextureView& view, LoadOp load) {
    return RenderPassDescriptor{
        .label = "test pass",
        .color_attachments = {RenderPassColorAttachment{view, load, StoreOp::Store}},
        .depth_stencil_attachment = std::nullopt};
  }

  // All three stay null until SetUp has got that far; TearDown relies on this for the device.
  Adapter adapter_;
  Device device_;
  Queue queue_;
};

// Two triangles covering the whole clip space, with one colour.
std::vector<Vertex> full_quad(float r, float g, float b, float a) {
  // Each triangle runs counter-clockwise with y up: top left, bottom left, top right, then top
  // right, bottom left, bottom right. The stencil test counts on this winding to tell front from
  // back. The four colour floats double as texture coordinates in the first two for the sampling
  // shader.
  return {{-1, 1, r, g, b, a}, {-1, -1, r, g, b, a}, {1, 1, r, g, b, a},
          {1, 1, r, g, b, a},  {-1, -1, r, g, b, a}, {1, -1, r, g, b, a}};
}

TEST_F(GpuTest, DeviceReportsWebGpuLimitsWithAdapterTextureSizes) {
  const Limits& limits = device_.limits();
  // Tests that use a dynamic offset place their second tint 64 floats, 256 bytes, into the buffer
  // to meet this alignment.
  EXPECT_EQ(limits.min_uniform_buffer_offset_alignment, 256u);
  EXPECT_EQ(limits.max_bind_groups, 4u);
  EXPECT_EQ(limits.max_texture_dimension_2d, adapter_.limits().max_texture_dimension_2d);
  EXPECT_GE(limits.max_texture_dimension_2d, 8192u);
  EXPECT_FALSE(adapter_.info().name.empty());

  Limits too_large;
  // One more than the adapter has is the smallest request that must fail. It has to be refused
  // with an error that names the limit, rather than lowered to what is available.
  too_large.max_texture_dimension_2d = adapter_.limits().max_texture_dimension_2d + 1;
  auto refused = adapter_.request_device({.label = {}, .required_limits = too_large});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Error::Kind::Device);
  EXPECT_NE(refused.error().message.find("max_texture_dimension_2d"), std::string::npos);
}

TEST_F(GpuTest, ValidationLayerMessagesAreRecorded) {
  // Bypasses the layer's own checks to make sure the validation layer is
  // listening: a zero-sized Vulkan buffer is invalid.
  VkDevice vk = device_.state_->context->device;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 0;
  info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  // A driver may create the buffer in spite of the bad size. It is then destroyed at once, because
  // a buffer left behind would be reported as a leak when the device goes.
  if (vkCreateBuffer(vk, &info, nullptr, &buffer) == VK_SUCCESS) vkDestroyBuffer(vk, buffer, nullptr);
  const std::vector<Error> errors = device_.take_errors();
  // Checks for at least one error and not exactly one, as the validation layer may report several
  // messages for a single call. Taking them also keeps TearDown from failing the test over this
  // deliberate mistake.
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].kind, Error::Kind::Validation);
  EXPECT_NE(errors[0].message.find("validation layer"), std::string::npos) << errors[0].message;
}

TEST_F(GpuTest, TexturesCompareAndHashByIdentity) {
  Texture a = texture(2, 2);
  Texture same = a;
  // Same size, format and usage as `a`, so only the identity of the resource can tell the two
  // apart.
  Texture other = texture(2, 2);
  EXPECT_EQ(a, same);
  EXPECT_FALSE(a == other);
  // Equal textures must hash alike for use as keys in a hash table. Nothing is asserted about the
  // hash of `other`, since two different textures may share a hash.
  EXPECT_EQ(std::hash<Texture>{}(a), std::hash<Texture>{}(same));
}

TEST_F(GpuTest, NewTexturesAreZeroAndClearsReadBack) {
  Texture target = texture(64, 32);
  // Read before anything was written, so the zeros have to come from the layer itself: Vulkan
  // leaves the contents of a new image undefined.
  for (const Pixel& p : read(target)) ASSERT_EQ(p, (Pixel{0, 0, 0, 0}));

  CommandEncoder encoder = device_.create_command_encoder();
  {
    // The pass draws nothing, so the colour can only come from the clear. The braces end the pass
    // before the encoder is finished, an order that every test here keeps. In eight bits, 0.2
    // becomes 0.2 * 255 = 51.
    RenderPass pass =
        encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({1, 0.2, 0, 1})));
  }
  queue_.submit({encoder.finish()});
  for (const Pixel& p : read(target)) ASSERT_EQ(p, (Pixel{255, 51, 0, 255}));
}

TEST_F(GpuTest, TrianglesLandWhereTheOrientationRulesPutThem) {
  // An 8 x 8 target; each triangle covers the corner at one end of column 0.
  // Canvas coordinates are pixels with y down; clip coordinates are y up.
  enum class Shader { Clip, Screen, Texture };
  const Pixel red{255, 0, 0, 255};
  const Pixel none{0, 0, 0, 0};
  // Two pixels tell the outcomes apart: red in the first row, red in the last row, or none in
  // either when the triangle is culled. The centre of pixel (0, 0) lies at clip (-0.875, 0.875),
  // well inside the triangle (-1, 1), (-1, 0), (0, 1).
  struct Case {
    const char* name;
    // Decides how `points` are read: as clip coordinates for Clip, as pixels of the 8 x 8 canvas
    // for the other two. The points (0, 0), (0, 4), (4, 0) appear counter-clockwise through
    // Screen; Texture flips y, which also reverses the winding, so there they count as clockwise.
    Shader shader;
    FrontFace front;
    std::vector<std::array<float, 2>> points;
    Pixel first_row;  // pixel (0, 0)
    Pixel last_row;   // pixel (0, 7)
  } cases[] = {
      {"counter-clockwise in clip space is front",
       Shader::Clip,
       FrontFace::Ccw,
       {{-1, 1}, {-1, 0}, {0, 1}},
       red,
       none},
      {"clockwise in clip space is culled",
       Shader::Clip,
       FrontFace::Ccw,
       {{-1, 1}, {0, 1}, {-1, 0}},
       none,
       none},
      {"clockwise is front when asked",
       Shader::Clip,
       FrontFace::Cw,
       {{-1, 1}, {0, 1}, {-1, 0}},
       red,
       none},
      {"clip y = -1 is the last row",
       Shader::Clip,
       FrontFace::Ccw,
       {{-1, -1}, {0, -1}, {-1, 0}},
       none,
       red},
      {"screen: canvas y = 0 is the first row, counter-clockwise drawn",
       Shader::Screen,
       FrontFace::Ccw,
       {{0, 0}, {0, 4}, {4, 0}},
       red,
       none},
      {"screen: the clockwise triangle is culled",
       Shader::Screen,
       FrontFace::Ccw,
       {{0, 0}, {4, 0}, {0, 4}},
       none,
       none},
      {"texture: canvas y = 0 is the last row, clockwise front",
       Shader::Texture,
       FrontFace::Cw,
       {{0, 0}, {0, 4}, {4, 0}},
       none,
       red},
      {"texture: with a counter-clockwise front it is culled",
       Shader::Texture,
       FrontFace::Ccw,
       {{0, 0}, {0, 4}, {4, 0}},
       none,
       none},
  };
  const BindGroupLayout view = view_layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture target = texture(8, 8);
    PipelineSetup setup;
    if (c.shader != Shader::Clip) {
      // Both branches are converted to a span by hand, because the conditional operator needs one
      // common type for the two shader arrays.
      setup.vertex = c.shader == Shader::Screen ? std::span<const std::uint32_t>(screen_vert)
                                               : std::span<const std::uint32_t>(texture_vert);
      setup.groups = {view};
    }
    // With back faces culled, the winding decides whether anything is drawn at all, which makes
    // front_face visible in the pixels.
    setup.primitive = {.topology = PrimitiveTopology::TriangleList,
                      .front_face = c.front,
                      .cull_mode = Face::Back};
    RenderPipeline p = pipeline(setup);
    std::vector<Vertex> list;
    for (const auto& point : c.points) list.push_back({point[0], point[1], 1, 0, 0, 1});
    Buffer buffer = vertices(list);
    CommandEncoder encoder = device_.create_command_encoder();
    {
      RenderPass pass =
          encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({})));
      pass.set_pipeline(p);
      // The view size equals the target size, so one canvas unit is one pixel. The clip-space
      // pipeline has no groups, so nothing is bound for it.
      if (c.shader != Shader::Clip) pass.set_bind_group(0, view_group(view, 8, 8));
      pass.set_vertex_buffer(0, buffer);
      pass.draw(0, 3);
    }
    queue_.submit({encoder.finish()});
    const std::vector<Pixel> pixels = read(target);
    EXPECT_EQ(pixels[0], c.first_row);
    // Rows are 8 pixels long, so index 7 * 8 = 56 is the first pixel of the last row.
    EXPECT_EQ(pixels[7 * 8], c.last_row);
  }
}

TEST_F(GpuTest, IndexedDrawReadsItsIndicesFromTheBoundRange) {
  // Vertices 0-3 are a red full-screen quad, 4-7 a green top half. The
  // index buffer holds two junk indices, then the quad's six; bound from
  // byte 4 with base vertex 4, first index 1 is the first real index, so
  // only the green top half is drawn.
  Texture target = texture(4, 4);
  RenderPipeline p = pipeline({});
  // The vertices come in two sets of four, in the same corner order, so one list of indices fits
  // both. The base vertex chooses the set, and the colour shows which one was used.
  Buffer buffer = vertices({{-1, 1, 1, 0, 0, 1},
                            {-1, -1, 1, 0, 0, 1},
                            {1, 1, 1, 0, 0, 1},
                            {1, -1, 1, 0, 0, 1},
                            {-1, 1, 0, 1, 0, 1},
                            {-1, 0, 0, 1, 0, 1},
                            {1, 1, 0, 1, 0, 1},
                            {1, 0, 0, 1, 0, 1}});
  // The junk value 7 plus base vertex 4 would be vertex 11 of 8, so starting one index too early
  // cannot pass for a correct draw.
  const std::array<std::uint32_t, 8> list{7, 7, 0, 1, 2, 2, 1, 3};
  Buffer indices = device_.create_buffer(
      {.label = "indices", .size = 32, .usage = BufferUsage::Index | BufferUsage::CopyDst});
  queue_.write_buffer(indices, 0, std::as_bytes(std::span(list)));
  CommandEncoder encoder = device_.create_command_encoder();
  {
    RenderPass pass =
        encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({})));
    pass.set_pipeline(p);
    pass.set_vertex_buffer(0, buffer);
    // Byte 4 skips the first junk index. The bound range is then 28 bytes, or seven 32-bit
    // indices.
    pass.set_index_buffer(indices, IndexFormat::Uint32, 4);
    // Six indices from first index 1 are numbers 1 to 6 of the seven bound, so the draw ends
    // exactly at the end of the range. The base vertex is added to each: 0, 1, 2, 2, 1, 3 become
    // vertices 4, 5, 6, 6, 5, 7. If it were ignored, the whole target would turn red.
    pass.draw_indexed(6, 1, 4);
  }
  queue_.submit({encoder.finish()});
  EXPECT_TRUE(device_.take_errors().empty());
  const std::vector<Pixel> pixels = read(target);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      // The green quad reaches from clip y = 1 down to 0, which is the upper two of the four rows.
      // The rest keeps the transparent clear.
      EXPECT_EQ(pixels[y * 4 + x], y < 2 ? (Pixel{0, 255, 0, 255}) : (Pixel{0, 0, 0, 0}));
    }
  }
}

TEST_F(GpuTest, TextureRenderedInOnePassIsSampledInALaterPass) {
  // Pass 1 paints a 4 x 4 texture blue with a green top half; pass 2 copies
  // it texel for texel onto the target through the sampling shader, with a
  // tint read at dynamic offset 256 (offset 0 holds black, to catch a wrong
  // offset).
  Texture image = texture(4, 4, TextureUsage::RenderAttachment | TextureUsage::TextureBinding);
  Texture target = texture(4, 4);
  RenderPipeline paint = pipeline({});
  // Stands in for group 0, which the sampling shader does not use, so that the parameters land in
  // group 1.
  BindGroupLayout empty = device_.create_bind_group_layout({.label = "empty", .entries = {}});
  BindGroupLayout params = sample_params_layout();
  RenderPipeline copy =
      pipeline({.vertex = clip_vert, .fragment = sample_frag, .groups = {empty, params}});
  // 128 floats are 512 bytes, room for two tints 256 bytes apart. Floats 64 to 67 begin at byte 64
  // * 4 = 256 and make a white tint; everything in front of them stays zero.
  std::vector<float> tints(128, 0.0f);
  for (int i = 64; i < 68; ++i) tints[i] = 1.0f;
  Sampler nearest = device_.create_sampler({.label = "nearest"});
  // The tint is bound with a size of 16 bytes at offset 0. The dynamic offset given to
  // set_bind_group moves that window, and without the explicit size the binding would not be
  // limited to a single tint.
  BindGroup group = device_.create_bind_group(
      {.label = "params",
       .layout = params,
       .entries = {{.binding = 0, .buffer = BufferBinding{uniform(tints), 0, 16}},
                   {.binding = 1, .texture_view = image.create_view()},
                   {.binding = 2, .sampler = nearest}}});
  BindGroup nothing = device_.create_bind_group({.label = "empty", .layout = empty, .entries = {}});
  Buffer top_half = vertices({{-1, 1, 0, 1, 0, 1},
                              {-1, 0, 0, 1, 0, 1},
                              {1, 1, 0, 1, 0, 1},
                              {1, 1, 0, 1, 0, 1},
                              {-1, 0, 0, 1, 0, 1},
                              {1, 0, 0, 1, 0, 1}});
  // Texture coordinate (0, 0) is the first row's first texel.
  Buffer quad = vertices({{-1, 1, 0, 0, 0, 0},
                          {-1, -1, 0, 1, 0, 0},
                          {1, 1, 1, 0, 0, 0},
                          {1, 1, 1, 0, 0, 0},
                          {-1, -1, 0, 1, 0, 0},
                          {1, -1, 1, 1, 0, 0}});

  CommandEncoder encoder = device_.create_command_encoder("two passes");
  {
    // Both passes are recorded in one encoder, so the image has to change from attachment to
    // sampled texture between them inside a single submission. The validation layer reports it if
    // that change is missing.
    RenderPass pass =
        encoder.begin_render_pass(pass_on(image.create_view(), LoadOp::clear_to({0, 0, 1, 1})));
    pass.set_pipeline(paint);
    pass.set_vertex_buffer(0, top_half);
    pass.draw(0, 6);
  }
  {
    RenderPass pass =
        encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({})));
    pass.set_pipeline(copy);
    // The pipeline's layout has a group 0, although an empty one, so a matching empty group is
    // bound for it.
    pass.set_bind_group(0, nothing);
    const std::uint32_t offset = 256;
    // The braces make a span of one offset, for the one binding in the layout that has a dynamic
    // offset.
    pass.set_bind_group(1, group, {&offset, 1});
    pass.set_vertex_buffer(0, quad);
    pass.draw(0, 6);
  }
  queue_.submit({encoder.finish()});
  const std::vector<Pixel> pixels = read(target);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      // Green must still be on top after the copy. A flip in either pass alone would put it in the
      // lower two rows, and the tint at offset 0 would turn the colours black.
      EXPECT_EQ(pixels[y * 4 + x], y < 2 ? (Pixel{0, 255, 0, 255}) : (Pixel{0, 0, 255, 255}));
    }
  }
}

// The passes of one submission share a Vulkan command buffer, whose bindings
// and dynamic state outlast each pass: each pass must still draw with what
// it set itself, and with the full target where it set no viewport or
// scissor, whatever the pass before it left.
TEST_F(GpuTest, PassesOfOneSubmissionDrawWithTheirOwnState) {
  BindGroupLayout empty = device_.create_bind_group_layout({.label = "empty", .entries = {}});
  BindGroupLayout params = sample_params_layout();
  RenderPipeline tinted =
      pipeline({.vertex = clip_vert, .fragment = sample_frag, .groups = {empty, params}});
  // A single white texel lets the tint through unchanged, so the pixel colour tells which dynamic
  // offset was in force.
  Texture white = texture(1, 1, TextureUsage::TextureBinding | TextureUsage::CopyDst);
  const std::array<std::uint8_t, 4> opaque{255, 255, 255, 255};
  queue_.write_texture({.texture = white}, bytes_of(opaque), {.bytes_per_row = 4}, {1, 1, 1});
  // Red at offset 0, green at offset 256.
  std::vector<float> tints(128, 0.0f);
  // Each tint is four floats, red, green, blue, alpha. Floats 0 and 3 give opaque red at byte 0;
  // floats 65 and 67 give opaque green in the tint that starts at float 64, byte 256.
  tints[0] = tints[3] = 1.0f;
  tints[65] = tints[67] = 1.0f;
  BindGroup group = device_.create_bind_group(
      {.label = "params",
       .layout = params,
       .entries = {{.binding = 0, .buffer = BufferBinding{uniform(tints), 0, 16}},
                   {.binding = 1, .texture_view = white.create_view()},
                   {.binding = 2, .sampler = device_.create_sampler({.label = "nearest"})}}});
  BindGroup nothing = device_.create_bind_group({.label = "empty", .layout = empty, .entries = {}});
  // The whole target, then its top half, in one buffer.
  std::vector<Vertex> quads = full_quad(0, 0, 0, 0);
  // Raises the lower edge to the middle: a y of -1 becomes 0, a y of 1 stays. Vertices 6 to 11
  // thus cover the upper half only, and the zeros after them are texture coordinate (0, 0).
  for (const Vertex& v : full_quad(0, 0, 0, 0))
    quads.push_back({v.x, v.y < 0 ? 0.0f : v.y, 0, 0, 0, 0});
  Buffer buffer = vertices(quads);
  // Six vertices of 24 bytes, 144 bytes, is where the second quad starts.
  constexpr std::uint64_t kTopHalf = 6 * sizeof(Vertex);

  constexpr Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kNone{0, 0, 0, 0};
  // The order of the cases is part of the test. Each is compared with what the pass before it
  // could have left behind: a viewport and scissor the second case does not set, then a changed
  // offset, then changed vertices, then the first vertices once more.
  struct Case {
    const char* name;
    std::uint32_t tint_offset;
    std::uint64_t vertex_offset;
    bool top_left_only;  // viewport of the left half, scissor of the top half
    std::function<Pixel(std::uint32_t x, std::uint32_t y)> expected;
  };
  // In the first case, the viewport squeezes the full quad into columns 0 and 1 and the scissor
  // keeps rows 0 and 1, so only the upper left 2 x 2 pixels turn red.
  const Case cases[] = {
      {"viewport and scissor set", 0, 0, true,
       [&](std::uint32_t x, std::uint32_t y) { return x < 2 && y < 2 ? kRed : kNone; }},
      {"whole target, other offset", 256, 0, false, [&](auto, auto) { return kGreen; }},
      {"first offset again", 0, 0, false, [&](auto, auto) { return kRed; }},
      {"other vertices", 256, kTopHalf, false,
       [&](std::uint32_t, std::uint32_t y) { return y < 2 ? kGreen : kNone; }},
      {"first vertices again", 256, 0, false, [&](auto, auto) { return kGreen; }},
  };
  std::vector<Texture> targets;
  CommandEncoder encoder = device_.create_command_encoder("passes");
  for (const Case& c : cases) {
    // The targets are kept in a list because they are read only after the single submission, when
    // the loop is long over.
    targets.push_back(texture(4, 4));
    // The pass ends with its loop iteration, so it is closed before the next one begins on the
    // same encoder.
    RenderPass pass =
        encoder.begin_render_pass(pass_on(targets.back().create_view(), LoadOp::clear_to({})));
    pass.set_pipeline(tinted);
    pass.set_bind_group(0, nothing);
    pass.set_bind_group(1, group, {&c.tint_offset, 1});
    pass.set_vertex_buffer(0, buffer, c.vertex_offset);
    if (c.top_left_only) {
      pass.set_viewport(0, 0, 2, 4, 0, 1);
      pass.set_scissor_rect(0, 0, 4, 2);
    }
    pass.draw(0, 6);
  }
  // One submission for all five passes is the point of the test: with one for each, no state could
  // carry over from pass to pass.
  queue_.submit({encoder.finish()});
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::vector<Pixel> pixels = read(targets[i]);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        EXPECT_EQ(pixels[y * 4 + x], cases[i].expected(x, y));
      }
    }
  }
}

TEST_F(GpuTest, StencilIncrementAndDecrementWrap) {
  // Counter-clockwise (front) triangles add one to the stencil, clockwise
  // (back) ones take one away, both wrapping in eight bits; a final pass
  // paints green where the stencil equals the reference.
  struct Case {
    // The expected value is 0 plus the front draws minus the back draws, modulo 256. One decrement
    // gives 255, and 256 increments give 0 again.
    const char* name;
    int front_draws;
    int back_draws;
    std::uint32_t value;
  } cases[] = {
      {"three increments", 3, 0, 3},
      {"a decrement below zero wraps to 255", 0, 1, 255},
      {"256 increments wrap to zero", 256, 0, 0},
      {"increments and decrements cancel", 2, 2, 0},
  };
  for (TextureFormat format : {TextureFormat::Stencil8, TextureFormat::Depth24PlusStencil8}) {
    SCOPED_TRACE(format_name(format));
    // Only the operation on pass differs between front and back, so the winding of a quad decides
    // whether it counts up or down.
    DepthStencilState counting{.format = format,
                               .stencil_front = {.pass_op = StencilOperation::IncrementWrap},
                               .stencil_back = {.pass_op = StencilOperation::DecrementWrap}};
    DepthStencilState equal{.format = format,
                            .stencil_front = {.compare = CompareFunction::Equal},
                            .stencil_back = {.compare = CompareFunction::Equal}};
    // Writes no colour, so that a green pixel can only come from the final draw with the comparing
    // pipeline.
    RenderPipeline count = pipeline({.writes = ColorWrites::None, .depth_stencil = counting});
    RenderPipeline test = pipeline({.depth_stencil = equal});
    std::vector<Vertex> list = full_quad(0, 1, 0, 1);
    // The same quad wound the other way.
    for (int i = 0; i < 6; i += 3) {
      // Appends each triangle with its last two corners swapped: corners 0, 1, 2 become 0, 2, 1.
      // Vertices 0 to 5 are then the front-facing quad and 6 to 11 the same area facing back.
      Vertex v = list[i + 1];
      list.push_back(list[i]);
      list.push_back(list[i + 2]);
      list.push_back(v);
    }
    Buffer buffer = vertices(list);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case runs twice, once with the right reference and once with the next value up. The
      // second must leave the pixel empty, which shows that the comparison really depends on the
      // stencil. The mask keeps the reference in eight bits: 255 + 1 becomes 0.
      for (std::uint32_t reference : {c.value, (c.value + 1) & 0xFF}) {
        Texture target = texture(4, 4);
        // New for each run, since the counting draws change the stencil and the next run must
        // start from a cleared one.
        Texture stencil = texture(4, 4, TextureUsage::RenderAttachment, format);
        CommandEncoder encoder = device_.create_command_encoder();
        {
          RenderPassDescriptor d = pass_on(target.create_view(), LoadOp::clear_to({}));
          // The depth part is given only for a format that has depth; Stencil8 gets none. Depth is
          // cleared to 1, the far end of the range.
          d.depth_stencil_attachment = RenderPassDepthStencilAttachment{
              stencil.create_view(),
              has_depth(format)
                  ? std::optional<DepthOps>(DepthOps{.clear = true, .clear_value = 1.0f})
                  : std::nullopt,
              StencilOps{}};
          RenderPass pass = encoder.begin_render_pass(d);
          pass.set_pipeline(count);
          pass.set_vertex_buffer(0, buffer);
          for (int i = 0; i < c.front_draws; ++i) pass.draw(0, 6);
          for (int i = 0; i < c.back_draws; ++i) pass.draw(6, 6);
          // Changing the pipeline inside the pass leaves the stencil as counted, so the check
          // needs no second pass.
          pass.set_pipeline(test);
          pass.set_stencil_reference(reference);
          pass.draw(0, 6);
        }
        queue_.submit({encoder.finish()});
        const Pixel expected = reference == c.value ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 0, 0};
        // Index 5 is pixel (1, 1) of the 4 x 4 target.
        EXPECT_EQ(read(target)[5], expected) << "reference " << reference;
      }
    }
  }
}

TEST_F(GpuTest, StencilWriteMaskHoldsUntilTheNextPipeline) {
  // Each draw adds one to the stencil under the write mask in force; a final
  // pass paints green where the stencil equals the reference.
  struct Case {
    // With mask 1, only bit 0 is stored: 0 + 1 stores 1, 1 + 1 = 2 stores 0, 0 + 1 stores 1, so
    // three draws end at 1. With mask 2, 0 + 1 = 1 has bit 1 clear, so the stencil stays at 0 each
    // time.
    const char* name;
    std::optional<std::uint32_t> mask;  // none: the pipeline's own (0xFF)
    bool set_pipeline_again;            // after the mask, before the draws
    int draws;
    std::uint32_t value;
  } cases[] = {
      {"the pipeline's mask", std::nullopt, false, 3, 3},
      {"mask 0 keeps the stencil", 0x00, false, 3, 0},
      {"mask 1 writes the low bit only", 0x01, false, 3, 1},
      {"mask 2 writes bit 1 only", 0x02, false, 3, 0},
      {"set_pipeline brings back the pipeline's mask", 0x00, true, 2, 2},
  };
  // Both faces count up, so here the winding of the quad does not matter, unlike in the test
  // above.
  const DepthStencilState counting{.format = TextureFormat::Stencil8,
                                   .stencil_front = {.pass_op = StencilOperation::IncrementWrap},
                                   .stencil_back = {.pass_op = StencilOperation::IncrementWrap},
                                   .stencil_write_mask = 0xFF};
  const DepthStencilState equal{.format = TextureFormat::Stencil8,
                                .stencil_front = {.compare = CompareFunction::Equal},
                                .stencil_back = {.compare = CompareFunction::Equal}};
  RenderPipeline count = pipeline({.writes = ColorWrites::None, .depth_stencil = counting});
  RenderPipeline test = pipeline({.depth_stencil = equal});
  Buffer buffer = vertices(full_quad(0, 1, 0, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected values go no higher than 3, so value + 1 needs no wrap to eight bits.
    for (std::uint32_t reference : {c.value, c.value + 1}) {
      Texture target = texture(4, 4);
      Texture stencil = texture(4, 4, TextureUsage::RenderAttachment, TextureFormat::Stencil8);
      CommandEncoder encoder = device_.create_command_encoder();
      {
        RenderPassDescriptor d = pass_on(target.create_view(), LoadOp::clear_to({}));
        d.depth_stencil_attachment =
            RenderPassDepthStencilAttachment{stencil.create_view(), std::nullopt, StencilOps{}};
        RenderPass pass = encoder.begin_render_pass(d);
        pass.set_pipeline(count);
        pass.set_vertex_buffer(0, buffer);
        // Set after the pipeline, because set_pipeline puts the pipeline's own mask back; the next
        // line uses just that for the last case.
        if (c.mask) pass.set_stencil_write_mask(*c.mask);
        if (c.set_pipeline_again) pass.set_pipeline(count);
        for (int i = 0; i < c.draws; ++i) pass.draw(0, 6);
        pass.set_pipeline(test);
        pass.set_stencil_reference(reference);
        pass.draw(0, 6);
      }
      queue_.submit({encoder.finish()});
      const Pixel expected = reference == c.value ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 0, 0};
      EXPECT_EQ(read(target)[5], expected) << "reference " << reference;
    }
  }
  EXPECT_TRUE(device_.take_errors().empty());
}

TEST_F(GpuTest, BlendFactorsFollowWebGpu) {
  // Destination (0.2, 0.4, 0.6, 0.8), source (0.6, 0.4, 0.2, 0.5): each
  // factor is tried as the source factor (destination Zero) and as the
  // destination factor (source Zero).
  const std::array<float, 4> dst{0.2f, 0.4f, 0.6f, 0.8f};
  const std::array<float, 4> src{0.6f, 0.4f, 0.2f, 0.5f};
  // Works out the expected factor independently of the layer, for one channel. For
  // SrcAlphaSaturated, the colour channels use min(0.5, 1 - 0.8) = 0.2 and alpha uses 1.
  auto factor = [&](BlendFactor f, int channel) -> float {
    switch (f) {
      case BlendFactor::Zero:
        return 0;
      case BlendFactor::One:
        return 1;
      case BlendFactor::Src:
        return src[channel];
      case BlendFactor::OneMinusSrc:
        return 1 - src[channel];
      case BlendFactor::SrcAlpha:
        return src[3];
      case BlendFactor::OneMinusSrcAlpha:
        return 1 - src[3];
      case BlendFactor::Dst:
        return dst[channel];
      case BlendFactor::OneMinusDst:
        return 1 - dst[channel];
      case BlendFactor::DstAlpha:
        return dst[3];
      case BlendFactor::OneMinusDstAlpha:
        return 1 - dst[3];
      case BlendFactor::SrcAlphaSaturated:
        return channel == 3 ? 1.0f : std::fmin(src[3], 1 - dst[3]);
    }
    // Reached only by a value that the switch does not list. A factor added to the enum needs a
    // case above and an entry in the list below.
    return 0;
  };
  const BlendFactor all[] = {BlendFactor::Zero,
                             BlendFactor::One,
                             BlendFactor::Src,
                             BlendFactor::OneMinusSrc,
                             BlendFactor::SrcAlpha,
                             BlendFactor::OneMinusSrcAlpha,
                             BlendFactor::Dst,
                             BlendFactor::OneMinusDst,
                             BlendFactor::DstAlpha,
                             BlendFactor::OneMinusDstAlpha,
                             BlendFactor::SrcAlphaSaturated};
  Buffer buffer = vertices(full_quad(src[0], src[1], src[2], src[3]));
  for (bool as_source : {true, false}) {
    for (BlendFactor f : all) {
      SCOPED_TRACE(testing::Message()
                   << (as_source ? "source" : "destination") << " factor " << static_cast<int>(f));
      // With Zero on the other side, the sum has a single term, so a wrong factor cannot be hidden
      // by the other. The same component serves colour and alpha.
      const BlendComponent component{as_source ? f : BlendFactor::Zero,
                                     as_source ? BlendFactor::Zero : f, BlendOperation::Add};
      RenderPipeline p = pipeline({.blend = BlendState{component, component}});
      Texture target = texture(2, 2);
      CommandEncoder encoder = device_.create_command_encoder();
      {
        // The clear puts the destination colour in place. Its values are whole in eight bits (51,
        // 102, 153, 204), so storing them loses nothing before the blend.
        RenderPass pass = encoder.begin_render_pass(
            pass_on(target.create_view(), LoadOp::clear_to({dst[0], dst[1], dst[2], dst[3]})));
        pass.set_pipeline(p);
        pass.set_vertex_buffer(0, buffer);
        pass.draw(0, 6);
      }
      queue_.submit({encoder.finish()});
      const Pixel got = read(target)[0];
      for (int channel = 0; channel < 4; ++channel) {
        const float value = (as_source ? src[channel] : dst[channel]) * factor(f, channel);
        // Src as the source factor on red gives 0.6 * 0.6 = 0.36, or 91.8 of 255. The tolerance of
        // just over one step allows for rounding, as with source alpha 0.5 under One, which is
        // 127.5 and may be stored as 127 or 128.
        EXPECT_NEAR(got[channel], value * 255.0f, 1.01f) << "channel " << channel;
      }
    }
  }
}

TEST_F(GpuTest, ResourcesDroppedBeforeSubmissionStayValidForIt) {
  Texture target = texture(4, 4);
  CommandEncoder encoder = device_.create_command_encoder();
  {
    // Everything the pass uses is dropped at the end of this scope, before
    // the submission.
    Texture image = texture(4, 4, TextureUsage::TextureBinding | TextureUsage::CopyDst);
    std::vector<std::uint8_t> texels(4 * 4 * 4, 0);
    // Sets the first and fourth byte of every texel, so the image is opaque red throughout.
    for (std::size_t i = 0; i < texels.size(); i += 4) texels[i] = texels[i + 3] = 255;
    queue_.write_texture({.texture = image}, bytes_of(texels), {.offset = 0, .bytes_per_row = 16},
                         {4, 4, 1});
    BindGroupLayout empty = device_.create_bind_group_layout({.label = "empty", .entries = {}});
    BindGroupLayout params = device_.create_bind_group_layout(
        {.label = "params",
         .entries = {{.binding = 0,
                      .visibility = ShaderStages::Fragment,
                      .type = BindGroupLayoutEntry::Type::UniformBuffer,
                      .buffer = {.has_dynamic_offset = true}},
                     {.binding = 1,
                      .visibility = ShaderStages::Fragment,
                      .type = BindGroupLayoutEntry::Type::Texture},
                     {.binding = 2,
                      .visibility = ShaderStages::Fragment,
                      .type = BindGroupLayoutEntry::Type::Sampler}}});
    RenderPipeline copy =
        pipeline({.vertex = clip_vert, .fragment = sample_frag, .groups = {empty, params}});
    BindGroup group = device_.create_bind_group(
        {.label = "params",
         .layout = params,
         .entries = {{.binding = 0, .buffer = BufferBinding{uniform({1, 1, 1, 1}), 0, 16}},
                     {.binding = 1, .texture_view = image.create_view()},
                     {.binding = 2, .sampler = device_.create_sampler({})}}});
    // Every corner has texture coordinate (0.5, 0.5), and the image has one colour, so the exact
    // texel sampled does not matter.
    Buffer quad = vertices(full_quad(0.5f, 0.5f, 0, 0));
    // Declared last in the scope and therefore destroyed first: the pass ends while the handles it
    // used still exist, and these go next, before finish() and submit().
    RenderPass pass =
        encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({})));
    pass.set_pipeline(copy);
    // This bind group is a temporary that is gone after the statement, so from here on only the
    // recorded pass can keep it alive.
    pass.set_bind_group(
        0, device_.create_bind_group({.label = "empty", .layout = empty, .entries = {}}));
    const std::uint32_t offset = 0;
    pass.set_bind_group(1, group, {&offset, 1});
    pass.set_vertex_buffer(0, quad);
    pass.draw(0, 6);
  }
  queue_.submit({encoder.finish()});
  // Red here means that the image, its pending write, the uniform, the vertices and the pipeline
  // all outlived their handles.
  for (const Pixel& p : read(target)) ASSERT_EQ(p, (Pixel{255, 0, 0, 255}));
}

TEST_F(GpuTest, QueueWritesLandBetweenSubmissions) {
  // One vertex buffer drawn twice: the second write must not reach the first
  // submission's draw, whether or not the GPU has run it yet.
  Texture first = texture(4, 4);
  Texture second = texture(4, 4);
  RenderPipeline p = pipeline({});
  const std::vector<Vertex> top = {{-1, 1, 1, 0, 0, 1}, {-1, 0, 1, 0, 0, 1}, {1, 1, 1, 0, 0, 1},
                                   {1, 1, 1, 0, 0, 1},  {-1, 0, 1, 0, 0, 1}, {1, 0, 1, 0, 0, 1}};
  std::vector<Vertex> bottom = top;
  // Moves the quad down by half the target: y = 1 becomes 0 and y = 0 becomes -1.
  for (Vertex& v : bottom) v.y -= 1;
  Buffer buffer = vertices(top);
  // Records and submits at once, always with the same vertex buffer, so the two calls differ only
  // in the queue write made between them.
  auto draw_into = [&](const Texture& target) {
    CommandEncoder encoder = device_.create_command_encoder();
    {
      RenderPass pass =
          encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({})));
      pass.set_pipeline(p);
      pass.set_vertex_buffer(0, buffer);
      pass.draw(0, 6);
    }
    queue_.submit({encoder.finish()});
  };
  draw_into(first);
  // If this write went straight into the buffer's memory, the first draw might already see the
  // lower quad. It has to take effect after the first submission and before the second.
  queue_.write_buffer(buffer, 0, bytes_of(bottom));
  draw_into(second);
  const Pixel red{255, 0, 0, 255};
  const Pixel none{0, 0, 0, 0};
  const std::vector<Pixel> a = read(first);
  const std::vector<Pixel> b = read(second);
  // Pixel 0 is in the top row and pixel 15 in the bottom row, so the two checks on each target
  // show both where the quad is and where it is not.
  EXPECT_EQ(a[0], red);
  EXPECT_EQ(a[15], none);
  EXPECT_EQ(b[0], none);
  EXPECT_EQ(b[15], red);
}

TEST_F(GpuTest, TextureWritesTakeRowsAndRegions) {
  Texture target = texture(3, 2, TextureUsage::CopyDst | TextureUsage::CopySrc);
  // Rows of 16 bytes of which 12 are texels: the padding must not land.
  std::vector<std::uint8_t> rows(32, 0xEE);
  // Row 0 holds 0 to 11 and row 1 holds 100 to 111, starting at byte 16. Bytes 12 to 15 and 28 to
  // 31 keep 0xEE, which would show up in the texture if the stride were ignored.
  for (int i = 0; i < 12; ++i) {
    rows[i] = static_cast<std::uint8_t>(i);
    rows[16 + i] = static_cast<std::uint8_t>(100 + i);
  }
  queue_.write_texture({.texture = target}, bytes_of(rows), {.offset = 0, .bytes_per_row = 16},
                       {3, 2, 1});
  const std::array<std::uint8_t, 4> one{7, 7, 7, 7};
  // A single row needs no stride, so the layout is left at its default. The origin (2, 1) is index
  // 1 * 3 + 2 = 5, the last pixel, and the ones before it must keep the first write.
  queue_.write_texture({.texture = target, .origin = {2, 1, 0}}, bytes_of(one), {}, {1, 1, 1});
  const std::vector<Pixel> pixels = read(target);
  EXPECT_EQ(pixels[0], (Pixel{0, 1, 2, 3}));
  EXPECT_EQ(pixels[2], (Pixel{8, 9, 10, 11}));
  // The first texel of the second row. Had the rows been read as tightly packed, it would start at
  // byte 12, in the padding.
  EXPECT_EQ(pixels[3], (Pixel{100, 101, 102, 103}));
  EXPECT_EQ(pixels[4], (Pixel{104, 105, 106, 107}));
  EXPECT_EQ(pixels[5], (Pixel{7, 7, 7, 7}));
}

// Each level of a chain is made from the one before: where the sizes halve
// exactly a texel is the average of its 2 x 2 block, rounded; a later write
// to the first level and a new generation reach every level; drawing into
// the first level through a one-level view leaves the levels below alone.
TEST_F(GpuTest, MipLevelsAreMadeFromTheFirstLevel) {
  EXPECT_EQ(mip_level_count_for(4, 4), 3u);
  // The larger side decides: 60, 30, 15, 7, 3, 1 are six levels.
  EXPECT_EQ(mip_level_count_for(60, 36), 6u);
  EXPECT_EQ(mip_level_count_for(1, 1), 1u);
  // Sizes are halved and rounded down: 60 halved three times is 7. A side that would come to zero
  // stays at 1, as in the next line.
  EXPECT_EQ(mip_level_size(60, 3), 7u);
  EXPECT_EQ(mip_level_size(5, 7), 1u);
  const TextureUsage usage = TextureUsage::CopyDst | TextureUsage::CopySrc |
                             TextureUsage::TextureBinding | TextureUsage::RenderAttachment;
  Texture chain = device_.create_texture({.label = "chain",
                                          .size = {4, 4, 1},
                                          .mip_level_count = 3,
                                          .format = TextureFormat::Rgba8Unorm,
                                          .usage = usage});
  ASSERT_EQ(chain.mip_level_count(), 3u);
  std::vector<std::uint8_t> texels(4 * 4 * 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      std::uint8_t* t = &texels[(y * 4 + x) * 4];
      // Two of the four texels in each 2 x 2 block are 255, an average of 127.5 that may round
      // either way, so the checks on red allow a difference of 1.
      t[0] = (x + y) % 2 == 0 ? 255 : 0;   // a checker: 127.5 per block
      t[1] = static_cast<std::uint8_t>(x * 80);  // 0, 80, 160, 240 across
      t[2] = y < 2 ? 200 : 0;
      t[3] = 255;
    }
  }
  queue_.write_texture({.texture = chain}, bytes_of(texels), {.bytes_per_row = 16}, {4, 4, 1});
  queue_.generate_mipmaps(chain);
  const std::vector<Pixel> level1 = read(chain, 1);
  ASSERT_EQ(level1.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(level1[i][0], 128, 1);
    // Level 1 has two columns, with even indices on the left. Green averages 0 and 80 to 40 there
    // and 160 and 240 to 200 on the right; blue is 200 in the upper row and 0 in the lower.
    EXPECT_EQ(level1[i][1], i % 2 == 0 ? 40 : 200);
    EXPECT_EQ(level1[i][2], i < 2 ? 200 : 0);
    EXPECT_EQ(level1[i][3], 255);
  }
  const std::vector<Pixel> level2 = read(chain, 2);
  ASSERT_EQ(level2.size(), 1u);
  EXPECT_NEAR(level2[0][0], 128, 1);
  // The average of level 1 itself: (40 + 200) / 2 = 120 for green and (200 + 0) / 2 = 100 for
  // blue.
  EXPECT_EQ(level2[0][1], 120);
  EXPECT_EQ(level2[0][2], 100);
  // A write of the whole first level, then a new generation.
  std::vector<std::uint8_t> white(4 * 4 * 4, 255);
  queue_.write_texture({.texture = chain}, bytes_of(white), {.bytes_per_row = 16}, {4, 4, 1});
  queue_.generate_mipmaps(chain);
  EXPECT_EQ(read(chain, 2)[0], (Pixel{255, 255, 255, 255}));
  // Drawing into the first level alone.
  CommandEncoder encoder = device_.create_command_encoder("clear the first level");
  {
    // The view has to be limited to one level, because an attachment that shows several is
    // refused. The default view of this texture would show all three.
    RenderPass pass = encoder.begin_render_pass(pass_on(
        chain.create_view({.base_mip_level = 0, .mip_level_count = 1}),
        LoadOp::clear_to({0, 0, 0, 1})));
  }
  queue_.submit({encoder.finish()});
  // Level 0 is now black while level 1 is still white: drawing does not regenerate the chain,
  // which takes another call to generate_mipmaps().
  EXPECT_EQ(read(chain, 0)[5], (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(read(chain, 1)[0], (Pixel{255, 255, 255, 255}));
}

TEST_F(GpuTest, InvalidRequestsAreRecordedOnceAndReachNoVulkanCall) {
  RenderPipeline p = pipeline({});
  // Six vertices, 144 bytes, with Vertex and CopyDst usage only. The cases below rely on both
  // facts.
  Buffer small = vertices(full_quad(1, 1, 1, 1));
  Texture target = texture(4, 4);
  // Runs a piece of recording in an otherwise valid pass and submits it, so that a case checks the
  // whole path: the mistake must be reported once, not again by finish() or submit().
  auto in_pass = [&](const std::function<void(RenderPass&)>& body) {
    CommandEncoder encoder = device_.create_command_encoder("bad");
    {
      RenderPass pass =
          encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({})));
      body(pass);
    }
    queue_.submit({encoder.finish()});
  };
  // Each case makes one mistake and keeps everything else valid, so that exactly one error,
  // containing `message`, is recorded. A second mistake in a case would make the count or the text
  // depend on the order of the checks.
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {"zero-sized texture", [&] { (void)texture(0, 4); }, "size 0 x 4 is outside"},
      {"texture beyond the limit",
       [&] { (void)texture(device_.limits().max_texture_dimension_2d + 1, 1); }, "is outside 1.."},
      {"mappable vertex buffer",
       [&] {
         (void)device_.create_buffer(
             {.size = 16, .usage = BufferUsage::MapRead | BufferUsage::Vertex});
       },
       "MapRead may only be combined"},
      {"unaligned buffer write",
       [&] {
         // Four bytes are a valid length; only the offset of 2 is wrong.
         const std::array<std::uint8_t, 4> data{};
         queue_.write_buffer(small, 2, bytes_of(data));
       },
       "multiples of 4"},
      {"texture write outside the texture",
       [&] {
         Texture t = texture(2, 2, TextureUsage::CopyDst);
         const std::array<std::uint8_t, 16> data{};
         // Origin 1 plus size 2 is 3 on each axis, past the 2 x 2 texture. The 16 bytes of data
         // match the stride and the two rows, so only the region is at fault.
         queue_.write_texture({.texture = t, .origin = {1, 1, 0}}, bytes_of(data),
                              {.bytes_per_row = 8}, {2, 2, 1});
       },
       "leaves the 2 x 2 texture"},
      {"more mip levels than the size has",
       [&] {
         (void)device_.create_texture({.size = {4, 3, 1},
                                       .mip_level_count = 4,
                                       .format = TextureFormat::Rgba8Unorm,
                                       .usage = TextureUsage::TextureBinding});
       },
       "4 mip levels asked for a 4 x 3 texture, which has 1..3"},
      {"mip levels of a stencil texture",
       [&] {
         (void)device_.create_texture({.size = {4, 4, 1},
                                       .mip_level_count = 2,
                                       .format = TextureFormat::Stencil8,
                                       .usage = TextureUsage::RenderAttachment});
       },
       "cannot have its mip levels made"},
      {"a view of levels the texture lacks",
       [&] { (void)target.create_view({.base_mip_level = 1, .mip_level_count = 1}); },
       "levels 1 + 1 outside its 1"},
      {"a write past the last mip level",
       [&] {
         Texture t = texture(2, 2, TextureUsage::CopyDst);
         const std::array<std::uint8_t, 4> data{};
         queue_.write_texture({.texture = t, .mip_level = 1}, bytes_of(data), {}, {1, 1, 1});
       },
       "mip level 1 of 1"},
      {"a write that leaves its mip level",
       [&] {
         Texture t = device_.create_texture({.size = {4, 4, 1},
                                             .mip_level_count = 2,
                                             .format = TextureFormat::Rgba8Unorm,
                                             .usage = TextureUsage::CopyDst});
         const std::array<std::uint8_t, 36> data{};
         // A 3 x 3 write would fit the 4 x 4 first level but not level 1, which is 2 x 2. The
         // check must use the size of the level.
         queue_.write_texture({.texture = t, .mip_level = 1}, bytes_of(data),
                              {.bytes_per_row = 12}, {3, 3, 1});
       },
       "leaves the 2 x 2 mip level 1"},
      {"an attachment that shows several levels",
       [&] {
         Texture t = device_.create_texture({.size = {4, 4, 1},
                                             .mip_level_count = 3,
                                             .format = TextureFormat::Rgba8Unorm,
                                             .usage = TextureUsage::RenderAttachment});
         CommandEncoder encoder = device_.create_command_encoder();
         {
           // A default view covers all three levels of this texture, which a pass cannot draw
           // into.
           RenderPass pass =
               encoder.begin_render_pass(pass_on(t.create_view(), LoadOp::clear_to({})));
         }
         queue_.submit({encoder.finish()});
       },
       "must show its first level alone"},
      {"copy rows not aligned to 256",
       [&] {
         // Large enough for four rows of 256 bytes, so the stride of 100 is the only thing to
         // object to.
         Buffer b = device_.create_buffer(
             {.size = 1024, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
         CommandEncoder encoder = device_.create_command_encoder();
         encoder.copy_texture_to_buffer({.texture = target},
                                        {.buffer = b, .layout = {.bytes_per_row = 100}}, {4, 4, 1});
         queue_.submit({encoder.finish()});
       },
       "not a multiple of 256"},
      {"draw past the vertex buffer",
       [&] {
         in_pass([&](RenderPass& pass) {
           pass.set_pipeline(p);
           pass.set_vertex_buffer(0, small);
           // The buffer holds six vertices, so the seventh is the first one out of range.
           pass.draw(0, 7);
         });
       },
       "draw reads"},
      {"draw without a pipeline", [&] { in_pass([&](RenderPass& pass) { pass.draw(0, 3); }); },
       "draw without a pipeline"},
      {"index buffer without Index usage",
       [&] { in_pass([&](RenderPass& pass) { pass.set_index_buffer(small, IndexFormat::Uint16); }); },
       "lacks Index usage"},
      {"index buffer offset not a multiple of the index size",
       [&] {
         Buffer indices = device_.create_buffer({.size = 16, .usage = BufferUsage::Index});
         // Two bytes would do for 16-bit indices, but 32-bit ones need an offset that is a
         // multiple of 4.
         in_pass([&](RenderPass& pass) { pass.set_index_buffer(indices, IndexFormat::Uint32, 2); });
       },
       "index size"},
      {"indexed draw without an index buffer",
       [&] {
         in_pass([&](RenderPass& pass) {
           pass.set_pipeline(p);
           pass.set_vertex_buffer(0, small);
           pass.draw_indexed(3);
         });
       },
       "without an index buffer"},
      {"indexed draw past the index buffer",
       [&] {
         // 16 bytes hold four 32-bit indices, or two from byte offset 8.
         Buffer indices = device_.create_buffer({.size = 16, .usage = BufferUsage::Index});
         in_pass([&](RenderPass& pass) {
           pass.set_pipeline(p);
           pass.set_vertex_buffer(0, small);
           pass.set_index_buffer(indices, IndexFormat::Uint32, 8);
           // From byte 8, two of the four indices are left, numbers 0 and 1. Asking for two from
           // index 1 reads up to 3, one too many, although the whole buffer would have been
           // enough.
           pass.draw_indexed(2, 1);
         });
       },
       "reads indices 1 to 3, but the index buffer holds 2"},
      {"viewport outside the target",
       [&] { in_pass([&](RenderPass& pass) { pass.set_viewport(0, 0, 5, 4, 0, 1); }); },
       "leaves the 4 x 4 target"},
      {"empty viewport",
       [&] { in_pass([&](RenderPass& pass) { pass.set_viewport(1, 1, 0, 2, 0, 1); }); },
       "leaves the 4 x 4 target"},
      {"missing entry point",
       [&] {
         (void)device_.create_render_pipeline(
             {.layout = device_.create_pipeline_layout({}),
              .vertex = {.module = shader(clip_vert, "v"),
                         .entry_point = "vs_main",
                         .buffers = {vertex_layout()}},
              .fragment = FragmentState{shader(color_frag, "f"), "main", {ColorTargetState{}}}});
       },
       "no vertex entry point 'vs_main'"},
      {"not SPIR-V",
       [&] {
         // A SPIR-V header is five words long, so six words are enough to get past a check of the
         // length; it is the first word that is wrong.
         const std::uint32_t words[] = {1, 2, 3, 4, 5, 6};
         (void)shader(words, "junk");
       },
       "SPIR-V magic"},
      {"sampling the pass's own target",
       [&] {
         // The texture may be used in both ways, so creating it and the bind group is valid. The
         // conflict arises only when both happen in the same pass.
         Texture both =
             texture(4, 4, TextureUsage::RenderAttachment | TextureUsage::TextureBinding);
         BindGroupLayout layout = device_.create_bind_group_layout(
             {.entries = {{.binding = 0,
                           .visibility = ShaderStages::Fragment,
                           .type = BindGroupLayoutEntry::Type::Texture}}});
         BindGroup group = device_.create_bind_group(
             {.layout = layout, .entries = {{.binding = 0, .texture_view = both.create_view()}}});
         CommandEncoder encoder = device_.create_command_encoder();
         {
           RenderPass pass = encoder.begin_render_pass(pass_on(both.create_view(), LoadOp::load()));
           // Binding the group is enough to be refused; no draw is needed.
           pass.set_bind_group(0, group);
         }
         queue_.submit({encoder.finish()});
       },
       "sampled while it is an attachment"},
      {"using an inert texture reports nothing more",
       [&] {
         // The failed creation is the one error expected. The view, the pass and the submission
         // made from the resulting texture must pass without adding to it.
         Texture bad = texture(4, 0);
         CommandEncoder encoder = device_.create_command_encoder();
         {
           RenderPass pass =
               encoder.begin_render_pass(pass_on(bad.create_view(), LoadOp::clear_to({})));
         }
         queue_.submit({encoder.finish()});
       },
       "size 4 x 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    // Waits before the errors are counted, so that a late one is charged to the case that caused
    // it and not to the next.
    ASSERT_TRUE(device_.poll(Maintain::Wait));
    expect_one_error(c.message);
  }
}

TEST_F(GpuTest, MappingFailuresReachTheCallback) {
  Buffer plain =
      device_.create_buffer({.label = "plain", .size = 16, .usage = BufferUsage::CopyDst});
  Buffer readable = device_.create_buffer(
      {.label = "readable", .size = 16, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  std::vector<std::string> results;
  // Keeps the outcomes in the order the callbacks run, which the checks below refer to by index.
  auto record = [&](std::expected<void, Error> r) {
    results.push_back(r ? "ok" : r.error().message);
  };
  plain.map_async(0, 16, record);
  readable.map_async(0, 16, record);
  // Withdraws the request before the device has been polled. The callback must still run, with an
  // error, rather than be dropped without a word.
  readable.unmap();
  ASSERT_TRUE(device_.poll(Maintain::Wait));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_NE(results[0].find("lacks MapRead usage"), std::string::npos) << results[0];
  EXPECT_NE(results[1].find("unmapped before the mapping completed"), std::string::npos)
      << results[1];
  EXPECT_TRUE(readable.mapped_range().empty());
  // Only the wrong usage is recorded on the device. Unmapping early is no misuse and is told to
  // the callback alone.
  expect_one_error("lacks MapRead usage");

  // The same buffer can be mapped again after the withdrawn request, and this time the range has
  // its full 16 bytes.
  readable.map_async(0, 16, record);
  ASSERT_TRUE(device_.poll(Maintain::Wait));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[2], "ok");
  EXPECT_EQ(readable.mapped_range().size(), 16u);
}

// [Specialisation constants and reused memory]

TEST_F(GpuTest, SpecializationConstantsSelectTheFragmentBranch) {
  struct Case {
    const char* name;
    // Pairs of an id and a value. Id 3 selects the branch in the shader; id 9 does not exist there
    // and must change nothing.
    std::vector<SpecializationConstant> constants;
    Pixel expected;
  } cases[] = {
      {"the module's default", {}, {255, 0, 0, 255}},
      {"one", {{3, 1}}, {0, 255, 0, 255}},
      {"two", {{3, 2}}, {0, 0, 255, 255}},
      {"an id the module lacks is ignored", {{3, 2}, {9, 1}}, {0, 0, 255, 255}},
  };
  // Builds the descriptor itself because PipelineSetup has no field for constants. The vertex
  // stage and the empty layout are the same for all cases, so only the constants can change the
  // colour.
  const auto constant_pipeline = [&](std::vector<SpecializationConstant> constants) {
    return device_.create_render_pipeline({
        .label = "constant",
        .layout = device_.create_pipeline_layout({.label = "empty", .bind_group_layouts = {}}),
        .vertex = {.module = shader(clip_vert, "vertex"),
                   .entry_point = "main",
                   .buffers = {vertex_layout()}},
        .fragment = FragmentState{.module = shader(constant_frag, "constant"),
                                  .entry_point = "main",
                                  .targets = {ColorTargetState{TextureFormat::Rgba8Unorm}},
                                  .constants = std::move(constants)},
    });
  };
  Texture target = texture(4, 4);
  Buffer quad = vertices(full_quad(0, 0, 0, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderPipeline p = constant_pipeline(c.constants);
    CommandEncoder encoder = device_.create_command_encoder();
    {
      // One target serves every case, so the clear matters: it removes the colour of the case
      // before, which could otherwise pass for the result.
      RenderPass pass =
          encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({})));
      pass.set_pipeline(p);
      pass.set_vertex_buffer(0, quad);
      pass.draw(0, 6);
    }
    queue_.submit({encoder.finish()});
    EXPECT_EQ(read(target)[5], c.expected);
  }

  // The same id twice is refused before Vulkan sees it.
  RenderPipeline twice = constant_pipeline({{3, 1}, {3, 2}});
  expect_one_error("specialisation constant id is repeated");
}

TEST_F(GpuTest, DroppedResourcesAreReusedByLikeRequests) {
  // A texture drawn red and dropped: the next one of its kind takes its
  // image and still starts zero.
  {
    // Red, so that leftover contents would be easy to see when the image is handed out again.
    Texture red = texture(64, 32);
    CommandEncoder encoder = device_.create_command_encoder();
    {
      RenderPass pass =
          encoder.begin_render_pass(pass_on(red.create_view(), LoadOp::clear_to({1, 0, 0, 1})));
    }
    queue_.submit({encoder.finish()});
    ASSERT_EQ(read(red)[0], (Pixel{255, 0, 0, 255}));
  }
  // A resource can be reused only once the GPU has finished with it, so the wait comes before the
  // counters are read.
  ASSERT_TRUE(device_.poll(Maintain::Wait));
  const ResourceCounters before = device_.resource_counters();
  Texture again = texture(64, 32);
  // Reads the texture before the second look at the counters, so that the buffer and the memory
  // used by the read are counted as well.
  for (const Pixel& p : read(again)) ASSERT_EQ(p, (Pixel{0, 0, 0, 0}));
  ResourceCounters after = device_.resource_counters();
  // No new texture and exactly one reused: the request was met with the dropped image and not with
  // a fresh one that happens to be zero.
  EXPECT_EQ(after.textures_created, before.textures_created);
  EXPECT_EQ(after.textures_reused, before.textures_reused + 1);
  // The read-back buffer of the read above was the dropped one of the first.
  EXPECT_EQ(after.buffers_created, before.buffers_created);
  EXPECT_EQ(after.memory_allocations, before.memory_allocations);

  struct Case {
    const char* name;
    TextureUsage usage;
    std::uint32_t width;
    bool reused;
  } cases[] = {
      {"the same kind and size", kTargetUsage, 64, true},
      {"another size", kTargetUsage, 32, false},
      {"other usages", kTargetUsage | TextureUsage::TextureBinding, 64, false},
  };
  // Pending work holds what it uses: a dropped resource comes back once
  // its zero fill or queue write has run.
  const auto settle = [&] {
    // A submission without command buffers still sends off the pending fills and writes, which
    // otherwise would hold on to the dropped resource.
    queue_.submit({});
    ASSERT_TRUE(device_.poll(Maintain::Wait));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { Texture dropped = texture(64, 32); }
    settle();
    const ResourceCounters start = device_.resource_counters();
    // The counters are taken directly around this one creation, so each difference is 0 or 1.
    // Images are shared only for an exact match: a smaller width or an added usage needs a new
    // one.
    Texture made = texture(c.width, 32, c.usage);
    const ResourceCounters end = device_.resource_counters();
    EXPECT_EQ(end.textures_reused - start.textures_reused, c.reused ? 1u : 0u);
    EXPECT_EQ(end.textures_created - start.textures_created, c.reused ? 0u : 1u);
  }

  // Buffers share a size class: 100 and 200 bytes both take 256.
  { Buffer dropped = uniform(std::vector<float>(25, 1.0f)); }
  settle();
  const ResourceCounters start = device_.resource_counters();
  // 50 floats are 200 bytes, more than the 100 of the dropped buffer, but still within the 256
  // bytes that one really takes.
  Buffer larger = uniform(std::vector<float>(50, 1.0f));
  // The buffer reports the size that was asked for and not the 256 bytes of its class, so checks
  // against its size stay exact.
  EXPECT_EQ(larger.size(), 200u);
  const ResourceCounters end = device_.resource_counters();
  EXPECT_EQ(end.buffers_reused - start.buffers_reused, 1u);
  EXPECT_EQ(end.buffers_created, start.buffers_created);
}

TEST_F(GpuTest, SteadyFramesMakeNoNewAllocations) {
  // A frame as the renderers make one: vertices, a uniform and its bind
  // group, a pass, a copy into a fresh read-back buffer.
  BindGroupLayout view = view_layout();
  RenderPipeline p = pipeline({.vertex = screen_vert, .groups = {view}});
  Texture target = texture(16, 16);
  // Everything but the target, pipeline and layout is made anew in each call and dropped at its
  // end. The read waits for the GPU, so the resources of one frame are free again for the next.
  const auto frame = [&](int i) {
    // Red alternates between 0 and 1 from frame to frame, so a reused vertex buffer that still
    // held the old data would give the wrong colour.
    const float shade = static_cast<float>(i % 2);
    Buffer quad = vertices({{0, 0, shade, 1, 0, 1}, {0, 16, shade, 1, 0, 1}, {16, 0, shade, 1, 0, 1},
                            {16, 0, shade, 1, 0, 1}, {0, 16, shade, 1, 0, 1}, {16, 16, shade, 1, 0, 1}});
    CommandEncoder encoder = device_.create_command_encoder();
    {
      RenderPass pass =
          encoder.begin_render_pass(pass_on(target.create_view(), LoadOp::clear_to({})));
      pass.set_pipeline(p);
      pass.set_bind_group(0, view_group(view, 16, 16));
      pass.set_vertex_buffer(0, quad);
      pass.draw(0, 6);
    }
    queue_.submit({encoder.finish()});
    return read(target);
  };
  // The first frames have nothing to reuse and may allocate. Three of them fill the stock before
  // the counters are taken.
  for (int i = 0; i < 3; ++i) (void)frame(i);
  const ResourceCounters warm = device_.resource_counters();
  for (int i = 0; i < 100; ++i) {
    const std::vector<Pixel> pixels = frame(i);
    // Index 17 is pixel (1, 1) of the 16 x 16 target: green 255 in every frame, red 0 in even
    // frames and 255 in odd ones.
    ASSERT_EQ(pixels[17], (Pixel{i % 2 == 0 ? std::uint8_t{0} : std::uint8_t{255}, 255, 0, 255}))
        << "frame " << i;
  }
  const ResourceCounters steady = device_.resource_counters();
  EXPECT_EQ(steady.memory_allocations, warm.memory_allocations);
  EXPECT_EQ(steady.buffers_created, warm.buffers_created);
  EXPECT_EQ(steady.textures_created, warm.textures_created);
  // Each frame makes three buffers, the vertices, the view uniform and the read-back, so 100
  // frames must reuse at least 300.
  EXPECT_GE(steady.buffers_reused - warm.buffers_reused, 300u);
}

}  // namespace
}  // namespace gpu
