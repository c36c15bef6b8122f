// Reduction of any colour to the nearest of the 16 PXG palette colours.
//
// The rule: the palette index i (0 to 15) whose colour has the least squared distance
// (r - R_i)^2 + (g - G_i)^2 + (b - B_i)^2 to the colour; of indices at the same distance,
// the lowest. nearestPaletteIndex() gives exactly that without searching all 16 colours:
// the colour cube is cut into 64 x 64 x 64 cells of 4 x 4 x 4 colours, and each cell
// keeps the set of palette indices that can be nearest anywhere in it (an index is kept
// when its least distance to the cell is no more than the smallest greatest distance of
// any index). About 91% of the cells keep one index, which is the answer; the others
// compare their candidates, nearly always two, in index order with integer distances.
// A test checks it against the literal 16-way search on all 16,777,216 colours.
//
// Whole rows go faster through nearestIndices(), which uses the AVX2 kernel where the
// processor has it (nearest_colour_avx2.cpp, exact by construction and checked the same
// way; see kernels.h) and the cell table elsewhere and for the last pixels of a row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace codec {

class NearestColourTable {
 public:
  NearestColourTable();

  unsigned nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    const unsigned cell = (unsigned(red >> 2) << 12) | (unsigned(green >> 2) << 6) | unsigned(blue >> 2);
    const unsigned set = cells_[cell];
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
  std::array<std::uint8_t, 64 * 64 * 64> cells_{};
  std::array<CandidateSet, 256> sets_{};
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

}  // namespace codec
