#include "capture/frames.hpp"

#include <linux/capability.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/scoped_env.hpp"
#include "app/app.hpp"
#include "capture/driver.hpp"
#include "capture/testing/scratch.hpp"

namespace capture::frames {
namespace {

using base::testing::ScopedVariable;

namespace fs = std::filesystem;

using testing::file_names;
using testing::read_file;
using Scratch = testing::ScratchDir;

void write_file(const fs::path& path, const std::string& text, bool executable = false) {
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read);
}

// [SECTION] PNG file

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  }
  return value;
}

// The chunk types of a PNG file in order; empty when the signature or a
// chunk's length is wrong.
std::vector<std::string> chunk_types(const std::string& png) {
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
  std::vector<std::string> types;
  for (std::size_t at = 8; at < png.size();) {
    if (at + 12 > png.size()) return {};
    const std::uint32_t length = big_endian(png, at);
    if (at + 12 + length > png.size()) return {};
    types.push_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

// Decodes a PNG file to RGBA8 with its header; none when it does not decode.
struct Decoded {
  spng_ihdr ihdr{};
  std::vector<std::uint8_t> pixels;
};
std::optional<Decoded> decode(const std::string& png) {
  spng_ctx* ctx = spng_ctx_new(0);
  Decoded out;
  std::size_t size = 0;
  bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
            spng_get_ihdr(ctx, &out.ihdr) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    out.pixels.resize(size);
    ok = spng_decode_image(ctx, out.pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0;
  }
  spng_ctx_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

// An image whose bytes follow a small hash of their position, so that
// compression cannot make the file small.
snapshade::Image noise_image(std::uint32_t width, std::uint32_t height) {
  snapshade::Image image{width, height, width, {}};
  image.pixels.resize(std::size_t{width} * height * 4);
  std::uint32_t state = 0x12345678;
  for (std::uint8_t& byte : image.pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return image;
}

TEST(WritePng, HoldsTheImageInThreeChunkKinds) {
  // 2 x 2: red, green / blue, translucent white.
  const snapshade::Image small{
      2, 2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}};
  struct Case {
    const char* name;
    snapshade::Image image;
  };
  const Case cases[] = {
      {"2 x 2", small},
      // Several times the file buffer, so the buffer is written out often.
      {"noise 300 x 200", noise_image(300, 200)},
      // Rows whose bytes end short of sixteen past the first pixel.
      {"1 x 1", noise_image(1, 1)},
      {"7 x 3", noise_image(7, 3)},
      {"33 x 5", noise_image(33, 5)},
      // More compressed data than one IDAT chunk holds.
      {"noise 500 x 300", noise_image(500, 300)},
      // A row longer than a band of a frame's rows.
      {"noise 21000 x 2", noise_image(21000, 2)},
  };
  Scratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = scratch.path() / "frame.png";
    ASSERT_TRUE(write_png(c.image, path).has_value());
    const std::string png = read_file(path);
    const std::vector<std::string> types = chunk_types(png);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
    const std::optional<Decoded> decoded = decode(png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->ihdr.width, c.image.width);
    EXPECT_EQ(decoded->ihdr.height, c.image.height);
    EXPECT_EQ(decoded->ihdr.bit_depth, 8);
    EXPECT_EQ(decoded->ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(decoded->ihdr.interlace_method, SPNG_INTERLACE_NONE);
    EXPECT_EQ(decoded->pixels, c.image.pixels);

    // The same pixels give the same bytes; a longer file is replaced whole.
    write_file(path, std::string(png.size() * 2, 'x'));
    ASSERT_TRUE(write_png(c.image, path).has_value());
    EXPECT_EQ(read_file(path), png);
  }
}

// The packed image encoded in one call by libspng and zlib as the frame
// files were before: level 1, the SUB filter, run-length matching.
std::string encode_with_libspng(const snapshade::Image& image) {
  std::string out;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_rw_fn* append = [](spng_ctx*, void* user, void* data, std::size_t length) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), length);
    return 0;
  };
  spng_ihdr ihdr{image.width, image.height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  const bool ok = spng_set_png_stream(ctx, append, &out) == 0 &&
                  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1) == 0 &&
                  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB) == 0 &&
                  spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, 3) == 0 &&  // Z_RLE
                  spng_set_ihdr(ctx, &ihdr) == 0 &&
                  spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                    SPNG_ENCODE_FINALIZE) == 0;
  spng_ctx_free(ctx);
  return ok ? out : std::string();
}

