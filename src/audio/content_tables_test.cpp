// The game's palettes and songs against the tables they were composed from:
// every instrument, motif, section and layer is written out here in the
// tables' own notation and compared with what the texts read as, so that a
// changed tempo, jump probability, volume, effect, trim or transposition
// fails, not only a changed count.

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "audio/content.hpp"
#include "base/text.hpp"
#include "sonorel/track/multisong/sections.hpp"

namespace murkmere::audio {
namespace {

using sonorel::song::Curve;
using sonorel::song::note::Layer;
using sonorel::song::note::Note;
using sonorel::song::sound::EnvelopeStage;
using sonorel::song::sound::Sound;
using sonorel::track::multisong::Song;
using sonorel::track::multisong::TrackDocument;

// [SECTION] The tables' notation

// Shortest text that reads back to the same f32: 0.85f as "0.85", 1 as "1".
std::string num(float value) { return fmt::format("{}", value); }

// "0.22 ease-out"; a stage written without a curve word has the default ease.
std::string stage(const EnvelopeStage& s) {
  // The three tests below are separate ifs, not a chain, so they rely on the compared curves being
  // distinct values. A curve equal to none of them leaves the bare number, which is how "0.002" in
  // the attack column pins both the time and the absence of a curve word.
  std::string text = num(s.seconds);
  if (s.curve == Curve{true, false}) text += " ease-in";
  if (s.curve == Curve{false, true}) text += " ease-out";
  if (s.curve == Curve::linear()) text += " linear";
  return text;
}

// "sine 1; sine x2 0.18; hard_square 0.3 duty 0.125"
std::string partials(const Sound& sound) {
  // Harmonics keep the order they have in the sound, so swapping two partials in a palette text
  // changes the result even though the same waves are present.
  std::vector<std::string> parts;
  for (const auto& h : sound.harmonics) {
    std::string part = h.wave;
    // The "x" marks a multiplier, so that it cannot be mistaken for the weight after it. A
    // multiplier of 1 is dropped: wave sine, multiplier 2, weight 0.18 gives "sine x2 0.18", while
    // multiplier 1, weight 1 gives "sine 1". The weight is always written.
    if (h.multiplier != 1) part += " x" + num(h.multiplier);
    part += " " + num(h.weight);
    // A duty of 0 counts as not set. The zap sound's second partial has one, so it reads
    // "hard_square 0.3 duty 0.125".
    if (h.duty != 0) part += " duty " + num(h.duty);
    parts.push_back(std::move(part));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

// "decay 0.5 ease-out", or "release 2.5 ease-out" for a sound that holds.
std::string ending(const Sound& sound) {
  // The release is tested first, so a sound with a release time above zero shows its release and
  // leaves its decay out. Pad therefore reads "release 2.5 ease-out", and bell, whose release is
  // zero, reads "decay 0.5 ease-out".
  if (sound.release.seconds > 0) return "release " + stage(sound.release);
  return "decay " + stage(sound.decay);
}

// The other directives in the tables' order: "noise 1; slide 9 over 0.07;
// vibrato 7 0.3; tremolo 0.35 0.3; distortion 0.4; filter 1500 2500 0.05".
std::string others(const Sound& sound) {
  // The order of the checks below is the order of the words in the text, so a new directive has to
  // be added at the same place here and in the rows. A sound that uses none of them gives an empty
  // string, written as "" in the rows.
  std::vector<std::string> parts;
  if (sound.noise != 0) parts.push_back("noise " + num(sound.noise));
  // The amount alone decides whether a slide is shown. A slide down keeps its minus sign, as in
  // "slide -14 over 0.05".
  if (sound.slide_amount != 0) {
    parts.push_back(
        fmt::format("slide {} over {}", num(sound.slide_amount), num(sound.slide_time)));
  }
  // Either value being set is enough to show both, so a rate without a depth, or the reverse,
  // still turns up as a difference from the row.
  if (sound.vibrato.rate != 0 || sound.vibrato.depth != 0) {
    parts.push_back(
        fmt::format("vibrato {} {}", num(sound.vibrato.rate), num(sound.vibrato.depth)));
  }
  if (sound.tremolo.rate != 0 || sound.tremolo.depth != 0) {
    parts.push_back(
        fmt::format("tremolo {} {}", num(sound.tremolo.rate), num(sound.tremolo.depth)));
  }
  if (sound.distortion != 0) parts.push_back("distortion " + num(sound.distortion));
  // The cutoff gates the whole directive. The two values after it are optional and told apart only
  // by position, which is why the envelope amount is also written when only the time is set.
  // Cutoff 520 alone gives "filter 520"; cutoff 1500, amount 2500, time 0.05 gives "filter 1500
  // 2500 0.05"; amount 0 with a time of 0.5 would give "filter 520 0 0.5".
  if (sound.filter_cutoff != 0) {
    std::string filter = "filter " + num(sound.filter_cutoff);
    if (sound.filter_env != 0 || sound.filter_time.seconds != 0)
      filter += " " + num(sound.filter_env);
    // The time goes through stage(), so a curve other than the default would add its word here
    // too.
    if (sound.filter_time.seconds != 0) filter += " " + stage(sound.filter_time);
    parts.push_back(std::move(filter));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

// "0:12/0.5 0.5:16/1.5", start:pitch/length of each note.
std::string motif_notes(const std::vector<Note>& notes) {
  // The notes are taken in stored order and not sorted. Notes of a chord appear as neighbours with
  // the same start: "0:0/8 0:4/8 0:7/8" is three pitches that all start at beat 0 and last 8
  // beats.
  std::vector<std::string> parts;
  for (const Note& n : notes) {
    parts.push_back(fmt::format("{}:{}/{}", num(n.start), num(n.pitch), num(n.duration())));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

// A section's layers without the file's prefix: "PadA, Bell".
std::string section_layers(const Song& song, std::string_view prefix) {
  // The views point into the strings owned by song.layers, so the loop has to bind each name by
  // reference and the join has to happen before this function returns. The result is a string of
  // its own.
  std::vector<std::string_view> names;
  for (const std::string& name : song.layers) {
    std::string_view shown = name;
    // With prefix "menu_", "menu_PadA" becomes "PadA". A name without the prefix stays whole, so a
    // section that uses another file's layer does not match a row's short name by accident.
    if (shown.starts_with(prefix)) shown.remove_prefix(prefix.size());
    names.push_back(shown);
  }
  return fmt::format("{}", fmt::join(names, ", "));
}

// "menu_c with probability 0.5, else menu_d"; a condition other than a
// random draw below a probability shows as "?".
std::string section_jumps(const Song& song) {
  using sonorel::track::multisong::Comparison;
  using sonorel::track::multisong::RandomSource;
  // Jumps stay in the order they are held in. The ", else " between them means that a later jump
  // counts only when the ones before it were not taken, so "menu_c with probability 0.5, else
  // menu_d" and the same two targets swapped are different texts.
  std::vector<std::string> parts;
  for (const auto& jump : song.jumps) {
    std::string part = jump.target;
    // A jump without a condition is written as its bare target. That is how the last alternative
    // of a section reads, and also the single jump of a section such as "menu".
    if (jump.condition) {
      const bool random_below = std::holds_alternative<RandomSource>(jump.condition->source) &&
                                jump.condition->op == Comparison::Less;
      // The comparison value is itself the probability: a random draw that must be less than 0.55
      // reads "with probability 0.55". The fallback " ?" occurs in no row, so a jump of another
      // kind fails the comparison instead of passing unseen.
      part += random_below ? " with probability " + num(jump.condition->value) : " ?";
    }
    parts.push_back(std::move(part));
  }
  return fmt::format("{}", fmt::join(parts, ", else "));
}

// "0.85" or "1, loop 8".
std::string layer_volume(const Layer& layer) {
  // The volume is written even when it is 1, unlike a note's volume in layer_content(). The loop
  // length follows only if the layer has one, so adding or removing a loop changes the text as
  // well.
  std::string text = num(layer.volume);
  if (layer.loop_length) text += ", loop " + num(*layer.loop_length);
  return text;
}

// "lowpass 1800 > reverb 0.85 0.75 0.5", or "none".
std::string layer_effects(const Layer& layer) {
  using namespace sonorel::song::note;
  // The " > " keeps the order of the chain, which is part of what is compared: Twilight's Bubbles
  // layer runs "echo 0.45 0.35 0.3 > reverb 0.6 0.6 0.3 > lowpass 2600", with its lowpass last,
  // while the pads have theirs first.
  std::vector<std::string> parts;
  for (const Effect& effect : layer.effects) {
    if (const auto* e = std::get_if<Lowpass>(&effect)) {
      parts.push_back("lowpass " + num(e->cutoff));
    } else if (const auto* e = std::get_if<Echo>(&effect)) {
      parts.push_back(fmt::format("echo {} {} {}", num(e->delay), num(e->feedback), num(e->mix)));
    } else if (const auto* e = std::get_if<Reverb>(&effect)) {
      parts.push_back(
          fmt::format("reverb {} {} {}", num(e->room_size), num(e->decay), num(e->mix)));
    } else if (const auto* e = std::get_if<Tremolo>(&effect)) {
      parts.push_back(fmt::format("tremolo {} {}", num(e->rate), num(e->depth)));
    } else {
      // No row contains these words, so a layer that gains an effect of a kind not listed above
      // fails its row. To use such an effect in a song, add a branch with its parameters here
      // first.
      parts.push_back("another effect");
    }
  }
  // An empty chain gets a word of its own, so that a row states plainly that the layer has no
  // effects, as Sunlit's Floor does.
  if (parts.empty()) return "none";
  return fmt::format("{}", fmt::join(parts, " > "));
}

// Motif lines "prog_minor at 0 on pad -24 (notes 0 to 8)", then note lines
// "deep 0 -29 7.5" in start order, a volume curve as "volume 0.5 to 1".
std::string layer_content(const Layer& layer) {
  // Motifs and single notes share one list, motifs first. A layer holding both would read as its
  // motifs followed by its notes, whatever their start beats are.
  std::vector<std::string> parts;
  for (const auto& m : layer.motifs) {
    std::string part = fmt::format("{} at {} on {}", m.motif, num(m.start), m.sound);
    // The plus flag writes the sign for upward shifts too, so +12 reads " +12" and -5 reads " -5".
    // A shift of 0 is left out, as in "menu_b at 18 on chime".
    if (m.transpose != 0) part += fmt::format(" {:+}", m.transpose);
    // Notes are counted from 0 and the last one shown is included, hence the minus 1: from 0 with
    // a count of 9 reads "notes 0 to 8", and from 2 with a count of 3 reads "notes 2 to 4".
    if (m.trim) {
      part += fmt::format(" (notes {} to {})", m.trim->from, m.trim->from + m.trim->count - 1);
    }
    // These settings are only flagged, not spelled out. No row contains "and more", so a motif use
    // that gains an override, a tuning or a snap fails. Write the settings out here before using
    // one in a song.
    if (!m.overrides.empty() || m.tuning || m.snap) part += " and more";
    parts.push_back(std::move(part));
  }
  for (const Note& n : layer.notes) {
    std::string part =
        fmt::format("{} {} {} {}", n.sound, num(n.start), num(n.pitch), num(n.duration()));
    // Only the heights of the first and last points are shown, and the emptiness check has to come
    // before front() and back() are read. The second note of Warning's Drone has such a curve and
    // reads "drone 0 -34 16 volume 0.5 to 1".
    if (!n.volume_curve.empty()) {
      part += fmt::format(" volume {} to {}", num(n.volume_curve.front().y),
                          num(n.volume_curve.back().y));
    }
    // A note at full volume says nothing. The rows hold no "at volume", so they state that the
    // single notes in the songs have volume 1.
    if (n.volume != 1) part += " at volume " + num(n.volume);
    parts.push_back(std::move(part));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

// Notes of one sound, pitch and length at each of the beats: "thump 0 -36 0.5; ...".
std::string same_notes(std::string_view sound, std::string_view beats, std::string_view pitch,
                       std::string_view length) {
  // The beats are copied as text and never turned into numbers. They must therefore be spelled as
  // num() would write them, "7.5" and not "7.50", and so must the pitch and length, or the result
  // cannot equal what layer_content() produces.
  std::vector<std::string> parts;
  for (const std::string_view beat : base::split_words(beats)) {
    parts.push_back(fmt::format("{} {} {} {}", sound, beat, pitch, length));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

// Notes of one sound from "beat:pitch/length" words: "tick 0.5 12 0.1; ...".
std::string notes_of(std::string_view sound, std::string_view list) {
  // As in same_notes(), the pieces are copied as text, so each has to be in the shortest form that
  // num() writes.
  std::vector<std::string> parts;
  for (const std::string_view word : base::split_words(list)) {
    // Each word needs one colon and then one slash. For "1.75:-24/0.5" the colon is at 4 and the
    // slash at 8, so the pitch is the 8 - 4 - 1 = 3 characters from position 5, "-24". With the
    // sound "stab" the entry becomes "stab 1.75 -24 0.5".
    const std::size_t colon = word.find(':');
    const std::size_t slash = word.find('/');
    parts.push_back(fmt::format("{} {} {} {}", sound, word.substr(0, colon),
                                word.substr(colon + 1, slash - colon - 1), word.substr(slash + 1)));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

// [SECTION] Palettes

struct SoundRow {
  // The rows are brace-initialised by position and all fields are strings, so reordering the
  // fields would still compile while putting the values in the wrong columns.
  std::string name;
  std::string partials;
  // Written by stage() with no leading word, so "2 ease-in" is a time and its curve.
  std::string attack;
  std::string ending;  // "decay ..." or "release ..."
  // The result of others(), with the directives in its fixed order, or "" if there are none.
  std::string others;
  std::string volume;
};

// Checks one palette text against its rows by position, so the order of the sounds in the text
// counts as well. The function has to return void because the ASSERT macros leave it with a plain
// return; a fatal failure ends this function, not the test that called it.
void expect_sounds(std::string_view text, const std::vector<SoundRow>& rows) {
  auto doc = TrackDocument::parse_with(text, false);
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  // This refers into doc, which has to stay alive until the loop is done.
  const auto& sounds = doc->sections.sounds.entries;
  // Fatal, because the loop indexes sounds with the row number. With fewer sounds than rows, going
  // on would read past the end.
  ASSERT_EQ(sounds.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SoundRow& row = rows[i];
    // Adds the sound's name to each failure below; two differing strings alone would not tell
    // which row they belong to. The checks in the loop are non-fatal, so one run reports every
    // column and every sound that differs.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sounds[i].name, row.name);
    const Sound& sound = sounds[i].value;
    EXPECT_EQ(partials(sound), row.partials);
    EXPECT_EQ(stage(sound.attack), row.attack);
    EXPECT_EQ(ending(sound), row.ending);
    EXPECT_EQ(others(sound), row.others);
    EXPECT_EQ(num(sound.volume), row.volume);
  }
}

// Covers the one-shot sounds. They all end in a decay; none of the rows has a release.
TEST(AudioTables, EffectsPaletteSounds) {
  // Rows are in the order of the palette text. To read one: crunch is a faint sine of weight 0.05
  // under "noise 1", with a cutoff of 1500, an envelope amount of 2500 and a filter time of 0.05.
  const std::vector<SoundRow> rows = {
      {"glass_spark", "sine 1; sine x2 0.18", "0.002", "decay 0.22 ease-out", "", "0.4"},
      {"glass_glimmer", "sine 1; sine x3 0.25; sine x2 0.1", "0.002", "decay 0.3 ease-out", "",
       "0.42"},
      {"glass_orb", "sine 1; sine x3 0.3; sine x1.5 0.2; sine x5 0.08", "0.002",
       "decay 0.42 ease-out", "", "0.42"},
      {"glass_pearl", "sine 1; sine x2 0.4; sine x3 0.3; sine x4.2 0.12", "0.002",
       "decay 0.7 ease-out", "", "0.4"},
      {"glass_shard", "triangle 0.5; sine 0.6; sine x2.76 0.25; sine x5.4 0.1", "0.002",
       "decay 1 ease-out", "", "0.4"},
      {"plop", "sine 1", "0.003", "decay 0.14 ease-out", "slide 9 over 0.07", "0.5"},
      {"bubble", "sine 1", "0.003", "decay 0.12 ease-out", "slide 12 over 0.05", "0.22"},
      {"crunch", "sine 0.05", "0.001", "decay 0.09 ease-out", "noise 1; filter 1500 2500 0.05",
       "0.4"},
      {"pop", "sine 1", "0.002", "decay 0.12 ease-out", "slide -14 over 0.05", "0.5"},
      {"bell", "triangle 0.6; sine 0.4; sine x2 0.2", "0.004", "decay 0.9 ease-out", "", "0.32"},
      {"growl", "saw 0.5; soft_square 0.3; sine 0.5", "0.3 ease-in", "decay 0.9 ease-out",
       "noise 0.25; slide -5 over 1.2; vibrato 7 0.3; distortion 0.4; filter 520", "0.55"},
      {"zap", "saw 0.6; hard_square 0.3 duty 0.125", "0.001", "decay 0.18 ease-out",
       "slide -24 over 0.14; distortion 0.3", "0.3"},
      {"thud", "sine 1; triangle x0.5 0.4", "0.002", "decay 0.16 ease-out", "slide -10 over 0.08",
       "0.7"},
      {"burst", "sine 1; sine x0.5 0.6", "0.002", "decay 0.8 ease-out",
       "noise 0.4; slide -24 over 0.35; distortion 0.3", "0.7"},
      {"mourn", "triangle 0.7; sine 0.5; sine x2 0.1", "0.08", "decay 0.9 ease-out",
       "vibrato 4 0.2", "0.5"},
      {"gulp", "sine 1", "0.003", "decay 0.1 ease-out", "slide -7 over 0.1", "0.5"},
      {"twinkle", "sine 1; sine x2 0.3", "0.002", "decay 0.4 ease-out", "", "0.3"},
      {"whoosh", "sine 0.1", "0.9 ease-in", "decay 1.2 ease-out",
       "noise 1; slide -12 over 2; filter 900 1800 1.5", "0.6"},
      {"tick", "sine 1; sine x2 0.2", "0.001", "decay 0.05 ease-out", "", "0.25"},
      {"click", "triangle 1; sine x2 0.3", "0.001", "decay 0.07 ease-out", "", "0.4"},
      {"dull", "triangle 1", "0.002", "decay 0.2 ease-out", "filter 600", "0.5"},
      {"alarm", "saw 0.4; sine 0.7", "4 ease-in", "decay 0.3 ease-out",
       "vibrato 3 0.25; distortion 0.15; filter 400", "0.5"},
  };
  expect_sounds(effects_palette(), rows);
}

// Covers the instruments that motif uses and single notes in the songs refer to by name. Five of
// them, pad, deep, swell, air and drone, hold and so have a release in the ending column.
TEST(AudioTables, MusicPaletteInstruments) {
  // The names bell and tick also occur in the effects palette with other values, bell at volume
  // 0.32 there and 0.3 here, so rows cannot be copied from one table to the other. The tick here
  // has "decay 0.05" with no curve word, unlike every other row, and that is compared too.
  const std::vector<SoundRow> rows = {
      {"bell", "sine 1; sine x3 0.18; sine x2 0.08", "0.005", "decay 0.5 ease-out", "", "0.3"},
      {"chime", "triangle 0.5; sine 0.6; sine x2 0.2", "0.004", "decay 0.5 ease-out", "", "0.28"},
      {"pad", "triangle 0.6; sine 0.5", "2 ease-in", "release 2.5 ease-out", "", "0.2"},
      {"deep", "sine 1; triangle 0.25", "3 ease-in", "release 3 ease-out", "", "0.3"},
      {"drip", "sine 1", "0.003", "decay 0.5 ease-out", "slide 10 over 0.05", "0.18"},
      {"toll", "sine 1; sine x2.4 0.12; sine x0.5 0.3", "0.01", "decay 0.5 ease-out", "", "0.35"},
      {"marimba", "sine 1; sine x2 0.4; sine x4 0.08", "0.004", "decay 0.4 ease-out", "", "0.34"},
      {"pluck", "triangle 0.6; sine 0.6", "0.004", "decay 0.5 ease-out", "", "0.36"},
      {"glass", "sine 1; sine x3 0.12; triangle x2 0.1", "0.012", "decay 1.5 ease-out", "", "0.28"},
      {"swell", "sine 1; triangle 0.3", "1.4 ease-in", "release 1.8 ease-out", "vibrato 3.5 0.04",
       "0.24"},
      {"air", "sine 0.7; sine x2 0.3", "3 ease-in", "release 3 ease-out", "tremolo 0.35 0.3",
       "0.12"},
      {"drone", "triangle 0.7; sine 0.6; saw 0.12", "2.5 ease-in", "release 3 ease-out", "",
       "0.24"},
      {"thump", "sine 1", "0.003", "decay 0.4 ease-out", "slide -12 over 0.1", "0.7"},
      {"stab", "saw 0.4; sine 0.6", "0.01", "decay 0.5 ease-out", "", "0.2"},
      {"cry", "saw 0.35; triangle 0.5", "0.05", "decay 1.2 ease-out", "vibrato 5 0.12", "0.2"},
      {"tick", "sine 0.4; hard_square 0.5 duty 0.25", "0.001", "decay 0.05", "", "0.14"},
  };
  expect_sounds(music::palette(), rows);
}

// Motif pitches are the values before a layer's transposition, which is checked apart in the song
// table. A song's change of key therefore shows up there and not here.
TEST(AudioTables, MusicPaletteMotifs) {
  struct Row {
    std::string name;
    std::string notes;  // start:pitch/length
  };
  // Several rows are related, but nothing derives one from another, so a changed tune has to be
  // changed in each. leit_long is leit with starts and lengths doubled, "2.5:4/0.5" becoming
  // "5:4/1"; leit_inv negates its pitches. Each root_ row follows the lowest notes of the prog_
  // row with the same ending: 0, -3, -7, -5 for bright. Where a row spans several literals, the
  // space ending each piece separates two notes.
  const std::vector<Row> rows = {
      {"sun_a", "0:12/0.5 0.5:16/1.5 2.5:14/0.5 3:19/1 4:16/2"},
      {"sun_b", "0:14/0.5 0.5:12/1.5 2.5:9/0.5 3:12/2.5"},
      {"menu_a", "0:7/1.5 1.5:12/2 4:10/1 5:15/2.5 8:12/1 9:7/3"},
      {"menu_b", "0:5/1.5 2:10/2 4.5:7/3.5"},
      {"dusk_a", "0:12/1 1:15/2 4:10/1 5:17/1.5 7:12/3"},
      {"dusk_b", "0:15/1 1:12/2 4:7/1 5:10/3"},
      {"toll_a", "0:0/6 7:-5/8"},
      {"leit", "0:0/0.5 0.5:7/1.5 2.5:4/0.5 3:9/0.5 3.5:7/3.5"},
      {"leit_minor", "0:0/0.5 0.5:7/1.5 2.5:3/0.5 3:10/0.5 3.5:7/3.5"},
      {"leit_long", "0:0/1 1:7/3 5:4/1 6:9/1 7:7/7"},
      {"leit_minor_long", "0:0/1 1:7/3 5:3/1 6:10/1 7:7/7"},
      {"leit_inv", "0:0/0.5 0.5:-7/1.5 2.5:-4/0.5 3:-9/0.5 3.5:-7/3.5"},
      {"leit_dark", "0:0/0.5 0.5:6/1.5 2.5:3/0.5 3:10/0.5 3.5:6/3.5"},
      {"prog_bright",
       "0:0/8 0:4/8 0:7/8 8:-3/8 8:0/8 8:4/8 16:-7/8 16:-3/8 16:0/8 24:-5/6 24:0/6 24:2/6"},
      {"prog_bright_b",
       "0:-7/8 0:-3/8 0:0/8 8:0/8 8:4/8 8:7/8 16:-3/8 16:0/8 16:4/8 24:-5/6 24:0/6 24:2/6"},
      {"prog_minor",
       "0:0/8 0:3/8 0:7/8 8:-4/8 8:0/8 8:3/8 16:-9/8 16:-5/8 16:-2/8 24:-2/6 24:2/6 24:5/6"},
      {"prog_minor_b",
       "0:0/8 0:3/8 0:7/8 8:-7/8 8:-4/8 8:0/8 16:-4/8 16:0/8 16:3/8 24:-5/6 24:-2/6 24:2/6"},
      {"prog_dark", "0:0/8 0:7/8 8:-4/8 8:3/8 16:1/8 16:8/8 24:-5/6 24:2/6"},
      {"root_bright", "0:0/4 5:0/2.5 8:-3/4 13:-3/2.5 16:-7/4 21:-7/2.5 24:-5/4 29:-5/2.5"},
      {"root_bright_b", "0:-7/4 5:-7/2.5 8:0/4 13:0/2.5 16:-3/4 21:-3/2.5 24:-5/4 29:-5/2.5"},
      {"root_minor", "0:0/4 5:0/2.5 8:-4/4 13:-4/2.5 16:-9/4 21:-9/2.5 24:-2/4 29:-2/2.5"},
      {"root_minor_b", "0:0/4 5:0/2.5 8:-7/4 13:-7/2.5 16:-4/4 21:-4/2.5 24:-5/4 29:-5/2.5"},
      {"root_dark", "0:0/6 8:-4/6 16:1/6 24:-5/6"},
      {"bubbles_a",
       "0:0/0.25 0.75:7/0.25 1.5:4/0.25 2.5:9/0.25 3:7/0.25 4.5:2/0.25 5.25:4/0.25 6:12/0.25 "
       "7.5:9/0.25 8.5:7/0.25 9.25:12/0.25 10:14/0.25 11.5:9/0.25 12.25:7/0.25 13:4/0.25 "
       "14.5:2/0.25 15.25:0/0.25"},
      {"bubbles_b",
       "0:12/0.25 0.25:16/0.25 2.5:14/0.25 2.75:19/0.25 5:9/0.25 5.25:12/0.25 7.5:16/0.25 "
       "7.75:14/0.25 10:19/0.25 10.25:16/0.25 12.5:12/0.25 12.75:14/0.25 14.5:9/0.25 14.75:7/0.25"},
      {"bubbles_minor",
       "0:0/0.25 0.75:7/0.25 1.5:3/0.25 2.5:10/0.25 3:7/0.25 4.5:5/0.25 5.25:3/0.25 6:12/0.25 "
       "7.5:10/0.25 8.5:7/0.25 9.25:12/0.25 10:15/0.25 11.5:10/0.25 12.25:7/0.25 13:3/0.25 "
       "14.5:5/0.25 15.25:0/0.25"},
      {"bubbles_minor_b",
       "0:12/0.25 0.25:15/0.25 2.5:10/0.25 2.75:17/0.25 5:7/0.25 5.25:12/0.25 7.5:15/0.25 "
       "7.75:10/0.25 10:17/0.25 10.25:15/0.25 12.5:12/0.25 12.75:10/0.25 14.5:7/0.25 14.75:5/0.25"},
  };
  auto doc = TrackDocument::parse_with(music::palette(), false);
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  const auto& motifs = doc->sections.motifs.entries;
  // Also guards the indexing below: the rows are matched to the motifs by position.
  ASSERT_EQ(motifs.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(motifs[i].name, rows[i].name);
    EXPECT_EQ(motif_notes(motifs[i].value.notes), rows[i].notes);
  }
}

// [SECTION] Songs

struct SectionRow {
  std::string name;
  // In the order the section lists them, separated by ", " as section_layers() writes them.
  std::string layers;  // without the file's prefix
  // Unlike the layers, jump targets keep their full names, such as "menu_b", since section_jumps()
  // strips nothing.
  std::string then;    // the jumps at its end
};

struct LayerRow {
  std::string name;  // without the file's prefix
  // Includes the loop, as in "0.9, loop 8". The looping layers write out a single pass, and their
  // notes all end by beat 8: the last thump of Danger's Pulse starts at 7.5 and lasts 0.5.
  std::string volume;
  std::string effects;
  // Must equal the text of layer_content(). Long runs of single notes are built by same_notes() or
  // notes_of(), which give that same form.
  std::string content;
};

struct SongRow {
  std::string file;
  std::string title;
  // The echo delays in the layer rows go with this tempo. Menu's 1.03 is a beat at 58, 60 / 58 =
  // 1.034; at Sunlit's 88 a beat is 0.68, and its layers use 0.68, 0.51 and 0.34, a whole, three
  // quarters and half of it. A new tempo leaves those delays out of step unless they are changed
  // too.
  float tempo;                       // beats per minute of every section
  // One value serves all sections, so a section of another length would need a field in
  // SectionRow. Motif uses are fitted to it: in Sunlit's BubblesC, bubbles_a starts at 24 and
  // stops after note 7, at 24 + 6.25 = 30.25, where the whole motif would run to 39.5.
  float length;                      // beats of every section
  std::vector<SectionRow> sections;  // in file order, the entry first
  // Found by name, so their order here is free, unlike that of the sections.
  std::vector<LayerRow> layers;
};

// Compares each song file as a whole: title, sections with their jumps, then layers. A fatal
// failure in one song ends the test, so the songs after it are not looked at in that run.
TEST(AudioTables, Songs) {
  // The order has to be that of song_files(), because files and rows are paired by index. Warning
  // is the odd one out, with 16 beats and a single section that jumps to itself.
  const std::vector<SongRow> songs = {
      {"menu.track",
       "Menu",
       58,
       32,
       {
           {"menu", "PadA, Bell, Floor, Drops", "menu_b"},
           {"menu_b", "PadB, Air, Floor, LeitFull, Drops",
            "menu_c with probability 0.5, else menu_d"},
           {"menu_c", "PadA, BellB, Glass, Air", "menu_d with probability 0.5, else menu"},
           {"menu_d", "PadB, Floor, LeitFragment, Drops", "menu with probability 0.5, else menu_c"},
       },
       {
           {"PadA", "1", "lowpass 1800 > reverb 0.85 0.75 0.5", "prog_minor at 0 on pad -24"},
           {"PadB", "1", "lowpass 1800 > reverb 0.85 0.75 0.5", "prog_minor_b at 0 on pad -24"},
           {"Bell", "0.85", "reverb 0.8 0.7 0.45",
            "menu_a at 2 on chime -5; menu_b at 18 on chime"},
           {"BellB", "0.8", "reverb 0.8 0.7 0.45",
            "menu_b at 4 on chime +2; menu_a at 16 on chime -12"},
           {"Floor", "1, loop 8", "lowpass 500", "deep 0 -29 7.5"},
           {"Air", "0.8", "reverb 0.9 0.8 0.5", "air 2 -5 14; air 17 0 14"},
           {"Glass", "0.45", "echo 1.03 0.4 0.3 > reverb 0.8 0.7 0.4",
            "bubbles_minor at 0 on glass -5 (notes 0 to 8)"},
           {"LeitFull", "0.85", "echo 1.03 0.3 0.25 > reverb 0.8 0.7 0.45",
            "leit_minor_long at 4 on glass"},
           {"LeitFragment", "0.8", "echo 1.03 0.35 0.3 > reverb 0.8 0.7 0.45",
            "leit_minor at 14 on glass +12 (notes 0 to 3)"},
           {"Drops", "0.7", "echo 1.03 0.4 0.35",
            "drip 13 12 0.3; drip 14.5 15 0.3; drip 28 10 0.3"},
       }},
      {"sunlit.track",
       "Sunlit",
       88,
       32,
       {
           {"sunlit", "PadA, Floor, Air, DropsA, LeitFragment", "sunlit_bubbles"},
           {"sunlit_bubbles", "PadB, RootA, BubblesA, DropsB",
            "sunlit_play with probability 0.5, else sunlit_theme"},
           {"sunlit_play", "PadA, RootB, BubblesB, Sun, Floor",
            "sunlit_theme with probability 0.5, else sunlit_drift"},
           {"sunlit_theme", "PadB, RootA, Air, LeitFull, DropsA",
            "sunlit_drift with probability 0.55, else sunlit_play"},
           {"sunlit_drift", "PadA, Floor, Air, BubblesC, SunLow",
            "sunlit_calm with probability 0.5, else sunlit_bubbles"},
           {"sunlit_calm", "PadB, Floor, DropsB, LeitTail",
            "sunlit with probability 0.5, else sunlit_play"},
       },
       {
           {"PadA", "0.85", "lowpass 2400 > reverb 0.7 0.6 0.4", "prog_bright at 0 on pad -12"},
           {"PadB", "0.85", "lowpass 2400 > reverb 0.7 0.6 0.4", "prog_bright_b at 0 on pad -12"},
           {"Floor", "0.9, loop 8", "none", "deep 0 -24 7.5"},
           {"Air", "0.8", "reverb 0.8 0.7 0.5", "air 2 7 14; air 17 12 14"},
           {"RootA", "0.8", "lowpass 700", "root_bright at 0 on pluck -24"},
           {"RootB", "0.8", "lowpass 700", "root_bright_b at 0 on pluck -24"},
           {"BubblesA", "0.7", "echo 0.34 0.3 0.3 > reverb 0.5 0.5 0.25",
            "bubbles_a at 0 on marimba; bubbles_b at 16 on marimba"},
           {"BubblesB", "0.65", "echo 0.34 0.3 0.3 > reverb 0.5 0.5 0.25",
            "bubbles_b at 0 on glass; bubbles_a at 16 on marimba +12"},
           {"BubblesC", "0.55", "echo 0.68 0.4 0.35 > reverb 0.6 0.6 0.3",
            "bubbles_b at 8 on marimba -5; bubbles_a at 24 on glass +12 (notes 0 to 7)"},
           {"Sun", "0.85", "reverb 0.6 0.6 0.35",
            "sun_a at 2 on bell; sun_b at 10 on bell; sun_a at 18 on bell -5; sun_b at 26 on bell"},
           {"SunLow", "0.7", "reverb 0.6 0.6 0.35",
            "sun_b at 4 on chime -12; sun_a at 20 on chime -12 (notes 0 to 2)"},
           {"LeitFragment", "0.9", "echo 0.68 0.35 0.3 > reverb 0.7 0.7 0.4",
            "leit at 18 on glass +12 (notes 0 to 2)"},
           {"LeitFull", "0.9", "echo 0.68 0.3 0.25 > reverb 0.7 0.7 0.4",
            "leit_long at 4 on glass +12; leit at 22 on marimba +12"},
           {"LeitTail", "0.8", "reverb 0.75 0.7 0.45", "leit at 12 on glass +24 (notes 2 to 4)"},
           {"DropsA", "0.75", "echo 0.34 0.3 0.3",
            "drip 5 16 0.3; drip 13.5 19 0.3; drip 21 14 0.3; drip 29.5 12 0.3"},
           {"DropsB", "0.7", "echo 0.51 0.35 0.3",
            "drip 3 12 0.3; drip 9.5 16 0.3; drip 11 19 0.3; drip 26 14 0.3"},
       }},
      {"twilight.track",
       "Twilight",
       66,
       32,
       {
           {"twilight", "PadA, Floor, Air, Drops, Dusk", "twilight_b"},
           {"twilight_b", "PadB, RootA, Bubbles, LeitFragment",
            "twilight_c with probability 0.5, else twilight_d"},
           {"twilight_c", "PadA, RootB, Floor, LeitFull, Drops",
            "twilight_d with probability 0.5, else twilight_e"},
           {"twilight_d", "PadB, Air, Dusk, BubblesLow",
            "twilight_e with probability 0.55, else twilight_b"},
           {"twilight_e", "PadA, Floor, Drops, LeitTail",
            "twilight with probability 0.45, else twilight_c"},
       },
       {
           {"PadA", "0.85", "lowpass 1700 > reverb 0.8 0.7 0.45", "prog_minor at 0 on pad -12"},
           {"PadB", "0.85", "lowpass 1700 > reverb 0.8 0.7 0.45", "prog_minor_b at 0 on pad -12"},
           {"Floor", "0.9, loop 8", "lowpass 600", "deep 0 -29 7.5"},
           {"Air", "0.8", "reverb 0.85 0.75 0.5", "air 4 3 12; air 18 8 12"},
           {"RootA", "0.8", "lowpass 600", "root_minor at 0 on pluck -24"},
           {"RootB", "0.8", "lowpass 600", "root_minor_b at 0 on pluck -24"},
           {"Bubbles", "0.55", "echo 0.45 0.35 0.3 > reverb 0.6 0.6 0.3 > lowpass 2600",
            "bubbles_minor at 0 on marimba -5; bubbles_minor_b at 16 on marimba -5"},
           {"BubblesLow", "0.5", "echo 0.9 0.4 0.3 > reverb 0.7 0.65 0.35 > lowpass 2200",
            "bubbles_minor_b at 0 on glass -12; bubbles_minor at 16 on glass -17 (notes 0 to 8)"},
           {"Dusk", "0.8", "reverb 0.7 0.7 0.4", "dusk_a at 3 on bell -5; dusk_b at 17 on bell -5"},
           {"LeitFragment", "0.85", "echo 0.9 0.35 0.3 > reverb 0.75 0.7 0.45",
            "leit_minor at 10 on glass (notes 0 to 2)"},
           {"LeitFull", "0.85", "echo 0.9 0.3 0.25 > reverb 0.75 0.7 0.45",
            "leit_minor_long at 2 on glass"},
           {"LeitTail", "0.75", "reverb 0.8 0.75 0.5",
            "leit_minor at 20 on glass +12 (notes 2 to 4)"},
           {"Drops", "0.7", "echo 0.9 0.4 0.35",
            "drip 8 7 0.3; drip 12.5 10 0.3; drip 22 5 0.3; drip 30 3 0.3"},
       }},
      {"midnight.track",
       "Midnight",
       56,
       32,
       {
           {"midnight", "PadA, Floor, Air, Drops", "midnight_b"},
           {"midnight_b", "PadB, Floor, LeitFragment, Dusk",
            "midnight_c with probability 0.5, else midnight_d"},
           {"midnight_c", "PadA, Root, Air, LeitFull, Drops",
            "midnight_d with probability 0.5, else midnight_e"},
           {"midnight_d", "PadB, Floor, Glass, Drops",
            "midnight_e with probability 0.5, else midnight"},
           {"midnight_e", "PadA, Root, Dusk, LeitTail",
            "midnight_b with probability 0.5, else midnight_c"},
       },
       {
           {"PadA", "0.4", "lowpass 1000 > reverb 0.85 0.8 0.5", "prog_minor at 0 on pad -24"},
           {"PadB", "0.4", "lowpass 1000 > reverb 0.85 0.8 0.5", "prog_minor_b at 0 on pad -24"},
           {"Floor", "0.4, loop 8", "lowpass 420", "deep 0 -36 7.5; deep 0 -29 7.5"},
           {"Air", "0.7", "lowpass 1800 > reverb 0.9 0.8 0.5", "air 6 -5 14; air 20 0 14"},
           {"Root", "0.5", "lowpass 420", "root_dark at 0 on pluck -36"},
           {"Glass", "0.45", "lowpass 2200 > echo 1.07 0.4 0.3 > reverb 0.85 0.8 0.5",
            "bubbles_minor at 0 on glass -17 (notes 0 to 8); bubbles_minor_b at 16 on glass -12 "
            "(notes 0 to 5)"},
           {"Dusk", "0.65", "lowpass 2400 > reverb 0.85 0.8 0.5",
            "dusk_a at 6 on bell -17; dusk_b at 20 on bell -17"},
           {"LeitFragment", "0.65", "lowpass 2400 > echo 1.07 0.35 0.3 > reverb 0.85 0.8 0.5",
            "leit_minor at 12 on bell -12 (notes 0 to 2)"},
           {"LeitFull", "0.65", "lowpass 2400 > echo 1.07 0.3 0.25 > reverb 0.85 0.8 0.5",
            "leit_minor_long at 4 on bell -12"},
           {"LeitTail", "0.55", "lowpass 2000 > reverb 0.9 0.8 0.5",
            "leit_minor at 18 on bell -12 (notes 2 to 4)"},
           {"Drops", "0.6", "echo 1.07 0.45 0.4",
            "drip 11 -2 0.3; drip 17.5 -5 0.3; drip 25.5 -5 0.3"},
       }},
      {"abyss.track",
       "Abyss",
       46,
       32,
       {
           {"abyss", "PadA, Floor, Air", "abyss_b"},
           {"abyss_b", "PadB, Floor, Toll, Drops", "abyss_c with probability 0.5, else abyss_d"},
           {"abyss_c", "PadA, Air, LeitFull, Pulse", "abyss_d with probability 0.5, else abyss_e"},
           {"abyss_d", "PadB, Floor, Glass, Toll", "abyss_e with probability 0.5, else abyss"},
           {"abyss_e", "PadA, Pulse, LeitTail, Drops",
            "abyss_b with probability 0.5, else abyss_c"},
       },
       {
           {"PadA", "0.8", "lowpass 600 > reverb 0.9 0.85 0.55", "prog_dark at 0 on pad -36"},
           {"PadB", "0.8", "lowpass 600 > reverb 0.9 0.85 0.55", "prog_dark at 0 on pad -41"},
           {"Floor", "1, loop 8", "lowpass 320", "deep 0 -43 7.5; deep 0 -36 7.5"},
           {"Air", "0.8", "lowpass 1400 > reverb 0.95 0.85 0.55", "air 3 -12 14; air 19 -9 14"},
           {"Pulse", "0.45, loop 8", "lowpass 280 > tremolo 0.8 0.5", "deep 0 -34 7.5"},
           {"Toll", "0.6", "lowpass 1200 > reverb 0.9 0.85 0.5", "toll_a at 8 on toll -24"},
           {"Glass", "0.4", "lowpass 1800 > echo 1.3 0.4 0.3 > reverb 0.9 0.85 0.5",
            "bubbles_minor_b at 0 on glass -24 (notes 0 to 5)"},
           {"LeitFull", "0.6", "lowpass 1600 > echo 1.3 0.3 0.25 > reverb 0.9 0.85 0.5",
            "leit_dark at 6 on toll -12; leit_dark at 22 on toll -24"},
           {"LeitTail", "0.5", "lowpass 1400 > reverb 0.95 0.85 0.55",
            "leit_dark at 14 on glass -12 (notes 1 to 4)"},
           {"Drops", "0.5", "echo 1.3 0.45 0.4", "drip 10 -9 0.3; drip 27 -14 0.3"},
       }},
      {"hadal.track",
       "Hadal",
       38,
       32,
       {
           {"hadal", "Floor, Toll, Air", "hadal_b"},
           {"hadal_b", "Floor, Pad, LeitFragment", "hadal_c with probability 0.5, else hadal_d"},
           {"hadal_c", "FloorLow, Toll, Glass, Air", "hadal_d with probability 0.5, else hadal_e"},
           {"hadal_d", "Floor, Pad, Toll, LeitFull", "hadal_e with probability 0.5, else hadal"},
           {"hadal_e", "FloorLow, Air, Pad, LeitTail",
            "hadal_b with probability 0.5, else hadal_c"},
       },
       {
           {"Floor", "0.55, loop 8", "lowpass 260 > reverb 0.9 0.9 0.5",
            "deep 0 -48 7.5; deep 0 -41 7.5"},
           {"FloorLow", "0.5, loop 8", "lowpass 220 > reverb 0.9 0.9 0.5",
            "deep 0 -46 7.5; deep 0 -39 7.5"},
           {"Pad", "0.5", "lowpass 520 > reverb 0.95 0.9 0.55", "prog_dark at 0 on pad -48"},
           {"Air", "0.7", "lowpass 1000 > reverb 0.95 0.9 0.55", "air 4 -17 14; air 20 -14 14"},
           {"Toll", "0.45", "lowpass 800 > reverb 0.95 0.9 0.6", "toll 14 -34 4; toll 28 -39 4"},
           {"Glass", "0.35", "lowpass 1200 > echo 1.58 0.4 0.3 > reverb 0.95 0.9 0.55",
            "bubbles_minor_b at 2 on glass -24 (notes 0 to 3)"},
           {"LeitFragment", "0.45", "lowpass 900 > reverb 0.95 0.9 0.6",
            "leit_dark at 8 on toll -24 (notes 0 to 2)"},
           {"LeitFull", "0.45", "lowpass 900 > echo 1.58 0.3 0.25 > reverb 0.95 0.9 0.6",
            "leit_dark at 6 on toll -24"},
           {"LeitTail", "0.4", "lowpass 800 > reverb 0.95 0.9 0.6",
            "leit_dark at 18 on toll -36 (notes 2 to 4)"},
       }},
      {"trench.track",
       "Trench",
       42,
       32,
       {
           {"trench", "Floor, Pulse, Toll", "trench_b"},
           {"trench_b", "Floor, Pad, Air, Leit", "trench_c with probability 0.5, else trench_d"},
           {"trench_c", "FloorLow, Pulse, Toll, Glass",
            "trench_d with probability 0.5, else trench_e"},
           {"trench_d", "Floor, Pad, Pulse, LeitInverted",
            "trench_e with probability 0.5, else trench"},
           {"trench_e", "FloorLow, Air, Toll, Leit",
            "trench_b with probability 0.5, else trench_c"},
       },
       {
           {"Floor", "1, loop 8", "lowpass 300 > reverb 0.9 0.9 0.5",
            "deep 0 -46 7.5; deep 0 -39 7.5"},
           {"FloorLow", "1, loop 8", "lowpass 260 > reverb 0.9 0.9 0.5",
            "deep 0 -48 7.5; deep 0 -41 7.5"},
           {"Pulse", "0.5, loop 8", "lowpass 240 > tremolo 1.4 0.6", "deep 0 -34 7.5"},
           {"Pad", "0.5", "lowpass 480 > reverb 0.95 0.9 0.55", "prog_dark at 0 on pad -48"},
           {"Air", "0.7", "lowpass 900 > reverb 0.95 0.9 0.55", "air 2 -19 14; air 18 -16 14"},
           {"Toll", "0.5", "lowpass 900 > reverb 0.95 0.9 0.6", "toll 6 -36 4; toll 22 -41 4"},
           {"Glass", "0.35", "lowpass 1200 > echo 1.43 0.4 0.3 > reverb 0.95 0.9 0.55",
            "bubbles_minor at 0 on glass -24 (notes 0 to 5)"},
           {"Leit", "0.45", "lowpass 900 > echo 1.43 0.3 0.25 > reverb 0.95 0.9 0.6",
            "leit_dark at 10 on toll -24"},
           {"LeitInverted", "0.4", "lowpass 800 > reverb 0.95 0.9 0.6",
            "leit_inv at 12 on toll -24"},
       }},
      {"warning.track",
       "Warning",
       60,
       16,
       {
           {"warning", "Drone, Beat, Cry", "warning"},
       },
       {
           {"Drone", "0.9", "lowpass 700 > reverb 0.9 0.85 0.5",
            "drone 0 -41 16; drone 0 -34 16 volume 0.5 to 1"},
           {"Beat", "0.8", "lowpass 200",
            same_notes("thump", "0 2 4 5 6 7 7.5 8 8.5 9 9.5 10 10.5 11", "-36", "0.5")},
           {"Cry", "0.6", "lowpass 1400 > reverb 0.9 0.8 0.5",
            "leit_dark at 3 on cry -24 (notes 0 to 2); leit_dark at 11 on cry -36 (notes 0 to 2)"},
       }},
      {"danger.track",
       "Danger",
       116,
       32,
       {
           {"danger", "Pulse, Drone, Stabs, Leit", "danger_b with probability 0.5, else danger_c"},
           {"danger_b", "Pulse, PulseHigh, Drone, StabsB",
            "danger_c with probability 0.5, else danger_d"},
           {"danger_c", "PulseHigh, Drone, Stabs, Cry, Leit",
            "danger_d with probability 0.5, else danger"},
           {"danger_d", "Pulse, Drone, StabsB, Cry", "danger with probability 0.5, else danger_b"},
       },
       {
           {"Pulse", "1.2, loop 8", "lowpass 260",
            same_notes("thump", "0 1.5 2 3.5 4 5.5 6 7 7.5", "-36", "0.5")},
           {"PulseHigh", "0.6, loop 8", "lowpass 600",
            notes_of("tick",
                     "0.5:12/0.1 1:12/0.1 1.5:12/0.1 2.5:7/0.1 3:12/0.1 4.5:12/0.1 5:12/0.1 "
                     "5.5:12/0.1 6.5:7/0.1 7:12/0.1")},
           {"Drone", "1.4", "lowpass 900 > reverb 0.8 0.8 0.4",
            "drone 0 -41 16; drone 0 -34 16; drone 16 -39 16; drone 16 -32 16"},
           {"Stabs", "1", "lowpass 1600 > reverb 0.7 0.7 0.35",
            notes_of("stab",
                     "0:-24/0.75 1.75:-24/0.5 4:-29/0.75 5.75:-29/0.5 8:-26/0.75 9.75:-26/0.5 "
                     "12:-31/0.75 13.75:-30/0.5 16:-24/0.75 17.75:-24/0.5 20:-29/0.75 "
                     "21.75:-29/0.5 24:-26/0.75 25.75:-26/0.5 28:-31/0.75 29.75:-33/0.5")},
           {"StabsB", "1", "lowpass 1600 > reverb 0.7 0.7 0.35",
            notes_of("stab",
                     "0:-24/0.5 0.75:-24/0.5 1.5:-21/0.5 3:-24/0.5 6:-26/0.5 6.75:-26/0.5 "
                     "7.5:-29/0.5 10:-24/0.5 14:-28/0.5 16:-24/0.5 16.75:-24/0.5 17.5:-21/0.5 "
                     "19:-24/0.5 22:-26/0.5 22.75:-26/0.5 23.5:-29/0.5 26:-24/0.5 30:-33/0.5")},
           {"Cry", "0.9", "lowpass 1800 > reverb 0.8 0.75 0.4",
            "leit_dark at 6 on cry -12; leit_dark at 22 on cry -24"},
           {"Leit", "1", "lowpass 2000 > reverb 0.8 0.75 0.4",
            "leit_dark at 8 on stab -12; leit_dark at 24 on stab -24"},
       }},
  };
  const auto files = music::song_files();
  // Has to hold before files is indexed with the row number.
  ASSERT_EQ(files.size(), songs.size());
  for (std::size_t f = 0; f < songs.size(); ++f) {
    const SongRow& row = songs[f];
    SCOPED_TRACE(row.file);
    // Fatal, since a different file at this position would make every comparison below fail and
    // hide the real cause.
    ASSERT_EQ(files[f].name, row.file);
    // Only the song's own text is passed in, without the palette it imports. The motif and sound
    // names in its layers are compared as plain names.
    auto doc = TrackDocument::parse_with(files[f].text, false);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_EQ(doc->meta.title, row.title);
    // "menu.track" has its dot at 4, so the prefix is "menu_". The layer names in the file begin
    // with it, while the rows leave it out.
    const std::string prefix = row.file.substr(0, row.file.find('.')) + "_";

    const auto& sections = doc->sections.songs.entries;
    // Sections are compared by position, so this guards the indexing of row.sections and makes the
    // entry section's place at the front part of the check.
    ASSERT_EQ(sections.size(), row.sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const SectionRow& expected = row.sections[i];
      // Stacks on the trace with the file name, so a failure names both the file and the section.
      SCOPED_TRACE(expected.name);
      EXPECT_EQ(sections[i].name, expected.name);
      const Song& song = sections[i].value;
      // Exact float comparison works here because the tempos and lengths in the rows are whole
      // numbers, which a float of this size holds without rounding.
      EXPECT_EQ(song.bpm, row.tempo);
      EXPECT_EQ(song.length, row.length);
      EXPECT_EQ(section_layers(song, prefix), expected.layers);
      EXPECT_EQ(section_jumps(song), expected.then);
    }

    const auto& layers = doc->sections.layers.entries;
    // Non-fatal, as the loop below searches by name and does not index. The count is what reveals
    // a layer that is in the file but has no row, since the loop only visits the rows.
    EXPECT_EQ(layers.size(), row.layers.size());
    for (const LayerRow& expected : row.layers) {
      SCOPED_TRACE(expected.name);
      const auto found = std::find_if(layers.begin(), layers.end(), [&](const auto& entry) {
        // Puts back the prefix that the rows omit: "PadA" in the menu row is looked up as
        // "menu_PadA".
        return entry.name == prefix + expected.name;
      });
      // Must be fatal, because the lines below dereference found, and the end iterator may not be
      // dereferenced.
      ASSERT_NE(found, layers.end());
      EXPECT_EQ(layer_volume(found->value), expected.volume);
      EXPECT_EQ(layer_effects(found->value), expected.effects);
      EXPECT_EQ(layer_content(found->value), expected.content);
    }
  }
}

}  // namespace
}  // namespace murkmere::audio
