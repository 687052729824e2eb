// The one call the game makes on the achievement client: report a trophy.
//
//   orvale::play::unlock("first-spark");   // once per newly earned trophy
//
// Threading: any thread; the call never blocks.
#pragma once

#include <string_view>

namespace orvale::play {

// Queues the unlock of the achievement `id` (1 to 64 lowercase letters,
// digits and dashes) for the installed client and returns at once. While no
// client is installed it does nothing and prints nothing.
void unlock(std::string_view id);

}  // namespace orvale::play
