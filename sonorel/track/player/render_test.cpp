#include "sonorel/track/player/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <tuple>

#include "sonorel/testing/measure.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::render {
namespace {

using testing::channel;

constexpr std::string_view kDocument = R"(# Sounds

## tone
sine 1
@attack 0
@decay 0
@release 0.01

## speaker
sine 1
@voice alto

# Layers

## empty

## empty_loop
@loop 4

## centre
tone 0 0 1

## right
@pan 1
tone 0 0 1

## late
@loop 1
tone 0.5 0 2
tone 1.5 0 1

## twins
tone 0 0 0.25
tone 0 0 0.25

## talker
tone 0 0 1
speaker 1 0 1

## slowing_late
tone 0 0 0.5
tone 30 0 0.5

## far
tone 100000000 0 1
)";

const song::Tempo kTempo{120, 1, 16};

std::expected<std::vector<float>, PlayerError> render_named(const multisong::TrackDocument& document,
                                                            std::string_view name, Pan pan,
                                                            const song::Tempo& tempo = kTempo) {
  const DocumentBank bank(document);
  return render_layer(*bank.layer(name), bank, std::nullopt, tempo, pan, {});
}

TEST(LayerRender, LengthsOfEmptyLoopedAndCutLayers) {
  const auto document = testing::parse_document(kDocument);
  struct Case {
    const char* layer;
    std::size_t samples;
  };
  const Case cases[] = {
      {"empty", 0},
      {"empty_loop", 176'400},  // 4 beats at 120 bpm: 88,200 frames
      {"late", 44'100},         // one beat: the note crossing it wraps, the one past it is gone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    auto buffer = render_named(document, c.layer, Pan::Baked);
    ASSERT_TRUE(buffer.has_value()) << buffer.error().message();
    EXPECT_EQ(buffer->size(), c.samples);
  }
  // The note crossing the loop end rings on into the loop's start, so the
  // loop joins: before beat 0.5 only that ring sounds, and its last frame
  // leads into the first.
  auto late = *render_named(document, "late", Pan::Baked);
  const auto left = channel(late, 0);
  EXPECT_GT(sonorel::testing::peak(std::span(left).first(11'025)), 0.1f);
  EXPECT_GT(sonorel::testing::peak(std::span(left).last(100)), 0.1f);
  EXPECT_LT(std::fabs(left.front() - left.back()), 0.05f);
  // A plain note: half a second plus the release.
  auto centre = *render_named(document, "centre", Pan::Baked);
  EXPECT_NEAR(static_cast<double>(centre.size()), 2.0 * (22'050 + 441), 4.0);
}

// A layer without a loop rings on past its last sound until its effects
// have died away when it is played, and ends at its last sound, faded over
// 5 ms, when it is exported; up to that fade the two are the same. A layer
// without effects plays as rendered, and a looping one plays as exported.
TEST(LayerRender, EffectsRingOnPastTheLastSoundWhenPlayed) {
  const auto document = testing::parse_document(R"(# Sounds

## tone
sine 1
@attack 0
@decay 0
@release 0.01

# Layers

## wet
@effect echo 0.05 0.5 0.5
@effect reverb 0.5 0.7 0.5
tone 0 12 0.25

## dry
tone 0 0 0.25

## looped
@loop 1
@effect echo 0.05 0.5 0.5
tone 0 0 1.5
)");
  const DocumentBank bank(document);
  const auto render_all = [&](std::string_view name) {
    const song::note::Layer& layer = *bank.layer(name);
    auto played = render_layer_audio(layer, bank, std::nullopt, kTempo, {}, Pan::Baked);
    auto exported = render_layer_buffer(layer, bank, std::nullopt, kTempo, {}, Pan::Baked);
    auto notes = render_layer(layer, bank, std::nullopt, kTempo, Pan::Baked, {});
    EXPECT_TRUE(played && exported && notes);
    return std::tuple{std::move(*played), std::move(*exported), std::move(*notes)};
  };
  constexpr std::size_t kFade = 2 * 220;
  {
    SCOPED_TRACE("wet");
    const auto [played, exported, notes] = render_all("wet");
    EXPECT_TRUE(played.tail.empty());
    ASSERT_EQ(exported.size(), notes.size());
    EXPECT_GT(played.samples.size(), notes.size() + 2 * 4'410);  // 100 ms and more
    EXPECT_LE(played.samples.size(), notes.size() + 2 * 882'000);
    const std::size_t kept = notes.size() - kFade;
    EXPECT_TRUE(std::equal(exported.begin(), exported.begin() + kept, played.samples.begin()));
    const float level = sonorel::testing::peak(std::span(exported).subspan(kept - kFade, kFade));
    ASSERT_GT(level, 1e-3f);  // the echo still sounds where the export ends
    EXPECT_LT(std::fabs(exported.back()), level / 100.0f);
    EXPECT_LT(std::fabs(played.samples.back()), 1e-4f);
    EXPECT_GT(sonorel::testing::peak(std::span(played.samples).subspan(notes.size())), level / 4.0f);
  }
  {
    SCOPED_TRACE("dry");
    const auto [played, exported, notes] = render_all("dry");
    EXPECT_EQ(played.samples, notes);
    ASSERT_EQ(exported.size(), notes.size());
    EXPECT_TRUE(std::equal(notes.begin(), notes.end() - kFade, exported.begin()));
  }
  {
    SCOPED_TRACE("looped");
    const auto [played, exported, notes] = render_all("looped");
    EXPECT_EQ(played.samples, exported);
    EXPECT_EQ(played.samples.size(), 2u * 22'050);
    EXPECT_FALSE(played.tail.empty());
  }
}

TEST(LayerRender, PansAreBakedOrCentred) {
  const auto document = testing::parse_document(kDocument);
  const auto centre = *render_named(document, "centre", Pan::Baked);
  const auto baked = *render_named(document, "right", Pan::Baked);
  const auto centred = *render_named(document, "right", Pan::Centred);
  ASSERT_EQ(baked.size(), centre.size());
  const float mono = sonorel::testing::peak(channel(centre, 0)) / 0.70710677f;
  EXPECT_NEAR(sonorel::testing::peak(channel(baked, 1)), mono, 1e-5f);
  EXPECT_LT(sonorel::testing::peak(channel(baked, 0)), 1e-6f);
  EXPECT_GT(sonorel::testing::peak(channel(baked, 0)), 0.0f);  // cos(pi/2) in f32 is not 0
  EXPECT_EQ(centred, centre);
}

TEST(LayerRender, EqualNotesVaryEquallyAndStartsEnterTheHash) {
  const auto same = note_variation("tone", 3, 1, 0.5f, 0.2f);
  const auto again = note_variation("tone", 3, 1, 0.5f, 0.2f);
  const auto later = note_variation("tone", 3, 1.5f, 0.5f, 0.2f);
  const auto other = note_variation("bell", 3, 1, 0.5f, 0.2f);
  EXPECT_EQ(same, again);
  EXPECT_NE(same.first, later.first);
  EXPECT_NE(same.second, later.second);
  EXPECT_NE(same.first, other.first);
  EXPECT_EQ(note_variation("tone", 3, 1, 0, 0), (std::pair{0.0f, 1.0f}));
  // Two identical notes sound twice as loud as one.
  const auto document = testing::parse_document(kDocument);
  const auto twins = *render_named(document, "twins", Pan::Baked);
  const auto once = testing::parse_document(
      "# Sounds\n\n## tone\nsine 1\n@attack 0\n@decay 0\n@release 0.01\n\n# Layers\n\n## one\ntone 0 0 0.25\n");
  const auto single = *render_named(once, "one", Pan::Baked);
  ASSERT_EQ(twins.size(), single.size());
  for (std::size_t i = 0; i < twins.size(); i += 97) ASSERT_EQ(twins[i], 2.0f * single[i]);
}

TEST(LayerRender, VoiceSoundsAndBoundsFail) {
  const auto document = testing::parse_document(kDocument);
  auto talker = render_named(document, "talker", Pan::Baked);
  ASSERT_FALSE(talker.has_value());
  EXPECT_EQ(talker.error().message(), "sound 'speaker' is a voice sound; enable the 'speech' feature");
  auto far = render_named(document, "far", Pan::Baked);
  ASSERT_FALSE(far.has_value());
  EXPECT_EQ(far.error().message(), "layer 'far' would be longer than 30 minutes");
  // Halving the tempo over 16 beats reaches zero tempo at beat 32: a note
  // at beat 30 is still heard; one past beat 32 is skipped, not played at 0.
  const song::Tempo slowing{120, 0.5f, 16};
  auto slow = render_named(document, "slowing_late", Pan::Baked, slowing);
  ASSERT_TRUE(slow.has_value()) << slow.error().message();
  EXPECT_GT(slow->size(), 2u * 44'100 * 10);
  const song::Tempo stopping{120, 0.5f, 8};  // zero tempo at beat 16
  auto stopped = render_named(document, "slowing_late", Pan::Baked, stopping);
  ASSERT_TRUE(stopped.has_value()) << stopped.error().message();
  EXPECT_LT(stopped->size(), 2u * 44'100);
  EXPECT_EQ(*stopped, *render_named(testing::parse_document(
                                        "# Sounds\n\n## tone\nsine 1\n@attack 0\n@decay 0\n@release 0.01\n\n"
                                        "# Layers\n\n## l\ntone 0 0 0.5\n"),
                                    "l", Pan::Baked, stopping));
}

// Every buffer a layer render holds is taken from its song's budget before
// the first note renders: its buffer with its ring, and the delay lines of
// its effects (four echoes of 1 s each hold a second of frames). A budget a
// byte short refuses the layer by name, holding no more than it may. Its
// placed notes are taken as they are placed.
TEST(LayerRender, EveryBufferIsTakenFromTheBudgetFirst) {
  const auto document = testing::parse_document(
      "# Sounds\n\n## tone\nsine 1\n@attack 0\n@decay 0\n@release 0.01\n\n# Layers\n\n"
      "## echoes\n@effect echo 1 0 0.5\n@effect echo 1 0 0.5\n@effect echo 1 0 0.5\n"
      "@effect echo 1 0 0.5\ntone 0 0 2\n");
  const DocumentBank bank(document);
  const song::note::Layer& layer = *bank.layer("echoes");
  constexpr std::uint64_t kLines = 4 * 44'100;  // frames of the echoes' lines
  const auto exported = [&](RenderBudget& budget) {
    return render_layer_buffer(layer, bank, std::nullopt, kTempo, {}, Pan::Baked, &budget);
  };
  const auto played = [&](RenderBudget& budget) -> std::expected<std::vector<float>, PlayerError> {
    auto audio = render_layer_audio(layer, bank, std::nullopt, kTempo, {}, Pan::Centred, &budget);
    if (!audio) return std::unexpected(audio.error());
    return std::move(audio->samples);
  };
  for (const auto& [name, render] :
       {std::pair{"exported", std::function(exported)}, std::pair{"played", std::function(played)}}) {
    SCOPED_TRACE(name);
    RenderBudget ample;
    auto buffer = render(ample);
    ASSERT_TRUE(buffer.has_value()) << buffer.error().message();
    EXPECT_GE(buffer->size() / 2, 44'541u);  // the note and its release
    EXPECT_GE(ample.taken(), 8 * (buffer->size() / 2 + kLines));
    RenderBudget short_of(std::stop_token{}, ample.taken() - 1);
    auto refused = render(short_of);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "layer 'echoes' takes its song's layer buffers past " + limit_text(ample.taken() - 1));
    EXPECT_LE(short_of.taken(), short_of.limit());
  }
  // The notes a tree of placements copies are taken as they are placed: a
  // short note of 20 KB of text placed 1,024 times over 4 s holds 20 MB
  // beside a buffer of 1.4 MB.
  std::string tree = "# Sounds\n\n## tone\nsine 1\n@release 0.01\n\n# Layers\n";
  for (int i = 0; i < 10; ++i) {
    tree += "\n## d" + std::to_string(i) + "\nsubtrack d" + std::to_string(i + 1) +
            " 0\nsubtrack d" + std::to_string(i + 1) + " " +
            std::to_string(static_cast<double>(512 >> i) / 128.0) + "\n";
  }
  tree += "\n## d10\ntone 0 0 0.01 \"" + std::string(20'000, 'x') + "\"\n";
  const auto texts = testing::parse_document(tree);
  const DocumentBank texts_bank(texts);
  RenderBudget sixteen(std::stop_token{}, std::uint64_t{16} << 20);
  auto copied = render_layer(*texts_bank.layer("d0"), texts_bank, std::nullopt, kTempo, Pan::Baked,
                             {}, &sixteen);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().message(),
            "layer 'd0' takes its song's layer buffers past 16 MiB (16777216 bytes)");
  RenderBudget ample;
  ASSERT_TRUE(render_layer(*texts_bank.layer("d0"), texts_bank, std::nullopt, kTempo, Pan::Baked,
                           {}, &ample)
                  .has_value());
  EXPECT_GT(ample.taken(), 1'024u * 20'000);

  const std::pair<std::uint64_t, const char*> limits[] = {
      {std::uint64_t{4} << 30, "4 GiB (4294967296 bytes)"},
      {std::uint64_t{3} << 20, "3 MiB (3145728 bytes)"},
      {(std::uint64_t{3} << 20) + 1, "3145729 bytes"},
      {0, "0 bytes"},
  };
  for (const auto& [bytes, text] : limits) EXPECT_EQ(limit_text(bytes), text);
}

TEST(LayerRender, ThreadedRendersHonourMuteAndSoloAndMatchInline) {
  const auto document = testing::parse_document(R"(# Layers

## a
sine 0 0 0.25

## b
@solo true
triangle 0 7 0.25

## c
@mute true @solo true
saw 0 3 0.25

## d
@effect echo 0.05 0.5 0.5
sine 0 12 0.25
)");
  const DocumentBank bank(document);
  const song::note::Layer* layers[] = {bank.layer("a"), bank.layer("b"), bank.layer("c"),
                                       bank.layer("d")};
  auto honoured = render_layers_threaded(layers, bank, std::nullopt, kTempo, {}, MuteSolo::Honour,
                                         Pan::Centred);
  ASSERT_TRUE(honoured.has_value()) << honoured.error().message();
  ASSERT_EQ(honoured->size(), 4u);
  EXPECT_FALSE((*honoured)[0].has_value());
  EXPECT_TRUE((*honoured)[1].has_value());
  EXPECT_FALSE((*honoured)[2].has_value());  // muted, solo or not
  EXPECT_FALSE((*honoured)[3].has_value());
  auto all = render_layers_threaded(layers, bank, std::nullopt, kTempo, {}, MuteSolo::Ignore,
                                    Pan::Baked);
  auto inline_all = render_layers_threaded(layers, bank, std::nullopt, kTempo, {}, MuteSolo::Ignore,
                                           Pan::Baked, Threads::Inline);
  ASSERT_TRUE(all.has_value());
  ASSERT_TRUE(inline_all.has_value());
  EXPECT_EQ(*all, *inline_all);
  for (const auto& buffer : *all) EXPECT_GT(sonorel::testing::peak(*buffer), 0.05f);
  // The echo lengthens nothing but adds its repeat 50 ms on.
  const auto plain = *render_layer(*bank.layer("d"), bank, std::nullopt, kTempo, Pan::Baked, {});
  EXPECT_EQ((*all)[3]->size(), plain.size());
  EXPECT_NE(*(*all)[3], plain);

  const auto broken = testing::parse_document(
      "# Layers\n\n## ok\nsine 0 0 1\n\n## bad1\nnope 0 0 1\n\n## bad2\n@effect reverb gone\nsine 0 0 1\n");
  const DocumentBank broken_bank(broken);
  const song::note::Layer* order[] = {broken_bank.layer("ok"), broken_bank.layer("bad2"),
                                      broken_bank.layer("bad1")};
  auto first = render_layers_threaded(order, broken_bank, std::nullopt, kTempo, {}, MuteSolo::Ignore,
                                      Pan::Baked);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(), "unknown reverb 'gone'");  // first in layer order
}

// A render whose stop has come ends with "stopped" and no buffers, on the
// pool's helpers and inline alike; one never stopped renders in full.
TEST(RenderLayers, AStoppedRenderEndsWithoutItsBuffers) {
  const auto document = testing::parse_document(R"(# Layers

## a
sine 0 0 1
sine 1 0 1

## b
@loop 4
triangle 0 7 1
)");
  const DocumentBank bank(document);
  const song::note::Layer* layers[] = {bank.layer("a"), bank.layer("b")};
  struct Case {
    const char* name;
    Threads threads;
    bool stop;
  };
  const Case cases[] = {{"pool, stopped", Threads::PerLayer, true},
                        {"inline, stopped", Threads::Inline, true},
                        {"pool, wanted", Threads::PerLayer, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    if (c.stop) stop.request_stop();
    auto out = render_layers_audio(layers, bank, std::nullopt, kTempo, {}, MuteSolo::Ignore,
                                   Pan::Centred, c.threads, stop.get_token());
    if (c.stop) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().message(), "rendering layer 'a' failed: stopped");
    } else {
      ASSERT_TRUE(out.has_value()) << out.error().message();
      EXPECT_EQ((*out)[1]->samples.size(), 2u * 88'200);
    }
  }
}

}  // namespace
}  // namespace sonorel::track::player::render
