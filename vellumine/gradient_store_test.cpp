/*
 * Checks the rasterised texels of single gradients, then the life of their images across frames.
 * The store tests run against a recording renderer whose counts of allocations, updates and
 * deletions show whether an image was reused, made anew or dropped. Most of them go through the
 * fixture's frame(), which looks gradients up and then ends the frame; the tests of failures call
 * the store directly, since frame() expects each lookup to succeed.
 */
#include "vellumine/gradient_store.hpp"

#include <array>

#include <gtest/gtest.h>

#include "vellumine/testing/recording_renderer.hpp"

namespace vellumine::gradient_store {
namespace {

using vellumine::testing::RecordingRenderer;
using Kind = RecordingRenderer::CallKind;
using Texel = std::array<int, 4>;

const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};
const Color kWhite{1, 1, 1, 1};
const Color kBlack{0, 0, 0, 1};

// Widened to int, so the probes can be written as plain numbers and failures print as such.
Texel texel(const std::vector<std::uint8_t>& t, std::size_t i) {
  return {t[4 * i], t[4 * i + 1], t[4 * i + 2], t[4 * i + 3]};
}

TEST(LinearGradientStopsTest, Texels) {
  struct Probe {
    std::size_t index;
    Texel value;
  };
  struct Case {
    const char* name;
    MultiStopGradient gradient;
    std::vector<Probe> probes;
  };
  const Texel clear{0, 0, 0, 0};
  const Texel white{255, 255, 255, 255};
  // Probes sit where a rule changes, on both sides of a stop. Offset 0.25 begins at texel 64, and
  // white to black over the remaining 192 texels gives 191/192 * 255 = 253.67 at texel 65,
  // truncated to 253. In the overwriting case the first span paints the whole row red, the
  // backward pair (1 to 0.5) writes nothing, and the last span paints texels 128 to 255 blue.
  for (const Case& c : {
           Case{"red to blue",
                MultiStopGradient({{0, kRed}, {1, kBlue}}),
                {{0, {255, 0, 0, 255}}, {128, {127, 0, 127, 255}}, {255, {0, 0, 254, 255}}}},
           Case{"white before the first stop",
                MultiStopGradient({{0.25f, kWhite}, {1, kBlack}}),
                {{0, white}, {63, white}, {64, white}, {65, {253, 253, 253, 255}}}},
           Case{"transparent after the last stop",
                MultiStopGradient({{0, kWhite}, {0.5f, kBlack}}),
                {{127, {1, 1, 1, 255}}, {128, clear}, {255, clear}}},
           Case{"second stop beyond one keeps the first colour",
                MultiStopGradient({{0.5f, kWhite}, {1.5f, kBlack}}),
                {{0, white}, {127, white}, {128, white}, {255, white}}},
           Case{"unsorted pair writes nothing",
                MultiStopGradient({{0.75f, kRed}, {0.25f, kBlue}}),
                {{0, {255, 0, 0, 255}}, {191, {255, 0, 0, 255}}, {192, clear}}},
           Case{"alpha times the multiplier is truncated",
                MultiStopGradient({{0, {1, 1, 1, 0.5f}}, {1, {1, 1, 1, 0.5f}}}, 0.5f),
                {{0, {63, 63, 63, 63}}, {255, {63, 63, 63, 63}}}},
           Case{"empty list is black at the gradient alpha",
                MultiStopGradient({}, 0.5f),
                {{0, {0, 0, 0, 127}}, {255, {0, 0, 0, 127}}}},
           Case{"first stop beyond one stops the spans",
                MultiStopGradient({{1.5f, kWhite}, {2, kBlack}}),
                {{0, white}, {255, white}}},
           Case{"a later span overwrites", MultiStopGradient({{0, kRed}, {1, kRed}, {0.5f, kBlue}, {1, kBlue}}),
                {{0, {255, 0, 0, 255}}, {128, {0, 0, 255, 255}}, {255, {0, 0, 255, 255}}}},
       }) {
    SCOPED_TRACE(c.name);
    const auto texels = linear_gradient_stops(c.gradient);
    // Has to stop the test on failure: the probes below index the vector unchecked.
    ASSERT_EQ(texels.size(), 1024u);
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(p.index);
      EXPECT_EQ(texel(texels, p.index), p.value);
    }
  }
}

TEST(LinearGradientStopsTest, NoTexelTransparentForAFullSpan) {
  const auto texels = linear_gradient_stops(MultiStopGradient({{0, kRed}, {1, kBlue}}));
  // Texels start out transparent, so an alpha of 255 everywhere proves that the span left no gap
  // at either end.
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(texel(texels, i)[3], 255) << i;
}

// Holds the renderer, image store and gradient store that one test's frames share; googletest
// builds a new fixture for each test, so counts start from zero.
class GradientStoreTest : public ::testing::Test {
 protected:
  // One frame: look the gradients up, then end the frame.
  std::vector<ImageId> frame(std::initializer_list<MultiStopGradient> used) {
    std::vector<ImageId> ids;
    for (const auto& g : used) ids.push_back(*store.lookup_or_add(g, images, renderer));
    // Ending the frame here makes these gradients the previous frame's, where the next call of
    // frame() can pick them up.
    store.release_old_gradients(images, renderer);
    return ids;
  }

