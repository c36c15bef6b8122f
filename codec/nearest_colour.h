// Reduction of any colour to the nearest of the 16 PXG palette colours.
//
// The rule: the palette index i (0 to 15) whose colour has the least squared distance
// (r - R_i)^2 + (g - G_i)^2 + (b - B_i)^2 to the colour; of indices at the same distance,
// the lowest. nearestPaletteIndex() gives exactly that, without searching all 16 colours:
// the colour cube is cut into 32 x 32 x 32 cells of 8 x 8 x 8 colours, and each cell keeps
// the palette indices that can be nearest anywhere in it (an index is kept when its least
// distance to the cell is no more than the smallest greatest distance of any index).
// Most cells keep one index, which is the answer; the others compare a few candidates in
// index order with integer distances. A test checks it against the literal 16-way search
// on all 16,777,216 colours.
#pragma once

#include <array>
#include <cstdint>

namespace codec {

class NearestColourTable {
 public:
  NearestColourTable();

  unsigned nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    const unsigned cell = (unsigned(red >> 3) << 10) | (unsigned(green >> 3) << 5) | unsigned(blue >> 3);
    const std::uint16_t entry = cells_[cell];
    if (entry < 16) return entry;
    return searchCandidates(entry - 16, red, green, blue);
  }

 private:
  unsigned searchCandidates(unsigned start, std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;

  // Per cell: the one index (0 to 15), or 16 + the start of its list in candidates_.
  std::array<std::uint16_t, 32 * 32 * 32> cells_{};
  // Lists of candidate indices, each in increasing order and ended by 0xFF.
  std::array<std::uint8_t, 65536> candidates_{};
  // squares_[c][v] = (v - component c of the palette levels)^2 for levels 0, 85, 170, 255.
  std::array<std::array<std::uint32_t, 256>, 4> squares_{};
};

// The table, built once on first use.
const NearestColourTable& nearestColourTable();

inline unsigned nearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return nearestColourTable().nearest(red, green, blue);
}

}  // namespace codec
