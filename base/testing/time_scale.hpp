// Test helper: the bounds a test waits for and the deadlines it gives the
// code under test, stretched for a slow or busy machine. MURK_TEST_TIME_SCALE
// (a number >= 1, default 1) multiplies every one of them; the test command
// raises it under the sanitizers and on few cores. Only waiting changes:
// what a test asserts about behaviour stays the same.
//
//   const auto bound = base::testing::scaled(300ms);       // 300 ms x scale
//   ASSERT_TRUE(base::testing::wait_until([&] { return done(); }, 5s));
#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace base::testing {

// MURK_TEST_TIME_SCALE as read once; 1 when unset, unreadable or below 1.
inline double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("MURK_TEST_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 1.0) return 1.0;
    return value;
  }();
  return scale;
}

// The duration times the scale, in the duration's own unit (rounded up, so a
// bound never shrinks).
template <class Rep, class Period>
std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> bound) {
  return std::chrono::duration<Rep, Period>(
      static_cast<Rep>(std::ceil(static_cast<double>(bound.count()) * time_scale())));
}

// A scaled bound in whole milliseconds as text, for a command line.
template <class Rep, class Period>
std::string scaled_ms(std::chrono::duration<Rep, Period> bound) {
  return std::to_string(
      std::chrono::ceil<std::chrono::milliseconds>(scaled(bound)).count());
}

// Polls `ready` every `poll` until it holds or the scaled bound has passed;
// true when it held. `ready` is asked once more at the end, so a slow last
// poll still counts.
template <class Ready, class Rep, class Period>
bool wait_until(Ready&& ready, std::chrono::duration<Rep, Period> bound,
                std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + scaled(bound);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(poll);
  }
  return static_cast<bool>(ready());
}

}  // namespace base::testing
