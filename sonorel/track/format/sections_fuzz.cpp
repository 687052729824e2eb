// Feeds the track section readers arbitrary bytes: the input is read as the
// body of one entry of every section kind, and each accepted entry is
// written, read again and must write the same text again. The texts are
// compared, not the values: the writer puts some values in a shorter form
// that reads back as an equal-sounding but not identical value (a two-point
// ramp loses its last point's curve, a lone (0, 0) pitch point is left
// out), and NaN never equals itself; what is compared is that nothing the
// written text holds changes on the way back.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "sonorel/song/sample.hpp"
#include "sonorel/song/tuning.hpp"
#include "sonorel/track/format/clips.hpp"
#include "sonorel/track/format/sounds.hpp"
#include "sonorel/song/layer.hpp"
#include "sonorel/track/multisong/layer.hpp"
#include "sonorel/track/multisong/motif.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/multisong/song.hpp"
#include "sonorel/track/multisong/wave.hpp"

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string_view line : base::split_lines(text)) lines.emplace_back(line);
  return lines;
}

template <class T>
void check(const std::vector<std::string>& lines) {
  auto value = T::parse(lines);
  if (!value) {
    (void)value.error().message();
    (void)value.error().debug();
    return;
  }
  std::string out;
  value->serialize(out);
  auto back = T::parse(lines_of(out));
  if (!back) std::abort();
  std::string again;
  back->serialize(again);
  if (again != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = lines_of(text);
  check<sonorel::song::sample::Sample>(lines);
  check<sonorel::song::Tuning>(lines);
  check<sonorel::song::Scale>(lines);
  check<sonorel::track::multisong::motif::Motif>(lines);
  check<sonorel::track::multisong::wave::Wave>(lines);
  check<sonorel::song::note::Layer>(lines);

  check<sonorel::song::sound::Sound>(lines);
  check<sonorel::track::multisong::Song>(lines);
  check<sonorel::track::multisong::subtitle::SubtitleTrack>(lines);
  check<sonorel::track::multisong::snapshot::Snapshot>(lines);
  check<sonorel::track::multisong::ReverbPreset>(lines);

  // The whole input as a track document: accepted and writable documents
  // read back equal from their written text.
  namespace multisong = sonorel::track::multisong;
  if (auto doc = multisong::TrackDocument::parse_with(text, false)) {
    (void)multisong::check_meta_directives(*doc);
    (void)multisong::check_section_preambles(*doc);
    if (multisong::check_writable(doc->sections)) {
      std::string out;
      doc->sections.serialize(out);
      auto back = multisong::TrackDocument::parse_with(out, false);
      if (!back) std::abort();
      std::string again;
      back->sections.serialize(again);
      if (again != out) std::abort();
    }
  }

  // Every line also goes through the track line and effect readers.
  namespace clips = sonorel::track::format::clips;
  sonorel::song::note::Note note;
  std::vector<sonorel::song::note::NoteOverride> overrides;
  std::optional<sonorel::song::note::PlacementTrim> trim;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = base::trim(lines[i]);
    if (auto parsed = clips::parse_track_line(line, i + 1); !parsed) (void)parsed.error().message();
    (void)clips::parse_motif_note(line, i + 1);
    (void)sonorel::track::format::apply_note_curve(note, line, i + 1);
    (void)clips::apply_placement_override(overrides, trim, line, i + 1);
    (void)note.pitch_curve();
    (void)sonorel::track::format::sounds::parse_effect(line, i + 1);
  }
  return 0;
}
