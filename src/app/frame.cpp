// The App's per-frame step and the frame it draws.
//
// update(dt):  input  the fixed step; the pointer; the current dive or the
//                     title dive
//              state  clocks, effects, toasts, jelly hover, the dive, the
//                     profile, the trophies, the descending flag
//              output the event and sound queues, the save request, toasts,
//                     and on the dive's end the summary and Results
// render():    reads the App; the effects' pause clock is the only change.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "base/number.hpp"
#include "fx/fx.hpp"
#include "render/shadow.hpp"
#include "render/tank.hpp"
#include "ui/screens.hpp"
#include "ui/widgets.hpp"
#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace app {
namespace {

using game::DivePhase;
using game::Form;
using game::SpiritKind;

// Easing rates, per second.
constexpr float kTransitionRate = 2.5f;
constexpr float kHoverRate = 12;
constexpr float kDiveDepthRate = 6;
constexpr float kTitleDepthRate = 1;
// The depth the backdrop settles at behind the menus.
constexpr float kTitleViewDepth = 0.6f;
// The title fish are kept fed and whole.
constexpr float kTitleHunger = 0.1f;
constexpr float kTitleHealth = 1.0f;
// Nothing burns the title's shadows: each leaves this long after it rose,
// so that attacks come and go behind the menus instead of piling up; it
// fades out over the second span as it goes.
constexpr float kTitleShadowSeconds = 30;
constexpr float kTitleShadowFadeSeconds = 0.4f;
// Scene units of shake per unit of the dive's tremor.
constexpr float kShakeScale = 7;

// 1 - e^(-rate dt): the share of the way an eased value moves in one step.
float ease_factor(float rate, float dt) { return 1.0f - std::exp(-rate * dt); }

float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

// Whether the screen shows the current dive (and its tank) behind it.
bool shows_dive(Screen screen) {
  return screen == Screen::Playing || screen == Screen::Paused ||
         screen == Screen::SettingsFromPaused;
}

// The adaptation whose elixir a newly reached first-tier or second-tier form
// puts into the shop.
std::string_view elixir_of(Form form) {
  switch (form) {
    case Form::Hunter:
    case Form::Leviathan:
      return "Jaw";
    case Form::LanternFish:
    case Form::Glimmer:
      return "Glow";
    case Form::Ironscale:
      return "Armor";
    case Form::Dart:
    case Form::Glider:
      return "Fins";
    case Form::UrchinFish:
      return "Spines";
    default:
      return {};
  }
}

// The spirit that awakens on arriving at a depth, if any.
std::optional<SpiritKind> spirit_of_depth(std::uint32_t depth) {
  switch (depth) {
    case 3:
      return SpiritKind::Wisp;
    case 6:
      return SpiritKind::NurseEel;
    case 9:
      return SpiritKind::LanternJelly;
    case 12:
      return SpiritKind::MotherPearl;
    case 15:
      return SpiritKind::OldTurtle;
    default:
      return std::nullopt;
  }
}

std::string_view spirit_line(SpiritKind kind) {
  switch (kind) {
    case SpiritKind::Wisp:
      return "Gathers light motes for you.";
    case SpiritKind::MotherPearl:
      return "Grows a pearl of light every 40 seconds.";
    case SpiritKind::LanternJelly:
      return "Drifts through the tank and burns shadows it touches.";
    case SpiritKind::NurseEel:
      return "Drops food for the hungriest fish.";
    case SpiritKind::OldTurtle:
      return "Once per depth, saves a fish from death.";
  }
  return {};
}

}  // namespace

Toast new_form_toast(Form form) {
  std::string body;
  switch (form) {
    case Form::Angler:
      body = "A hunter that kept its light and hangs it before its teeth. Rich, slow to hunger.";
      break;
    case Form::Lancer:
      body = "A hunter that learned to run. Its spear outruns even the leviathan.";
      break;
    case Form::Ram:
      body = "Armor and fins at once. The plates no longer slow it.";
      break;
    default:
      body = "Elixir of " + std::string(elixir_of(form)) + " now in the shop";
      break;
  }
  return Toast{"New form: " + std::string(game::form_name(form)), std::move(body), 0,
               ui::theme::kGold};
}

Toast spirit_toast(SpiritKind kind) {
  return Toast{std::string(game::spirit_kind_name(kind)) + " awakens", std::string(spirit_line(kind)),
               0, ui::theme::kGreen};
}

Toast depth_toast(std::uint32_t depth) {
  const game::Band band = game::Band::of_depth(depth);
  // Counted in 64 bits: the deepest level still reads one more than itself.
  return Toast{std::string(band.name()),
               "Depth " + std::to_string(std::uint64_t{depth} + 1), 0,
               ui::theme::band_glow(band.value)};
}

