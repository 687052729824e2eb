#include "sonorel/song/sound.hpp"

namespace sonorel::song {

std::optional<sound::Sound> default_instrument(std::string_view name) {
  if (name != "sine" && name != "triangle" && name != "hard_square" && name != "saw" &&
      name != "soft_square" && name != "hill") {
    return std::nullopt;
  }
  sound::Sound out;
  out.harmonics.push_back(sound::Harmonic{std::string(name), 1, 1, 0});
  out.attack = {0.004f, Curve::linear()};
  out.decay = {0.04f, Curve::ease()};
  out.release = {0, Curve::ease()};
  out.filter_time = {0, Curve::ease()};
  out.sustain = 1;
  out.volume = 0.4f;
  return out;
}

}  // namespace sonorel::song
