/*
 * Checks how a layer body is read, refused, renamed and written back. The helper read() splits a
 * body into lines and hands them to Layer::parse_nested as an instance called "bass"; layer_of()
 * wraps it for bodies that are expected to parse. The refusal table calls read() directly because
 * it needs the error. The last test closes the loop by serializing a parsed layer and reading the
 * result again.
 */
#include "sonorel/track/multisong/layer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/text.hpp"

namespace sonorel::song::note {
namespace {

// The instance name "bass" becomes the layer's name, and first_line is the document line given to
// the body's first line, so reported errors count from there.
std::expected<Layer, folio::ParseError> read(const std::string& body, std::size_t first_line = 1) {
  std::vector<std::string> lines;
  for (const std::string_view line : base::split_lines(body)) lines.emplace_back(line);
  return Layer::parse_nested(folio::Instance{"bass", lines, {}, first_line});
}

// A failed parse is recorded without stopping the test, and an empty Layer is returned so that the
// caller's comparisons can still run.
Layer layer_of(const std::string& body) {
  auto layer = read(body);
  EXPECT_TRUE(layer.has_value()) << layer.error().message();
  return layer ? *layer : Layer{};
}

TEST(LayerEntry, DefaultsAndDirectives) {
  Layer defaults = layer_of("\n\n");
  EXPECT_EQ(defaults.name, "bass");
  // The name comes from the instance and not from the body, so it has to be cleared before the
  // rest can equal a default Layer.
  defaults.name.clear();
  EXPECT_EQ(defaults, Layer{});

  // A directive's value runs up to the next word that starts with '@' or the line end, which is
  // how "just intonation" stays whole and several directives share a line. Indented directives are
  // read too, and a bare @mute leaves mute false.
  const Layer layer = layer_of(
      "@volume 0.5 @pan -0.3\n  @mute\n@solo yes @loop 16 skip 4\n@tuning just intonation\n@scale major\n"
      "@root 220\n@effect lowpass 800\n@effect reverb hall\n@cutoff param depth 200 2000\n");
  EXPECT_EQ(layer.volume, 0.5f);
  EXPECT_EQ(layer.pan, -0.3f);
  EXPECT_FALSE(layer.mute);
  EXPECT_TRUE(layer.solo);
  EXPECT_EQ(layer.loop_length, 16);
  EXPECT_EQ(layer.loop_skip, 4);
  EXPECT_EQ(layer.tuning, "just intonation");
  EXPECT_EQ(layer.scale, "major");
  EXPECT_EQ(layer.root, 220);
  // Effects accumulate in written order instead of replacing one another.
  EXPECT_EQ(layer.effects, (std::vector<Effect>{Lowpass{800}, ReverbPreset{"hall"}}));
  EXPECT_EQ(layer.cutoff_binding, (CutoffBinding{"depth", 200, 2000}));

  const Layer bound = layer_of("@volume param level\n@pan param side -1 1\n");
  // Without a scale word the volume binding gets a scale of 1.
  EXPECT_EQ(bound.volume_binding, (VolumeBinding{"level", 1}));
  EXPECT_EQ(bound.pan_binding, (PanBinding{"side", -1, 1}));
  // A later fixed value drops the earlier binding. Words after the volume number or the binding
  // scale are ignored, and a pan of 3 is stored as written, without clamping.
  const Layer cleared = layer_of("@volume param level 2 extra\n@volume 0.7 extra\n@pan 3\n");
  EXPECT_EQ(cleared.volume_binding, std::nullopt);
  EXPECT_EQ(cleared.volume, 0.7f);
  EXPECT_EQ(cleared.pan, 3);
  EXPECT_TRUE(layer_of("@mute on\n").mute);
  // An '@' followed by a blank or a digit sets nothing and raises no error.
  EXPECT_EQ(layer_of("@ 5 @1\n"), layer_of(""));
}

// Track lines are sound, start, pitch, duration, so the starts here are 4, 0, 0 and 1 in line
// order and 0, 0, 1 and 4 once sorted.
TEST(LayerEntry, TrackLinesAttachAndSort) {
  const Layer layer = layer_of(
      "lead 4 0 1\n"
      "lead 0 2 1\n"
      "@volume 0.5\n"
      "  volume 0 1, 1 0\n"
      "lead 0 3 1\n"
      "motif hook 8 pad\n"
      "  note 1 skip\n"
      "  trim 0 2\n"
      "subtrack drums 0\n"
      "\tnote 0 volume 0.5\n"
      "x@y 1 2 3\n");
  ASSERT_EQ(layer.notes.size(), 4u);
  EXPECT_EQ(layer.notes[0].pitch, 2);  // equal starts keep their line order
  EXPECT_EQ(layer.notes[1].pitch, 3);
  EXPECT_EQ(layer.notes[0].volume_curve.size(), 2u);  // curve after a directive line
  // An '@' inside a word does not begin a directive, so the sound name stays whole.
  EXPECT_EQ(layer.notes[2].sound, "x@y");
  EXPECT_EQ(layer.notes[3].start, 4);
  ASSERT_EQ(layer.motifs.size(), 1u);
  // The index is the position in the list of overrides: the first override is the one written for
  // note 1.
  EXPECT_TRUE(layer.motifs[0].overrides.at(0).skip);
  EXPECT_EQ(layer.motifs[0].trim, (PlacementTrim{0, 2}));
  EXPECT_EQ(layer.subtracks.at(0).overrides.at(0).volume, 0.5f);

  // The order must be total over floats. A plain < would treat -0 and 0 as equal and leave b ahead
  // of c, and it gives no usable order for nan, which has to come last.
  const Layer signed_zero = layer_of("a nan 0 1\nb 0 0 1\nc -0 0 1\n");
  EXPECT_EQ(signed_zero.notes[0].sound, "c");
  EXPECT_EQ(signed_zero.notes[1].sound, "b");
  EXPECT_EQ(signed_zero.notes[2].sound, "a");
}

// In each case the last line of the body is the one refused, which the line arithmetic below
// relies on.
TEST(LayerEntry, RefusesWithDocumentLines) {
  struct Case {
    std::string body;
    // Holds the text without its "line N: " prefix, which the loop adds.
    std::string message;
  };
  const Case cases[] = {
      {"@volume\n", "@volume needs a value or 'param <name>'"},
      {"@volume x\n", "invalid number for volume: 'x'"},
      {"@volume param\n", "@volume param needs a parameter name"},
      {"@volume param v x\n", "invalid number for volume scale: 'x'"},
      {"@pan\n", "@pan needs a value from -1 to 1 or 'param <name> <pan-at-0> <pan-at-1>'"},
      {"@pan param\n", "@pan param needs a parameter name"},
      {"@pan param p 1\n", "pan at parameter 1 needs a value"},
      {"@pan param p 1 2 3\n", "extra tokens after @pan param"},
      {"@cutoff\n", "@cutoff needs 'param <name> <hz-at-0> <hz-at-1>'"},
      {"@cutoff 800\n",
       "@cutoff only takes the binding form 'param <name> <hz-at-0> <hz-at-1>'; for a fixed cutoff "
       "write '@effect lowpass 800'"},
      {"@cutoff param c x\n", "invalid number for cutoff at parameter 0: 'x'"},
      {"@cutoff param c 1 2 3\n", "extra tokens after @cutoff param"},
      {"@mute maybe\n", "invalid bool for mute: 'maybe'"},
      {"@loop\n", "loop needs a length"},
      {"@loop x\n", "invalid number for loop: 'x'"},
      {"@loop 16 4\n", "unexpected loop token '4'"},
      {"@loop 16 skip\n", "loop skip needs a value"},
      {"@loop 16 skip 4 8\n", "extra tokens after loop skip"},
      {"@root 440 Hz\n", "invalid number for root: '440 Hz'"},
      {"@effect\n", "effect needs a type"},
      {"@tempo 120\n", "unknown layer directive 'tempo'"},
      {"@volume 1 @bogus\n", "unknown layer directive 'bogus'"},
      {"motif hook 0 pad\n  pitch 0 0, 1 1\n", "indented pitch/volume curve without a preceding note"},
      {"  volume 0 1\n", "indented pitch/volume curve without a preceding note"},
      {"lead 0 0 1\n  note 0 skip\n", "indented override without a preceding motif or subtrack instance"},
      {"  note 0 skip\n", "indented override without a preceding motif or subtrack instance"},
      {"lead\n", "note needs start"},
      {"motif hook 0 pad\n  bogus 1\n", "placement override must be 'note' or 'trim', got 'bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto layer = read("\n" + c.body, 10);
    ASSERT_FALSE(layer.has_value());
    // A body with one newline fails at 11 + 1 - 1 = 11, and one with two newlines at 12.
    const std::size_t failing = 11 + static_cast<std::size_t>(std::count(c.body.begin(), c.body.end(), '\n')) - 1;
    EXPECT_EQ(layer.error().message(), "line " + std::to_string(failing) + ": " + c.message);
  }
}

// Uses "lead" in every role a layer can refer to, since one map serves them all; "other" is absent
// from the map and must stay as it is.
TEST(LayerEntry, RenamesReferences) {
  Layer layer = layer_of(
      "@tuning lead @scale lead @effect reverb lead\nlead 0 0 1\nmotif lead 0 lead tuning lead snap lead\n"
      "subtrack lead 0 lead tuning lead snap lead\nother 0 0 1\n");
  layer.rename_references({{"lead", "Pal::lead"}, {"bass", "Pal::bass"}});
  EXPECT_EQ(layer.name, "Pal::bass");
  EXPECT_EQ(layer.tuning, "Pal::lead");
  EXPECT_EQ(layer.scale, "Pal::lead");
  EXPECT_EQ(layer.notes[0].sound, "Pal::lead");
  EXPECT_EQ(layer.notes[1].sound, "other");
  EXPECT_EQ(layer.motifs[0], (MotifInstance{"Pal::lead", "Pal::lead", 0, 0, "Pal::lead", "Pal::lead", {}, {}}));
  EXPECT_EQ(layer.subtracks[0].layer, "Pal::lead");
  EXPECT_EQ(layer.subtracks[0].sound, "Pal::lead");
  // A reverb effect that names a preset holds a reference as well, so it follows the renaming.
  EXPECT_EQ(layer.effects[0], Effect(ReverbPreset{"Pal::lead"}));
}

TEST(LayerEntry, WritesTextThatReadsBack) {
  // The body is already in the writer's own form and order (directives on one line, then notes,
  // motifs and subtracks), so the output can be compared with it character by character.
  const std::string body =
      "@volume param level 2 @cutoff param depth 200 2000 @pan -0.5 @mute true @solo true "
      "@loop 16 skip 4 @tuning just @scale major @root 220 @effect lowpass 800 @effect echo 1 0.5 0.25 "
      "@effect bitcrusher 8 @effect compressor 0.5 4 0.005 0.1 @effect eq -3 4 300 3000 "
      "@effect delay_sync 0.5 0.3 0.2 @effect reverb 0.5 0.5 0.5 0.01 @effect reverb hall "
      "@effect highpass param p 1 2 @effect tremolo 5 0.5\n"
      "lead 0 0 1 glide 2\n"
      "lead 1 3 0.5 volume 0.5\n"
      "motif hook 8 pad transpose 2 tuning just snap major\n"
      "  note 1 skip pitch 3 start 1 duration 2 glide 1 volume 0.5 text \"hi there\" pitch-curve 0 0 linear, 1 1\n"
      "  trim 0 4\n"
      "subtrack drums 4 kit transpose -1\n"
      "  note 0\n";
  const Layer layer = layer_of(body);
  std::string out;
  layer.serialize(out);
  EXPECT_EQ(out, body);
  auto back = read(out);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, layer);
  std::string plain;
  // A layer with default settings writes nothing, not even its name "bass", which is not part of
  // the body.
  layer_of("").serialize(plain);
  EXPECT_EQ(plain, "");
}

}  // namespace
}  // namespace sonorel::song::note