Toast fullscreen_refused_toast() {
  return Toast{ui::screens::kFullscreenRefusedTitle, ui::screens::kFullscreenRefusedBody, 0,
               ui::theme::kBlue};
}

namespace {

// The first step after a descent: the new depth's best, spirit and toasts.
void arrive(App& app, game::Dive& dive) {
  app.descending = false;
  // The HUD jumps to the values after the spent light, without counting down.
  app.hud.shown_light = static_cast<float>(dive.light);
  app.hud.shown_pearls = static_cast<float>(dive.pearl_pieces);
  if (dive.depth > app.profile.best_depth) {
    app.profile.best_depth = dive.depth;
    app.save_request = true;
  }
  if (const std::optional<SpiritKind> kind = spirit_of_depth(dive.depth)) {
    const std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(*kind);
    if ((app.profile.spirits & bit) == 0) {
      app.profile.spirits |= bit;
      app.save_request = true;
      app.spirits_awakened.push_back(*kind);
      app.toasts.push_back(spirit_toast(*kind));
      app.sounds.push_back(UiSound::Bell);
    }
  }
  app.toasts.push_back(depth_toast(dive.depth));
  app.trophies.earn_from_profile(app.profile);
}

// One Playing step of the current dive.
void step_dive(App& app, float dt) {
  game::Dive& dive = *app.dive;
  dive.update(dt);
  // The frame's events are handled in the tank's own list, which is left
  // empty (keeping its storage for the next frame).
  std::vector<game::Event>& frame = dive.tank.events;
  app.hud.update(dive, app.pointer, dt);

  float target = static_cast<float>(dive.depth);
  if (dive.phase == DivePhase::Descending) {
    target += smoothstep(base::clamp(dive.descent_time * 0.25f, 0.0f, 1.0f));
  }
  app.view_depth += (target - app.view_depth) * ease_factor(kDiveDepthRate, dt);

  for (const game::Event& event : frame) {
    if (event.kind == game::tank::EventKind::MoteCollected) {
      app.effects.mote_to_jar({event.point.x, event.point.y}, kJarPoint, event.light);
    }
    // Every fish that reaches a form raises the event, known form or not;
    // the dive starts with root-form fish and newborns inherit half their
    // parent's levels, so these are all the forms that live in the dive.
    if (event.kind == game::tank::EventKind::FormReached && event.payload < game::kFormCount) {
      app.forms_reached |= game::form_bit(event.form());
    }
    if (const auto trophy = game::achievements::play_trophy(static_cast<std::uint8_t>(event.kind))) {
      app.trophies.earn(*trophy);
    }
  }
  app.hud.jar_flash = app.effects.flash;
  app.effects.events(frame);
  app.events.insert(app.events.end(), frame.begin(), frame.end());
  frame.clear();

  for (const Form form : dive.new_forms) {
    const std::uint32_t bit = game::form_bit(form);
    if ((app.profile.discovered & bit) != 0) continue;
    app.profile.discovered |= bit;
    app.save_request = true;
    // The root form is every dive's first; it is recorded without a word.
    if (form == Form::Grazer) continue;
    app.sounds.push_back(UiSound::Bell);
    app.toasts.push_back(new_form_toast(form));
  }
  dive.new_forms.clear();

  const std::uint32_t seen = app.profile.seen_shadows | dive.shadows_seen;
  if (seen != app.profile.seen_shadows) {
    app.profile.seen_shadows = seen;
    app.save_request = true;
  }
  app.trophies.earn_from_profile(app.profile);

  switch (dive.phase) {
    case DivePhase::Over:
      app.finish_dive(false);  // the dive is gone after this
      return;
    case DivePhase::Descending:
      if (!app.descending) {
        app.descending = true;
        app.sounds.push_back(UiSound::Descent);
      }
      return;
    case DivePhase::Play:
      if (app.descending) arrive(app, dive);
      return;
  }
}

// One step of the dive behind the menus: alive, fed, and heard by no one.
void step_title(App& app, float dt) {
  game::Dive& dive = app.title_dive;
  dive.update(dt);
  for (game::Fish& fish : dive.tank.fish) {
    fish.hunger = kTitleHunger;
    fish.health = kTitleHealth;
  }
  dive.tank.motes.clear();
  // A shadow whose time is up leaves the tank, so that it hunts no more, and
  // drifts on while it fades out.
  for (game::Shadow& s : app.title_leaving) {
    s.step_body(dt, {0, 0}, {game::tank::kSceneWidth, game::tank::kSceneHeight});
  }
  std::erase_if(app.title_leaving, [](const game::Shadow& s) {
    return s.age > kTitleShadowSeconds + kTitleShadowFadeSeconds;
  });
  for (const game::Shadow& s : dive.tank.shadows) {
    if (s.alive && s.age > kTitleShadowSeconds) app.title_leaving.push_back(s);
  }
  std::erase_if(dive.tank.shadows,
                [](const game::Shadow& s) { return s.age > kTitleShadowSeconds; });
  dive.tank.events.clear();
  dive.new_forms.clear();
  app.view_depth += (kTitleViewDepth - app.view_depth) * ease_factor(kTitleDepthRate, dt);
}

}  // namespace

