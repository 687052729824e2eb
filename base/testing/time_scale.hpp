// Test helper: the bounds a test waits for and the deadlines it gives the
// code under test, stretched for a slow or busy machine. MURK_TEST_TIME_SCALE
// (a positive number, default 1) multiplies every one of them; the test
// command raises it under the sanitizers and on few cores. Only waiting
// changes: what a test asserts about behaviour stays the same.
//
//   const auto bound = base::testing::scaled(300ms);       // 300 ms x scale
//   ASSERT_TRUE(base::testing::wait_until([&] { return done(); }, 5s));
#pragma once

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <thread>

namespace base::testing {

// The one rule for MURK_TEST_TIME_SCALE, which scripts/test.sh applies too:
// unset or empty, the scale is 1; else the whole text must be a decimal
// number above 0 and finite ("3", "1.5", ".5", "2e1"). Anything else is an
// error that names the variable and its value, since a scale of 0, below 0
// or unreadable would leave no time at all, or none of the time it asks for.
inline std::expected<double, std::string> parse_time_scale(const char* text) {
  if (text == nullptr || *text == '\0') return 1.0;
  const std::string_view view(text);
  double value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc{} || end != view.data() + view.size() || !std::isfinite(value) ||
      !(value > 0)) {
    return std::unexpected("MURK_TEST_TIME_SCALE is '" + std::string(view) +
                           "': it must be a positive number");
  }
  return value;
}

// MURK_TEST_TIME_SCALE as read once. A value the rule refuses ends the
// program with the error on standard error and status 2: no bound of its
// tests would mean what it says.
inline double time_scale() {
  static const double scale = [] {
    const auto parsed = parse_time_scale(std::getenv("MURK_TEST_TIME_SCALE"));
    if (!parsed) {
      std::fprintf(stderr, "%s\n", parsed.error().c_str());
      std::exit(2);
    }
    return *parsed;
  }();
  return scale;
}

// Read as the program starts, so that every program that waits with the
// scale stops on a refused value before its first case, not in the first
// case that waits.
inline const double kTimeScaleAtStart = time_scale();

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
