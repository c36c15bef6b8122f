// Reduction of any colour to the nearest of the 16 PXG palette colours.
//
// The rule: the palette index i (0 to 15) whose colour has the least squared distance
// (r - R_i)^2 + (g - G_i)^2 + (b - B_i)^2 to the colour; of indices at the same distance,
// the lowest. NearestColorTable gives exactly that without searching all 16 colours:
// the colour cube is cut into 64 x 64 x 64 cells of 4 x 4 x 4 colours, and each cell
// keeps the set of palette indices that can be nearest anywhere in it (an index is kept
// when its least distance to the cell is no more than the smallest greatest distance of
// any index). About 91% of the cells keep one index (for the window's palette), which is
// the answer; the others compare their candidates, nearly always two, in index order
// with integer distances. A test checks it against the literal 16-way search on all
// 16,777,216 colours, for the window's palette and for others.
//
// Whole rows go faster through nearestIndices(), which uses the AVX2 kernel where the
// processor has it (nearest_avx2.cpp, exact by construction and checked the same
// way; see kernels.h) and the cell table elsewhere and for the last pixels of a row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/palette/ega.h"
#include "codec/picture.h"

namespace codec {

class NearestColorTable {
 public:
  // The table for the window's palette.
  NearestColorTable();
  // The table for any 16 colours, with the same rule (least distance, then lowest index;
  // of two equal colours the lower index is always the one).
  explicit NearestColorTable(const PaletteColors& colors);

  unsigned nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    const unsigned cell = (unsigned(red >> 2) << 12) | (unsigned(green >> 2) << 6) | unsigned(blue >> 2);
    const unsigned set = narrow_ ? unsigned(narrowCells_[cell]) : unsigned(cells_[cell]);
    if (set < 16) return set;  // one candidate: the set's number is the palette index
    const CandidateSet& candidates = sets_[set];
    if (candidates.count == 2) {
      const unsigned first = candidates.index[0], second = candidates.index[1];
      // Strictly less: on a tie the first, lower index stays.
      return distance(second, red, green, blue) < distance(first, red, green, blue) ? second : first;
    }
    return searchCandidates(candidates, red, green, blue);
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

  // Per cell, the number of its candidate set; sets 0 to 15 hold just that palette index.
  // Sixteen bits number every set any palette can make (one per candidate mask); where
  // eight bits do (the window's palette: 256 KiB, which stays in the cache), only those.
  std::vector<std::uint16_t> cells_;
  std::vector<std::uint8_t> narrowCells_;
  bool narrow_ = false;
  std::vector<CandidateSet> sets_;
  // squares_[i][channel][v] = (v - channel of palette colour i)^2.
  std::array<std::array<std::array<std::uint32_t, 256>, 3>, 16> squares_{};
};

// The table, built once on first use.
const NearestColorTable& nearestColorTable();

// The palette indices of `count` pixels given as blue, green, red bytes.
void nearestIndices(const std::uint8_t* pixels, std::size_t count, std::uint8_t* indices);

// A palette to reduce colours to: its colours and the exact nearest-colour table for them.
// The window's palette (standard()) goes through the vector kernels where the processor
// has them; any other through its own cell table.
class PaletteReduction {
 public:
  explicit PaletteReduction(const PaletteColors& colors);
  static const PaletteReduction& standard();

  const PaletteColors& colors() const { return colors_; }
  bool isStandard() const { return standard_; }
  unsigned nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    return table().nearest(red, green, blue);
  }
  // The palette indices of `count` pixels given as blue, green, red bytes.
  void nearestIndices(const std::uint8_t* pixels, std::size_t count, std::uint8_t* indices) const;

 private:
  PaletteReduction();
  // The window's table is made when a pixel first needs it (a conversion that reduces no
  // colour, or only through the vector kernels, never builds it); another palette's with
  // the reduction.
  const NearestColorTable& table() const { return table_ ? *table_ : nearestColorTable(); }
  PaletteColors colors_;
  bool standard_;
  std::shared_ptr<const NearestColorTable> table_;  // null for the window's palette
};

}  // namespace codec
