#include "audio/music.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "sonorel/track/player/song_player.hpp"

namespace murkmere::audio::music {
namespace {

using sonorel::track::player::song_player::SongPlayer;

// One line on standard error: "music " and the text.
void report(const std::string& text) { std::fprintf(stderr, "music %s\n", text.c_str()); }

}  // namespace

Slot::Slot() = default;
Slot::Slot(Slot&&) noexcept = default;
Slot& Slot::operator=(Slot&&) noexcept = default;
Slot::~Slot() = default;

Music::Music() : Music(ProgramBuilder(program)) {}
Music::Music(ProgramBuilder builder) : builder_(std::move(builder)) {}
Music::Music(Music&&) noexcept = default;
Music& Music::operator=(Music&&) noexcept = default;
Music::~Music() = default;

void Music::switch_to(sonorel::system::SoundSystem& system, Track track) {
  if (current_ && !switches(current_->track, track)) return;
  // No song plays after a failure: asking for the failed track again would
  // rebuild it and print again on every drain.
  if (!current_ && failed_ == track) return;
  const float fade = fade_seconds(group(track));
  if (current_) {
    current_->target = 0;
    current_->fade = fade;
    fading_.push_back(std::move(*current_));
    current_.reset();
  }
  failed_ = track;
  auto player = std::make_unique<SongPlayer>();
  auto built = builder_(track);
  if (!built) {
    report(built.error());
    return;
  }
  if (auto played = player->play(system, std::move(*built)); !played) {
    report(std::string(file_name(track)) + ": " + played.error().message());
    return;
  }
  // play leaves the player at full volume; the new song starts silent.
  player->set_master_volume(0);
  failed_.reset();
  current_.emplace();
  current_->player = std::move(player);
  current_->level = 0;
  current_->target = 1;
  current_->fade = fade;
  current_->track = track;
}

void Music::update(sonorel::system::SoundSystem& system, float dt, float gain) {
  const auto step = [&](Slot& slot) {
    slot.level = step_level(slot.level, slot.target, dt, slot.fade);
    slot.player->set_master_volume(slot.level * gain);
    if (!slot.player->update(system)) {
      slot.level = 0;
      slot.target = 0;
    }
  };
  if (current_) step(*current_);
  for (Slot& slot : fading_) step(slot);
  std::erase_if(fading_, [](Slot& slot) {
    if (slot.level > 0) return false;
    slot.player->stop();
    return true;
  });
  if (current_ && current_->target <= 0 && current_->level <= 0) current_.reset();
}

void Music::stop() {
  if (current_) current_->player->stop();
  for (Slot& slot : fading_) slot.player->stop();
  current_.reset();
  fading_.clear();
}

}  // namespace murkmere::audio::music
