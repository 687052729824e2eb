#include "sonorel/track/player/program_samples.hpp"

#include <optional>
#include <variant>
#include <set>
#include <string>
#include <utility>

#include "sonorel/track/player/samples.hpp"

namespace sonorel::track::player::program_samples {

namespace {

// The names of the sounds a program plays, in first-named order.
class Sounds {
 public:
  explicit Sounds(const multisong::TrackDocument& document) : document_(document) {}

  void add(const std::string& sound) {
    // Notes in a row mostly share their sound.
    if (last_ != nullptr && *last_ == sound) return;
    const auto [at, fresh] = seen_.insert(sound);
    if (fresh) order_.push_back(sound);
    last_ = &*at;
  }

  // The layer's notes play `over` when a subtrack above sets it, else their
  // own sound; its motifs play their instance's sound. A layer is walked
  // once per sound set over it, so cycles and shared layers end.
  void walk(const song::note::Layer& layer, const std::optional<std::string>& over) {
    if (!walked_.emplace(&layer, over).second) return;
    for (const song::note::Note& note : layer.notes) add(over ? *over : note.sound);
    for (const song::note::MotifInstance& motif : layer.motifs) add(motif.sound);
    for (const song::note::SubtrackInstance& subtrack : layer.subtracks) {
      const song::note::Layer* inner = multisong::resolve_layer(document_, subtrack.layer);
      if (inner != nullptr) walk(*inner, subtrack.sound ? subtrack.sound : over);
    }
  }

  [[nodiscard]] const std::vector<std::string>& order() const { return order_; }

 private:
  const multisong::TrackDocument& document_;
  std::set<std::string> seen_;
  std::vector<std::string> order_;
  const std::string* last_ = nullptr;  // the sound added last, in seen_
  std::set<std::pair<const song::note::Layer*, std::optional<std::string>>> walked_;
};

}  // namespace

std::expected<std::vector<song::sample::SampleSource>, PlayerError> program_samples(
    const multisong::TrackDocument& document) {
  Sounds sounds(document);
  for (const auto& song : document.sections.songs.entries) {
    // A later song of the same name is never entered.
    if (multisong::resolve_song(document, song.name) != &song.value) continue;
    for (const std::string& name : song.value.layers) {
      if (const song::note::Layer* layer = multisong::resolve_layer(document, name)) {
        sounds.walk(*layer, std::nullopt);
      }
    }
    for (const multisong::Jump& jump : song.value.jumps) {
      if (jump.transition) sounds.add(jump.transition->sound);
    }
    for (const multisong::JumpAt& point : song.value.jump_ats) {
      if (point.jump.transition) sounds.add(point.jump.transition->sound);
    }
  }

  std::vector<song::sample::SampleSource> sources;
  std::set<std::pair<bool, std::string>> listed;  // (named, name or path)
  std::set<std::string> stretched;
  for (const std::string& name : sounds.order()) {
    const song::sound::Sound* sound = multisong::resolve_sound(document, name);
    if (sound == nullptr) continue;
    for (const song::sample::SampleZone& zone : sound->sample_zones) {
      const auto* file = std::get_if<song::sample::FileSource>(&zone.source);
      const std::string& key =
          file ? file->path : std::get<song::sample::NamedSource>(zone.source).name;
      if (!listed.emplace(file == nullptr, key).second) continue;
      if (const auto* named = std::get_if<song::sample::NamedSource>(&zone.source)) {
        const song::sample::Sample* entry = multisong::resolve_sample(document, named->name);
        if (entry != nullptr && entry->stretch != 1.0f && stretched.insert(named->name).second &&
            stretched.size() > samples::kMaxStretchedSamples) {
          return std::unexpected(
              PlayerError::too_many_stretches(named->name, samples::kMaxStretchedSamples));
        }
      }
      sources.push_back(zone.source);
    }
  }
  return sources;
}

}  // namespace sonorel::track::player::program_samples
