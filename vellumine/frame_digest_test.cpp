// The known scene and the benchmarks' frames, recorded and reduced to a
// digest of every command, drawable and vertex, compared with the digests in
// testdata/frame_digests.txt: changes that make drawing faster must leave
// what is drawn the same, byte for byte. Retained paths redrawn under the
// same or a moving transform must record what fresh paths record.
//
// The digests hold for every build type (Debug, RelWithDebInfo, Release): a
// frame that differs only in an optimised build means the optimizer changed
// a rounding, as GCC 12's SLP vectorizer once did to the curve midpoints.
//
// After a deliberate change of the output, MURK_UPDATE_FRAME_DIGESTS=1 writes
// the file anew.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>

#include <gtest/gtest.h>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/frame_scenes.hpp"
#include "vellumine/testing/recording_renderer.hpp"
#include "vellumine/testing/scene.hpp"

namespace vellumine {
namespace {

using testing::MixedFrame;
using testing::RecordingRenderer;
namespace command = renderer::command;

constexpr const char* kDigestFile = "testdata/frame_digests.txt";

// FNV-1a over the bytes of every field, in a fixed order; floats by their
// bit patterns.
class Digest {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ ^= p[i];
      hash_ *= 0x100000001b3ULL;
    }
  }
  template <typename T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  void add(T value) {
    bytes(&value, sizeof value);
  }
  template <typename T, std::size_t N>
  void add(const std::array<T, N>& values) {
    for (const T& v : values) add(v);
  }
  void add(const ImageId& id) {
    add(id.index);
    add(id.version);
  }
  void add(const renderer::VertexRange& r) {
    add(r.first);
    add(r.count);
  }
  template <typename T>
  void add(const std::optional<T>& value) {
    add(value.has_value());
    if (value) add(*value);
  }
  void add(const renderer::Params& p) {
    add(p.scissor_mat);
    add(p.paint_mat);
    add(p.inner_col);
    add(p.outer_col);
    add(p.scissor_ext);
    add(p.scissor_scale);
    add(p.extent);
    add(p.radius);
    add(p.feather);
    add(p.stroke_mult);
    add(p.stroke_thr);
    add(p.tex_type);
    add(p.image_blur_filter_direction);
    add(p.image_blur_filter_sigma);
    add(p.image_blur_filter_coeff);
    add(p.glyph_texture_type);
    add(p.shader_type);
    // Only glyph draws sample texel by texel: other frames keep their
    // digests.
    if (p.glyph_texture_type != 0) {
      add(p.glyph_mat);
      add(p.glyph_texel);
    }
  }
  void add(const Command& c) {
    add(renderer::command_tag(c.command_type));
    std::visit(
        [this](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, command::SetRenderTarget>) {
            add(k.target.image);
          } else if constexpr (std::is_same_v<K, command::ClearRect>) {
            add(k.color.r);
            add(k.color.g);
            add(k.color.b);
            add(k.color.a);
          } else if constexpr (std::is_same_v<K, command::ConcaveFill>) {
            add(k.stencil_params);
            add(k.fill_params);
          } else if constexpr (std::is_same_v<K, command::StencilStroke>) {
            add(k.params1);
            add(k.params2);
          } else if constexpr (std::is_same_v<K, command::RenderFilteredImage>) {
            add(k.filter.sigma);
            add(k.target);
          } else {
            add(k.params);
          }
        },
        c.command_type);
    add(c.drawables.first);
    add(c.drawables.count);
    add(c.triangles);
    add(c.image);
    add(c.glyph_texture.kind);
    add(c.glyph_texture.image);
    add(c.composite_operation.src_rgb);
    add(c.composite_operation.src_alpha);
    add(c.composite_operation.dst_rgb);
    add(c.composite_operation.dst_alpha);
    add(c.fill_rule);
    add(c.depth_mode);
  }
  void add(const RecordingRenderer::RecordedFrame& frame) {
    add(frame.vertices.size());
    for (const Vertex& v : frame.vertices) {
      add(v.x);
      add(v.y);
      add(v.z);
      add(v.u);
      add(v.v);
    }
    add(frame.drawables.size());
    for (const Drawable& d : frame.drawables) {
      add(d.fill_range);
      add(d.stroke_range);
    }
    add(frame.commands.size());
    for (const Command& c : frame.commands) add(c);
  }
  [[nodiscard]] std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// One line of the file: "<name> <vertices> <commands> <digest in hex>".
struct Recorded {
  std::size_t vertices = 0;
  std::size_t commands = 0;
  std::uint64_t digest = 0;
  friend bool operator==(const Recorded&, const Recorded&) = default;
};

Recorded record(const RecordingRenderer::RecordedFrame& frame) {
  Digest d;
  d.add(frame);
  return {frame.vertices.size(), frame.commands.size(), d.value()};
}

std::string text_of(const Recorded& r) {
  std::ostringstream out;
  out << r.vertices << ' ' << r.commands << ' ' << std::hex << r.digest;
  return out.str();
}

