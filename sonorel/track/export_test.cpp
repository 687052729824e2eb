/*
 * Checks the export from song text to samples: the clip curve, the resolving of layers and tempo,
 * the stems against the mix, and long songs of several layers. Most tests parse the one shared
 * document and pick a song from it by name, so a change to a layer there can shift the lengths and
 * levels expected elsewhere. The last test builds its own text.
 */
#include "sonorel/track/export.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "sonorel/testing/measure.hpp"
#include "sonorel/track/player/song_layers.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::exporting {
namespace {

using player::testing::channel;

// Each song sets up one case: no layers, layers of unequal length with a volume bound to a param
// the song lacks, a muted layer, a cutoff bound to a param, and a layer name that is not defined.
constexpr std::string_view kDocument = R"(# Songs

## bare

## pair
@tempo 120
@layer short
@layer long
@layer quiet

## muted
@tempo 120
@layer short
@layer silenced
@layer long

## bright
@tempo 120
@param open 0.25
@layer filtered

## lost
@layer nowhere

# Layers

## short
sine 0 0 0.25

## long
triangle 0 7 1

## quiet
@volume param level 2
sine 0 12 0.5

## silenced
@mute true
saw 0 0 4

## filtered
@cutoff param open 100 8100
saw 0 24 0.5
)";

TEST(Export, SoftClipBendsAboveEightTenths) {
  // About 0.2, the room between the bend at 0.8 and the limit of 1. An input of 2.0 lies 1.2 above
  // the bend, and 1.2 / 0.2 gives the 6 inside tanh.
  const float w = std::bit_cast<float>(0x3E4CCCCCu);
  EXPECT_EQ(soft_clip(0.5f), 0.5f);
  EXPECT_EQ(soft_clip(-0.8f), -0.8f);
  EXPECT_FLOAT_EQ(soft_clip(2.0f), 0.8f + w * std::tanh(6.0f));  // two full layers in phase
  EXPECT_LT(soft_clip(2.0f), 1.0f);
  EXPECT_FLOAT_EQ(soft_clip(-2.0f), -soft_clip(2.0f));
  EXPECT_TRUE(std::isnan(soft_clip(std::nanf(""))));
}

TEST(Export, SongLayersResolveWithTheirTempo) {
  const auto document = player::testing::parse_document(kDocument);
  auto bare = player::song_layers::resolve_song_layers(document, "bare");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->layers.empty());
  // A song without content still gets a tiny length above zero.
  EXPECT_EQ(bare->tempo.length, 1.1920929e-7f);
  auto bright = player::song_layers::resolve_song_layers(document, "bright");
  ASSERT_TRUE(bright.has_value());
  EXPECT_EQ(bright->params.at("open"), 0.25f);
  EXPECT_EQ(bright->tempo.length, 0.5f);  // the content's end
  // Both failures arise while the song is resolved, and the export has to pass their messages on
  // unchanged.
  const std::pair<const char*, const char*> failures[] = {{"none", "unknown song 'none'"},
                                                          {"lost", "unknown layer 'nowhere'"}};
  for (const auto& [song, message] : failures) {
    SCOPED_TRACE(song);
    auto stereo = render_song_stereo(document, song, std::nullopt);
    ASSERT_FALSE(stereo.has_value());
    EXPECT_EQ(stereo.error().message(), message);
  }
}

