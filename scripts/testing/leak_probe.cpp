// A test program whose one case passes and leaks a block on purpose, so that
// the leak checker's exit scan must report it. The test command runs it first
// to learn whether that scan can run on this machine at all, and
// test-verdict-test.sh feeds its report to the verdict as a real leak.
#include <gtest/gtest.h>

namespace {

TEST(LeakProbe, PassesAndLeaksOneBlock) {
  int* volatile leaked = new int[16]{1};
  EXPECT_EQ(leaked[0], 1);
  leaked = nullptr;
}

}  // namespace
