#pragma once
// The look of one cell: palette colours and attributes.

#include <cstdint>

namespace term {

/// A palette colour 0..255, or kDefaultColor for the terminal's own.
using Color = int16_t;
inline constexpr Color kDefaultColor = -1;

enum Attr : uint8_t {
  kAttrNone = 0,
  kAttrBold = 1,
  kAttrUnderline = 2,
  kAttrReverse = 4,
  kAttrDim = 8,
};

struct Style {
  Color fg = kDefaultColor;
  Color bg = kDefaultColor;
  uint8_t attrs = kAttrNone;
  bool operator==(const Style&) const = default;
};

}  // namespace term