void App::update(float dt) {
  time += dt;
  transition = std::min(transition + kTransitionRate * dt, 1.0f);
  effects.update(dt);

  // Held while the pause or its settings hide them, so that none runs out
  // unseen.
  if (!holds_toasts(screen)) {
    for (Toast& toast : toasts) toast.age += dt;
    std::erase_if(toasts, [](const Toast& toast) { return toast.age >= kToastSeconds; });
  }

  // The hover sound plays when the pointer comes onto another pressable jelly.
  const std::vector<ui::menu::Jelly> list = jellies();
  const std::optional<std::size_t> hovered = ui::widgets::jelly_at(list, time, pointer);
  if (hovered && hovered != hovered_jelly) sounds.push_back(UiSound::Hover);
  hovered_jelly = hovered;
  hover.resize(list.size(), 0.0f);
  const float k = ease_factor(kHoverRate, dt);
  for (std::size_t i = 0; i < hover.size(); ++i) {
    const float goal = hovered == i ? 1.0f : 0.0f;
    hover[i] += (goal - hover[i]) * k;
  }

  switch (screen) {
    case Screen::Playing:
      if (dive) step_dive(*this, dt);
      return;
    case Screen::Paused:
    case Screen::SettingsFromPaused:
      return;
    default:
      step_title(*this, dt);
      return;
  }
}

fx::Look App::look() const {
  fx::Look result{.depth = view_depth};
  if (dive && shows_dive(screen)) {
    if (dive->attack_warning) {
      result.alarm = 1.0f - *dive->attack_warning / game::dive::kWarningSeconds;
      result.alarm_x = dive->attack_centre_x;
    }
    result.paused = screen != Screen::Playing;
  }
  return result;
}

float App::leaving_alpha(const game::Shadow& shadow) noexcept {
  const float gone =
      base::clamp((shadow.age - kTitleShadowSeconds) / kTitleShadowFadeSeconds, 0.0f, 1.0f);
  return 1 - smoothstep(gone);
}

vellumine::Position App::tremor_offset() const {
  const float a = dive && screen == Screen::Playing ? dive->tremor() * kShakeScale : 0.0f;
  return {std::sin(83.0f * time) * a, std::cos(61.0f * time) * a * 0.7f};
}

void App::render(vellumine::Canvas& canvas, const std::optional<view::Fonts>& fonts) {
  // Input: the App as it stands. Output: the scene (backdrop, tank under
  // the shake, particles, surface, descent), kept within the scene's box so
  // that the bars of a window of another shape stay the clear colour; then
  // the interface over it, unclipped: its veils dim the whole view and the
  // pointer shows wherever the mouse is.
  const fx::Look frame_look = look();
  canvas.save();
  canvas.intersect_scissor(-game::tank::kSceneWidth / 2, -game::tank::kSceneHeight / 2,
                           game::tank::kSceneWidth, game::tank::kSceneHeight);
  effects.render_backdrop(canvas, frame_look);

  canvas.save();
  const vellumine::Position shake = tremor_offset();
  canvas.translate(shake.x, shake.y);
  if (dive && shows_dive(screen)) {
    render::tank(canvas, dive->tank, time);
  } else if (screen == Screen::Title) {
    render::tank(canvas, title_dive.tank, time);
    for (const game::Shadow& shadow : title_leaving) {
      canvas.save();
      canvas.set_global_alpha(leaving_alpha(shadow));
      render::shadow::draw(canvas, shadow, time);
      canvas.restore();
    }
  }
  effects.render_particles(canvas);
  canvas.restore();

  effects.render_surface(canvas, frame_look);
  if (dive && shows_dive(screen) && dive->phase == DivePhase::Descending) {
    effects.render_descent(canvas, dive->descent_time * 0.25f);
  }
  canvas.restore();
  if (fonts) ui::screens::render(screen_view(), canvas, *fonts);
}

}  // namespace app
