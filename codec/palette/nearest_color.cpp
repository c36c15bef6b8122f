#include "codec/palette/nearest_color.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

#include "codec/kernels.h"
#include "codec/palette/nearest_avx2.h"

namespace codec {

namespace {

// Least and greatest squared distance from a palette component to the values
// low..low+3 of one cell side.
constexpr int kCellSide = 4;
std::uint32_t leastSquare(int component, int low) {
  const int high = low + kCellSide - 1;
  const int gap = component < low ? low - component : component > high ? component - high : 0;
  return std::uint32_t(gap * gap);
}
std::uint32_t greatestSquare(int component, int low) {
  const int far = std::max(std::abs(component - low), std::abs(component - (low + kCellSide - 1)));
  return std::uint32_t(far * far);
}

}  // namespace

NearestColorTable::NearestColorTable() : NearestColorTable(standardPalette()) {}

NearestColorTable::NearestColorTable(const PaletteColors& colors) : cells_(64 * 64 * 64, 0), sets_(16) {
  const auto componentsOf = [&colors](unsigned index) {
    return std::array<int, 3>{redOf(colors[index]), greenOf(colors[index]), blueOf(colors[index])};
  };
  for (unsigned index = 0; index < 16; ++index) {
    const std::array<int, 3> components = componentsOf(index);
    for (unsigned channel = 0; channel < 3; ++channel) {
      for (int value = 0; value < 256; ++value) {
        const int difference = value - components[channel];
        squares_[index][channel][std::size_t(value)] = std::uint32_t(difference * difference);
      }
    }
    sets_[index].count = 1;
    sets_[index].index[0] = std::uint8_t(index);
  }
  // Least and greatest squared distance of each palette colour to each cell side, per
  // channel, the 16 colours side by side; a cell's bounds are sums of three of them, the
  // red and green part of a row of cells summed once for its 64 blue sides.
  using PerIndex = std::array<std::uint32_t, 16>;
  std::array<std::array<PerIndex, 64>, 3> leastSide{}, greatestSide{};
  for (unsigned index = 0; index < 16; ++index) {
    const std::array<int, 3> components = componentsOf(index);
    for (unsigned channel = 0; channel < 3; ++channel) {
      for (int side = 0; side < 64; ++side) {
        leastSide[channel][std::size_t(side)][index] = leastSquare(components[channel], side * kCellSide);
        greatestSide[channel][std::size_t(side)][index] = greatestSquare(components[channel], side * kCellSide);
      }
    }
  }
  std::vector<std::uint16_t> setOfMask(65536, 0);  // candidate mask -> set number (0: none yet)
  PerIndex leastRedGreen{}, greatestRedGreen{};
  for (unsigned cell = 0; cell < cells_.size(); ++cell) {
    const unsigned red = cell >> 12, green = (cell >> 6) & 63, blue = cell & 63;
    if (blue == 0) {
      for (unsigned index = 0; index < 16; ++index) {
        leastRedGreen[index] = leastSide[0][red][index] + leastSide[1][green][index];
        greatestRedGreen[index] = greatestSide[0][red][index] + greatestSide[1][green][index];
      }
    }
    PerIndex least{};
    std::uint32_t bestGreatest = std::numeric_limits<std::uint32_t>::max();
    for (unsigned index = 0; index < 16; ++index) {
      least[index] = leastRedGreen[index] + leastSide[2][blue][index];
      bestGreatest = std::min(bestGreatest, greatestRedGreen[index] + greatestSide[2][blue][index]);
    }
    unsigned mask = 0;
    for (unsigned index = 0; index < 16; ++index) {
      if (least[index] <= bestGreatest) mask |= 1u << index;
    }
    if ((mask & (mask - 1)) == 0) {  // a single candidate
      cells_[cell] = std::uint16_t(std::countr_zero(mask));
      continue;
    }
    if (setOfMask[mask] == 0) {
      CandidateSet set;
      for (unsigned index = 0; index < 16; ++index) {
        if (mask & (1u << index)) set.index[set.count++] = std::uint8_t(index);
      }
      setOfMask[mask] = std::uint16_t(sets_.size());
      sets_.push_back(set);
    }
    cells_[cell] = setOfMask[mask];
  }
  if (sets_.size() <= 256) {
    narrowCells_.assign(cells_.begin(), cells_.end());
    narrow_ = true;
    cells_ = {};
  }
}

unsigned NearestColorTable::searchCandidates(const CandidateSet& candidates, std::uint8_t red, std::uint8_t green,
                                             std::uint8_t blue) const {
  unsigned best = candidates.index[0];
  std::uint32_t bestDistance = distance(best, red, green, blue);
  for (unsigned k = 1; k < candidates.count; ++k) {
    const unsigned index = candidates.index[k];
    const std::uint32_t d = distance(index, red, green, blue);
    if (d < bestDistance) {  // strictly less: a tie keeps the lower index
      bestDistance = d;
      best = index;
    }
  }
  return best;
}

const NearestColorTable& nearestColorTable() {
  static const NearestColorTable table;
  return table;
}

void nearestIndices(const std::uint8_t* pixels, std::size_t count, std::uint8_t* indices) {
  const std::size_t done = pixelsDoneByVectorBlocks(
      count, [&](std::size_t blocks) { detail::nearestIndexBlocksAVX2(pixels, blocks, indices); });
  if (done == count) return;  // no table made
  const NearestColorTable& table = nearestColorTable();
  for (std::size_t i = done; i < count; ++i) {
    const std::uint8_t* pixel = pixels + 3 * i;
    indices[i] = std::uint8_t(table.nearest(pixel[2], pixel[1], pixel[0]));
  }
}

PaletteReduction::PaletteReduction()
    : colors_(standardPalette()),
      standard_(true),
      table_() {}

PaletteReduction::PaletteReduction(const PaletteColors& colors)
    : colors_(colors), standard_(colors == standardPalette()) {
  if (!standard_) table_ = std::make_shared<const NearestColorTable>(colors);
}

const PaletteReduction& PaletteReduction::standard() {
  static const PaletteReduction reduction;
  return reduction;
}

void PaletteReduction::nearestIndices(const std::uint8_t* pixels, std::size_t count, std::uint8_t* indices) const {
  if (standard_) {
    codec::nearestIndices(pixels, count, indices);
    return;
  }
  // Eight at a time with the vector kernel where the processor has it, the rest (and
  // everything with the portable set) through the cell table.
  std::size_t done = 0;
  if (kernelSet() == KernelSet::AVX2 && count >= 8) {
    detail::nearestIndexBlocksAnyAVX2(colors_, pixels, count / 8, indices);
    done = count / 8 * 8;
  }
  for (std::size_t i = done; i < count; ++i) {
    const std::uint8_t* pixel = pixels + 3 * i;
    indices[i] = std::uint8_t(table().nearest(pixel[2], pixel[1], pixel[0]));
  }
}

}  // namespace codec
