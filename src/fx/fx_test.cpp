#include <gtest/gtest.h>
#include "fx/fx.hpp"
TEST(FxTest, Builds) { fx::Fx f; EXPECT_EQ(f.counter, 0u); }
