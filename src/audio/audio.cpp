/*
 * Turns tank events, UI sounds and single cues into voices on the sound system, and keeps the
 * music on the track that the band and the threat call for. Events and UI sounds go through the
 * cue pass, which fills a shared list of starts; play builds its one start directly, and both
 * routes end in the same private start. The threat and the cue clock move on even when silent, so
 * mood and alarm state do not depend on a device.
 */
#include "audio/audio.hpp"

#include <utility>

#include "audio/content.hpp"
#include "game/tank.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/voices.hpp"

namespace murkmere::audio {
namespace {

namespace voices = sonorel::track::player::voices;
using sonorel::track::multisong::TrackDocument;

// The effects palette, read leniently; nothing when any part of it fails.
std::unique_ptr<const TrackDocument> load_effects() {
  auto document = TrackDocument::parse_with(effects_palette(), false);
  if (!document) return nullptr;
  return std::make_unique<const TrackDocument>(std::move(*document));
}

}  // namespace

Audio::Audio(const volume::Levels& levels) : Audio(sonorel::system::SoundSystem(), levels) {}

Audio::Audio(sonorel::system::SoundSystem system, const volume::Levels& levels)
    : Audio(std::move(system), levels, music::ProgramBuilder(music::program)) {}

// The system is declared before the music, so it is already moved in when the music's initialiser
// asks whether it is silent.
Audio::Audio(sonorel::system::SoundSystem system, const volume::Levels& levels,
             music::ProgramBuilder songs, music::Preparation preparation)
    : system_(std::move(system)),
      levels_(levels),
      // Without an output no song will ever sound: nothing is built for one.
      music_(system_.is_silent() ? music::Music::silent()
                                 : music::Music(std::move(songs), preparation)) {
  if (!system_.is_silent()) effects_ = load_effects();
}

Audio::Audio(Audio&&) noexcept = default;
Audio& Audio::operator=(Audio&&) noexcept = default;
Audio::~Audio() = default;

void Audio::update(float dt) {
  cues_.advance(dt);
  threat_.update(dt);
  if (system_.is_silent()) return;
  music_.update(system_, dt, volume::music_gain(levels_));
}

void Audio::events(std::span<const game::tank::Event> events) {
  threat_.events(events);
  if (!effects_) return;
  starts_.clear();
  cues_.events(events, levels_, starts_);
  for (const cue::Start& s : starts_) start(s);
}

void Audio::ui(UiSound sound) {
  if (!effects_) return;
  starts_.clear();
  cues_.ui(sound, levels_, starts_);
  for (const cue::Start& s : starts_) start(s);
}

void Audio::play(const cue::Cue& cue, float extra_delay) {
  if (!effects_) return;
  start(cue::start(cue, extra_delay, levels_));
}

void Audio::set_band(std::uint8_t band) {
  // Leaving the dive comes before the track is chosen, so the menu's track is picked from the
  // calmed mood.
  if (band == kNoBand) threat_.leave_dive();
  if (system_.is_silent()) return;
  music_track_ = threat_.track(band);
  music_.switch_to(system_, *music_track_);
}

void Audio::set_alarm(bool on, float level) {
  if (threat_.alarm(on, level)) play(cue::kAlarm, 0);
}

// Dereferences the palette unchecked: every caller must first return when effects_ is null.
void Audio::start(const cue::Start& s) {
  const sonorel::track::player::DocumentBank bank(*effects_);
  auto voice =
      voices::sound_oneshot_varied(bank, s.sound, s.pitch, voices::seconds_duration(s.length));
  if (!voice) return;
  auto source = sonorel::system::amplify(std::move(*voice), s.gain);
  // A wait of 0.25 is queued a quarter second ahead; 0 or -0.1 plays at once.
  if (s.wait > 0) {
    system_.play_delayed(std::move(source), voices::seconds_duration(s.wait));
  } else {
    system_.play(std::move(source));
  }
}

}  // namespace murkmere::audio
