// Readers of "Sounds" entries (harmonic lines and '@' directives) and of
// layer effect lines.
//
//   ## lead
//   saw 0.85
//   sine@2 0.25
//   @attack 0.01 linear
//   @vibrato 5 0.3 square
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "sonorel/song/effect.hpp"
#include "sonorel/song/sound.hpp"
#include "sonorel/track/format/error.hpp"
#include "sonorel/track/format/tokens.hpp"

namespace sonorel::track::format::sounds {

// Applies one '@' directive (name without '@', argument text trimmed).
[[nodiscard]] std::expected<void, ParseError> apply_sound_directive(song::sound::Sound& sound,
                                                                    std::string_view name,
                                                                    std::string_view arguments,
                                                                    std::size_t line);
// Appends the harmonic of one line: "wave[@mult] weight [duty w]" or
// "wave[@mult] name weight".
[[nodiscard]] std::expected<void, ParseError> apply_harmonic_line(song::sound::Sound& sound,
                                                                  std::string_view text,
                                                                  std::size_t line);
// A stage of `seconds` with an optional curve word (default ease).
[[nodiscard]] std::expected<song::sound::EnvelopeStage, ParseError> parse_envelope(
    std::string_view seconds, std::optional<std::string_view> curve, std::size_t line);
// One effect, the text after "@effect".
[[nodiscard]] std::expected<song::note::Effect, ParseError> parse_effect(std::string_view text,
                                                                         std::size_t line);
// Takes the next word as an f32: "effect '{effect}' missing {label}" at the end.
[[nodiscard]] std::expected<float, ParseError> take_float(Words& words, std::string_view label,
                                                          std::string_view effect,
                                                          std::size_t line);
// Rate, depth and optional shape of "@vibrato" or "@tremolo" after the first word.
[[nodiscard]] std::expected<song::sound::Lfo, ParseError> parse_lfo(std::string_view first,
                                                                    Words& words, std::size_t line,
                                                                    std::string_view directive);

}  // namespace sonorel::track::format::sounds