  RecordingRenderer renderer;
  ImageStore images;
  GradientStore store;
  MultiStopGradient g1{{{0, kRed}, {0.5f, kBlue}, {1, kRed}}};
  MultiStopGradient g2{{{0, kWhite}, {0.3f, kBlack}}};
};

TEST_F(GradientStoreTest, GradientUsedEveryFrameIsMadeOnce) {
  const ImageId id = frame({g1})[0];
  // Five more frames carry the same entry from map to map, which must cost no further allocation
  // or upload.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame({g1})[0], id);
  EXPECT_EQ(renderer.count(Kind::Alloc), 1u);
  EXPECT_EQ(renderer.count(Kind::Update), 1u);
  EXPECT_EQ(renderer.count(Kind::Delete), 0u);
  // The image store leads from the id to the renderer's handle, under which the recorder keeps the
  // uploaded pixels.
  const auto& stored = renderer.images.at(images.get(id)->image.handle);
  EXPECT_EQ(stored.info, (ImageInfo{256, 1, ImageFlags::RepeatY, PixelFormat::Rgba8}));
  EXPECT_EQ(stored.pixels, linear_gradient_stops(g1));
}

TEST_F(GradientStoreTest, GradientSkippingAFrameGetsANewImage) {
  const ImageId first = frame({g1})[0];
  // One frame without g1 is enough: its entry stays behind in the previous frame's map and is
  // deleted when this frame ends.
  frame({g2});
  EXPECT_FALSE(images.contains(first));  // deleted at the end of frame 2
  const ImageId again = frame({g1})[0];
  EXPECT_NE(again, first);
  // One each for g1, g2 and the second making of g1.
  EXPECT_EQ(renderer.count(Kind::Alloc), 3u);
}

TEST_F(GradientStoreTest, EqualStopsShareWhateverTheirAlpha) {
  // Built separately from g1, so the match must come from comparing the stops.
  const MultiStopGradient equal({{0, kRed}, {0.5f, kBlue}, {1, kRed}});
  const auto ids = frame({g1, equal, g1, g1.with_alpha_scaled(0.5f), g2});
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[0], ids[2]);
  EXPECT_EQ(ids[0], ids[3]);
  EXPECT_NE(ids[0], ids[4]);
  // Five lookups, but two distinct stop lists.
  EXPECT_EQ(renderer.count(Kind::Alloc), 2u);
  // frame() has already ended the frame, so both entries have moved to the previous frame's map.
  EXPECT_EQ(store.prev_frame_size(), 2u);
  EXPECT_EQ(store.this_frame_size(), 0u);
}

// A glow fading frame by frame keeps one texture, rasterised at multiplier
// 1: the paint carries the alpha.
TEST_F(GradientStoreTest, FadingGradientKeepsItsTextureAtFullStrength) {
  // The first lookup comes with a faint multiplier on purpose: if it leaked into the texels, the
  // pixel comparison at the end would fail.
  const MultiStopGradient faint = g1.with_alpha_scaled(0.25f);
  const ImageId id = frame({faint})[0];
  for (const float alpha : {0.2f, 0.15f, 0.1f, 0.05f}) {
    EXPECT_EQ(frame({g1.with_alpha_scaled(alpha)})[0], id);
  }
  EXPECT_EQ(renderer.count(Kind::Alloc), 1u);
  EXPECT_EQ(renderer.count(Kind::Update), 1u);
  const auto& stored = renderer.images.at(images.get(id)->image.handle);
  EXPECT_EQ(stored.pixels, linear_gradient_stops(g1));
}

TEST_F(GradientStoreTest, RefusedAllocationIsRetriedLater) {
  renderer.fail_alloc = Error(ErrorKind::ImageTooLarge);
  const auto refused = store.lookup_or_add(g1, images, renderer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::ImageTooLarge);
  // A refused gradient leaves no entry, so the lookup after the reset reaches the allocation again
  // instead of finding a bad id.
  EXPECT_EQ(store.this_frame_size(), 0u);
  renderer.fail_alloc.reset();
  EXPECT_TRUE(store.lookup_or_add(g1, images, renderer));
}

TEST_F(GradientStoreTest, FailedUploadLeavesNoImage) {
  renderer.fail_update = Error(ErrorKind::GeneralError, "upload");
  // Repeated over three frames because a leak would grow with each attempt; both the image store
  // and the renderer must end up empty.
  for (int i = 0; i < 3; ++i) {
    const auto failed = store.lookup_or_add(g1, images, renderer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), Error(ErrorKind::GeneralError, "upload"));
    store.release_old_gradients(images, renderer);
  }
  EXPECT_EQ(images.size(), 0u);
  EXPECT_EQ(renderer.live_images(), 0u);
}

TEST_F(GradientStoreTest, ImageRemovedElsewhereIsSkippedAtRelease) {
  const ImageId id = *store.lookup_or_add(g1, images, renderer);
  images.remove(renderer, id);
  // The first release moves the entry to the previous frame's map; the second one reaches it and
  // finds its image gone. The single deletion counted is the explicit remove above.
  store.release_old_gradients(images, renderer);
  store.release_old_gradients(images, renderer);
  EXPECT_EQ(renderer.count(Kind::Delete), 1u);
}

}  // namespace
}  // namespace vellumine::gradient_store
