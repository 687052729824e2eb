// Texts that ask the renderer for work out of proportion to the audio they
// make: each is refused before the work or the memory is taken, or renders
// within its bounds. Long layers within the format's 30 minutes are not
// hostile: they render.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/flatten.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/samples.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::render {
namespace {

constexpr std::string_view kSound =
    "# Sounds\n\n## tone\nsine 1\n@attack 0\n@decay 0\n@release 0.01\n\n";

// The named layers of the document.
std::vector<const song::note::Layer*> named_layers(const multisong::TrackDocument& document,
                                                   const std::vector<std::string>& names) {
  std::vector<const song::note::Layer*> layers;
  for (const std::string& name : names) {
    const song::note::Layer* layer = multisong::resolve_layer(document, name);
    EXPECT_NE(layer, nullptr) << name;
    if (layer != nullptr) layers.push_back(layer);
  }
  return layers;
}

// Every named layer of the document rendered as one song.
std::expected<std::vector<std::optional<std::vector<float>>>, PlayerError> render_song(
    const multisong::TrackDocument& document, const std::vector<std::string>& names) {
  return render_layers_threaded(named_layers(document, names), DocumentBank(document),
                                std::nullopt, song::Tempo{120, 1, 1e6f}, {}, MuteSolo::Ignore,
                                Pan::Centred);
}

// The same rendered for playing: a layer without a loop rings on past its
// last sound.
std::expected<std::vector<std::optional<LayerAudio>>, PlayerError> play_song(
    const multisong::TrackDocument& document, const std::vector<std::string>& names) {
  return render_layers_audio(named_layers(document, names), DocumentBank(document), std::nullopt,
                             song::Tempo{120, 1, 1e6f}, {}, MuteSolo::Ignore, Pan::Centred);
}

// Layer d0 places d1 twice, d1 places d2 twice, ... down to `leaf`.
std::string doubling_tree(int levels, std::string_view leaf) {
  std::string text = std::string(kSound) + "# Layers\n";
  for (int i = 0; i < levels; ++i) {
    text += fmt::format("\n## d{0}\nsubtrack d{1} 0\nsubtrack d{1} 1\n", i, i + 1);
  }
  return text + fmt::format("\n## d{}\n{}\n", levels, leaf);
}

// A sound of `count` sine harmonics, and a layer "rich" of `notes` notes
// of it at once, each `beats` long, with `effects` echoes.
std::string rich_layer(int count, int notes, int beats, int effects) {
  std::string text = "# Sounds\n\n## rich\n";
  for (int k = 1; k <= count; ++k) text += fmt::format("sine@{} 0.001\n", k);
  text += "@attack 0\n@decay 0\n@release 0.01\n\n# Layers\n\n## rich\n";
  for (int e = 0; e < effects; ++e) text += "@effect echo 0.01 0.1 0.1\n";
  for (int n = 0; n < notes; ++n) text += fmt::format("rich 0 {} {}\n", n, beats);
  return text;
}

// A layer "burst" of one plain note `layer_beats` long and, from beat 20
// (10 s), `notes` notes of a sound of `count` sine harmonics, each `beats`
// long: little on average over the layer, much at once.
std::string burst_layer(int count, int notes, float beats, int layer_beats) {
  std::string text = std::string(kSound) + "## rich\n";
  for (int k = 1; k <= count; ++k) text += fmt::format("sine@{} 0.001\n", k);
  text += fmt::format("@attack 0\n@decay 0\n@release 0.01\n\n# Layers\n\n## burst\ntone 0 0 {}\n",
                      layer_beats);
  for (int n = 0; n < notes; ++n) text += fmt::format("rich 20 0 {}\n", beats);
  return text;
}

// A layer `name` of one plain note `beats` long under `effects` copies of
// the effect line `effect`, looping every `loop` beats when that is not 0.
std::string under_effects(std::string_view name, int beats, int effects, std::string_view effect,
                          int loop = 0) {
  std::string text = std::string(kSound) + fmt::format("# Layers\n\n## {}\n", name);
  if (loop != 0) text += fmt::format("@loop {}\n", loop);
  for (int e = 0; e < effects; ++e) text += fmt::format("@effect {}\n", effect);
  return text + fmt::format("tone 0 0 {}\n", beats);
}

// The text with layer d0 looping every `beats`.
std::string looping(std::string text, int beats) {
  const std::string heading = "## d0\n";
  return text.replace(text.find(heading), heading.size(), heading + fmt::format("@loop {}\n", beats));
}

TEST(HostileTexts, AreRefusedBeforeTheWork) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> layers;
    std::string error;
  };
  const Case cases[] = {
      {"65,536 notes of 4 beats from a doubling tree", doubling_tree(16, "tone 0 0 4"), {"d0"},
       "layer 'd0' places more than 256 notes a second of its length"},
      {"128 notes of 30 s, 7 beats apart at most", doubling_tree(7, "tone 0 0 60"), {"d0"},
       "layer 'd0' sounds more than 64 voices on average over its length"},
      {"2^21 notes from a doubling tree", doubling_tree(21, "tone 0 0 0.01"), {"d0"},
       "layer 'd0' places more than 1048576 notes"},
      {"2^20 notes, the most a layer may place, more than 30 minutes may hold",
       doubling_tree(20, "tone 0 0 0.01"), {"d0"},
       "layer 'd0' places more than 256 notes a second of its length"},
      {"2,048 notes in a loop of 4 beats", looping(doubling_tree(11, "tone 0 0 0.01"), 4),
       {"d0"}, "layer 'd0' places more than 256 notes a second of its length"},
      {"2^17 short notes", doubling_tree(17, "tone 0 0 0.01"), {"d0"},
       "layer 'd0' places more than 256 notes a second of its length"},
      {"a note past 30 minutes", std::string(kSound) + "# Layers\n\n## long\ntone 0 0 3700\n",
       {"long"}, "layer 'long' would be longer than 30 minutes"},
      {"a 10 s note of 4,000 harmonics", rich_layer(4'000, 1, 20, 0), {"rich"},
       "layer 'rich' sounds more than 1024 harmonics on average over its length"},
      {"33 notes of 32 harmonics at once", rich_layer(32, 33, 20, 0), {"rich"},
       "layer 'rich' sounds more than 1024 harmonics on average over its length"},
      // Bursts inside long layers: within the bounds on average, past them
      // at once, in the block of 1,024 frames holding 10 s (from 9.985 s).
      {"a second of a note of 5,000 harmonics in a 21 s layer", burst_layer(5'000, 1, 2, 42),
       {"burst"}, "layer 'burst' sounds more than 4096 harmonics at once at 9.985 s"},
      {"a second of 120 notes of 40 harmonics in a 21 s layer", burst_layer(40, 120, 2, 42),
       {"burst"}, "layer 'burst' sounds more than 4096 harmonics at once at 9.985 s"},
      {"a second of 300 notes in a 21 s layer", burst_layer(1, 300, 2, 42), {"burst"},
       "layer 'burst' sounds more than 256 voices at once at 9.985 s"},
      {"300 notes of 5 ms in a 29-minute layer", burst_layer(1, 300, 0.01f, 3'480), {"burst"},
       "layer 'burst' sounds more than 256 voices at once at 9.985 s"},
      {"1,000 echoes on one layer", rich_layer(1, 1, 20, 1'000), {"rich"},
       "layer 'rich' has more than 32 effects"},
      {"33 echoes on one layer", rich_layer(1, 1, 1, 33), {"rich"},
       "layer 'rich' has more than 32 effects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = testing::parse_document(c.text);
    auto rendered = render_song(document, c.layers);
    ASSERT_FALSE(rendered.has_value());
    EXPECT_EQ(rendered.error().message(), c.error);
  }
  // Effects' delay lines and pre-delays are taken from the budget with the
  // buffers, before the first note renders: each echo holds as much as its
  // delay asks, up to the buffer's length, and a reverb its four lines and
  // its pre-delay.
  const Case memory[] = {
      {"a 1,700 s note under 32 echoes of 1,530 s (17 GB)",
       under_effects("long", 3'400, 32, "echo 1530 0.5 0.5"), {"long"}, ""},
      {"a 700 s note under 32 reverbs of 1,400 s pre-delays (7.9 GB)",
       under_effects("wide", 1'400, 32, "reverb 1 0.5 0.5 1400"), {"wide"}, ""},
      {"a loop of 1,500 s under 12 echoes of 1,400 s (5.9 GB)",
       under_effects("loop", 1, 12, "echo 1400 0.5 0.5", 3'000), {"loop"}, ""},
  };
  for (const Case& c : memory) {
    SCOPED_TRACE(c.name);
    const auto document = testing::parse_document(c.text);
    const std::string error = fmt::format(
        "layer '{}' takes its song's layer buffers past 4 GiB (4294967296 bytes)", c.layers[0]);
    auto exported = render_song(document, c.layers);
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error().message(), error);
    auto played = play_song(document, c.layers);
    ASSERT_FALSE(played.has_value());
    EXPECT_EQ(played.error().message(), error);
  }
  // The layers of a song share one memory budget, and a refusal takes nothing.
  RenderBudget budget;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  EXPECT_TRUE(budget.take_buffer("a", 3 * kGiB / 8).has_value());
  auto over = budget.take_buffer("b", 2 * kGiB / 8);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(),
            "layer 'b' takes its song's layer buffers past 4 GiB (4294967296 bytes)");
  EXPECT_TRUE(budget.take_buffer("c", kGiB / 8).has_value());
  EXPECT_FALSE(budget.take_buffer("d", 1).has_value());
  EXPECT_FALSE(RenderBudget().take_buffer("e", std::uint64_t{1} << 62).has_value());
}

TEST(HostileTexts, RenderWithinTheirBounds) {
  // 3,000 layers render on a pool of threads, every one of them.
  std::string layers = std::string(kSound) + "# Layers\n";
  std::vector<std::string> names;
  for (int i = 0; i < 3'000; ++i) {
    layers += fmt::format("\n## l{}\ntone 0 {} 0.01\n", i, i % 7);
    names.push_back(fmt::format("l{}", i));
  }
  const auto wide = testing::parse_document(layers);
  auto all = render_song(wide, names);
  ASSERT_TRUE(all.has_value()) << all.error().message();
  ASSERT_EQ(all->size(), 3'000u);

  for (const auto& buffer : *all) ASSERT_TRUE(buffer.has_value() && !buffer->empty());

  // A curve repeated 4,096 times over a long note: 8,192 points each for
  // pitch and volume, read with a cursor.
  const auto curved = testing::parse_document(std::string(kSound) +
                                              "# Layers\n\n## curve\ntone 0 0 16 glide 2 "
                                              "vol-ramp 0.5 repeat 4096\n");
  auto rendered = render_song(curved, {"curve"});
  ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
  EXPECT_GT((*rendered)[0]->size(), 2u * 8 * 44'100);

  // At the bounds of a frame's work: 32 notes of 32 harmonics at once
  // under 32 effects.
  const auto full = testing::parse_document(rich_layer(32, 32, 2, 32));
  auto at_bounds = render_song(full, {"rich"});
  ASSERT_TRUE(at_bounds.has_value()) << at_bounds.error().message();
  EXPECT_GT((*at_bounds)[0]->size(), 2u * 44'100);

  // At the bounds of what sounds at once: 256 voices (255 short notes over
  // a long one), and 4,096 harmonics (a short note of 4,095 over it).
  for (const auto& [name, text] :
       {std::pair{"256 voices at once", burst_layer(1, 255, 0.01f, 42)},
        std::pair{"4,096 harmonics at once", burst_layer(4'095, 1, 0.01f, 42)}}) {
    SCOPED_TRACE(name);
    auto burst = render_song(testing::parse_document(text), {"burst"});
    ASSERT_TRUE(burst.has_value()) << burst.error().message();
    EXPECT_GT((*burst)[0]->size(), 2u * 21 * 44'100);
  }

  // The longest, densest layer passes every bound: 262,144 notes over 29
  // minutes, 6.7 ms apart (a doubling tree of 18 levels). A budget that
  // holds its placed notes alone refuses only its buffer, before any note
  // renders.
  std::string dense = std::string(kSound) + "# Layers\n";
  for (int i = 0; i < 18; ++i) {
    dense += fmt::format("\n## d{0}\nsubtrack d{1} 0\nsubtrack d{1} {2}\n", i, i + 1,
                         3'500.0 / static_cast<double>(2 << i));
  }
  dense += "\n## d18\ntone 0 0 0.01\n";
  const auto densest = testing::parse_document(dense);
  const DocumentBank dense_bank(densest);
  RenderBudget notes_alone(std::stop_token{}, (std::uint64_t{1} << 18) * sizeof(flatten::PlacedNote));
  auto bounded = render_layer(*dense_bank.layer("d0"), dense_bank, std::nullopt,
                              song::Tempo{120, 1, 1e6f}, Pan::Centred, {}, &notes_alone);
  ASSERT_FALSE(bounded.has_value());
  EXPECT_EQ(bounded.error().kind(), PlayerError::Kind::SongTooLong) << bounded.error().message();

  // A 29-minute layer is long, not hostile: one 3,500-beat note, and a
  // loop of 3,000 beats, render whole.
  const auto long_note =
      testing::parse_document(std::string(kSound) + "# Layers\n\n## long\ntone 0 0 3500\n");
  auto note = render_song(long_note, {"long"});
  ASSERT_TRUE(note.has_value()) << note.error().message();
  EXPECT_EQ((*note)[0]->size() / 2, 1'750u * 44'100 + 441);  // the hold and its 10 ms release
  const auto long_loop =
      testing::parse_document(std::string(kSound) + "# Layers\n\n## loop\n@loop 3000\n");
  auto loop = render_song(long_loop, {"loop"});
  ASSERT_TRUE(loop.has_value()) << loop.error().message();
  EXPECT_EQ((*loop)[0]->size() / 2, 1'500u * 44'100);
}

TEST(HostileTexts, AStretchBeyondItsCostIsRefused) {
  // 4,096 samples (8 KB of 16-bit audio) stretched 19,000 times: 78 million
  // frames, under 30 minutes, but a hundred billion multiply-adds.
  auto data = std::make_shared<const std::vector<float>>(4'096, 0.25f);
  song::sample::Sample entry;
  entry.file = "x.wav";
  entry.stretch = 19'000;
  auto prepared = samples::prepare(entry, data, "huge");
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().message(), "sample 'huge' asks for a stretch too costly to compute");
  entry.stretch = 2;  // well within: stretched as before
  auto doubled = samples::prepare(entry, data, "twice");
  ASSERT_TRUE(doubled.has_value());
  EXPECT_EQ(doubled->data->size(), 8'192u);
}

}  // namespace
}  // namespace sonorel::track::player::render
