// The web font files a themed page may load, and their @font-face rules.
//
//   fonts::kBrush.font_face("/fonts")
//   // @font-face { font-family: "orvale-brush"; ... url("/fonts/ma-shan-zheng-subset.woff2") ... }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvale::theme::fonts {

struct FontFile {
  std::string_view file;    // file name under the caller's base address
  std::string_view family;  // CSS font family
  std::uint16_t weight;     // CSS font weight

  // One @font-face rule for the file at base + "/" + file. The address is
  // written as a CSS string with escapes, so no base address can end the
  // string or the style element it stands in; ordinary addresses come out
  // as given.
  [[nodiscard]] std::string font_face(std::string_view base_address) const;
  friend bool operator==(const FontFile&, const FontFile&) = default;
};

inline constexpr FontFile kBrush{"ma-shan-zheng-subset.woff2", "orvale-brush", 400};
inline constexpr FontFile kHandRegular{"kalam-regular-subset.woff2", "orvale-hand", 400};
inline constexpr FontFile kHandBold{"kalam-bold-subset.woff2", "orvale-hand", 700};

}  // namespace orvale::theme::fonts
