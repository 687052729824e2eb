// Expectations shared by the creature drawing tests.
#pragma once

#include <gtest/gtest.h>

#include "render/light.hpp"

namespace render::testing {

// Each channel within 1e-6 of the expected one.
inline void expect_tint(const light::Tint& actual, const light::Tint& expected) {
  EXPECT_NEAR(actual.r, expected.r, 1e-6f);
  EXPECT_NEAR(actual.g, expected.g, 1e-6f);
  EXPECT_NEAR(actual.b, expected.b, 1e-6f);
}

}  // namespace render::testing
