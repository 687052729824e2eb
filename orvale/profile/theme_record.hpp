// The theme as it is nested in a profile record: a field body with one field
// per set part (colours 1-4, font 5, banner 6, background picture 7, tiling
// 8, sections 9, stylesheet 10). The work reference is not stored.
#pragma once

#include <optional>

#include "orvale/encoding/bytes.hpp"
#include "orvale/theme/theme.hpp"

namespace orvale::profile::theme_record {

// The field body of the theme's set parts; tiling (8, the number 1) only
// for a tiled background picture.
[[nodiscard]] Bytes encode(const theme::Theme& theme);

// Reads a theme leniently: a piece that does not read is left unset, and
// the stylesheet is kept unchecked as stored. Nothing when the bytes are not
// a field body.
[[nodiscard]] std::optional<theme::Theme> decode(ByteView body);

}  // namespace orvale::profile::theme_record
