#include "orvale/play/client.hpp"

namespace orvale::play {

// No host installs a client in this program, so there is nowhere to queue
// the unlock.
void unlock(std::string_view) {}

}  // namespace orvale::play
