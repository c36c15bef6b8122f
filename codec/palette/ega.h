// The EGA palette that PXG pictures are shown through, for the format and the kernels.
//
// EGAPalette maps a palette index (0 to 15) to a 6-bit EGA colour code (bits 5..0:
// secondary red, secondary green, secondary blue, red, green, blue); SplitEGAColor turns a
// code into three 2-bit levels, and a level L is the 8-bit component 85 x L.
#pragma once

#include <array>
#include <cstdint>

#include "codec/picture.h"

namespace codec {

inline constexpr std::array<std::uint8_t, 16> EGAPalette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

struct EGALevels {
  std::uint8_t red, green, blue;  // each 0 to 3
};

// The red, green and blue levels of an EGA colour code; only its low six bits count.
constexpr EGALevels SplitEGAColor(std::uint8_t code) {
  return EGALevels{std::uint8_t(2 * ((code >> 2) & 1) + ((code >> 5) & 1)),
                   std::uint8_t(2 * ((code >> 1) & 1) + ((code >> 4) & 1)),
                   std::uint8_t(2 * (code & 1) + ((code >> 3) & 1))};
}

// The colour an EGA colour code shows: its levels through SplitEGAColor and the factor 85.
constexpr Color EGAColor(std::uint8_t code) {
  const EGALevels levels = SplitEGAColor(code);
  return rgb(std::uint8_t(85 * levels.red), std::uint8_t(85 * levels.green), std::uint8_t(85 * levels.blue));
}

// The colour of palette index 0 to 15, through EGAPalette and EGAColor.
constexpr Color paletteColor(unsigned index) { return EGAColor(EGAPalette[index & 15]); }

// The 16 colours of a palette, index 0 first.
using PaletteColors = std::array<Color, 16>;

// The window's palette: paletteColor() of every index.
constexpr PaletteColors standardPalette() {
  PaletteColors colors{};
  for (unsigned index = 0; index < 16; ++index) colors[index] = paletteColor(index);
  return colors;
}

}  // namespace codec
