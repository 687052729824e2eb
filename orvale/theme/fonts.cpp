/*
 * Builds a one-line @font-face rule from a font entry; the joined address passes through quoted,
 * which supplies the quotation marks that url() lacks here.
 */
#include "orvale/theme/fonts.hpp"

#include <fmt/format.h>

#include "orvale/theme/css/value.hpp"

namespace orvale::theme::fonts {

std::string FontFile::font_face(std::string_view base_address) const {
  const std::string address = fmt::format("{}/{}", base_address, file);
  return fmt::format(
      "@font-face {{ font-family: \"{}\"; font-weight: {}; src: url({}) format(\"woff2\"); "
      "font-display: swap; }}",
      family, weight, css::value::quoted(address));
}

}  // namespace orvale::theme::fonts
