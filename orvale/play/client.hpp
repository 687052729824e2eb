// The calls the game makes on the achievement client: report a trophy,
// quit the process, and check its ids against achievements.txt.
//
//   orvale::play::unlock("first-spark");   // once per newly earned trophy
//
// Threading: any thread; unlock never blocks.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::play {

// Queues the unlock of the achievement `id` (1 to 64 lowercase letters,
// digits and dashes) for the installed client and returns at once. While no
// client is installed it does nothing and prints nothing; a refusal is one
// "orvale: " line on standard error.
void unlock(std::string_view id);

// Finishes the client (at most 3 s), flushes the standard streams and ends
// the process with status 0 without running static destructors, which
// would meet a worker thread still running.
[[noreturn]] void quit();

// The ids achievements.txt lists, in file order with repeats: each data
// line's text before its first "|", trimmed; blank lines and lines that
// begin with "#" list nothing.
[[nodiscard]] std::vector<std::string_view> listed_ids(std::string_view text);

// Success when every listed id is an achievement id and every game id is
// listed; else "achievements.txt lists ids that are not 1 to 64 lowercase
// letters, digits and dashes: a, b" or "achievements.txt does not list: a, b".
[[nodiscard]] std::expected<void, std::string> check_ids(std::string_view achievements_text,
                                                         const std::vector<std::string>& game_ids);

}  // namespace orvale::play
