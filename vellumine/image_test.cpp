/*
 * Tests the image store and the pixel sources. The store tests run against a renderer that records
 * its calls, so they can check both the returned value and what reached the renderer, and they
 * follow keys through alloc, remove and the reuse of slots. The source tests use buffers whose
 * sizes sit close to the bytes needed.
 */
#include "vellumine/image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellumine/testing/recording_renderer.hpp"

namespace vellumine::image {
namespace {

using vellumine::testing::RecordingRenderer;
using Kind = RecordingRenderer::CallKind;

const ImageInfo kInfo{4, 2, ImageFlags::None, PixelFormat::Rgba8};

// Slot 1 goes through versions 1 (live), 2 (free) and 3 (live again), so the first key matches
// neither the free slot nor its new image.
TEST(ImageStoreTest, KeysAreVersionedAndNeverRevive) {
  RecordingRenderer r;
  ImageStore store;
  const auto first = store.alloc(r, kInfo);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (ImageId{1, 1}));
  EXPECT_TRUE(store.contains(*first));
  EXPECT_FALSE(store.contains(ImageId{0, 0}));  // slot 0 is never used

  store.remove(r, *first);
  EXPECT_FALSE(store.contains(*first));
  const auto second = store.alloc(r, kInfo);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (ImageId{1, 3}));
  EXPECT_FALSE(store.contains(*first));
  EXPECT_FALSE(store.contains(ImageId{1, 2}));  // even versions are free slots
  EXPECT_EQ(store.get(*second)->info, kInfo);
}

TEST(ImageStoreTest, MostRecentlyFreedSlotIsReusedFirst) {
  RecordingRenderer r;
  ImageStore store;
  std::vector<ImageId> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(*store.alloc(r, kInfo));
  // Freeing slot 1 and then slot 3 makes the free chain 3, 1 and then 4, the size of the slot
  // vector, so the third alloc appends.
  store.remove(r, ids[0]);
  store.remove(r, ids[2]);
  EXPECT_EQ(store.alloc(r, kInfo)->index, 3u);
  EXPECT_EQ(store.alloc(r, kInfo)->index, 1u);
  EXPECT_EQ(store.alloc(r, kInfo)->index, 4u);
  EXPECT_EQ(store.size(), 4u);
}

TEST(ImageStoreTest, RemoveTwiceDeletesOnce) {
  RecordingRenderer r;
  ImageStore store;
  const ImageId id = *store.alloc(r, kInfo);
  store.remove(r, id);
  store.remove(r, id);
  // Index 99 lies past the slots, so the lookup has to reject it before reading a version.
  store.remove(r, ImageId{99, 1});
  EXPECT_EQ(r.count(Kind::Delete), 1u);
  EXPECT_EQ(r.calls.back().id, id);
  EXPECT_EQ(store.size(), 0u);
}

TEST(ImageStoreTest, UpdateThroughARemovedKeyDoesNotReachTheRenderer) {
  RecordingRenderer r;
  ImageStore store;
  const ImageId id = *store.alloc(r, kInfo);
  const std::vector<std::uint8_t> pixels(4 * 2 * 4, 7);
  const ImageSource source = *ImageSource::packed(PixelFormat::Rgba8, 4, 2, pixels);
  ASSERT_TRUE(store.update(r, id, source, 0, 0));
  EXPECT_EQ(r.images.at(store.get(id)->image.handle).pixels, pixels);
  store.remove(r, id);
  // Counted after the removal, which itself records a call, so that only the update could change
  // the number.
  const auto calls = r.calls.size();
  const auto result = store.update(r, id, source, 0, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::ImageIdNotFound);
  EXPECT_EQ(r.calls.size(), calls);
}

TEST(ImageStoreTest, RendererErrorsPassThrough) {
  RecordingRenderer r;
  ImageStore store;
  r.fail_alloc = Error(ErrorKind::ImageTooLarge);
  const auto refused = store.alloc(r, kInfo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::ImageTooLarge);
  EXPECT_EQ(store.size(), 0u);
  r.fail_alloc.reset();
  EXPECT_EQ(*store.alloc(r, kInfo), (ImageId{1, 1}));  // no slot was taken

  const ImageId id{1, 1};
  // The 12 bytes are just enough for both sources below, 3 Rgba8 or 4 Rgb8 pixels, so packed
  // succeeds and the errors come from update.
  const std::vector<std::uint8_t> pixels(3 * 4);
  const auto too_wide = store.update(r, id, *ImageSource::packed(PixelFormat::Rgba8, 3, 1, pixels), 2, 0);
  EXPECT_EQ(too_wide.error().kind, ErrorKind::ImageUpdateOutOfBounds);
  const auto other_format =
      store.update(r, id, *ImageSource::packed(PixelFormat::Rgb8, 4, 1, pixels), 0, 0);
  EXPECT_EQ(other_format.error().kind, ErrorKind::ImageUpdateWithDifferentFormat);
}

