// Test-only printing of checker values, so failed expectations show text.
#pragma once

#include <ostream>

#include "orvale/theme/css/error.hpp"

namespace orvale::theme::css {

inline void PrintTo(const CssError& error, std::ostream* out) { *out << error.display(); }

}  // namespace orvale::theme::css
