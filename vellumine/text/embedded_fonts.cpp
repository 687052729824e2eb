// The embedded font bytes: symbols placed by the build's .incbin object.
#include "vellumine/text/embedded_fonts.hpp"

extern "C" {
extern const std::uint8_t vellumine_font_regular[];
extern const std::uint8_t vellumine_font_regular_end[];
extern const std::uint8_t vellumine_font_extra_bold[];
extern const std::uint8_t vellumine_font_extra_bold_end[];
}

namespace vellumine::text::embedded {

std::span<const std::uint8_t> rubik_regular() noexcept {
  return {vellumine_font_regular, vellumine_font_regular_end};
}

std::span<const std::uint8_t> rubik_extra_bold() noexcept {
  return {vellumine_font_extra_bold, vellumine_font_extra_bold_end};
}

}  // namespace vellumine::text::embedded
