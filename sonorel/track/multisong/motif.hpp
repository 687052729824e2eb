// "Motifs" entries: reusable phrases of notes without a sound, each note
// line optionally followed by indented pitch or volume curve lines.
//
//   ## hook
//   0 0 1 glide 2
//     volume 0 1, 1 0.5
//   1 4 0.5
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/section.hpp"
#include "sonorel/song/note.hpp"

namespace sonorel::track::multisong::motif {

// Structural errors of a motif body.
class MotifBodyError : public folio::ErrorSource {
 public:
  enum class Kind {
    NonCurveIndent,    // "indented motif line must be a 'pitch'/'volume' curve"
    CurveWithoutNote,  // "indented curve without a preceding motif note"
  };
  explicit MotifBodyError(Kind kind) : kind_(kind) {}
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  Kind kind_;
};

struct Motif {
  static constexpr std::string_view section_name = "Motifs";

  std::vector<song::note::Note> notes;  // in line order, empty sounds

  [[nodiscard]] static std::expected<Motif, folio::ParseError> parse(
      std::span<const std::string> lines);
  void rename_references(const folio::RenameMap&) {}
  // One motif note line (and its curve lines) per note.
  void serialize(std::string& out) const;

  friend bool operator==(const Motif&, const Motif&) = default;
};

}  // namespace sonorel::track::multisong::motif
