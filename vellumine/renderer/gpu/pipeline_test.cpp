// Pure parts of the pipeline side: uniform slots and strides, binding
// matches, blend factors, pipeline keys and the cache's ageing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vellumine/renderer/gpu/pipeline.hpp"

namespace vellumine::renderer::gpu::pipeline {
namespace {

// Checks the value logic around pipelines by calling it directly, with no device: what goes in are
// plain blocks, bindings and states, what comes out are slot numbers, match results, factors and
// keys. Uniform blocks are deduplicated by content into slots, and the slots lie one stride apart
// in a staging buffer. Pipeline states are reduced to keys, and the cache finds and ages its
// entries by those keys. Each test builds its own storage or cache, so the order of calls matters
// within a test but not between tests.
TEST(UniformStorageTest, StrideFollowsTheOffsetAlignment) {
  struct Case {
    std::uint32_t alignment, stride;
  };
  // The stride is the block size rounded up to the alignment. 224 is already a multiple of 16 and
  // 32, while 64 needs four steps, giving 256.
  for (const Case& c : {Case{32, 224}, Case{64, 256}, Case{256, 256}, Case{16, 224}}) {
    SCOPED_TRACE(c.alignment);
    EXPECT_EQ(UniformStorage::stride_for(c.alignment), c.stride);
  }
}

TEST(UniformStorageTest, IdenticalBlocksShareASlotAndOneBitMakesANewOne) {
  UniformStorage storage(256);
  Params params = Params::stencil();
  const auto a = storage.slot(UniformArray::from(params));
  EXPECT_EQ(storage.slot(UniformArray::from(params)), a);
  // The smallest positive float has just its lowest bit set, so a comparison with any tolerance
  // would take this block for the one before and return the old slot.
  params.inner_col[3] = std::nextafter(0.0f, 1.0f);
  const auto b = storage.slot(UniformArray::from(params));
  EXPECT_EQ(b, a + 1);
  // Slots are padded to the stride; the block's bytes lead its slot.
  ASSERT_EQ(storage.staging().size(), 512u);
  const auto bits = UniformArray::from(params).bits();
  EXPECT_TRUE(std::equal(bits.begin(), bits.end(), storage.staging().begin() + 256));
  // The last byte of the second slot lies past the block, which fills at most 224 of the 256
  // bytes, so it shows that the padding is zeroed.
  EXPECT_EQ(storage.staging()[511], 0);
  storage.clear();
  EXPECT_EQ(storage.slot_count(), 0u);
}

TEST(UniformStorageTest, WindowsArePowersOfTwoThatFitTheBinding) {
  struct Case {
    std::uint32_t stride;
    std::uint64_t max_binding_size;
    std::uint32_t slots;
  };
  // The quotient is rounded down to a power of two: 65,536 / 224 is 292, which gives 256, and
  // 16,384 / 224 is 73, which gives 64. The result is capped at 1,024, although 2^30 / 256 is far
  // more, and never drops below 1, even when a binding of 100 bytes cannot hold one stride.
  for (const Case& c : {Case{256, 64 << 10, 256}, Case{224, 64 << 10, 256}, Case{224, 16 << 10, 64},
                        Case{256, 1 << 30, 1024}, Case{256, 300, 1}, Case{256, 100, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.stride << " " << c.max_binding_size);
    EXPECT_EQ(UniformStorage::window_slots(c.stride, c.max_binding_size), c.slots);
  }
}

TEST(UniformStorageTest, ABlockBelowTheFirstSlotAskedForIsAppendedAgain) {
  UniformStorage storage(256);
  Params params = Params::stencil();
  const UniformArray a = UniformArray::from(params);
  params.inner_col[0] = 0.5f;
  const UniformArray b = UniformArray::from(params);
  EXPECT_EQ(storage.slot_from(a, 0), 0u);
  EXPECT_EQ(storage.slot_from(b, 0), 1u);
  // Block a sits in slot 0, below the first slot allowed, so a second copy goes to the end, after
  // b in slot 1.
  EXPECT_EQ(storage.slot_from(a, 1), 2u);
  // The copy is the block's slot from now on.
  EXPECT_EQ(storage.slot(a), 2u);
  // The bound is inclusive: b already sits in slot 1, so nothing is appended and the count stays
  // at 3.
  EXPECT_EQ(storage.slot_from(b, 1), 1u);
  ASSERT_EQ(storage.slot_count(), 3u);
  const auto bits = a.bits();
  EXPECT_TRUE(std::equal(bits.begin(), bits.end(), storage.staging().begin() + 512));
}

// Past the map's first size of 4,096 entries (half full at 2,048 blocks)
// every block keeps its slot.
TEST(UniformStorageTest, ThousandsOfBlocksKeepTheirSlotsAsTheMapGrows) {
  UniformStorage storage(16);
  // The first component alone makes each block distinct, since a float holds every integer up to
  // 4,999 exactly.
  const auto block = [](int i) {
    Params params = Params::stencil();
    params.inner_col = {static_cast<float>(i), static_cast<float>(i % 7), 0, 1};
    return UniformArray::from(params);
  };
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(storage.slot(block(i)), static_cast<std::uint32_t>(i));
  // The second pass must find every block again without appending, including those stored before
  // the map grew and had to place its entries anew.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(storage.slot(block(i)), static_cast<std::uint32_t>(i));
  EXPECT_EQ(storage.slot_count(), 5000u);
  // Clearing must empty the map as well as the slots: a leftover entry would return 4,999 here
  // instead of starting again at 0.
  storage.clear();
  EXPECT_EQ(storage.slot(block(4999)), 0u);
}

TEST(TextureBindingTest, MatchesByImageAndGlyph) {
  const ImageId one{1, 1}, two{2, 1};
  // Each mismatch below changes one part of this binding: the image, its presence, the glyph kind
  // or the glyph image.
  const TextureBinding base{ImageOrTexture{one}, {GlyphTextureKind::AlphaMask, two}};
  EXPECT_TRUE(base.matches(base));
  EXPECT_FALSE(base.matches({ImageOrTexture{two}, base.glyph}));
  EXPECT_FALSE(base.matches({std::nullopt, base.glyph}));
  EXPECT_FALSE(base.matches({base.image, {GlyphTextureKind::ColorTexture, two}}));
  EXPECT_FALSE(base.matches({base.image, {GlyphTextureKind::AlphaMask, one}}));
  // Without a glyph texture its image does not count.
  EXPECT_TRUE(TextureBinding({std::nullopt, {GlyphTextureKind::None, one}})
                  .matches({std::nullopt, {GlyphTextureKind::None, two}}));
}

TEST(BlendStateTest, FactorsMapNameForName) {
  const auto additive = blend_state(CompositeOperationState::from(CompositeOperation::Lighter));
  EXPECT_EQ(additive.color.src_factor, ::gpu::BlendFactor::One);
  EXPECT_EQ(additive.color.dst_factor, ::gpu::BlendFactor::One);
  // The default state is source-over, where the destination is weighted by one minus the source
  // alpha.
  const auto over = blend_state(CompositeOperationState{});
  EXPECT_EQ(over.color.dst_factor, ::gpu::BlendFactor::OneMinusSrcAlpha);
  EXPECT_EQ(over.alpha.dst_factor, ::gpu::BlendFactor::OneMinusSrcAlpha);
  // The four factors are given as source colour, source alpha, destination colour, destination
  // alpha. All four differ, so swapping any two in the mapping would fail a check below.
  const auto mixed = blend_state({BlendFactor::DstColor, BlendFactor::SrcAlphaSaturate,
                                  BlendFactor::OneMinusDstAlpha, BlendFactor::Zero});
  EXPECT_EQ(mixed.color.src_factor, ::gpu::BlendFactor::Dst);
  EXPECT_EQ(mixed.alpha.src_factor, ::gpu::BlendFactor::SrcAlphaSaturated);
  EXPECT_EQ(mixed.color.dst_factor, ::gpu::BlendFactor::OneMinusDstAlpha);
  EXPECT_EQ(mixed.alpha.dst_factor, ::gpu::BlendFactor::Zero);
  EXPECT_EQ(mixed.color.operation, ::gpu::BlendOperation::Add);
}

TEST(PipelineCacheTest, UseRestartsTheIdleCount) {
  PipelineCache cache;
  PipelineState a, b;
  b.topology = ::gpu::PrimitiveTopology::TriangleStrip;
  const PipelineKey key_a = PipelineKey::of(a), key_b = PipelineKey::of(b);
  // An empty pipeline is enough, as only the keys and idle counts matter here.
  cache.insert(key_a, {});
  cache.insert(key_b, {});
  for (int frame = 0; frame < 200; ++frame) EXPECT_EQ(cache.sweep(), 0u);
  // The caller marks a use by resetting the count through the pointer that the lookup returns.
  cache.find(key_b)->idle_frames = 0;
  // These 56 sweeps bring the first entry to 256 idle frames, which it still survives. The next
  // sweep, its 257th, evicts it, while the second entry has then been idle for only 57.
  for (int frame = 200; frame < 256; ++frame) EXPECT_EQ(cache.sweep(), 0u);
  EXPECT_EQ(cache.sweep(), 1u);
  EXPECT_EQ(cache.find(key_a), nullptr);
  EXPECT_NE(cache.find(key_b), nullptr);
}

// Every field reaches the key, at the far end of its range too, and no two
// of these states share a key: the key stands for the state in the cache.
TEST(PipelineKeyTest, StatesThatDifferHaveDifferentKeys) {
  using ::gpu::BlendFactor;
  using ::gpu::BlendOperation;
  using ::gpu::CompareFunction;
  using ::gpu::StencilOperation;
  const PipelineState base;
  const StencilState stencil = stencil::fill_cover(0xFF).state;
  const ::gpu::BlendState blend = blend_state(CompositeOperationState{});
  struct Case {
    const char* name;
    PipelineState state;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh copy of the base state, so changes do not add up from one case
  // to the next.
  const auto with = [&](const char* name, auto change) {
    PipelineState state = base;
    change(state);
    cases.push_back({name, state});
  };
  with("base", [](PipelineState&) {});
  with("shader type", [](PipelineState& s) { s.shader_type = 255; });
  with("glyph", [](PipelineState& s) { s.uses_glyph_texture = true; });
  // The glyph flag is set here too, so this state differs from the case before by the second flag
  // alone.
  with("glyph texels from the pixel", [](PipelineState& s) {
    s.uses_glyph_texture = true;
    s.glyph_texels_from_pixel = true;
  });
  with("texture target", [](PipelineState& s) { s.render_to_texture = true; });
  // No pipeline is built from these states, so a depth format can stand in the colour field just
  // to test the key.
  with("colour format",
       [](PipelineState& s) { s.color_format = ::gpu::TextureFormat::Depth32Float; });
  with("colour writes", [](PipelineState& s) { s.color_writes = ::gpu::ColorWrites::None; });
  with("topology", [](PipelineState& s) { s.topology = ::gpu::PrimitiveTopology::PointList; });
  with("cull front", [](PipelineState& s) { s.cull_mode = ::gpu::Face::Front; });
  // Front, back and the base's setting need three different keys, so a single bit for culling
  // would not do.
  with("cull back", [](PipelineState& s) { s.cull_mode = ::gpu::Face::Back; });
  with("depth mode", [](PipelineState& s) { s.depth_mode = DepthMode::Write; });
  with("depth buffer", [](PipelineState& s) { s.has_depth_buffer = true; });
  with("blend", [&](PipelineState& s) { s.blend = blend; });
  // This and the following blend cases change one member of the same source-over blend, so a
  // member missing from the key would make its case collide with the plain blend.
  with("blend colour src", [&](PipelineState& s) {
    s.blend = blend;
    s.blend->color.src_factor = BlendFactor::SrcAlphaSaturated;
  });
  with("blend colour dst", [&](PipelineState& s) {
    s.blend = blend;
    s.blend->color.dst_factor = BlendFactor::Zero;
  });
  with("blend colour op", [&](PipelineState& s) {
    s.blend = blend;
    s.blend->color.operation = BlendOperation::Max;
  });
  with("blend alpha src", [&](PipelineState& s) {
    s.blend = blend;
    s.blend->alpha.src_factor = BlendFactor::SrcAlphaSaturated;
  });
  with("blend alpha dst", [&](PipelineState& s) {
    s.blend = blend;
    s.blend->alpha.dst_factor = BlendFactor::Zero;
  });
  with("blend alpha op", [&](PipelineState& s) {
    s.blend = blend;
    s.blend->alpha.operation = BlendOperation::Max;
  });
  with("stencil", [&](PipelineState& s) { s.stencil = stencil; });
  // A stencil state holding defaults is not the same as having none, so the key must also record
  // whether one is present.
  with("stencil default", [](PipelineState& s) { s.stencil = StencilState{}; });
  // The stencil is assigned before the change runs, which is what makes dereferencing the optional
  // valid.
  const auto with_stencil = [&](const char* name, auto change) {
    with(name, [&](PipelineState& s) {
      s.stencil = stencil;
      change(*s.stencil);
    });
  };
  with_stencil("front compare", [](StencilState& s) { s.front.compare = CompareFunction::Always; });
  with_stencil("front fail",
               [](StencilState& s) { s.front.fail_op = StencilOperation::DecrementWrap; });
  with_stencil("front depth fail",
               [](StencilState& s) { s.front.depth_fail_op = StencilOperation::DecrementWrap; });
  with_stencil("front pass",
               [](StencilState& s) { s.front.pass_op = StencilOperation::DecrementWrap; });
  with_stencil("back compare", [](StencilState& s) { s.back.compare = CompareFunction::Always; });
  with_stencil("back fail",
               [](StencilState& s) { s.back.fail_op = StencilOperation::DecrementWrap; });
  with_stencil("back depth fail",
               [](StencilState& s) { s.back.depth_fail_op = StencilOperation::DecrementWrap; });
  with_stencil("back pass",
               [](StencilState& s) { s.back.pass_op = StencilOperation::DecrementWrap; });
  // Only the top bit is set, so a key that kept just the low bits of a mask would see 0.
  with_stencil("read mask", [](StencilState& s) { s.read_mask = 0x80000000; });
  with_stencil("write mask", [](StencilState& s) { s.write_mask = 0x80000000; });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // A key made from a copy must be equal, so it may depend on the state's values but not on the
    // object holding them.
    EXPECT_EQ(PipelineKey::of(cases[i].state), PipelineKey::of(PipelineState(cases[i].state)));
    // Comparing only with earlier cases visits each pair once: 31 cases make 465 pairs.
    for (std::size_t j = 0; j < i; ++j) {
      // The states themselves must differ first. Two equal states would rightly share a key, and
      // the check after this one would then blame the key for a mistake in the table.
      ASSERT_NE(cases[i].state, cases[j].state) << cases[j].name;
      EXPECT_NE(PipelineKey::of(cases[i].state), PipelineKey::of(cases[j].state)) << cases[j].name;
    }
  }
}

}  // namespace
}  // namespace vellumine::renderer::gpu::pipeline
