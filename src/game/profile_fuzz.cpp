// Fuzz entry for the profile reader: any bytes read without a crash, and the
// profile read from them survives a write and a second read unchanged.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/profile.hpp"

namespace {

bool same(const game::profile::Profile& a, const game::profile::Profile& b) {
  return a == b && std::bit_cast<std::uint32_t>(a.master) == std::bit_cast<std::uint32_t>(b.master) &&
         std::bit_cast<std::uint32_t>(a.music) == std::bit_cast<std::uint32_t>(b.music) &&
         std::bit_cast<std::uint32_t>(a.effects) == std::bit_cast<std::uint32_t>(b.effects);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const game::profile::Profile first = game::profile::Profile::from_text(text);
  // Every profile the reader gives has volumes in 0..1 and only awakened
  // spirits chosen, so its text must read back to the same profile.
  for (const float volume : {first.master, first.music, first.effects}) {
    if (!(volume >= 0.0f && volume <= 1.0f)) std::abort();
  }
  for (const game::SpiritKind kind : first.chosen) {
    if (((first.spirits >> static_cast<unsigned>(kind)) & 1u) == 0) std::abort();
  }
  const game::profile::Profile second = game::profile::Profile::from_text(first.to_text());
  if (!same(first, second)) std::abort();
  (void)first.unlocked_start_bands();
  return 0;
}
