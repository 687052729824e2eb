// Small byte enumerations shared by paths, paints and draw commands: the fill
// rule, line caps and line joins.
#pragma once

#include <cstdint>

namespace vellumine {

enum class FillRule : std::uint8_t { EvenOdd = 0, NonZero = 1 };

enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };

enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

}  // namespace vellumine
