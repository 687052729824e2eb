/*
 * Keeps the state of the running app and turns keys, pointer and gamepad input into changes of
 * screen, dive and profile. Input handlers mostly end in activate, go_back or set_screen, and
 * stick movement goes through pointer_moved like a mouse. Saving, volume, fullscreen and quitting
 * are left as request flags and sounds as a queue, for the owner of the app to act on. start_dive
 * resets what is tracked per dive, and finish_dive folds the result into the profile and the
 * summary that the results screen shows.
 */
#include "app/app.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/number.hpp"
#include "ui/widgets.hpp"

namespace app {
namespace {

using game::SpiritKind;

// The title dive's seed and the linear congruential step of the run seed.
constexpr std::uint64_t kTitleSeedMask = 0xABCD;
constexpr std::uint64_t kSeedMultiplier = 0x5851F42D4C957F2D;
constexpr std::uint64_t kSeedIncrement = 0x14057B7EF767814F;
constexpr std::size_t kMaxChosenSpirits = 3;
// Scene units per second the gamepad pointer moves at full deflection, and
// the scene's half extents it stays within.
constexpr float kGamepadSpeed = 900;
constexpr float kHalfWidth = 640;
constexpr float kHalfHeight = 360;

// The profile holds the owned spirits as a bit set, with the enum value as bit number; the chosen
// ones are a separate list.
bool has_spirit(const game::profile::Profile& profile, SpiritKind kind) {
  return ((profile.spirits >> static_cast<unsigned>(kind)) & 1u) != 0;
}

}  // namespace

// The title dive reads the member profile, since profile_in has been moved from by then. Members
// are initialized in declaration order, so profile must stay declared before title_dive.
App::App(game::profile::Profile profile_in, std::uint64_t seed_in)
    : profile(std::move(profile_in)),
      title_dive(seed_in ^ kTitleSeedMask, 0, {}, profile.discovered),
      seed(seed_in) {
  // Five more fish swim across the title screen, growing from left to right.
  for (int i = 0; i < 5; ++i) {
    // x runs from -300 to 300 in steps of 150 and the last argument is 3, 5, 7, 9, 11; the sine
    // keeps y within -20 to 100.
    const float fi = static_cast<float>(i);
    title_dive.tank.add_fish({-300.0f + 150.0f * fi, 40.0f + 60.0f * std::sin(1.7f * fi)},
                             3.0f + 2.0f * fi);
  }
  trophies.earn_from_profile(profile);
}

std::vector<ui::menu::Jelly> App::jellies() const {
  return ui::screens::jellies_of(screen, profile);
}

// The view points into this object, with null for an absent dive, summary or codex entry. Use it
// before the state changes: finish_dive, for one, destroys the dive it points to.
ui::screens::AppView App::screen_view() const {
  return ui::screens::AppView{
      .screen = screen,
      .time = time,
      .transition = transition,
      .pointer = pointer,
      .hover = hover,
      .toasts = toasts,
      .hud = &hud,
      .dive = dive ? &*dive : nullptr,
      .profile = &profile,
      .summary = summary ? &*summary : nullptr,
      .last_depth = last_depth,
      .new_best = new_best,
      .surfaced = surfaced,
      .codex_selected = codex_selected ? &*codex_selected : nullptr,
      .start_depth = start_depth,
  };
}

// Hover state belongs to the controls of the screen being left, so it is cleared with the switch.
// A running dive is left alone, which is what lets pausing and resuming work.
void App::set_screen(Screen next) {
  screen = next;
  transition = 0;
  hover.clear();
  hovered_jelly.reset();
}

void App::go_back() {
  switch (screen) {
    case Screen::Title:
      return;
    case Screen::SettingsFromPaused:
    case Screen::Playing:
      set_screen(Screen::Paused);
      return;
    case Screen::Paused:
      set_screen(Screen::Playing);
      return;
    default:
      // The screens not named above lead to the title. The summary goes with them, while
      // last_depth and new_best keep their values.
      summary.reset();
      set_screen(Screen::Title);
      return;
  }
}

namespace {

void toggle_fullscreen(App& app) {
  app.profile.fullscreen = !app.profile.fullscreen;
  // The request carries the value already written to the profile; fullscreen_refused takes that
  // back if the switch fails.
  app.fullscreen_request = app.profile.fullscreen;
  app.save_request = true;
}

void open_prepare(App& app) {
  // Keeps the start within the depth reached so far: a start of 5 with a best of 3 becomes 3.
  app.start_depth = std::min(app.start_depth, app.profile.best_depth);
  app.set_screen(Screen::Prepare);
}

void toggle_spirit(App& app, SpiritKind kind) {
  if (!has_spirit(app.profile, kind)) {
    app.sounds.push_back(UiSound::Denied);
    return;
  }
  auto& chosen = app.profile.chosen;
  // Looked up before the limit is checked, so a spirit can still be removed when three are chosen.
  if (auto it = std::find(chosen.begin(), chosen.end(), kind); it != chosen.end()) {
    chosen.erase(it);
    app.save_request = true;
  } else if (chosen.size() >= kMaxChosenSpirits) {
    // A refused fourth changes nothing, so there is nothing to save.
    app.sounds.push_back(UiSound::Denied);
  } else {
    chosen.push_back(kind);
    app.save_request = true;
  }
}

}  // namespace

void App::activate(Action action) {
  // Quit and Back return before the confirm sound is queued. Their labels in the switch below are
  // never reached and only complete the list of kinds.
  if (action.kind == ActionKind::Quit) {
    quit_request = true;
    return;
  }
  if (action.kind == ActionKind::Back) {
    sounds.push_back(UiSound::Back);
    go_back();
    return;
  }
  sounds.push_back(UiSound::Confirm);
  switch (action.kind) {
    case ActionKind::Descend:
      start_dive();
      break;
    case ActionKind::Dive:
      open_prepare(*this);
      break;
    case ActionKind::Codex:
      codex_selected.reset();
      set_screen(Screen::Codex);
      break;
    case ActionKind::Settings:
      // Settings has two screen values so that go_back knows whether to return to the paused dive
      // or to the title.
      set_screen(screen == Screen::Paused ? Screen::SettingsFromPaused
                                          : Screen::SettingsFromTitle);
      break;
    case ActionKind::Credits:
      set_screen(Screen::Credits);
      break;
    case ActionKind::Resume:
      set_screen(Screen::Playing);
      break;
    case ActionKind::Surface:
      finish_dive(true);
      break;
    case ActionKind::ToggleFullscreen:
      toggle_fullscreen(*this);
      break;
    case ActionKind::StartDepth:
      start_depth = action.depth;
      break;
    case ActionKind::ToggleSpirit:
      toggle_spirit(*this, action.spirit);
      break;
    case ActionKind::Quit:
    case ActionKind::Back:
      break;
  }
}

void App::fullscreen_refused() {
  profile.fullscreen = false;
  save_request = true;
  const Toast told = fullscreen_refused_toast();
  // A repeated refusal reuses the toast that is still up instead of stacking a second one. An age
  // of 2 drops to 1/3, while an age of 0.1 stays and finishes appearing.
  for (Toast& toast : toasts) {
    if (toast.title == told.title && toast.body == told.body) {
      // Fully shown from here on, for as long as a new one would be.
      toast.age = std::min(toast.age, 1.0f / 3);
      return;
    }
  }
  toasts.push_back(told);
}

void App::key_pressed(AppKey key) {
  switch (key) {
    case AppKey::Pause:
      if (screen == Screen::Playing) {
        set_screen(Screen::Paused);
      } else if (screen == Screen::Paused) {
        set_screen(Screen::Playing);
      }
      return;
    case AppKey::Confirm:
      switch (screen) {
        case Screen::Title:
          sounds.push_back(UiSound::Confirm);
          open_prepare(*this);
          return;
        case Screen::Prepare:
          // activate queues the confirm sound itself; the other cases here bypass it and queue
          // their own.
          activate(Action::Descend);
          return;
        case Screen::Paused:
          sounds.push_back(UiSound::Confirm);
          set_screen(Screen::Playing);
          return;
        case Screen::Results:
          sounds.push_back(UiSound::Back);
          go_back();
          return;
        default:
          return;
      }
    case AppKey::Fullscreen:
      sounds.push_back(UiSound::Confirm);
      toggle_fullscreen(*this);
      return;
    case AppKey::Back:
      if (screen == Screen::Title) {
        quit_request = true;
        return;
      }
      // A pending elixir takes the first press, so pausing from that state needs a second one.
      if (screen == Screen::Playing && dive && dive->pending_elixir) {
        // The elixir is dropped without refund; the dive is not paused.
        dive->pending_elixir.reset();
        sounds.push_back(UiSound::Back);
        return;
      }
      sounds.push_back(UiSound::Back);
      go_back();
      return;
  }
}

// Pauses and resumes as the Pause key does, without a sound; on other screens it stands for
// Confirm.
void App::gamepad_start() {
  if (screen == Screen::Playing) {
    set_screen(Screen::Paused);
  } else if (screen == Screen::Paused) {
    set_screen(Screen::Playing);
  } else {
    key_pressed(AppKey::Confirm);
  }
}

void App::start_dive() {
  // Stepped before use, so successive dives get new seeds while the same initial seed repeats the
  // same series. The product wraps modulo 2^64.
  seed = seed * kSeedMultiplier + kSeedIncrement;
  std::vector<SpiritKind> spirits;
  // The chosen list is checked against the owned bits again, so an entry that is not owned has no
  // effect on the dive.
  for (SpiritKind kind : profile.chosen) {
    if (has_spirit(profile, kind)) spirits.push_back(kind);
  }
  dive.emplace(seed, start_depth, spirits, profile.discovered);
  // Starts the displayed numbers at the new dive's values, so none are carried over from the
  // previous dive.
  hud.shown_light = static_cast<float>(dive->light);
  hud.shown_pearls = static_cast<float>(dive->pearl_pieces);
  view_depth = static_cast<float>(start_depth);
  descending = false;
  spirits_awakened.clear();
  forms_reached = game::form_bit(game::Form::Grazer);
  toasts.clear();
  const game::Band band = game::Band::of_depth(start_depth);
  toasts.push_back(Toast{std::string(band.name()), kDiveStartBody, 0, ui::theme::band_glow(band.value)});
  set_screen(Screen::Playing);
}

void App::finish_dive(bool surfaced_in) {
  // A call without a dive changes nothing, so one dive cannot be counted twice.
  if (!dive) return;
  game::Dive ended = std::move(*dive);
  dive.reset();

  // Taken before the maximum is updated, because new_best below compares with the old record.
  // Reaching 4 again with a best of 4 counts as a new best; a depth of 0 does not.
  const std::uint32_t best_before = profile.best_depth;
  profile.dives += 1;
  profile.light_total += ended.light_gathered;
  profile.best_depth = std::max(profile.best_depth, ended.depth);

  // The forms that lived in this dive, not every form the profile knows.
  Summary s;
  for (game::Form form : game::kAllForms) {
    if ((forms_reached & game::form_bit(form)) != 0) s.forms.push_back(form);
  }
  s.spirits = std::exchange(spirits_awakened, {});
  s.light = ended.light_gathered;
  s.born = ended.fish_born;
  s.lost = ended.fish_lost;
  s.banished = ended.shadows_banished;
  s.seconds = ended.seconds_below;
  summary = std::move(s);

  last_depth = ended.depth;
  new_best = last_depth != 0 && last_depth >= best_before;
  surfaced = surfaced_in;

  save_request = true;
  // Comes after the totals above, so this dive counts towards the trophies.
  trophies.earn_from_profile(profile);
  // The dive's toasts would sit over the results' rows.
  toasts.clear();
  set_screen(Screen::Results);
  if (!surfaced_in) sounds.push_back(UiSound::LightOut);
}

namespace {

// Returns a reference into the given profile for the caller to assign through. Master leaves the
// switch and shares the final return.
float& volume_of(game::profile::Profile& profile, Slider slider) {
  switch (slider) {
    case Slider::Music:
      return profile.music;
    case Slider::Effects:
      return profile.effects;
    case Slider::Master:
      break;
  }
  return profile.master;
}

// Sets the dragged kelp's volume from the pointer's y.
void drag_volume(App& app, Slider slider) {
  // The value comes from the pointer's y alone, so a drag goes on when the pointer slips sideways
  // off the kelp. A slider without a kelp changes nothing.
  for (const ui::menu::Kelp& kelp : ui::menu::settings_kelps()) {
    if (kelp.slider != slider) continue;
    volume_of(app.profile, slider) = ui::widgets::kelp_value(kelp.base, kelp.length, app.pointer.y);
    app.volumes_request = true;
    app.save_request = true;
    return;
  }
}

// A primary press while Playing: a shop lantern, else the water.
void press_in_dive(App& app, game::Dive& dive) {
  // The lantern is tested first, and a refused purchase returns as well, so a press on a lantern
  // never reaches the water.
  if (const std::optional<game::ShopItem> item = ui::hud::Hud::lantern_at(dive, app.pointer)) {
    if (dive.buy(*item) == game::BuyOutcome::Bought) {
      app.hud.on_bought(*item);
      app.sounds.push_back(UiSound::Purchase);
    } else {
      app.hud.on_denied(*item);
      app.sounds.push_back(UiSound::Denied);
    }
    return;
  }
  switch (dive.click({app.pointer.x, app.pointer.y}).outcome) {
    case game::ClickOutcome::TooDim:
    case game::ClickOutcome::TooMuchFood:
      app.sounds.push_back(UiSound::Denied);
      break;
    case game::ClickOutcome::Infused:
      app.sounds.push_back(UiSound::Bell);
      break;
    default:
      // The tank's events carry the sounds of everything else.
      break;
  }
}

}  // namespace

void App::pointer_moved(float x, float y) {
  // Stored first, because drag_volume reads the pointer from the app.
  pointer = {x, y};
  if (slider_drag) drag_volume(*this, *slider_drag);
}

void App::pointer_pressed(bool secondary) {
  if (screen == Screen::Playing) {
    if (!dive) return;
    if (secondary) {
      if (dive->pending_elixir) {
        // Cancelled without refund.
        dive->pending_elixir.reset();
        sounds.push_back(UiSound::Back);
      }
      return;
    }
    press_in_dive(*this, *dive);
    return;
  }
  if (secondary) {
    sounds.push_back(UiSound::Back);
    go_back();
    return;
  }
  // The screen's own controls are tried first; a press that misses them falls through to the
  // jellies at the end.
  if (is_settings(screen)) {
    const std::vector<ui::menu::Kelp> kelps = ui::menu::settings_kelps();
    if (const std::optional<std::size_t> i = ui::widgets::kelp_at(kelps, pointer)) {
      slider_drag = kelps[*i].slider;
      // Sets the volume at the press, so a click without movement works too.
      drag_volume(*this, kelps[*i].slider);
      return;
    }
  } else if (screen == Screen::Prepare) {
    if (const std::optional<game::SpiritKind> kind = ui::menu::spirit_at(pointer.x, pointer.y)) {
      activate(Action::toggle_spirit(*kind));
      return;
    }
  } else if (screen == Screen::Codex) {
    if (std::optional<ui::menu::CodexEntry> entry = ui::menu::codex_at(pointer.x, pointer.y)) {
      codex_selected = *entry;
      sounds.push_back(UiSound::Confirm);
      return;
    }
  }
  if (const std::optional<JellyHit> hit = jelly_under_pointer()) activate(hit->action);
}

void App::pointer_released() {
  if (!slider_drag) return;
  slider_drag.reset();
  sounds.push_back(UiSound::Confirm);
}

void App::gamepad_moved(std::pair<float, float> stick, float dt) {
  const auto [sx, sy] = stick;
  // A resting stick must not touch the pointer, or it would clamp a position set by the mouse.
  if (sx == 0 && sy == 0) return;
  // Squared per axis, keeping the sign: fine aim near the centre.
  const float x = pointer.x + sx * std::fabs(sx) * kGamepadSpeed * dt;
  // A deflection of 0.5 gives 0.25 * 900 = 225 units per second, a quarter of full speed.
  const float y = pointer.y + sy * std::fabs(sy) * kGamepadSpeed * dt;
  // Going through pointer_moved lets the stick drag a volume slider as well.
  pointer_moved(base::clamp(x, -kHalfWidth, kHalfWidth), base::clamp(y, -kHalfHeight, kHalfHeight));
}

// The list is rebuilt on each call, so the index holds only while the screen and profile stay as
// they are; the action is returned along with it.
std::optional<JellyHit> App::jelly_under_pointer() const {
  const std::vector<ui::menu::Jelly> list = jellies();
  const std::optional<std::size_t> i = ui::widgets::jelly_at(list, time, pointer);
  if (!i) return std::nullopt;
  return JellyHit{*i, list[*i].action};
}

}  // namespace app
