// The App's name for the UI sound values it queues for the audio front; the
// values themselves live with the audio layer below the App.
//
//   app.sounds.push_back(app::UiSound::Confirm);
#pragma once

#include "audio/ui_sound.hpp"

namespace app {

using UiSound = murkmere::audio::UiSound;

}  // namespace app
