// Capture tests on the real device with the validation layer on.
#include "snapshade/headless.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace snapshade {
namespace {

// Asks for the validation layer through `flags`. The fixture passes no adapter name; the adapter
// tests pass one to choose by it.
gpu::Environment validated(std::optional<std::string> adapter_name = std::nullopt) {
  return gpu::Environment{.adapter_name = std::move(adapter_name),
                          .backend = std::nullopt,
                          .flags = "validation",
                          .power_preference = std::nullopt};
}

// Gives each test its own device and fails any test that leaves a GPU error behind. A test that
// provokes an error on purpose must drain it with `take_errors` before it ends, as
// InvalidTargetIsReportedAndNotRead does.
class HeadlessTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests use `headless_` without
  // checking it.
  void SetUp() override {
    auto created = Headless::create_with(validated());
    ASSERT_TRUE(created) << created.error().message();
    headless_.emplace(std::move(*created));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, when `headless_` is still
    // empty.
    if (!headless_) return;
    for (const gpu::Error& e : headless_->device().take_errors())
      ADD_FAILURE() << "GPU error: " << e.message;
  }

  // Clears the target to a colour through a render pass on the headless queue.
  void clear(const Target& target, gpu::Color color) {
    gpu::CommandEncoder encoder = headless_->device().create_command_encoder("clear");
    {
      // The pass draws nothing: its load operation does the clearing. The inner scope destroys the
      // pass before `encoder.finish()` is called.
      gpu::RenderPass pass =
          encoder.begin_render_pass({.label = "clear",
                                     .color_attachments = {gpu::RenderPassColorAttachment{
                                         target.view, gpu::LoadOp::clear_to(color)}},
                                     .depth_stencil_attachment = std::nullopt});
    }
    headless_->queue().submit({encoder.finish()});
  }