struct Canvased {
  RecordingRenderer* renderer = nullptr;
  std::optional<Canvas> canvas;
  Canvased() {
    auto owned = std::make_unique<RecordingRenderer>();
    renderer = owned.get();
    canvas.emplace(*Canvas::make(std::move(owned)));
    canvas->set_size(testing::kSceneWidth, testing::kSceneHeight, 1);
  }
  Recorded flush() {
    canvas->flush();
    return record(renderer->frames.back());
  }
};

using Frames = std::vector<std::pair<std::string, Recorded>>;

Frames known_and_simple_frames() {
  Frames out;
  {
    Canvased c;
    auto scene = testing::draw_scene(*c.canvas);
    EXPECT_TRUE(scene.has_value());
    out.emplace_back("known-scene", c.flush());
  }
  Canvased c;
  testing::draw_simple_frame(*c.canvas, 0);
  out.emplace_back("simple-frame-t0", c.flush());
  testing::draw_simple_frame(*c.canvas, 1);
  out.emplace_back("simple-frame-t1", c.flush());
  return out;
}

Frames mixed_frames() {
  Frames out;
  {
    Canvased c;
    MixedFrame frame;
    frame.draw(*c.canvas, 2000, 0, MixedFrame::Paths::Rebuilt);
    out.emplace_back("mixed-2000-t0", c.flush());
    frame.draw(*c.canvas, 2000, 1, MixedFrame::Paths::Rebuilt);
    out.emplace_back("mixed-2000-t1", c.flush());
    frame.draw(*c.canvas, 2000, 1, MixedFrame::Paths::Rebuilt);
    out.emplace_back("mixed-2000-t1-again", c.flush());
  }
  Canvased c;
  c.canvas->set_size(testing::kSceneWidth, testing::kSceneHeight, 2);
  MixedFrame frame;
  frame.draw(*c.canvas, 600, 5, MixedFrame::Paths::Rebuilt);
  out.emplace_back("mixed-600-ratio2", c.flush());
  return out;
}

Frames label_frames() {
  Frames out;
  Canvased c;
  testing::LabelFrame labels(*c.canvas);
  labels.draw(*c.canvas);
  out.emplace_back("labels-cold", c.flush());
  labels.draw(*c.canvas);
  out.emplace_back("labels-warm", c.flush());
  return out;
}

std::map<std::string, Recorded> read_file() {
  std::map<std::string, Recorded> out;
  std::ifstream in(kDigestFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    Recorded r;
    if (fields >> name >> std::dec >> r.vertices >> r.commands >> std::hex >> r.digest) {
      out[name] = r;
    }
  }
  return out;
}

// Compares the frames with their lines of the file, or with
// MURK_UPDATE_FRAME_DIGESTS=1 writes them into it.
void check(const Frames& frames) {
  auto expected = read_file();
  if (const char* update = std::getenv("MURK_UPDATE_FRAME_DIGESTS");
      update != nullptr && std::strcmp(update, "1") == 0) {
    for (const auto& [name, r] : frames) expected[name] = r;
    std::ofstream out(kDigestFile);
    out << "# name vertices commands digest (written by frame_digest_test.cpp)\n";
    for (const auto& [name, r] : expected) out << name << ' ' << text_of(r) << '\n';
    GTEST_SKIP() << "wrote " << kDigestFile;
  }
  for (const auto& [name, r] : frames) {
    SCOPED_TRACE(name);
    const auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << "no line in " << kDigestFile;
    EXPECT_EQ(text_of(r), text_of(it->second));
  }
}

TEST(FrameDigestTest, KnownSceneAndSimpleFramesMatchTheirDigests) {
  check(known_and_simple_frames());
}

TEST(FrameDigestTest, MixedFramesMatchTheirDigests) { check(mixed_frames()); }

TEST(FrameDigestTest, LabelFramesMatchTheirDigests) { check(label_frames()); }

// Retained paths drawn again must record what paths built anew record, both
// under the same transform (their flattening and expansion reused) and under
// a moving one, and a stroke's dashes must follow a change of pattern.
TEST(FrameDigestTest, RetainedPathsRecordWhatFreshPathsRecord) {
  struct Step {
    const char* name;
    float t;
  };
  const Step steps[] = {{"first", 0}, {"unchanged", 0}, {"moved", 1}, {"moved back", 0},
                        {"unchanged again", 0}};
  Canvased fresh_canvas;
  Canvased retained_canvas;
  MixedFrame fresh;
  MixedFrame retained;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    fresh.draw(*fresh_canvas.canvas, 600, step.t, MixedFrame::Paths::Rebuilt);
    retained.draw(*retained_canvas.canvas, 600, step.t, MixedFrame::Paths::Retained);
    EXPECT_EQ(text_of(retained_canvas.flush()), text_of(fresh_canvas.flush()));
  }
}

}  // namespace
}  // namespace vellumine
