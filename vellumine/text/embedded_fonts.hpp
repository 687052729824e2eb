// The two font files compiled into the program: Rubik Light (the regular
// font) and Rubik ExtraBold, embedded at build time.
#pragma once

#include <cstdint>
#include <span>

namespace vellumine::text::embedded {

// The bytes of Rubik_300Light.ttf.
[[nodiscard]] std::span<const std::uint8_t> rubik_regular() noexcept;
// The bytes of Rubik_800ExtraBold.ttf.
[[nodiscard]] std::span<const std::uint8_t> rubik_extra_bold() noexcept;

}  // namespace vellumine::text::embedded
