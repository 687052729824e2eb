// Track documents and stereo measurements for the rendering tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "sonorel/track/graph/song_program.hpp"
#include "sonorel/track/multisong/sections.hpp"

namespace sonorel::track::player::testing {

// The parsed text; a parse failure fails the test and gives an empty document.
inline multisong::TrackDocument parse_document(std::string_view text) {
  auto document = multisong::TrackDocument::parse_with(text, false);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  if (!document) return *multisong::TrackDocument::parse_with("", false);
  return std::move(*document);
}

// One channel (0 left, 1 right) of an interleaved stereo buffer.
inline std::vector<float> channel(std::span<const float> stereo, int which) {
  std::vector<float> out;
  out.reserve(stereo.size() / 2);
  for (std::size_t i = static_cast<std::size_t>(which); i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

// The program of `text` as read from "song.track" in `dir`, which holds its
// sample files; a failure fails the test and gives none.
inline std::optional<graph::SongProgram> program_in(const std::filesystem::path& dir,
                                                    const std::string& text) {
  auto document = multisong::TrackDocument::parse_with(text, false);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  if (!document) return std::nullopt;
  auto program = graph::SongProgram::from_document(std::move(*document), dir / "song.track");
  EXPECT_TRUE(program.has_value()) << program.error().message();
  if (!program) return std::nullopt;
  return std::move(*program);
}

}  // namespace sonorel::track::player::testing