  // A copyable texture holding the given bytes, rows tightly packed.
  gpu::Texture filled(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format,
                      const std::vector<std::uint8_t>& bytes) {
    // CopyDst lets `write_texture` fill the texture and CopySrc lets the read-back copy out of it.
    // The row size below assumes four bytes per pixel, so `bytes` must hold width * height * 4 of
    // them.
    gpu::Texture texture = headless_->device().create_texture(
        {.label = "filled",
         .size = {width, height, 1},
         .format = format,
         .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
    // The upload takes rows of width * 4 bytes without the 256-byte padding, so a 1-pixel row is
    // given as 4 bytes. Any padding a test meets therefore comes from the read-back side.
    headless_->queue().write_texture({.texture = texture}, std::as_bytes(std::span(bytes)),
                                     {.offset = 0, .bytes_per_row = width * 4}, {width, height, 1});
    return texture;
  }

  // Empty until SetUp has succeeded, since creating the device can fail.
  std::optional<Headless> headless_;
};

// Packed is width * 4 and padded is that rounded up to a multiple of 256. Widths 64 and 65 sit on
// either side of a step: 256 bytes stay 256, while 260 become 512.
TEST(RowPitch, PadsRowsTo256Bytes) {
  struct Case {
    std::uint32_t width;
    std::uint64_t packed;
    std::uint64_t padded;
  } cases[] = {{1280, 5120, 5120}, {100, 400, 512}, {1, 4, 256}, {64, 256, 256}, {65, 260, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(row_pitch(c.width).packed, c.packed);
    EXPECT_EQ(row_pitch(c.width).padded, c.padded);
  }
}

// Padded rows, top-down or bottom-up, pack into the same image; the
// BGRA swap applies to every pixel.
TEST(PackedCopy, TurnsBottomUpRowsAndSwapsBgra) {
  // Two rows of one pixel, each padded to 8 bytes: the first in memory is
  // (1, 2, 3, 4), the second (5, 6, 7, 8).
  const std::uint8_t bytes[16] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
  // Bottom-up puts the second row in memory first. The swap exchanges bytes 0 and 2 of a pixel and
  // leaves green and alpha alone, so (5, 6, 7, 8) becomes (7, 6, 5, 8).
  struct Case {
    const char* name;
    bool bottom_up;
    bool swap;
    std::vector<std::uint8_t> pixels;
  } cases[] = {{"top-down", false, false, {1, 2, 3, 4, 5, 6, 7, 8}},
               {"bottom-up", true, false, {5, 6, 7, 8, 1, 2, 3, 4}},
               {"bottom-up BGRA", true, true, {7, 6, 5, 8, 3, 2, 1, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One pixel wide, two rows, 8 bytes from row to row. The four zero bytes after each pixel are
    // padding and would show up in the result if they were copied.
    ImageRows rows{1, 2, 8, bytes};
    rows.bottom_up = c.bottom_up;
    const Image image = packed_copy(rows, c.swap);
    EXPECT_EQ(image.width, 1u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

// Most kinds are a fixed prefix followed by `detail`. UnsupportedFormat is built from `format`
// instead, and Write puts `path` before the detail.
TEST(Error, DisplaysItsFixedTexts) {
  struct Case {
    Error error;
    const char* text;
  } cases[] = {
      {{.kind = Error::Kind::NoAdapter, .detail = "none"}, "no compatible GPU adapter found: none"},
      {{.kind = Error::Kind::Device, .detail = "refused"}, "failed to create device: refused"},
      {{.kind = Error::Kind::Poll, .detail = "lost"}, "failed to poll device: lost"},
      {{.kind = Error::Kind::Map, .detail = "closed"}, "failed to map read-back buffer: closed"},
      {{.kind = Error::Kind::UnsupportedFormat, .format = gpu::TextureFormat::Rgba16Float},
       "unsupported texture format Rgba16Float; use an 8-bit Rgba8 or Bgra8 format"},
      {{.kind = Error::Kind::Write,
        .detail = "No space left on device",
        .path = "out/frame-00001.png"},
       "failed to write out/frame-00001.png: No space left on device"},
      {{.kind = Error::Kind::Png, .detail = "bad"}, "png encoding failed: bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST_F(HeadlessTest, FullFrameReadsBackInPackedRows) {
  const Target target = headless_->target(1280, 720, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(target.descriptor.label, "snapshade_target");
  // Unorm stores each channel as value * 255, so 0.2, 0.4, 0.6 and 1.0 read back as 51, 102, 153
  // and 255.
  clear(target, {0.2, 0.4, 0.6, 1.0});
  auto image = headless_->read_image(target);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_EQ(image->width, 1280u);
  EXPECT_EQ(image->height, 720u);
  // The stride counts pixels, not bytes: 1280 here, where a row takes 5120 bytes.
  EXPECT_EQ(image->stride, 1280u);
  // This must be an ASSERT, because the loop below reads four bytes at a time on the strength of
  // this size. At 5120 bytes a row is already a multiple of 256, so this test covers the case
  // without padding.
  ASSERT_EQ(image->pixels.size(), 5120u * 720u);
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    // ASSERT stops at the first wrong pixel; EXPECT could report up to 921,600 of them.
    ASSERT_EQ((std::array{image->pixels[i], image->pixels[i + 1], image->pixels[i + 2],
                          image->pixels[i + 3]}),
              (std::array<std::uint8_t, 4>{51, 102, 153, 255}))
        << "byte " << i;
  }
}

TEST_F(HeadlessTest, NarrowTexturesDropTheRowPadding) {
  // Each byte names its row and column, so padding left in the image or rows
  // read from the wrong offset show up.
  for (std::uint32_t width : {100u, 1u, 65u}) {
    SCOPED_TRACE(width);
    const std::uint32_t height = 3;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // The casts lose nothing, as x stays below 100 and y below 3, so no two pixels of an image
        // are alike.
        bytes.insert(bytes.end(),
                     {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
      }
    }
    gpu::Texture texture = filled(width, height, gpu::TextureFormat::Rgba8Unorm, bytes);
    // The free `read_image` takes a bare texture with its size and format, which suits `filled`,
    // as that makes no Target. Rows of 400, 4 and 260 bytes are padded to 512, 256 and 512 on the
    // way.
    auto image = read_image(headless_->device(), headless_->queue(), texture, {width, height},
                            gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->pixels, bytes);
  }
}

// The same four bytes are uploaded in each format. In a Bgra texture the first byte is blue, so
// the RGBA image starts with 30. The sRGB formats expect the same bytes as the plain ones: a
// read-back moves stored values and converts no colours.
TEST_F(HeadlessTest, BgraFormatsAreSwappedToRgba) {
  struct Case {
    gpu::TextureFormat format;
    std::vector<std::uint8_t> expected;
  } cases[] = {
      {gpu::TextureFormat::Bgra8Unorm, {30, 20, 10, 255}},
      {gpu::TextureFormat::Bgra8UnormSrgb, {30, 20, 10, 255}},
      {gpu::TextureFormat::Rgba8Unorm, {10, 20, 30, 255}},
      {gpu::TextureFormat::Rgba8UnormSrgb, {10, 20, 30, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gpu::format_name(c.format));
    gpu::Texture texture = filled(1, 1, c.format, {10, 20, 30, 255});
    auto image = read_image(headless_->device(), headless_->queue(), texture, {1, 1}, c.format);
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->pixels, c.expected);
  }
}

TEST_F(HeadlessTest, UnsupportedFormatDoesNoGpuWork) {
  const Target target = headless_->target(16, 16, gpu::TextureFormat::Rgba16Float);
  clear(target, {1, 0, 0, 1});
  // Counted after `clear`, which makes a submission of its own, so that a difference can only come
  // from `read_image`.
  const std::uint64_t before = headless_->device().submission_count();
  auto image = headless_->read_image(target);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind, Error::Kind::UnsupportedFormat);
  EXPECT_EQ(image.error().message(),
            "unsupported texture format Rgba16Float; use an 8-bit Rgba8 or Bgra8 format");
  EXPECT_EQ(headless_->device().submission_count(), before);
}

TEST_F(HeadlessTest, InvalidTargetIsReportedAndNotRead) {
  const Target target = headless_->target(0, 720, gpu::TextureFormat::Rgba8Unorm);
  // Taking the errors here also empties the list, without which TearDown would fail the test. It
  // also means that any error raised by the clear or the read below is still caught there.
  const auto errors = headless_->device().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("'snapshade_target': size 0 x 720"), std::string::npos)
      << errors[0].message;
  clear(target, {1, 0, 0, 1});  // does nothing
  auto image = headless_->read_image(target);
  // The read must come back as an error value of kind Map, not as an empty image.
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind, Error::Kind::Map);
}

// Frame i is cleared to red i, green 255 - i: each frame read through the
// ring has its own colour, in the order drawn, whatever the depth.
TEST_F(HeadlessTest, FramesInFlightComeBackInOrderAsReadImageGivesThem) {
  constexpr std::uint32_t kWidth = 100, kHeight = 3;  // rows padded from 400 to 512 bytes
  constexpr int kFrames = 7;
  // Dividing by 255 makes red read back as exactly i. Blue at 0.5 falls on 127.5, between two byte
  // values, so the test compares with frames read from the same device and not with a constant.
  const auto colour_of = [](int i) {
    return gpu::Color{i / 255.0, (255 - i) / 255.0, 0.5, 1.0};
  };
  for (gpu::TextureFormat format : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8Unorm}) {
    // The reference: each frame drawn and read on its own.
    const Target single = headless_->target(kWidth, kHeight, format);
    std::vector<std::vector<std::uint8_t>> expected;
    for (int i = 0; i < kFrames; ++i) {
      clear(single, colour_of(i));
      auto image = headless_->read_image(single);
      ASSERT_TRUE(image) << image.error().message();
      // Red comes first for both formats, because Bgra images are swapped on reading.
      ASSERT_EQ(image->pixels[0], i);
      expected.push_back(image->pixels);
    }
    // Taken as images, or lent as rows straight from the read-back buffer.
    for (const bool lend : {false, true}) {
      // Depth 1 is the smallest ring, with one frame in flight at a time. With 7 frames, the
      // deeper rings reuse their targets several times too.
      for (std::size_t depth : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << gpu::format_name(format) << ", depth " << depth
                                        << (lend ? ", lent" : ", taken"));
        FramesInFlight frames = FramesInFlight::make(*headless_, kWidth, kHeight, format, depth);
        EXPECT_EQ(frames.depth(), depth);
        std::vector<Image> taken;
        // Lent rows point into the read-back buffer, so the callback copies them out during the
        // call. It takes width * 4 bytes of each row and leaves the padding, which gives the
        // packed layout that `expected` has.
        const auto keep = [&](const ImageRows& rows) {
          EXPECT_EQ(rows.width, kWidth);
          EXPECT_EQ(rows.height, kHeight);
          EXPECT_GE(rows.pitch, std::uint64_t{kWidth} * 4);
          Image copy{rows.width, rows.height, rows.width, {}};
          for (std::uint32_t y = 0; y < rows.height; ++y) {
            copy.pixels.insert(copy.pixels.end(), rows.row(y), rows.row(y) + rows.width * 4);
          }
          taken.push_back(std::move(copy));
        };
        for (int i = 0; i < kFrames; ++i) {
          // The order matters: draw into `next_target` first, then `submit` that frame for
          // reading.
          clear(frames.next_target(), colour_of(i));
          bool came_back = false;
          if (lend) {
            // With a callback, `submit` yields a bool that says whether a frame was handed over;
            // without one it yields an optional image. In both forms a failure is kept apart from
            // "nothing yet", hence the two levels of checks.
            auto done = frames.submit(keep);
            ASSERT_TRUE(done) << done.error().message();
            came_back = *done;
          } else {
            auto done = frames.submit();
            ASSERT_TRUE(done) << done.error().message();
            came_back = done->has_value();
            if (*done) taken.push_back(std::move(**done));
          }
          // Nothing comes back until every target holds a frame.
          EXPECT_EQ(came_back, static_cast<std::size_t>(i) >= depth) << "frame " << i;
          // From then on each submit returns the oldest frame. At depth 2, frames 0 and 1 bring
          // nothing back and frame 2 brings back frame 0, so one image (2 + 1 - 2) has been taken.
          EXPECT_EQ(taken.size(), came_back ? i + 1 - depth : 0) << "frame " << i;
          EXPECT_EQ(frames.in_flight(), std::min<std::size_t>(depth, i + 1));
        }
        // Drains the frames still in flight, as many as the depth: at depth 3, four frames came
        // back during the loop above and three are left for here. An empty result, not an error,
        // marks the end.
        for (;;) {
          if (lend) {
            auto rest = frames.take(keep);
            ASSERT_TRUE(rest) << rest.error().message();
            if (!*rest) break;
          } else {
            auto rest = frames.take();
            ASSERT_TRUE(rest) << rest.error().message();
            if (!*rest) break;
            taken.push_back(std::move(**rest));
          }
        }
        EXPECT_EQ(frames.in_flight(), 0u);
        // Must hold before the loop below indexes `taken`.
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
          SCOPED_TRACE(i);
          EXPECT_EQ(taken[i].width, kWidth);
          EXPECT_EQ(taken[i].stride, kWidth);
          EXPECT_EQ(taken[i].pixels, expected[i]);
        }
      }
    }
  }
}

TEST_F(HeadlessTest, FramesInFlightRefuseUnsupportedFormatsWithoutGpuWork) {
  FramesInFlight frames =
      FramesInFlight::make(*headless_, 16, 16, gpu::TextureFormat::Rgba16Float, 2);
  clear(frames.next_target(), {1, 0, 0, 1});
  // Taken after the clear, so it already includes that submission.
  const std::uint64_t before = headless_->device().submission_count();
  auto done = frames.submit();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, Error::Kind::UnsupportedFormat);
  EXPECT_EQ(headless_->device().submission_count(), before);
  // A refused frame takes up no place in the ring.
  EXPECT_EQ(frames.in_flight(), 0u);
}

// Read-backs allocate nothing once warm, whether one at a time or in flight.
TEST_F(HeadlessTest, SteadyReadBacksMakeNoNewAllocations) {
  const Target target = headless_->target(64, 16, gpu::TextureFormat::Rgba8Unorm);
  FramesInFlight frames = FramesInFlight::make(*headless_, 64, 16, gpu::TextureFormat::Rgba8Unorm, 2);
  // Runs one frame down both paths, a read on its own and one through the ring. The shade
  // alternates between 0 and 1, so that successive frames differ.
  const auto frame = [&](int i) {
    const double shade = (i % 2) * 1.0;
    clear(target, {shade, 0, 0, 1});
    auto one = headless_->read_image(target);
    clear(frames.next_target(), {0, shade, 0, 1});
    auto done = frames.submit();
    return one && done;
  };
  // At depth 2 the third submit is the first to hand a frame back, so three rounds take the ring
  // through its whole cycle before the counters are read.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(i));
  const gpu::ResourceCounters warm = headless_->device().resource_counters();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(frame(i)) << "frame " << i;
  const gpu::ResourceCounters steady = headless_->device().resource_counters();
  EXPECT_EQ(steady.memory_allocations, warm.memory_allocations);
  EXPECT_EQ(steady.buffers_created, warm.buffers_created);
  EXPECT_EQ(steady.textures_created, warm.textures_created);
}

// Needs an adapter whose name contains "llvmpipe" on the machine that runs it. The request is in
// capitals to show that letter case is ignored.
TEST(HeadlessAdapter, ChoosesByNameInAnyLetterCase) {
  auto chosen = Headless::create_with(validated("LLVMPIPE"));
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_NE(gpu::lower_case(chosen->adapter().info().name).find("llvmpipe"), std::string::npos);
  EXPECT_EQ(chosen->device().limits().min_uniform_buffer_offset_alignment, 256u);
  // The device must be given the adapter's full texture size, not a lower default.
  EXPECT_EQ(chosen->device().limits().max_texture_dimension_2d,
            chosen->adapter().limits().max_texture_dimension_2d);
  EXPECT_TRUE(chosen->device().take_errors().empty());

  // Lavapipe is the Mesa driver behind the llvmpipe device. The match is made on the adapter's
  // name, so asking for the driver's name finds nothing, and the message repeats the text asked
  // for.
  auto unmatched = Headless::create_with(validated("lavapipe"));
  ASSERT_FALSE(unmatched);
  EXPECT_EQ(unmatched.error().kind, Error::Kind::NoAdapter);
  EXPECT_EQ(unmatched.error().message(),
            "no compatible GPU adapter found: no adapter's name contains 'lavapipe'");
}

}  // namespace
}  // namespace snapshade
