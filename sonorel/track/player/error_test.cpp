/*
 * Checks the display text of a range of player errors, then how they compare. The table pairs an
 * error built by its factory with the exact sentence expected, which exercises the factory's
 * choice of fields and the wording together. Separate checks after the loop cover inequality and
 * access to the wrapped parse error.
 */
#include "sonorel/track/player/error.hpp"

#include <gtest/gtest.h>

namespace sonorel::track::player {
namespace {

TEST(PlayerError, DisplayTexts) {
  struct Case {
    PlayerError error;
    std::string expected;
  };
  // The two timed cases pin the conversion from frames to seconds: 66150 / 44100 is exactly 1.5,
  // while frame 1 is about 0.00002 s and rounds to 0.000.
  const Case cases[] = {
      {PlayerError::could_not_create_sink(), "could not create sink"},
      {PlayerError::unknown_sound("lead"), "unknown sound 'lead'"},
      {PlayerError::unknown_sample("kick"), "unknown sample 'kick'"},
      {PlayerError::unknown_song("intro"), "unknown song 'intro'"},
      {PlayerError::unknown_layer("bass"), "unknown layer 'bass'"},
      {PlayerError::no_jump(3), "no jump at index 3"},
      {PlayerError::unknown_motif("hook"), "unknown motif 'hook'"},
      {PlayerError::cyclic_subtrack("loop"), "cyclic subtrack 'loop'"},
      {PlayerError::unknown_scale("major"), "unknown scale 'major'"},
      {PlayerError::unknown_tuning("just"), "unknown tuning 'just'"},
      {PlayerError::unknown_reverb("hall"), "unknown reverb 'hall'"},
      {PlayerError::unknown_wave("wobble"), "unknown wave 'wobble'"},
      {PlayerError::unknown_voice("alto"), "unknown voice 'alto'"},
      {PlayerError::invalid_note_text("la\"la"), "invalid note text: la\"la"},
      {PlayerError::note_without_text("choir"), "note on voice sound 'choir' has no text"},
      {PlayerError::speech_disabled("choir"),
       "sound 'choir' is a voice sound; enable the 'speech' feature"},
      {PlayerError::open_audio("samples/kick.wav", "No such file or directory"),
       "could not open audio file 'samples/kick.wav': No such file or directory"},
      {PlayerError::decode_audio("pad.ogg", "bad header"),
       "could not decode audio file 'pad.ogg': bad header"},
      {PlayerError::read("Is a directory"), "read error: Is a directory"},
      {PlayerError::document(folio::ParseError::subheader_without_header()),
       "document error: subheader without an enclosing header"},
      {PlayerError::layer_too_much_sound("pad", 64),
       "layer 'pad' sounds more than 64 voices on average over its length"},
      {PlayerError::layer_too_rich("pad", 1024),
       "layer 'pad' sounds more than 1024 harmonics on average over its length"},
      {PlayerError::voices_at_once("pad", 256, 66'150),
       "layer 'pad' sounds more than 256 voices at once at 1.500 s"},
      {PlayerError::harmonics_at_once("pad", 4096, 1),
       "layer 'pad' sounds more than 4096 harmonics at once at 0.000 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.error.message(), c.expected);
    // Comparing an error with itself also runs the document branch of operator==, which goes on to
    // compare message texts.
    EXPECT_EQ(c.error, c.error);
  }
  // The name is the same, so only the kind can tell these apart; in the next check only the index
  // differs.
  EXPECT_NE(PlayerError::unknown_sound("a"), PlayerError::unknown_wave("a"));
  EXPECT_NE(PlayerError::no_jump(1), PlayerError::no_jump(2));
  // The pointer belongs to the temporary error, which lives until the end of this full expression,
  // so it is read here and not stored.
  EXPECT_EQ(PlayerError::document(folio::ParseError::stray_line("x")).document_error()->message(),
            folio::ParseError::stray_line("x").message());
}

}  // namespace
}  // namespace sonorel::track::player