TEST(ImageStoreTest, ClearDeletesInSlotOrder) {
  RecordingRenderer r;
  ImageStore store;
  std::vector<ImageId> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(*store.alloc(r, kInfo));
  store.remove(r, ids[2]);
  // Drops the records of the allocs and the first removal, leaving only clear's deletes to
  // compare. Slot 3 is already free and gets none.
  r.calls.clear();
  store.clear(r);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[0].id, ids[0]);
  EXPECT_EQ(r.calls[1].id, ids[1]);
  EXPECT_EQ(r.calls[2].id, ids[3]);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(r.live_images(), 0u);
}

TEST(ImageSourceTest, PackedChecksTheBufferSize) {
  const std::vector<std::uint8_t> pixels(11);
  // 2 x 2 pixels of Rgb8 need 12 bytes, one more than there are, while 5 x 2 of Gray8 need 10.
  EXPECT_FALSE(ImageSource::packed(PixelFormat::Rgb8, 2, 2, pixels));
  EXPECT_TRUE(ImageSource::packed(PixelFormat::Gray8, 5, 2, pixels));
  // The largest size_t divided by this width is 2, and divided again by 4 bytes is 0, so a height
  // of 4 is refused without multiplying.
  const auto overflow = ImageSource::packed(PixelFormat::Rgba8, SIZE_MAX / 2, 4, pixels);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().kind, ErrorKind::ImageError);
}

// The one check every renderer makes of an update: region, format, then
// the source's own stride and buffer, in that order.
TEST(ImageSourceTest, CheckUpdateTakesRegionFormatStrideAndBuffer) {
  const std::vector<std::uint8_t> pixels(64);
  const ImageInfo info{8, 4, ImageFlags::None, PixelFormat::Rgba8};
  struct Case {
    const char* name;
    ImageSource source;
    std::size_t x, y;
    std::optional<ErrorKind> error;
  };
  const std::span<const std::uint8_t> all(pixels);
  // The empty source may sit at x = 8, the image's right edge, since it needs no column. The
  // strided source needs (2 * 6 + 2) * 4 = 56 bytes, so 55 are refused.
  const Case cases[] = {
      {"fits", {PixelFormat::Rgba8, 4, 4, 4, all}, 4, 0, std::nullopt},
      {"past the right edge", {PixelFormat::Rgba8, 4, 4, 4, all}, 5, 0,
       ErrorKind::ImageUpdateOutOfBounds},
      {"past the bottom", {PixelFormat::Rgba8, 2, 2, 2, all}, 0, 3,
       ErrorKind::ImageUpdateOutOfBounds},
      {"another format", {PixelFormat::Gray8, 2, 2, 2, all}, 0, 0,
       ErrorKind::ImageUpdateWithDifferentFormat},
      {"empty, no pixels", {PixelFormat::Rgba8, 0, 3, 0, {}}, 8, 1, std::nullopt},
      {"stride under the width", {PixelFormat::Rgba8, 4, 2, 3, all}, 0, 0, ErrorKind::ImageError},
      {"strided rows in the buffer", {PixelFormat::Rgba8, 2, 3, 6, all.first(56)}, 0, 0,
       std::nullopt},
      {"a byte short", {PixelFormat::Rgba8, 2, 3, 6, all.first(55)}, 0, 0, ErrorKind::ImageError},
      {"rows that overflow", {PixelFormat::Rgba8, 1, 4, SIZE_MAX / 2, all}, 0, 0,
       ErrorKind::ImageError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = c.source.check_update(info, c.x, c.y);
    // Stops the test on a mismatch, since reading error() of a result that holds a value is
    // undefined.
    ASSERT_EQ(checked.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(checked.error().kind, *c.error);
    }
  }
}

}  // namespace
}  // namespace vellumine::image
