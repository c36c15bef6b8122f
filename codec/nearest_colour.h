// Reduction of any colour to the nearest of the 16 PXG palette colours.
//
// The rule: the palette index i (0 to 15) whose colour has the least squared distance
// (r - R_i)^2 + (g - G_i)^2 + (b - B_i)^2 to the colour; of indices at the same distance,
// the lowest. nearestPaletteIndex() gives exactly that without searching all 16 colours:
// the colour cube is cut into 64 x 64 x 64 cells of 4 x 4 x 4 colours, and each cell
// keeps the set of palette indices that can be nearest anywhere in it (an index is kept
// when its least distance to the cell is no more than the smallest greatest distance of
// any index). About 91% of the cells keep one index (for the window's palette), which is
// the answer; for each of the others the answers of its 64 colours are worked out when
// the table is built, by comparing its candidates in index order with integer
// distances, so that any colour takes two look-ups at most.
// A test checks it against the literal 16-way search on all 16,777,216 colours.
//
// Whole rows go faster through nearestIndices(), which uses the AVX2 kernel where the
// processor has it (nearest_colour_avx2.cpp, exact by construction and checked the same
// way; see kernels.h) and the cell table elsewhere and for the last pixels of a row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/picture.h"

namespace codec {

// The 16 colours of a palette, index 0 first.
using PaletteColours = std::array<Color, 16>;

// The window's palette: EGAPalette's codes through SplitEGAColor and the factor 85.
PaletteColours standardPalette();

class NearestColourTable {
 public:
  // The table for the window's palette.
  NearestColourTable();
  // The table for any 16 colours, with the same rule (least distance, then lowest index;
  // of two equal colours the lower index is always the one).
  explicit NearestColourTable(const PaletteColours& colours);

  unsigned nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    const unsigned cell = (unsigned(red >> 2) << 12) | (unsigned(green >> 2) << 6) | unsigned(blue >> 2);
    const std::uint32_t entry = cells_[cell];
    if (entry < 16) return entry;  // one candidate: the entry is the palette index
    // Several: the cell's 64 colours have their answers worked out, one byte each.
    return answers_[std::size_t(entry - 16) * 64 +
                    ((unsigned(red & 3) << 4) | (unsigned(green & 3) << 2) | (blue & 3))];
  }

 private:
  struct CandidateSet {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 16> index{};  // increasing
  };

  std::uint32_t distance(unsigned index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    return squares_[index][0][red] + squares_[index][1][green] + squares_[index][2][blue];
  }
  unsigned searchCandidates(const CandidateSet& candidates, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue) const;

  // Per cell, its palette index (0 to 15) when it has one candidate, else 16 + the number
  // of its block of 64 answers.
  std::vector<std::uint32_t> cells_;
  std::vector<std::uint8_t> answers_;
  // squares_[i][channel][v] = (v - channel of palette colour i)^2.
  std::array<std::array<std::array<std::uint32_t, 256>, 3>, 16> squares_{};
};

// The table, built once on first use.
const NearestColourTable& nearestColourTable();

inline unsigned nearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return nearestColourTable().nearest(red, green, blue);
}

// The palette indices of `count` pixels given as blue, green, red bytes.
void nearestIndices(const std::uint8_t* pixels, std::size_t count, std::uint8_t* indices);

// A palette to reduce colours to: its colours and the exact nearest-colour table for them.
// The window's palette (standard()) goes through the vector kernels where the processor
// has them; any other through its own cell table.
class PaletteReduction {
 public:
  explicit PaletteReduction(const PaletteColours& colours);
  static const PaletteReduction& standard();

  const PaletteColours& colours() const { return colours_; }
  bool isStandard() const { return standard_; }
  unsigned nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    return table_->nearest(red, green, blue);
  }
  // The palette indices of `count` pixels given as blue, green, red bytes.
  void nearestIndices(const std::uint8_t* pixels, std::size_t count, std::uint8_t* indices) const;

 private:
  PaletteReduction();
  PaletteColours colours_;
  bool standard_;
  std::shared_ptr<const NearestColourTable> table_;
};

}  // namespace codec
