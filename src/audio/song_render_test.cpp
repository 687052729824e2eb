// Every game song renders offline: as long as its longest layer, looping
// layers exactly one loop, every stem audible, the mix finite and within
// -1..1, and the same bytes on one thread or many. The songs play here 16
// times faster than in the game (every note, sound and effect still
// renders) so that the test stays short under the sanitizers; the song
// benchmark renders them at their own tempo.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/content.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/export.hpp"
#include "sonorel/track/graph/song_program.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/song_layers.hpp"

namespace murkmere::audio {
namespace {

using sonorel::track::exporting::MuteSolo;
using sonorel::track::exporting::Threads;
using sonorel::track::graph::SongProgram;
namespace render = sonorel::track::player::render;

SongProgram program_of(const music::SongFile& file) {
  auto program = SongProgram::from_sources(
      file.name, {{"palette.track", std::string(music::palette())},
                  {std::string(file.name), std::string(file.text)}});
  EXPECT_TRUE(program.has_value()) << program.error().message();
  return std::move(*program);
}

// One test per song file, so that they run side by side.
class SongRender : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SongRender, ExportsDeterministically) {
  const music::SongFile& file = music::song_files()[GetParam()];
  SCOPED_TRACE(file.name);
  const SongProgram program = program_of(file);
  const std::string& song = program.entry_name();
  auto document = program.document();
  for (auto& entry : document.sections.songs.entries) entry.value.bpm *= 16.0f;
  auto layers = sonorel::track::player::song_layers::resolve_song_layers(document, song);
  ASSERT_TRUE(layers.has_value()) << layers.error().message();
  const sonorel::track::player::DocumentBank bank(document);
  auto buffers = render::render_layers_threaded(layers->layers, bank, std::nullopt, layers->tempo,
                                                layers->params, render::MuteSolo::Honour,
                                                render::Pan::Baked, render::Threads::PerLayer);
  ASSERT_TRUE(buffers.has_value()) << buffers.error().message();
  std::size_t longest = 0;
  for (std::size_t i = 0; i < buffers->size(); ++i) {
    const auto& layer = *layers->layers[i];
    SCOPED_TRACE(layer.name);
    ASSERT_TRUE((*buffers)[i].has_value());
    const std::vector<float>& buffer = *(*buffers)[i];
    longest = std::max(longest, buffer.size());
    if (layer.loop_length) {
      const auto frames = static_cast<std::size_t>(layers->tempo.seconds_at(*layer.loop_length) * 44'100.0f);
      EXPECT_EQ(buffer.size(), 2 * frames);
    }
    EXPECT_GT(sonorel::testing::peak(buffer), 1e-3f);  // audible
  }
  auto mix = sonorel::track::exporting::render_song_stereo(document, song, std::nullopt);
  ASSERT_TRUE(mix.has_value()) << mix.error().message();
  EXPECT_EQ(mix->size(), longest);
  std::size_t bad = 0;
  for (const float s : *mix) bad += !(s >= -1.0f && s <= 1.0f);  // NaN counts
  EXPECT_EQ(bad, 0u);
  auto again = sonorel::track::exporting::render_song_stereo_with(document, song, std::nullopt,
                                                                 MuteSolo::Honour, Threads::Inline);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again == *mix);
}

INSTANTIATE_TEST_SUITE_P(GameSongs, SongRender, ::testing::Range<std::size_t>(0, 9),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           const std::string_view name = music::song_files()[info.param].name;
                           return std::string(name.substr(0, name.find('.')));
                         });

}  // namespace
}  // namespace murkmere::audio
