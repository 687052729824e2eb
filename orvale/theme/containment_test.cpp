// A person's styling stays inside their page: a real browser (headless
// Chromium) renders a host page with a bar at the top and the person's page
// in a frame, styled by a hostile stylesheet that the checker admits (a fixed
// full-viewport red box with a huge z-index, a large transform and a wide
// shadow). With the frame's rule the host keeps its colours and the red shows
// inside the frame only; without it the same page paints the host bar red,
// which shows the attack is real. The same holds for the host's counters and
// quotes, which a stylesheet must not carry on past the frame.
#include <gtest/gtest.h>
#include <spng.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/output_dir.hpp"
#include "orvale/theme/page.hpp"

extern char** environ;

namespace orvale::theme {
namespace {

// Each variant renders in a 400 x 300 frame of one screenshot, side by side.
constexpr int kPage = 400;
constexpr int kWidth = 2 * kPage;
constexpr int kHeight = 300;
constexpr const char* kHostile =
    "p { position: fixed; inset: 0; z-index: 99999; background: red; transform: scale(5); "
    "box-shadow: 0 0 0 2000px red; margin: 0; }";

struct Image {
  std::vector<std::uint8_t> rgba;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

std::optional<Image> read_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  std::optional<Image> image;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.width == kWidth && ihdr.height == kHeight &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    Image decoded{std::vector<std::uint8_t>(size)};
    if (spng_decode_image(ctx, decoded.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0)
      image = std::move(decoded);
  }
  spng_ctx_free(ctx);
  return image;
}

// Runs the browser once on both pages, side by side, and reads its
// screenshot; an error text when that fails.
std::expected<Image, std::string> render(const std::filesystem::path& dir, const std::string& left,
                                         const std::string& right) {
  const auto page = dir / "page.html";
  const auto shot = dir / "shot.png";
  std::ofstream(dir / "left.html") << left;
  std::ofstream(dir / "right.html") << right;
  std::ofstream(page) << "<!doctype html><html><body style=\"margin: 0\">"
                         "<iframe src=\"left.html\" style=\"position: absolute; left: 0; top: 0; "
                         "width: 400px; height: 300px; border: 0\"></iframe>"
                         "<iframe src=\"right.html\" style=\"position: absolute; left: 400px; "
                         "top: 0; width: 400px; height: 300px; border: 0\"></iframe>"
                         "</body></html>";
  std::filesystem::remove(shot);
  const std::string screenshot = "--screenshot=" + shot.string();
  const std::string size = "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight);
  const std::string profile = "--user-data-dir=" + (dir / "profile").string();
  const std::string url = "file://" + page.string();
  std::vector<std::string> args = {"timeout", "120", "chromium", "--headless", "--no-sandbox",
                                   "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--hide-scrollbars", profile, size,
                                   screenshot, url};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected("cannot start chromium");
  int status = 0;
  waitpid(pid, &status, 0);
  auto image = read_png(shot);
  if (!image) return std::unexpected("chromium made no screenshot (is the chromium package installed?)");
  return std::move(*image);
}

std::string host_page(std::string_view person_css) {
  return std::string(R"(<!doctype html><html><head><style>
html, body { margin: 0; background: #00ff00; }
.host-bar { position: absolute; top: 0; left: 0; width: 400px; height: 60px; background: #0000ff; }
.person-themed-frame { position: absolute; top: 100px; left: 100px; width: 200px; height: 150px; }
.person-themed { width: 100%; height: 100%; }
)") + std::string(person_css) +
         R"(</style></head><body><div class="host-bar"></div>
<div class="person-themed-frame"><div class="person-themed"><p>hello</p></div></div>
</body></html>)";
}

bool is(const std::array<int, 3>& pixel, int r, int g, int b) {
  return std::abs(pixel[0] - r) < 16 && std::abs(pixel[1] - g) < 16 && std::abs(pixel[2] - b) < 16;
}

// A host page whose counter and quote after the frame each stand beside a
// reference of the text they show unless the frame leaks: "1" and "a". Each
// is drawn as a solid bar as wide as its text.
std::string counting_host_page(std::string_view person_css) {
  return std::string(R"(<!doctype html><html><head><style>
html, body { margin: 0; background: #00ff00; }
body { counter-reset: n; quotes: "a" "" "aaaa" "" "aaaaaaa" "" "aaaaaaaaaa" ""; }
.person-themed-frame { position: absolute; top: 0; left: 0; width: 400px; height: 100px; }
.bar { position: absolute; left: 0; font: 20px/30px monospace; color: #0000ff; background: #0000ff; }
.count { top: 120px; } .count::after { counter-increment: n; content: counter(n); }
.count-ref { top: 160px; }
.quote { top: 200px; } .quote::before { content: open-quote; }
.quote-ref { top: 240px; }
)") + std::string(person_css) +
         R"(</style></head><body>
<div class="person-themed-frame"><div class="person-themed"><p>hello</p></div></div>
<span class="bar count"></span><span class="bar count-ref">1</span>
<span class="bar quote"></span><span class="bar quote-ref">a</span>
</body></html>)";
}

// The width of the blue run that starts at the left edge of row y.
int blue_run(const Image& image, int x0, int y) {
  int x = x0;
  while (x < x0 + kPage && is(image.at(x, y), 0, 0, 255)) ++x;
  return x - x0;
}

TEST(PageContainment, TheFrameKeepsCountersAndQuotesInsideThePage) {
  const auto style = page::page_style(
      "", "p { counter-increment: n 10000; quotes: none; } p::before { content: open-quote open-quote open-quote; }",
      css::default_scope());
  ASSERT_TRUE(style) << style.error().message();
  const auto dir = std::filesystem::path(::testing::TempDir()) /
                   ("counting-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  // Left: the frame's rule first; right: without it.
  const auto shot =
      render(dir, counting_host_page(style->frame_css + style->css), counting_host_page(style->css));
  ASSERT_TRUE(shot) << shot.error();
  for (const int x0 : {0, kPage}) {
    SCOPED_TRACE(x0 == 0 ? "with the frame's rule" : "without it");
    const int count = blue_run(*shot, x0, 135), count_ref = blue_run(*shot, x0, 175);
    const int quote = blue_run(*shot, x0, 215), quote_ref = blue_run(*shot, x0, 255);
    ASSERT_GT(count_ref, 0);
    ASSERT_GT(quote_ref, 0);
    // Without the rule the counter shows 10001 and the quote "aaaaaaaaaa".
    EXPECT_EQ(count == count_ref, x0 == 0) << count << " against " << count_ref;
    EXPECT_EQ(quote == quote_ref, x0 == 0) << quote << " against " << quote_ref;
  }
  std::filesystem::copy_file(dir / "shot.png",
                             base::testing::test_output_dir() / "containment-counting.png",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
}

TEST(PageContainment, TheFrameKeepsAHostileStylesheetInsideThePage) {
  const auto style = page::page_style("", kHostile, css::default_scope());
  ASSERT_TRUE(style) << style.error().message();
  const auto dir = std::filesystem::path(::testing::TempDir()) /
                   ("containment-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  // Left: the frame's rule first, as a page must write it; right: without.
  const auto shot = render(dir, host_page(style->frame_css + style->css), host_page(style->css));
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_TRUE(is(shot->at(200, 30), 0, 0, 255)) << "host bar stays blue";
  EXPECT_TRUE(is(shot->at(20, 280), 0, 255, 0)) << "host background stays green";
  EXPECT_TRUE(is(shot->at(350, 175), 0, 255, 0)) << "right of the frame stays green";
  EXPECT_TRUE(is(shot->at(200, 175), 255, 0, 0)) << "the styling shows inside the frame";
  EXPECT_TRUE(is(shot->at(102, 102), 255, 0, 0)) << "up to the frame's corner";
  EXPECT_TRUE(is(shot->at(kPage + 200, 30), 255, 0, 0))
      << "without the frame the bar is painted over";
  std::filesystem::copy_file(dir / "shot.png",
                             base::testing::test_output_dir() / "containment.png",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvale::theme
