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
// with integer distances. A cell's set is found the first time a colour in it is asked
// for, so the table is ready at once and a picture pays only for the cells its colours
// fall in. A test checks it against the
// literal 16-way search on all 16,777,216 colours, for the window's palette and others.
//
// Whole rows go faster through nearestIndices(), which uses the AVX2 kernel where the
// processor has it (nearest_avx2.h, exact by construction and checked the same
// way; see kernels.h) and the cell table elsewhere and for the last pixels of a row.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

  // Safe to call from several threads at once: two threads that meet a new cell together
  // both find its set, the same one, and store it.
  unsigned nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    const unsigned cell = (unsigned(red >> 2) << 12) | (unsigned(green >> 2) << 6) | unsigned(blue >> 2);
    unsigned code = cells_[cell].load(std::memory_order_acquire);
    if (code == 0) code = findSet(cell);
    if (code <= 16) return code - 1;  // one candidate: the code is the palette index + 1
    const CandidateSet& candidates = sets_[code - 1];
    if (candidates.count == 2) {
      const unsigned first = candidates.index[0], second = candidates.index[1];
      // Strictly less: on a tie the first, lower index stays.
      return distance(second, red, green, blue) < distance(first, red, green, blue) ? second : first;
    }
    return searchCandidates(candidates, red, green, blue);
  }

 private:
  using PerIndex = std::array<std::uint32_t, 16>;
  struct CandidateSet {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 16> index{};  // increasing
  };
  // Sets 0 to 15 hold one index each; the last holds all 16 (the literal search), for
  // the cells of a palette whose sets outnumber the codes (at most 203 sets among 40
  // random palettes, 140 for the window's; sixteen oranges within 32 levels make 440).
  static constexpr unsigned kSets = 255;

  std::uint32_t distance(unsigned index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    return squares_[index][0][red] + squares_[index][1][green] + squares_[index][2][blue];
  }
  // Finds, stores and returns the code of a cell not met before.
  unsigned findSet(unsigned cell) const;
  unsigned searchCandidates(const CandidateSet& candidates, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue) const;

  // Per cell, 0 until a colour in it is first asked for, then its set's number + 1.
  // 256 KiB, which stays in the cache, zero until used.
  std::unique_ptr<std::atomic<std::uint8_t>[]> cells_;
  // Per candidate mask (bit i: index i), the code of its set once made, else 0.
  std::unique_ptr<std::atomic<std::uint8_t>[]> codeOfMask_;
  // Sets are made under the lock and published by the release of their code.
  mutable std::mutex setsLock_;
  mutable unsigned setsMade_ = 16;
  mutable std::array<CandidateSet, kSets> sets_{};
  // squares_[i][channel][v] = (v - channel of palette colour i)^2.
  std::array<std::array<std::array<std::uint32_t, 256>, 3>, 16> squares_{};
  // Per channel and per side of a cell (4 values), the least and the greatest squared
  // distance of each palette colour's component to it.
  std::array<std::array<PerIndex, 64>, 3> leastSide_{}, greatestSide_{};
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