// A read-back buffer's rows lie apart, with bytes of no pixel between them:
// they give the bytes of the packed image, in a file or in memory.
TEST(WritePng, RowsLyingApartGiveTheBytesOfThePackedImage) {
  struct Case {
    const char* name;
    snapshade::Image image;
    std::uint64_t pitch;
  };
  const Case cases[] = {
      {"2 x 2 in rows of 256 bytes", noise_image(2, 2), 256},
      {"300 x 200 in rows of 1280 bytes", noise_image(300, 200), 1280},
      {"64 x 30 packed", noise_image(64, 30), 256},
  };
  Scratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t packed = std::uint64_t{c.image.width} * 4;
    std::vector<std::uint8_t> padded(c.pitch * c.image.height, 0xab);
    for (std::uint32_t y = 0; y < c.image.height; ++y) {
      std::copy_n(c.image.pixels.begin() + static_cast<std::ptrdiff_t>(y * packed), packed,
                  padded.begin() + static_cast<std::ptrdiff_t>(y * c.pitch));
    }
    const auto packed_bytes = encode_png(c.image);
    ASSERT_TRUE(packed_bytes.has_value());
    const std::string expected(packed_bytes->begin(), packed_bytes->end());
    const fs::path path = scratch.path() / "rows.png";
    ASSERT_TRUE(
        write_png(snapshade::ImageRows{c.image.width, c.image.height, c.pitch, padded.data()}, path)
            .has_value());
    EXPECT_EQ(read_file(path), expected);
    ASSERT_TRUE(write_png(c.image, path).has_value());
    EXPECT_EQ(read_file(path), expected);
    const std::optional<Decoded> decoded = decode(expected);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixels, c.image.pixels);
  }
}

// Every setting gives a file that reads back to the pixels: each igzip
// level, with the SUB filter and without.
TEST(WritePng, EverySettingReadsBackToThePixels) {
  const snapshade::Image images[] = {noise_image(300, 200), noise_image(5, 3)};
  for (const snapshade::Image& image : images) {
    for (int level = 0; level <= 3; ++level) {
      for (const bool sub : {false, true}) {
        SCOPED_TRACE(::testing::Message() << image.width << " x " << image.height << ", level "
                                        << level << (sub ? ", SUB" : ", no filter"));
        const auto png = encode_png(image, {.level = level, .sub_filter = sub});
        ASSERT_TRUE(png.has_value()) << png.error().message();
        const std::optional<Decoded> decoded = decode(std::string(png->begin(), png->end()));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->pixels, image.pixels);
      }
    }
  }
  EXPECT_FALSE(encode_png(noise_image(2, 2), {.level = 4}).has_value());
}

// Real frames of play, at the surface and deep down, read back to the same
// pixels from our files as from the files libspng wrote before, and our
// files stay the same from one encoding to the next.
TEST(WritePng, GameFramesReadBackAsTheLibspngFilesDid) {
  auto writer = FrameWriter::make();
  ASSERT_TRUE(writer.has_value()) << writer.error();
  struct Moment {
    std::uint32_t depth;
    int steps;
  };
  Scratch scratch;
  const fs::path path = scratch.path() / "frame.png";
  for (const Moment moment : {Moment{0, 1}, Moment{0, 90}, Moment{9, 30}}) {
    SCOPED_TRACE(::testing::Message() << "depth " << moment.depth << ", step " << moment.steps);
    auto [driver, app] = driver::Driver::start(1, moment.depth);
    for (int i = 0; i < moment.steps; ++i) driver.step(app, kStep);
    capture::render_frame(writer->canvas(), app, writer->fonts());
    const auto image = writer->render();
    ASSERT_TRUE(image.has_value()) << image.error().message();
    ASSERT_TRUE(write_png(*image, path).has_value());
    const std::string ours = read_file(path);
    const std::string before = encode_with_libspng(*image);
    ASSERT_FALSE(before.empty());
    const std::optional<Decoded> ours_decoded = decode(ours);
    const std::optional<Decoded> before_decoded = decode(before);
    ASSERT_TRUE(ours_decoded.has_value());
    ASSERT_TRUE(before_decoded.has_value());
    EXPECT_EQ(ours_decoded->pixels, before_decoded->pixels);
    EXPECT_EQ(ours_decoded->pixels, image->pixels);
    // Near the size libspng's files had.
    EXPECT_LT(ours.size(), before.size() * 5 / 4);
    ASSERT_TRUE(write_png(*image, path).has_value());
    EXPECT_EQ(read_file(path), ours);
  }
}

