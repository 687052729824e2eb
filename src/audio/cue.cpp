/*
 * Turns UI sounds, game events and the light of a mote into cues, each naming a sound with a pitch
 * shift in semitones, a volume and a delay in seconds. UI sounds and events index constant tables
 * by their numeric value, while a mote's light is matched against rising thresholds. Event results
 * also carry the limiter slot they belong to. Nothing here changes at run time, so the lookups can
 * be called in any order, and input outside a table yields an empty result or a fallback.
 */
#include "audio/cue.hpp"

#include <array>
#include <cstddef>

#include "game/tank.hpp"

namespace murkmere::audio::cue {
namespace {

using game::tank::EventKind;
using limiter::CueSlot;

// [SECTION] Durations, in the palette's order

struct SoundLength {
  std::string_view sound;
  float seconds;
};

// These lengths are written by hand, not read from the palette, so a changed sound needs its row
// changed too. With the size fixed at 22, a forgotten row would still compile and leave an entry
// with an empty name and zero length.
constexpr std::array<SoundLength, 22> kDurations = {{
    {"glass_spark", 0.22f}, {"glass_glimmer", 0.3f}, {"glass_orb", 0.42f}, {"glass_pearl", 0.7f},
    {"glass_shard", 1.0f},  {"plop", 0.14f},         {"bubble", 0.12f},    {"crunch", 0.09f},
    {"pop", 0.12f},         {"bell", 0.9f},          {"growl", 1.4f},      {"zap", 0.18f},
    {"thud", 0.16f},        {"burst", 0.8f},         {"mourn", 0.9f},      {"gulp", 0.1f},
    {"twinkle", 0.4f},      {"whoosh", 2.4f},        {"tick", 0.05f},      {"click", 0.07f},
    {"dull", 0.2f},         {"alarm", 5.0f},
}};

// Returned for a name that has no row in kDurations.
constexpr float kUnknownDuration = 0.3f;

// Built from kDurations at compile time, so names and lengths cannot drift apart.
constexpr std::array<std::string_view, kDurations.size()> kNames = [] {
  std::array<std::string_view, kDurations.size()> names{};
  for (std::size_t i = 0; i < kDurations.size(); ++i) names[i] = kDurations[i].sound;
  return names;
}();

// [SECTION] UI cues, by UiSound value

constexpr Cue kHover[] = {{"tick", 24, 0.6f, 0}};
constexpr Cue kConfirm[] = {{"click", 12, 0.8f, 0}};
// The second note is 7 semitones (a fifth) higher and starts after 0.08 s, well within the 0.42 s
// listed for the sound, so the two overlap.
constexpr Cue kPurchase[] = {{"glass_orb", 12, 0.9f, 0}, {"glass_orb", 19, 0.9f, 0.08f}};
constexpr Cue kDenied[] = {{"dull", -14, 0.8f, 0}};
constexpr Cue kBack[] = {{"click", 5, 0.8f, 0}};
// A major arpeggio (0, 4, 7, 12) a fifth up, 0.12 s apart.
constexpr Cue kBell[] = {{"bell", 7, 0.8f, 0},
                         {"bell", 11, 0.8f, 0.12f},
                         {"bell", 14, 0.8f, 0.24f},
                         {"bell", 19, 0.8f, 0.36f}};
constexpr Cue kDescent[] = {{"whoosh", 0, 0.9f, 0}};
// Falls by 5 and then 7 semitones, with the gap between notes growing from 0.5 s to 0.6 s.
constexpr Cue kLightOut[] = {
    {"mourn", -9, 0.9f, 0}, {"mourn", -14, 0.9f, 0.5f}, {"mourn", -21, 0.9f, 1.1f}};

// Looked up by the numeric value of UiSound, so the order must follow that enum. A missing last
// row would compile and leave that sound silent.
constexpr std::array<CueList, kUiSoundCount> kUiCues = {
    kHover, kConfirm, kPurchase, kDenied, kBack, kBell, kDescent, kLightOut,
};

// [SECTION] Event cues, by event kind

constexpr Cue kPelletDropped[] = {{"plop", -5, 0.8f, 0}};
constexpr Cue kPelletSettled[] = {{"dull", -14, 0.35f, 0}};
constexpr Cue kPelletEaten[] = {{"gulp", 0, 0.6f, 0}};
constexpr Cue kPreyEaten[] = {{"crunch", 0, 0.9f, 0}};
constexpr Cue kFishStruck[] = {{"dull", -10, 0.7f, 0}};
constexpr Cue kFishBorn[] = {{"pop", 5, 0.8f, 0}};
constexpr Cue kFishDied[] = {{"mourn", -12, 0.9f, 0}, {"mourn", -17, 0.9f, 0.28f}};
constexpr Cue kFishSaved[] = {{"twinkle", 12, 0.7f, 0}, {"twinkle", 19, 0.7f, 0.1f}};
// One quiet note of the sound that kFishDied plays twice at volume 0.9.
constexpr Cue kFishStarving[] = {{"mourn", -5, 0.3f, 0}};
// A major arpeggio with its third on top (0, 4, 7, 12, 16) an octave up, 0.07 s apart.
constexpr Cue kFormReached[] = {{"twinkle", 12, 0.8f, 0},
                                {"twinkle", 16, 0.8f, 0.07f},
                                {"twinkle", 19, 0.8f, 0.14f},
                                {"twinkle", 24, 0.8f, 0.21f},
                                {"twinkle", 28, 0.8f, 0.28f}};
constexpr Cue kMoteLost[] = {{"bubble", 0, 0.5f, 0}};
constexpr Cue kShadowBurned[] = {{"zap", 12, 0.8f, 0}};
constexpr Cue kFlareMissed[] = {{"thud", -17, 0.9f, 0}};
constexpr Cue kShadowFed[] = {{"gulp", -12, 0.9f, 0}};
constexpr Cue kShadowDestroyed[] = {{"burst", -24, 1.0f, 0}};
constexpr Cue kRemnantRipened[] = {{"growl", -22, 0.5f, 0}};
constexpr Cue kSpiritActed[] = {{"twinkle", 19, 0.4f, 0}};

// The growl of an appearing shadow, by shadow kind: the larger, the deeper.
constexpr Cue kGrowls[][1] = {
    {{"growl", -16, 0.45f, 0}},  // Remnant
    {{"growl", -20, 0.8f, 0}},   // Lurker
    {{"growl", -10, 0.8f, 0}},   // Eel of Dusk
    {{"growl", -30, 1.0f, 0}},   // Maw
    {{"growl", -26, 1.0f, 0}},   // Hungerer
    {{"growl", -34, 1.0f, 0}},   // Abyss Eye
};

// An empty list marks a kind that plays nothing here; kind 13 takes its
// list from kGrowls.
constexpr std::array<SlotCues, game::tank::kEventKindCount> kEventCues = {{
    {CueSlot::PelletDropped, kPelletDropped},      // 0
    {CueSlot::Drift, kPelletSettled},              // 1
    {CueSlot::Eating, kPelletEaten},               // 2
    {CueSlot::PreyEaten, kPreyEaten},              // 3
    {CueSlot::Hurt, kFishStruck},                  // 4
    {CueSlot::FishBorn, kFishBorn},                // 5
    {CueSlot::FishDied, kFishDied},                // 6
    {CueSlot::Triumph, kFishSaved},                // 7
    {CueSlot::Hurt, kFishStarving},                // 8
    {CueSlot::Triumph, kFormReached},              // 9
    {},                                            // 10 mote dropped
    {},                                            // 11 mote gathered: the chime
    {CueSlot::Drift, kMoteLost},                   // 12
    {CueSlot::Growl, {}},                          // 13 shadow appeared
    {CueSlot::ShadowBurned, kShadowBurned},        // 14
    {CueSlot::FlareMissed, kFlareMissed},          // 15
    {CueSlot::Eating, kShadowFed},                 // 16
    {CueSlot::ShadowDestroyed, kShadowDestroyed},  // 17
    {CueSlot::Growl, kRemnantRipened},             // 18
    {},                                            // 19 attack warned
    {},                                            // 20 attack shadow arrived
    {},                                            // 21 dash ended
    {},                                            // 22 attack over
    {CueSlot::SpiritActed, kSpiritActed},          // 23
}};

// [SECTION] Mote chime, by light from the smallest mote up

struct ChimeRow {
  // Rows must rise in this value, since the first match wins; 0 marks the last row, which has no
  // upper limit.
  std::uint32_t below;  // the row holds lights below this
  std::string_view sound;
  float base;    // semitones
  // Below 1 it narrows the pitch steps: an offset of 12 moves glass_spark by 12 semitones but
  // glass_shard by only 6.
  float factor;  // of the ladder's offset
  float volume;
};

constexpr ChimeRow kChimes[] = {
    {25, "glass_spark", 12, 1.0f, 0.6f}, {80, "glass_glimmer", 7, 1.0f, 0.75f},
    {250, "glass_orb", 0, 0.8f, 0.9f},   {1000, "glass_pearl", -5, 0.6f, 1.0f},
    {0, "glass_shard", -12, 0.5f, 1.0f},  // 1000 and above
};

}  // namespace

float sound_duration(std::string_view sound) {
  for (const SoundLength& entry : kDurations) {
    if (entry.sound == sound) return entry.seconds;
  }
  return kUnknownDuration;
}

std::span<const std::string_view> sound_names() { return kNames; }

// A value past the table gives an empty list, so the caller has nothing to play.
CueList cues_for_ui(UiSound sound) {
  const auto index = static_cast<std::size_t>(sound);
  return index < kUiCues.size() ? kUiCues[index] : CueList{};
}

// Returns nullopt both for kinds outside the table and for kinds with an empty list. Several kinds
// share a slot, such as 4 and 8 in Hurt, so the slot does not identify the event.
std::optional<SlotCues> cues_for_event(const game::tank::Event& event) {
  const auto kind = static_cast<std::size_t>(event.kind);
  if (kind >= kEventCues.size()) return std::nullopt;
  // This must come before the general lookup: row 13 has an empty list and would otherwise end as
  // nullopt. The payload picks the growl, and 6 or more has no row.
  if (event.kind == EventKind::ShadowAppeared) {
    if (event.payload >= std::size(kGrowls)) return std::nullopt;
    return SlotCues{CueSlot::Growl, kGrowls[event.payload]};
  }
  const SlotCues& entry = kEventCues[kind];
  if (entry.cues.empty()) return std::nullopt;
  return entry;
}

// Light 80 is not below 25 or 80 but is below 250, so it takes glass_orb; with offset 5 the pitch
// is 0 + 0.8 * 5 = 4 semitones at volume 0.9.
Cue mote_chime(std::uint32_t light, float offset) {
  // Starts at the open-ended last row, which stays chosen when no threshold matches, as with light
  // 1000.
  const ChimeRow* row = &kChimes[std::size(kChimes) - 1];
  for (const ChimeRow& candidate : kChimes) {
    if (candidate.below != 0 && light < candidate.below) {
      row = &candidate;
      break;
    }
  }
  return Cue{row->sound, row->base + row->factor * offset, row->volume, 0};
}

}  // namespace murkmere::audio::cue
