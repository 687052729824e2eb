/*
 * Builds every menu list, picture position and codex text from constants in the code and the
 * player's profile. The text tables are indexed by the numeric value of a band, form, shadow kind
 * or spirit kind, so their row order has to follow those enums. The codex layout has one source:
 * tree_position places the forms, codex_entries adds the shadow and spirit rows, and codex_at
 * searches that same list, so a moved picture takes its hit area along. codex_text picks the text
 * function that matches the entry, and each of these checks the profile's bit before it reveals a
 * name.
 */
#include "ui/menu.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string_view>

#include "game/band.hpp"
#include "game/dive.hpp"

namespace ui::menu {

using game::Form;
using game::ShadowKind;
using game::SpiritKind;
using theme::Glow;
using widgets::Position;

namespace {

// Jelly::make is given no colour here, so the glow is set on the finished jelly before it is
// returned.
Jelly jelly(Position centre, float radius, std::string label, Action action, Glow glow) {
  Jelly j = Jelly::make(centre, radius, std::move(label), action);
  j.glow = glow;
  return j;
}

// The start bands' button names and colours, by band.
struct BandButton {
  std::string_view name;
  Glow glow;
};
// prepare_jellies indexes this table with the band's value, so the rows must stay in band order. A
// band count raised without a new row would still compile and leave an empty name at the end.
constexpr std::array<BandButton, game::kBandCount> kBandButtons = {{
    {"Sunlit", {150, 230, 255}},
    {"Twilight", {140, 170, 255}},
    {"Midnight", {120, 120, 230}},
    {"Abyss", {160, 110, 210}},
    {"Hadal", {200, 90, 150}},
    {"Trench", {255, 80, 80}},
}};

// The codex texts of the forms, by form.
struct FormText {
  std::string_view description;
  std::string_view hint;
};
// Rows follow the numeric values of Form. Except for a form without parents, form_text puts "Grows
// from ... ." in front of the hint, so each hint has to read as a sentence of its own.
constexpr std::array<FormText, game::kFormCount> kFormTexts = {{
    {"Eats the light you give. Grows, glows, multiplies.", "Every fish begins here."},
    {"Hunger with no light in reach taught it to bite the young.",
     "Hunger with fry nearby and no food in the water."},
    {"A hunter that grew old enough to hunt hunters.", "A hunter that eats until it grows old."},
    {"So much light eaten that it shines on its own. Its light is worth half again.",
     "Keep feeding a Glimmer until it shines on its own."},
    {"Bitten often, healed hard. Shadows break their teeth on it.",
     "Wounds that heal into plates."},
    {"Survived by running. Nothing in the tank is faster.",
     "Flight from the dark, again and again."},
    {"Armor grew thorns. Touching it hurts the dark.", "Plates that are bitten turn to thorns."},
    {"The first freckles of light. It needs a little less food.", "Feed it well, near the light."},
    {"Fins so long it sails instead of swims, and tires no more for it.",
     "A Dart that keeps running into old age."},
    {"A hunter that kept its light and hangs it before its teeth. Rich, slow to hunger.",
     "A Glimmer that learns to bite, or a Hunter given light."},
    {"A hunter that learned to run. Its spear outruns even the leviathan.",
     "A Hunter that learns to flee, or a Dart given teeth."},
    {"Armor and fins at once. The plates no longer slow it.",
     "Plates and fins on one fish. Only an elixir can force it."},
}};

constexpr std::array<std::string_view, game::shadow::kShadowKindCount> kShadowTexts = {
    "What is left when a fish dies in the dark. Small, but it grows.",
    "Drifts in from the deep and follows the nearest life.",
    "Fast and thin. Hard to hit, easy to break.",
    "Slow, heavy, patient. Swallows the young whole.",
    "Light cannot burn it. Feed it until it bursts.",
    "It does not move. It watches, and the watching breeds lurkers.",
};

// What a spirit does, and the band after which it wakes.
struct SpiritText {
  std::string_view text;
  // A band value counted from zero, which spirit_text turns into the band's name: 3 reads "The
  // Abyss".
  std::uint8_t wakes_after;
};
constexpr std::array<SpiritText, game::kSpiritKindCount> kSpiritTexts = {{
    {"Gathers light motes for you.", 0},
    {"Grows a pearl of light every 40 seconds.", 3},
    {"Drifts through the tank and burns shadows it touches.", 2},
    {"Drops food for the hungriest fish.", 1},
    {"Once per depth, saves a fish from death.", 4},
}};

// The heights of the first-tier forms; everything else in the tree follows
// from them and the parents. The top row (y -204, its rings reaching y
// -231) stands below the water line (y -240, its crest swinging up to 5
// either way) and the bottom row (y 0) above the shadows' pictures.
constexpr float kRootY = -102;
// Rows are 68 apart, from -204 down to 0, with the root at their middle. Form squares are 58 high,
// which leaves 10 between neighbouring rows. A first-tier form without a case here would land at
// the root's height.
float first_tier_y(Form form) {
  switch (form) {
    case Form::Hunter:
      return -136;
    case Form::Ironscale:
      return 0;
    case Form::Dart:
      return -68;
    case Form::Glimmer:
      return -204;
    default:
      return kRootY;
  }
}

// The range test comes first because shifting a 32-bit value by 32 or more is undefined; such an
// index counts as not set.
bool has_bit(std::uint32_t set, std::size_t index) { return index < 32 && ((set >> index) & 1u); }

// The shop adaptation whose elixir makes this form, if any.
std::optional<game::Adaptation> elixir_of(Form form) {
  // One elixir can cover several forms, as Jaw does for Hunter and Leviathan, so this tests the
  // form's bit in each mask. The first match in kAllAdaptations order wins.
  for (game::Adaptation a : game::adaptation::kAllAdaptations) {
    if ((game::dive::elixir_form_mask(a) & game::form_bit(form)) != 0) return a;
  }
  return std::nullopt;
}

CodexText form_text(const game::profile::Profile& profile, Form form) {
  const auto i = static_cast<std::size_t>(form);
  // A value outside the enum gives an empty title and body, and must be caught before the table is
  // read.
  if (i >= game::kFormCount) return {};
  if (has_bit(profile.discovered, i)) {
    std::string body(kFormTexts[i].description);
    // Forms that no elixir makes, such as Angler, keep the plain description.
    if (const auto a = elixir_of(form)) {
      body += " Its Elixir of ";
      body += game::adaptation_name(*a);
      body += " now hangs in the shop.";
    }
    return {std::string(game::form_name(form)), std::move(body)};
  }
  // An undiscovered form still names its parents, whether or not those are discovered themselves.
  // Only the form's own title stays hidden.
  const game::form::Parents parents = game::form::parents_of(form);
  if (parents.count == 0) return {"Unknown form", std::string(kFormTexts[i].hint)};
  std::string body = "Grows from ";
  for (std::uint8_t p = 0; p < parents.count; ++p) {
    // The joint goes before every parent but the first: Angler gives "Grows from Glimmer and
    // Hunter. " followed by its hint.
    if (p > 0) body += " and ";
    body += game::form_name(parents.forms[p]);
  }
  body += ". ";
  body += kFormTexts[i].hint;
  return {"Unknown form", std::move(body)};
}

CodexText shadow_text(const game::profile::Profile& profile, ShadowKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  if (i >= kShadowTexts.size()) return {};
  if (has_bit(profile.seen_shadows, i)) {
    return {std::string(game::shadow_kind_name(kind)), std::string(kShadowTexts[i])};
  }
  return {"Unseen shadow", "Something waits deeper down."};
}

CodexText spirit_text(const game::profile::Profile& profile, SpiritKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  if (i >= kSpiritTexts.size()) return {};
  if (has_bit(profile.spirits, i)) {
    return {std::string(game::spirit_kind_name(kind)), std::string(kSpiritTexts[i].text)};
  }
  return {"Sleeping spirit", "Wakes when you pass through " +
                                 std::string(game::Band{kSpiritTexts[i].wakes_after}.name()) + "."};
}

}  // namespace

std::vector<Jelly> title_jellies() {
  return {
      jelly({-360, 180}, 52, "Codex", Action::Codex, theme::kBlue),
      jelly({-180, 140}, 58, "Settings", Action::Settings, theme::kBlue),
      jelly({0, 100}, 84, "Dive", Action::Dive, theme::kGold),
      jelly({180, 140}, 58, "Credits", Action::Credits, theme::kBlue),
      jelly({360, 180}, 52, "Quit", Action::Quit, {170, 160, 220}),
  };
}

std::vector<Jelly> pause_jellies() {
  return {
      jelly({-260, 60}, 60, "Settings", Action::Settings, theme::kBlue),
      jelly({0, 20}, 76, "Resume", Action::Resume, theme::kGold),
      jelly({260, 60}, 60, "Surface", Action::Surface, theme::kRed),
  };
}

std::vector<Jelly> prepare_jellies(const game::profile::Profile& profile) {
  std::vector<Jelly> jellies = {
      jelly({-470, 250}, 50, "Back", Action::Back, theme::kBlue),
      jelly({470, 230}, 74, "Descend", Action::Descend, theme::kGold),
  };
  const std::vector<game::Band> bands = profile.unlocked_start_bands();
  // Kept as a float so that the half step for an even number of buttons survives: two bands stand
  // at -65 and 65, three at -130, 0 and 130.
  const auto n = static_cast<float>(bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const std::uint8_t b = bands[i].value;
    // A band without a row in the table gets no button, but n still counts it, so the others keep
    // their places.
    if (b >= kBandButtons.size()) continue;
    const float x = (static_cast<float>(i) - (n - 1) * 0.5f) * 130;
    // A band spans three depths and its button starts at the first of them: band 2, Midnight, sets
    // depth 6.
    jellies.push_back(jelly({x, 250}, 40, std::string(kBandButtons[b].name),
                            Action::start_depth(3u * b), kBandButtons[b].glow));
  }
  return jellies;
}

std::vector<Jelly> settings_jellies(const game::profile::Profile& profile) {
  return {
      jelly({360, 20}, 64, profile.fullscreen ? "Window" : "Fullscreen", Action::ToggleFullscreen,
            theme::kGreen),
      jelly({360, 220}, 50, "Back", Action::Back, theme::kBlue),
  };
}

std::vector<Jelly> results_jellies() {
  // At the lower right, where the preparation's Descend stands, so that the
  // results' lines down the middle (up to five spirits that awoke) stay
  // clear of its bell and tentacles.
  return {jelly({470, 250}, 64, "Surface", Action::Back, theme::kGold)};
}

std::vector<Jelly> back_jelly() {
  return {jelly({530, 270}, 48, "Back", Action::Back, theme::kBlue)};
}

std::vector<Kelp> settings_kelps() {
  return {
      Kelp::make({-360, 170}, 260, "Master", Slider::Master),
      Kelp::make({-140, 170}, 260, "Music", Slider::Music),
      Kelp::make({80, 170}, 260, "Effects", Slider::Effects),
  };
}

Position spirit_centre(SpiritKind kind) {
  // The angles run from 1.1 pi to 1.9 pi, where the sine is negative. As y grows downwards, the
  // five pictures form an arch over the ellipse's middle, from left to right in kind order, with
  // kind 2 at its top, (0, -130).
  const float theta =
      std::numbers::pi_v<float> * (1.1f + 0.2f * static_cast<float>(static_cast<int>(kind)));
  return {380 * std::cos(theta), 40 + 170 * std::sin(theta)};
}

std::optional<SpiritKind> spirit_at(float x, float y) {
  for (SpiritKind kind : game::kAllSpiritKinds) {
    const Position c = spirit_centre(kind);
    // The closest centres, those of kinds 0 and 1, are about 162 apart, more than twice 60, so no
    // point can match two spirits and the order of the search does not affect the result.
    if (std::hypot(x - c.x, y - c.y) < 60) return kind;
  }
  return std::nullopt;
}

Position tree_position(Form form) {
  const game::form::Parents parents = game::form::parents_of(form);
  // The parent count is tested first because the lines below read forms[0] and forms[1], which
  // mean nothing for the root.
  if (parents.count == 0) return {-470, kRootY};
  if (parents.count == 2) {
    // Halfway between both parents in each direction: x -210 lies between the columns -340 and
    // -80, and Angler's y is (-204 + -136) / 2 = -170.
    return {-210, (first_tier_y(parents.forms[0]) + first_tier_y(parents.forms[1])) * 0.5f};
  }
  if (game::form::tier(form) == 1) return {-340, first_tier_y(form)};
  return {-80, first_tier_y(parents.forms[0])};
}

std::vector<PlacedEntry> codex_entries() {
  std::vector<PlacedEntry> entries;
  entries.reserve(game::kFormCount + game::shadow::kShadowKindCount + game::kSpiritKindCount);
  for (Form form : game::kAllForms) entries.push_back({form, tree_position(form)});
  for (std::size_t k = 0; k < game::shadow::kShadowKindCount; ++k) {
    // The step of 100 equals the full side of a shadow's or spirit's square, so neighbours touch
    // but never overlap.
    entries.push_back({static_cast<ShadowKind>(k), {-400 + 100 * static_cast<float>(k), 70}});
  }
  for (SpiritKind kind : game::kAllSpiritKinds) {
    const auto k = static_cast<float>(static_cast<int>(kind));
    entries.push_back({kind, {-350 + 100 * k, 200}});
  }
  return entries;
}

std::optional<CodexEntry> codex_at(float x, float y) {
  for (const PlacedEntry& placed : codex_entries()) {
    // Wall order settles overlaps: the bottom forms reach down to y 29 while the shadows' squares
    // begin at y 20. The point (-340, 25) lies in both Ironscale's and Lurker's squares and yields
    // Ironscale, because forms are listed first.
    const float half = std::holds_alternative<Form>(placed.entry) ? 29 : 50;
    if (std::fabs(x - placed.centre.x) < half && std::fabs(y - placed.centre.y) < half) {
      return placed.entry;
    }
  }
  return std::nullopt;
}

bool codex_reachable(const game::profile::Profile& profile, Form form) {
  const game::form::Parents parents = game::form::parents_of(form);
  // The root has no parents, so the loop does not run and it is reachable with nothing discovered.
  // The form's own bit is not looked at.
  for (std::uint8_t p = 0; p < parents.count; ++p) {
    if ((profile.discovered & game::form_bit(parents.forms[p])) == 0) return false;
  }
  return true;
}

CodexText codex_text(const game::profile::Profile& profile, const CodexEntry& entry) {
  if (const Form* form = std::get_if<Form>(&entry)) return form_text(profile, *form);
  if (const ShadowKind* kind = std::get_if<ShadowKind>(&entry)) return shadow_text(profile, *kind);
  // The spirit is the one alternative left at this point. A new alternative in CodexEntry needs
  // its own branch above, or std::get throws std::bad_variant_access.
  return spirit_text(profile, std::get<SpiritKind>(entry));
}

}  // namespace ui::menu