TEST(WritePng, FailuresAreReportedWithTheirKind) {
  Scratch scratch;
  const fs::path dir = scratch.path() / "a-directory";
  fs::create_directory(dir);
  const fs::path missing = scratch.path() / "missing" / "frame.png";
  const snapshade::Image small{1, 1, 1, {1, 2, 3, 255}};
  struct Case {
    const char* name;
    fs::path path;
    snapshade::Image image;
    snapshade::Error::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"a directory", dir, small, snapshade::Error::Kind::Write,
       "failed to write " + dir.string() + ": Is a directory"},
      {"no parent", missing, small, snapshade::Error::Kind::Write,
       "failed to write " + missing.string() + ": No such file or directory"},
      // A full disk refuses the buffer once it fills inside the image data...
      {"full disk, large image", "/dev/full", noise_image(100, 100), snapshade::Error::Kind::Png,
       "png encoding failed: No space left on device"},
      // ... and a file smaller than the buffer only at the final flush.
      {"full disk, small image", "/dev/full", small, snapshade::Error::Kind::Write,
       "failed to write /dev/full: No space left on device"},
      {"no pixels", scratch.path() / "empty.png", snapshade::Image{0, 0, 0, {}},
       snapshade::Error::Kind::Png, "png encoding failed: invalid image size 0 x 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = write_png(c.image, c.path);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, c.kind);
    EXPECT_EQ(written.error().message(), c.message);
  }
}

// A write that fails partway over a longer file leaves only a start of the
// new file: nothing of the earlier one follows it. The failure comes from a file
// size limit, which refuses writes past 16 KiB with EFBIG.
TEST(WritePng, FailureOverALongerFileLeavesNoOldTail) {
  Scratch scratch;
  const fs::path path = scratch.path() / "frame.png";
  constexpr std::size_t kOld = 256 * 1024;
  constexpr rlim_t kLimit = 16 * 1024;
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(kOld, 'x');
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const snapshade::Image image = noise_image(300, 200);
  const auto written = write_png(image, path);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);

  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, snapshade::Error::Kind::Png);
  const auto whole = encode_png(image);
  ASSERT_TRUE(whole.has_value());
  const std::string left = read_file(path);
  EXPECT_LE(left.size(), kLimit);
  EXPECT_EQ(left,
            std::string(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(left.size())));
}

// [SECTION] Frame count

TEST(FrameCount, RoundsSecondsTimesSixty) {
  struct Case {
    const char* name;
    float seconds;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {"default", 10.0f, 600},
      {"half a second", 0.5f, 30},
      {"2.5 s", 2.5f, 150},
      {"0.001 s rounds to none", 0.001f, 0},
      // 0.025 x 60 = 1.5000000 in f32 (0.025f is just above 0.025): rounds up.
      {"a half rounds away from zero", 0.025f, 2},
      {"just under a half", 0.0083f, 0},
      {"a frame's length", 1.0f / 60.0f, 1},
      {"not a number", std::nanf(""), 0},
      {"negative", -3.0f, 0},
      {"beyond u64", 1e30f, UINT64_MAX},
      {"infinite", INFINITY, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_count(c.seconds), c.frames);
  }
}

// [SECTION] Process runner

TEST(RunProgram, CollectsOutputAndExitStatus) {
  struct Case {
    const char* name;
    std::string script;
    int exit_status;
    int signal;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"success", "printf out; printf err >&2", 0, 0, "out", "err"},
      {"exit status", "printf bad >&2; exit 3", 3, 0, "", "bad"},
      {"empty input", "cat; printf done", 0, 0, "done", ""},
      {"a signal", "printf gone >&2; kill -9 $$", -1, 9, "", "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = run_program("sh", {"-c", c.script});
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_TRUE(run->has_value());
    EXPECT_EQ((*run)->exit_status, c.exit_status);
    EXPECT_EQ((*run)->signal, c.signal);
    EXPECT_EQ((*run)->succeeded(), c.exit_status == 0);
    EXPECT_EQ((*run)->out, c.out);
    EXPECT_EQ((*run)->err, c.err);
  }
}

