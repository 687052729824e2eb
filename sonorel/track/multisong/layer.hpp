// Layer body reading: the structural errors and the line readers, and the
// reference renaming rule shared by all entries.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "folio/error.hpp"
#include "folio/section.hpp"
#include "sonorel/song/layer.hpp"
#include "sonorel/track/format/error.hpp"

namespace sonorel::track::multisong {

// Replaces `name` by its mapped name when the map holds it.
void rename(std::string& name, const folio::RenameMap& renames);

}  // namespace sonorel::track::multisong

namespace sonorel::track::multisong::layer {

class LayerBodyError : public folio::ErrorSource {
 public:
  enum class Kind {
    CurveWithoutNote,          // "indented pitch/volume curve without a preceding note"
    OverrideWithoutPlacement,  // "indented override without a preceding motif or subtrack instance"
  };
  explicit LayerBodyError(Kind kind) : kind_(kind) {}
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  Kind kind_;
};

}  // namespace sonorel::track::multisong::layer

namespace sonorel::track::format {

enum class TrackLineKind { Note, Motif, Subtrack };

// Reads one unindented track line and appends it to the layer.
[[nodiscard]] std::expected<TrackLineKind, ParseError> add_clip_line(song::note::Layer& layer,
                                                                     std::string_view text,
                                                                     std::size_t line);
// Applies one layer directive (keyword without '@', rest trimmed).
[[nodiscard]] std::expected<void, ParseError> apply_layer_directive(song::note::Layer& layer,
                                                                    std::string_view keyword,
                                                                    std::string_view rest,
                                                                    std::size_t line);

}  // namespace sonorel::track::format
