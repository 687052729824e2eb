#include "sonorel/track/player/mixer_build.hpp"

#include <gtest/gtest.h>

#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::mixer_build {
namespace {

TEST(MixerBuild, MapsRenderedLayersAndTheirStartingValues) {
  const auto document = testing::parse_document(R"(# Layers

## a
@volume 0.5 @pan -0.25

## b

## c
@volume param level 2 @pan param side -1 1 @cutoff param bright 100 1100

## d
@loop 4 skip 2
)");
  const DocumentBank bank(document);
  const song::note::Layer* layers[] = {bank.layer("a"), bank.layer("b"), bank.layer("c"),
                                       bank.layer("d"), bank.layer("a")};
  std::vector<std::optional<render::LayerAudio>> buffers;
  buffers.emplace_back(std::vector<float>(8, 0.1f));
  buffers.emplace_back(std::nullopt);                  // skipped
  buffers.emplace_back(std::vector<float>(8, 0.2f));
  buffers.emplace_back(std::vector<float>(200, 0.3f)); // 100 frames, loop from frame 40
  buffers.emplace_back(std::vector<float>{});          // rendered empty
  // 60 bpm: a beat is a second; skip 2 beats is frame 88,200, past the buffer.
  const song::Tempo slow{60, 1, 16};
  auto build = build_mixer_from(layers, {{"level", 0.2f}, {"side", 0.5f}}, std::move(buffers), slow,
                                130, {{"level", 0.3f}, {"bright", 2.0f}});
  EXPECT_EQ(build.layer_map, (std::vector<std::optional<std::size_t>>{0, std::nullopt, 1, 2,
                                                                       std::nullopt}));
  ASSERT_EQ(build.layers.size(), 3u);
  EXPECT_EQ(build.layers[0].cursor(), 8u);          // no loop: starts at its end
  EXPECT_EQ(build.layers[2].loop_start(), 200u);     // skip past the end: no wrapping
  EXPECT_EQ(build.layers[2].cursor(), 200u);
  EXPECT_EQ(build.volumes, (std::vector<float>{0.5f, 0.3f * 2, 1.0f}));  // live before song
  EXPECT_EQ(build.pans, (std::vector<float>{-0.25f, 0.0f, 0.0f}));
  EXPECT_EQ(build.cutoffs, (std::vector<float>{0.0f, 1100.0f, 0.0f}));  // value clamped to 1

  // At 44,100 bpm x 60 a beat is one frame: skip 40 gives loop start frame 40.
  const song::Tempo fast{2'646'000, 1, 16};
  std::vector<std::optional<render::LayerAudio>> looped;
  looped.emplace_back(std::vector<float>(200, 0.3f));
  song::note::Layer loop_layer;
  loop_layer.loop_length = 100;
  loop_layer.loop_skip = 40;
  const song::note::Layer* one[] = {&loop_layer};
  auto wrapped = build_mixer_from(one, {}, std::move(looped), fast, 130, {});
  EXPECT_EQ(wrapped.layers[0].cursor(), 140u);  // frame 40 + (130 - 100) mod 60 = 70
}

// The fold happens where the song renders: a layer without a loop of its
// own ends at the song loop's end with its ring added from the loop's start
// and kept as its tail; a layer with its own loop, and a song without a
// loop, are left as rendered.
TEST(MixerBuild, FoldSongLoopFoldsOnlyLayersWithoutALoopOfTheirOwn) {
  song::note::Layer plain;
  song::note::Layer own_loop;
  own_loop.loop_length = 4;
  const song::note::Layer* layers[] = {&plain, &own_loop, &plain};
  const auto rendered = [] {
    std::vector<std::optional<render::LayerAudio>> buffers;
    buffers.emplace_back(std::vector<float>(24, 1.0f));  // 12 frames, rings past frame 8
    buffers.emplace_back(std::vector<float>(24, 1.0f));
    buffers.emplace_back(std::nullopt);
    return buffers;
  };
  auto folded = rendered();
  fold_song_loop(layers, folded, mixer::master_mix::SongLoop{2, 8});
  ASSERT_TRUE(folded[0].has_value());
  EXPECT_EQ(folded[0]->samples.size(), 16u);  // ends at the loop's end
  EXPECT_FALSE(folded[0]->tail.empty());
  EXPECT_GT(folded[0]->samples[4], 1.0f);     // the ring added at the loop's start
  EXPECT_EQ(folded[1]->samples.size(), 24u);  // its own loop: as rendered
  EXPECT_TRUE(folded[1]->tail.empty());
  EXPECT_FALSE(folded[2].has_value());

  auto unlooped = rendered();
  fold_song_loop(layers, unlooped, std::nullopt);
  EXPECT_EQ(unlooped[0]->samples.size(), 24u);
}

TEST(MixerBuild, EndFramesSubtitlesAndPaths) {
  EXPECT_EQ(song_end_frame(song::Tempo{120, 1, 8}, 8), 176'400u);
  EXPECT_EQ(song_end_frame(song::Tempo{120, 1, 8}, -3), 0u);
  // Past the zero point of a slowing tempo the beat is never reached.
  EXPECT_EQ(song_end_frame(song::Tempo{120, 0.5f, 8}, 20),
            std::numeric_limits<std::uint64_t>::max());

  const std::vector<song::Subtitle> subtitles = {{0, "one"}, {8, ""}, {16, "two"}};
  const std::pair<float, std::optional<std::string>> cases[] = {
      {-0.5f, std::nullopt}, {0, "one"}, {7.9f, "one"}, {8, std::nullopt},
      {15, std::nullopt},    {16, "two"}, {1000, "two"}};
  for (const auto& [beat, text] : cases) {
    SCOPED_TRACE(beat);
    EXPECT_EQ(active_subtitle(subtitles, beat), text);
  }

  EXPECT_EQ(resolve_path(std::filesystem::path("/songs"), "/abs/a.wav"), "/abs/a.wav");
  EXPECT_EQ(resolve_path(std::filesystem::path("/songs"), "kit/a.wav"), "/songs/kit/a.wav");
  EXPECT_EQ(resolve_path(std::nullopt, "kit/a.wav"), "kit/a.wav");
}

}  // namespace
}  // namespace sonorel::track::player::mixer_build