TEST(RunProgram, ReadsBothStreamsTogether) {
  // Far more than a pipe holds on each stream, the larger one last: a reader
  // that drained standard output first would wait forever.
  const auto run = run_program(
      "sh", {"-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero; "
                   "head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(run.has_value() && run->has_value());
  EXPECT_TRUE((*run)->succeeded());
  EXPECT_EQ((*run)->out.size(), 200000u);
  EXPECT_EQ((*run)->err.size(), 600000u);
}

TEST(RunProgram, TellsAMissingProgramFromOneThatCannotStart) {
  Scratch scratch;
  const fs::path broken = scratch.path() / "not-a-program";
  write_file(broken, std::string("\x01\x02\x03 not a program\n"), true);
  EXPECT_EQ(run_program("murkmere-no-such-program", {}), std::nullopt);
  const auto cannot_start = run_program(broken.string(), {});
  ASSERT_FALSE(cannot_start.has_value());
  EXPECT_EQ(cannot_start.error(), "Exec format error");
}

// Takes the calling thread's permission-check overrides (root's
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) out of its effective set for the
// scope, so that a directory without permissions refuses it as it refuses a
// user. Capabilities belong to the thread, and a child it spawns starts with
// its set. Nothing changes for a process without them.
class WithoutPermissionOverrides {
 public:
  WithoutPermissionOverrides() {
    if (::syscall(SYS_capget, &header_, saved_.data()) != 0) return;
    auto lowered = saved_;
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    lowered_ = ::syscall(SYS_capset, &header_, lowered.data()) == 0;
  }
  ~WithoutPermissionOverrides() {
    if (lowered_) (void)::syscall(SYS_capset, &header_, saved_.data());
  }
  WithoutPermissionOverrides(const WithoutPermissionOverrides&) = delete;
  WithoutPermissionOverrides& operator=(const WithoutPermissionOverrides&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> saved_{};
  bool lowered_ = false;
};

// A search path through a directory the process may not enter: the search
// ends with "Permission denied", yet a program found nowhere is missing, and
// one further along the path still runs.
TEST(RunProgram, ADirectoryItMayNotEnterLeavesAMissingProgramMissing) {
  Scratch scratch;
  const fs::path locked = scratch.path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::none);
  {
    const ScopedVariable path("PATH", locked.string() + ":/usr/bin:/bin");
    const WithoutPermissionOverrides as_a_user;
    EXPECT_EQ(run_program("murkmere-no-such-program", {}), std::nullopt);
    const auto run = run_program("sh", {"-c", "exit 3"});
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_TRUE(run->has_value());
    EXPECT_EQ((*run)->exit_status, 3);
  }
  fs::permissions(locked, fs::perms::owner_all);
}

// [SECTION] Video

TEST(FfmpegArguments, FixedListWithTheDirectoryMended) {
  struct Case {
    const char* name;
    fs::path dir;
    std::string pattern;
    std::string video;
  };
  const Case cases[] = {
      {"plain", "out", "out/frame-%05d.png", "out/trailer.mp4"},
      {"trailing separator", "out/", "out/frame-%05d.png", "out/trailer.mp4"},
      {"nested absolute", "/tmp/a b/c", "/tmp/a b/c/frame-%05d.png", "/tmp/a b/c/trailer.mp4"},
      {"percent signs", "100%/a%d", "100%%/a%%d/frame-%05d.png", "100%/a%d/trailer.mp4"},
      {"leading dash", "-x", "./-x/frame-%05d.png", "./-x/trailer.mp4"},
      {"leading dash and percent", "-5%", "./-5%%/frame-%05d.png", "./-5%/trailer.mp4"},
      {"dash inside", "a/-x", "a/-x/frame-%05d.png", "a/-x/trailer.mp4"},
      // Read as protocols by ffmpeg, though the recorder made them as directories.
      {"a protocol's name", "http://host/x", "./http://host/x/frame-%05d.png",
       "./http://host/x/trailer.mp4"},
      {"a colon further on", "subfile,a/b:c", "./subfile,a/b:c/frame-%05d.png",
       "./subfile,a/b:c/trailer.mp4"},
      {"absolute with a colon", "/tmp/a:b", "/tmp/a:b/frame-%05d.png", "/tmp/a:b/trailer.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> expected{
        "-hide_banner", "-loglevel", "error", "-y", "-framerate", "60", "-i", c.pattern,
        "-frames:v", "600", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18", c.video};
    EXPECT_EQ(ffmpeg_arguments(c.dir, 600), expected);
  }
}


// Puts one directory alone on the search path.
struct SearchPath : ScopedVariable {
  explicit SearchPath(const fs::path& dir) : ScopedVariable("PATH", dir.string()) {}
};

// A stand-in ffmpeg: logs each argument on a line of args.txt and its input
// to input.txt, then runs `then`.
std::string stub_ffmpeg(const fs::path& log_dir, const std::string& then) {
  return "#!/bin/sh\n"
         "for a in \"$@\"; do /bin/echo \"$a\"; done > '" + (log_dir / "args.txt").string() +
         "'\n/bin/cat > '" + (log_dir / "input.txt").string() + "'\n" + then + "\n";
}

TEST(EncodeVideo, RunsFfmpegFromTheSearchPath) {
  Scratch scratch;
  const fs::path bin = scratch.path() / "bin";
  fs::create_directory(bin);
  write_file(bin / "ffmpeg", stub_ffmpeg(scratch.path(), "exit 0"), true);
  SearchPath path(bin);
  const fs::path dir = "out 100%";
  const auto video = encode_video(dir, 42);
  ASSERT_TRUE(video.has_value()) << video.error();
  ASSERT_TRUE(video->has_value());
  EXPECT_EQ(**video, fs::path("out 100%/trailer.mp4"));
  std::string expected;
  for (const std::string& arg : ffmpeg_arguments(dir, 42)) expected += arg + "\n";
  EXPECT_EQ(read_file(scratch.path() / "args.txt"), expected);
  EXPECT_TRUE(fs::exists(scratch.path() / "input.txt"));
  EXPECT_EQ(read_file(scratch.path() / "input.txt"), "");
}

TEST(EncodeVideo, FailuresAndAMissingProgram) {
  struct Case {
    const char* name;
    std::optional<std::string> ffmpeg;  // the file named ffmpeg; none: no such file
    bool executable;
    std::optional<std::string> error;  // none: success or not found
  };
  const Case cases[] = {
      {"not found", std::nullopt, false, std::nullopt},
      {"exit status 3, padded text", "#!/bin/sh\nprintf ' \\n\\t bad input: frame-%%05d.png\\n\\n' >&2\nexit 3\n",
       true, "bad input: frame-%05d.png"},
      {"invalid UTF-8 replaced", "#!/bin/sh\nprintf 'bad \\377 byte\\n' >&2\nexit 1\n", true,
       "bad \xEF\xBF\xBD byte"},
      // A signal is named, before what ffmpeg said, if anything.
      {"killed by a signal", "#!/bin/sh\nprintf ' dying\n' >&2\nkill -9 $$\n", true,
       "SIGKILL: dying"},
      {"killed silently", "#!/bin/sh\nkill -TERM $$\n", true, "SIGTERM"},
      {"a file that cannot run", "\x7f" "ELF but not really\n", true, "Exec format error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    if (c.ffmpeg) write_file(scratch.path() / "ffmpeg", *c.ffmpeg, c.executable);
    SearchPath path(scratch.path());
    const auto video = encode_video(scratch.path() / "frames", 1);
    if (c.error) {
      ASSERT_FALSE(video.has_value());
      EXPECT_EQ(video.error(), *c.error);
    } else {
      ASSERT_TRUE(video.has_value()) << video.error();
      EXPECT_EQ(*video, std::nullopt);
    }
  }
}

// [SECTION] The run, on the GPU

TEST(Record, WritesOneOpaqueFrameAfterEachStep) {
  Scratch scratch;
  // 0.03 s x 60 = 1.8: two frames. Lavapipe draws on one worker thread here
  // and on six for the same request below.
  const Recording first{scratch.path() / "a", 1, 0.03f, 0};
  const auto frames = [&] {
    ScopedVariable threads("LP_NUM_THREADS", "1");
    return record(first);
  }();
  ASSERT_TRUE(frames.has_value()) << frames.error();
  EXPECT_EQ(*frames, 2u);
  ASSERT_EQ(file_names(first.output),
            (std::vector<std::string>{"frame-00000.png", "frame-00001.png"}));
  for (std::uint64_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string png = read_file(first.frame_path(i));
    const std::vector<std::string> types = chunk_types(png);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_EQ(std::count(types.begin(), types.end(), "IDAT"),
              static_cast<std::ptrdiff_t>(types.size() - 2));
    const std::optional<Decoded> decoded = decode(png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->ihdr.width, 1280u);
    EXPECT_EQ(decoded->ihdr.height, 720u);
    EXPECT_EQ(decoded->ihdr.bit_depth, 8);
    EXPECT_EQ(decoded->ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    std::size_t translucent = 0;
    for (std::size_t p = 3; p < decoded->pixels.size(); p += 4) {
      translucent += decoded->pixels[p] != 255;
    }
    EXPECT_EQ(translucent, 0u);

    // The interface's light texts at the top, clear water below them, and
    // the sandy floor along the bottom.
    const auto pixel = [&](std::size_t x, std::size_t y) {
      return &decoded->pixels[(y * 1280 + x) * 4];
    };
    const auto bright_pixels = [&](std::size_t top, std::size_t bottom) {
      std::size_t count = 0;
      for (std::size_t y = top; y < bottom; ++y) {
        for (std::size_t x = 0; x < 1280; ++x) {
          const std::uint8_t* p = pixel(x, y);
          count += std::min({p[0], p[1], p[2]}) >= 200;
        }
      }
      return count;
    };
    EXPECT_GT(bright_pixels(0, 115), 100u);
    EXPECT_LT(bright_pixels(200, 310), 20u);
    const auto redder_than_blue = [&](std::size_t y) {
      int balance = 0;
      for (std::size_t x = 0; x < 1280; ++x) balance += pixel(x, y)[0] - pixel(x, y)[2];
      return balance > 0;
    };
    EXPECT_FALSE(redder_than_blue(360));
    EXPECT_TRUE(redder_than_blue(705));
  }
  // Play moves on from frame to frame.
  EXPECT_NE(read_file(first.frame_path(0)), read_file(first.frame_path(1)));

  // The same request gives the same bytes, however many threads drew it;
  // another seed another picture.
  const Recording again{scratch.path() / "b", 1, 0.03f, 0};
  {
    ScopedVariable threads("LP_NUM_THREADS", "6");
    ASSERT_EQ(record(again), 2u);
  }
  for (std::uint64_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read_file(again.frame_path(i)), read_file(first.frame_path(i)));
  }
  const Recording other{scratch.path() / "c", 2, 0.02f, 0};
  ASSERT_EQ(record(other), 1u);
  EXPECT_NE(read_file(other.frame_path(0)), read_file(first.frame_path(0)));
}

TEST(Record, FramesInFlightStoreTheSameFilesInOrder) {
  Scratch scratch;
  // 0.05 s x 60 = 3 frames, each stored while the next one is on the GPU,
  // against the same frames written one at a time.
  const Recording recorded{scratch.path() / "recorded", 1, 0.05f, 0};
  ASSERT_EQ(record(recorded), 3u);
  const Recording serial{scratch.path() / "serial", 1, 0.05f, 0};
  fs::create_directories(serial.output);
  {
    auto writer = FrameWriter::make();
    ASSERT_TRUE(writer.has_value()) << writer.error();
    auto [driver, app] = driver::Driver::start(1, 0);
    for (std::uint64_t i = 0; i < 3; ++i) {
      driver.step(app, kStep);
      const auto written = writer->write(app, serial.frame_path(i));
      ASSERT_TRUE(written.has_value()) << written.error();
      EXPECT_EQ(writer->queued(), 0u);
    }
  }
  for (std::uint64_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string expected = read_file(serial.frame_path(i));
    EXPECT_EQ(read_file(recorded.frame_path(i)), expected);
    if (i > 0) {
      EXPECT_NE(expected, read_file(serial.frame_path(i - 1)));
    }
  }
}

TEST(Record, AFrameThatCannotBeStoredEndsTheRun) {
  auto writer = FrameWriter::make();
  ASSERT_TRUE(writer.has_value()) << writer.error();
  auto [driver, app] = driver::Driver::start(1, 0);
  driver.step(app, kStep);
  const auto full = writer->write(app, "/dev/full");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), "png encoding failed: No space left on device");

  // Queued, the frame fails when it is stored: as the next one goes to the
  // GPU, which stays queued.
  Scratch scratch;
  ASSERT_TRUE(writer->queue(app, "/dev/full").has_value());
  driver.step(app, kStep);
  const auto next = writer->queue(app, scratch.path() / "next.png");
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(next.error(), "png encoding failed: No space left on device");
  EXPECT_EQ(writer->queued(), 1u);
  ASSERT_TRUE(writer->finish().has_value());
  EXPECT_TRUE(fs::is_regular_file(scratch.path() / "next.png"));
}

}  // namespace
}  // namespace capture::frames