TEST(Export, StemsAreFilteredScaledAndPadded) {
  const auto document = player::testing::parse_document(kDocument);
  auto stems = render_song_stems(document, "muted", std::nullopt);
  ASSERT_TRUE(stems.has_value()) << stems.error().message();
  ASSERT_EQ(stems->size(), 3u);
  EXPECT_TRUE((*stems)[1].empty());  // muted
  // The note in short lasts 0.25 beats and the one in long lasts 1, so equal sizes show that the
  // shorter stem was padded.
  EXPECT_EQ((*stems)[0].size(), (*stems)[2].size());
  // The muted layer is rendered when mute is ignored.
  auto all = render_song_stems_with(document, "muted", std::nullopt, MuteSolo::Ignore);
  ASSERT_TRUE(all.has_value());
  // The silenced layer's note lasts 4 beats against 1 in long, so its stem outgrows the earlier
  // padded length.
  EXPECT_GT((*all)[1].size(), (*stems)[2].size());

  // A volume bound to a missing param is 0: a silent stem of full length.
  auto pair = render_song_stems(document, "pair", std::nullopt);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(sonorel::testing::peak((*pair)[2]), 0.0f);
  EXPECT_EQ((*pair)[2].size(), (*pair)[1].size());
  // The mix is the clipped sum of the stems.
  auto mix = render_song_stereo(document, "pair", std::nullopt);
  ASSERT_TRUE(mix.has_value());
  ASSERT_EQ(mix->size(), (*pair)[1].size());
  // The odd step lands on left and right samples in turn. Exact equality holds because the stems
  // are added here in the same layer order as in the mix.
  for (std::size_t i = 0; i < mix->size(); i += 101) {
    ASSERT_EQ((*mix)[i], soft_clip((*pair)[0][i] + (*pair)[1][i] + (*pair)[2][i]));
  }

  // The cutoff binding's default (0.25: 2,100 Hz) takes the top off a saw at 1,760 Hz.
  auto bright = render_song_stems(document, "bright", std::nullopt);
  auto open = render_song_stems_with(document, "bright", std::nullopt, MuteSolo::Honour,
                                     Threads::Inline);
  ASSERT_TRUE(bright.has_value());
  ASSERT_TRUE(open.has_value());
  // The first render uses the default of a thread per layer and the second runs inline; the
  // samples must not depend on that choice.
  EXPECT_EQ(*bright, *open);
  song::note::Layer unfiltered = *player::DocumentBank(document).layer("filtered");
  const player::DocumentBank bank(document);
  // Calling render_layer directly goes past finish_layer, which is where the export applies the
  // cutoff, so this serves as the unfiltered reference.
  const auto raw = *player::render::render_layer(unfiltered, bank, std::nullopt,
                                                  song::Tempo{120, 1, 0.5f},
                                                  player::render::Pan::Baked, {});
  // The cutoff comes from 100 + 0.25 x (8100 - 100) = 2100.
  const double filtered_high = sonorel::testing::high_band_energy(channel((*bright)[0], 0));
  const double raw_high = sonorel::testing::high_band_energy(channel(raw, 0));
  EXPECT_LT(filtered_high, raw_high * 0.5);
}

// Songs any musician might write, far inside the format's bounds: six
// layers of 3.5 minutes, and five of 3.5 minutes each holding a four-note
// chord throughout, render and export whole.
TEST(Export, OrdinarySongsOfManyLongLayersExport) {
  struct Case {
    const char* name;
    int layers;
    const char* notes;  // each layer's notes, 420 beats at 120 bpm
  };
  // Both cases end at beat 420, the first through its note at 418 lasting 2 beats. One leaves the
  // middle silent, the other keeps four voices sounding throughout.
  const Case cases[] = {
      {"six layers, a note at each end", 6, "tone 0 0 2\ntone 418 4 2\n"},
      {"five layers of a held chord", 5, "tone 0 0 420\ntone 0 4 420\ntone 0 7 420\ntone 0 11 420\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "# Songs\n\n## long\n@tempo 120\n";
    for (int i = 0; i < c.layers; ++i) text += "@layer l" + std::to_string(i) + "\n";
    text += "\n# Sounds\n\n## tone\nsine 1\n@attack 0\n@decay 0\n@release 0.01\n@volume 0.1\n\n# Layers\n";
    for (int i = 0; i < c.layers; ++i) text += "\n## l" + std::to_string(i) + "\n" + c.notes;
    const auto document = player::testing::parse_document(text);
    auto mix = render_song_stereo(document, "long", std::nullopt);
    ASSERT_TRUE(mix.has_value()) << mix.error().message();
    // Halving the interleaved size gives frames: 420 beats at 120 bpm are 210 seconds, and the
    // 0.01 second release adds 441 frames.
    EXPECT_EQ(mix->size() / 2, 210u * 44'100 + 441);  // 3.5 minutes and the release
    EXPECT_GT(sonorel::testing::peak(*mix), 0.1f);
  }
}

}  // namespace
}  // namespace sonorel::track::exporting
