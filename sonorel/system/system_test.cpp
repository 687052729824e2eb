#include "sonorel/system/system.hpp"

#include <gtest/gtest.h>

namespace sonorel::system {
namespace {

TEST(SoundSystem, SilentCompiles) {
  SoundSystem system = SoundSystem::silent();
  system.play(BufferSource({0.5f}, 1, 44'100));
  system.play_delayed(BufferSource({0.5f}, 1, 44'100), std::chrono::milliseconds(5));
  EXPECT_TRUE(system.is_silent());
  EXPECT_FALSE(system.create_sink().has_value());
}

}  // namespace
}  // namespace sonorel::system
