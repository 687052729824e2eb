// Test helper: whether a frame of the game shows a toast's title, by its
// pixels. A toast's title stands at the scene's y -60, centred, in a bright
// glow; on the title screen and in play nothing else there is as bright and
// as blue (the title's tagline behind it is dim).
#pragma once

#include <cstddef>

#include "vellumine/image.hpp"

namespace murkmere::testing {

// The pixels of the band where the first toast's title stands (the frame's
// rows at 280..320 of 720 and its middle third) that are bright and blue:
// none without a toast, thousands with one in full view.
inline std::size_t toast_title_pixels(const vellumine::image::RgbaImage& image) {
  std::size_t count = 0;
  for (std::size_t y = image.height * 280 / 720; y < image.height * 320 / 720; ++y) {
    for (std::size_t x = image.width * 33 / 100; x < image.width * 67 / 100; ++x) {
      const std::uint8_t* p = &image.pixels[(y * image.width + x) * 4];
      if (p[0] + p[1] + p[2] > 620 && p[2] > 230) ++count;
    }
  }
  return count;
}

// A toast's title in view: far more such pixels than a stray glint.
inline bool shows_a_toast(const vellumine::image::RgbaImage& image) {
  return toast_title_pixels(image) >= 500;
}

}  // namespace murkmere::testing
