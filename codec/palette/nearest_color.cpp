/*
 * Gives each colour the index of its nearest palette colour through a table filled cell by cell,
 * with vector kernels taking whole blocks of pixels first. The constructor works out squared
 * differences and per-side bounds; on the first lookup in a cell, findSet() adds those bounds to
 * settle its candidates and stores a code that later lookups read. That filling happens in const
 * methods, so the codes are atomics and new sets are made under one lock. Pixels left over by the
 * kernels go to the shared table for the standard palette, or to the reduction's own.
 */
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
  // Zero when the component lies within the side. For component 170 and low 164 the side ends at
  // 167, so the gap is 3 and the result 9.
  const int gap = component < low ? low - component : component > high ? component - high : 0;
  return std::uint32_t(gap * gap);
}
std::uint32_t greatestSquare(int component, int low) {
  const int far = std::max(std::abs(component - low), std::abs(component - (low + kCellSide - 1)));
  return std::uint32_t(far * far);
}

constexpr std::size_t kCells = 64 * 64 * 64;

}  // namespace

NearestColorTable::NearestColorTable() : NearestColorTable(standardPalette()) {}

// make_unique value-initialises both arrays, so every code starts at 0, the mark for "not found
// yet".
NearestColorTable::NearestColorTable(const PaletteColors& colors)
    : cells_(std::make_unique<std::atomic<std::uint8_t>[]>(kCells)),
      codeOfMask_(std::make_unique<std::atomic<std::uint8_t>[]>(65536)) {
  for (unsigned index = 0; index < 16; ++index) {
    const std::array<int, 3> components{redOf(colors[index]), greenOf(colors[index]), blueOf(colors[index])};
    for (unsigned channel = 0; channel < 3; ++channel) {
      for (int value = 0; value < 256; ++value) {
        const int difference = value - components[channel];
        squares_[index][channel][std::size_t(value)] = std::uint32_t(difference * difference);
      }
      for (int side = 0; side < 64; ++side) {
        leastSide_[channel][std::size_t(side)][index] = leastSquare(components[channel], side * kCellSide);
        greatestSide_[channel][std::size_t(side)][index] = greatestSquare(components[channel], side * kCellSide);
      }
    }
    sets_[index].count = 1;
    sets_[index].index[0] = std::uint8_t(index);
    sets_[kSets - 1].index[index] = std::uint8_t(index);
  }
  sets_[kSets - 1].count = 16;
}

unsigned NearestColorTable::findSet(unsigned cell) const {
  // Unpacks the three 6-bit side numbers in the order nearest() packs them: colour (200, 100, 50)
  // has sides 50, 25 and 12, cell 206412.
  const unsigned red = cell >> 12, green = (cell >> 6) & 63, blue = cell & 63;
  PerIndex least{};
  std::uint32_t bestGreatest = std::numeric_limits<std::uint32_t>::max();
  for (unsigned index = 0; index < 16; ++index) {
    // The channels vary independently within a cell, so the sum of their least squares is the
    // exact least distance to it.
    least[index] = leastSide_[0][red][index] + leastSide_[1][green][index] + leastSide_[2][blue][index];
    bestGreatest = std::min(
        bestGreatest, greatestSide_[0][red][index] + greatestSide_[1][green][index] + greatestSide_[2][blue][index]);
  }
  unsigned mask = 0;
  for (unsigned index = 0; index < 16; ++index) {
    // Equality must stay in: an index that can only tie may still win by being lower. The index
    // that set bestGreatest always passes, so the mask is never 0.
    if (least[index] <= bestGreatest) mask |= 1u << index;
  }
  unsigned code = 0;
  if ((mask & (mask - 1)) == 0) {  // a single candidate
    code = unsigned(std::countr_zero(mask)) + 1;
  } else if ((code = codeOfMask_[mask].load(std::memory_order_acquire)) == 0) {
    const std::lock_guard<std::mutex> hold(setsLock_);
    // Another thread may have made this set while this one waited for the lock; without a second
    // look the same mask would use up two sets. The mutex gives the ordering, so relaxed is
    // enough.
    code = codeOfMask_[mask].load(std::memory_order_relaxed);
    if (code == 0) {
      if (setsMade_ < kSets - 1) {
        // The first set made takes slot 16 and gets code 17, the slot plus one. Slot 254 is never
        // handed out, as it holds all 16 indices.
        CandidateSet& set = sets_[setsMade_++];
        for (unsigned index = 0; index < 16; ++index) {
          if (mask & (1u << index)) set.index[set.count++] = std::uint8_t(index);
        }
        code = setsMade_;
      } else {
        code = kSets;  // all 16
      }
      // Stored only after the set is filled, so a thread that acquires the code sees a finished
      // set.
      codeOfMask_[mask].store(std::uint8_t(code), std::memory_order_release);
    }
  }
  cells_[cell].store(std::uint8_t(code), std::memory_order_release);
  return code;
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
  // The kernel takes the leading pixels, and the loop below resumes at `done`.
  const std::size_t done = pixelsDoneByVectorBlocks(
      count, [&](std::size_t blocks) { detail::nearestIndexBlocksAVX2(pixels, blocks, indices); });
  if (done == count) return;  // no table made
  const NearestColorTable& table = nearestColorTable();
  for (std::size_t i = done; i < count; ++i) {
    const std::uint8_t* pixel = pixels + 3 * i;
    indices[i] = std::uint8_t(table.nearest(pixel[2], pixel[1], pixel[0]));
  }
}

PaletteReduction::PaletteReduction() : colors_(standardPalette()), standard_(true), table_() {}

PaletteReduction::PaletteReduction(const PaletteColors& colors)
    : colors_(colors), standard_(colors == standardPalette()) {
  // Copies of a reduction share this table, including the cells already filled.
  if (!standard_) table_ = std::make_shared<const NearestColorTable>(colors);
}

const PaletteReduction& PaletteReduction::standard() {
  static const PaletteReduction reduction;
  return reduction;
}

void PaletteReduction::nearestIndices(const std::uint8_t* pixels, std::size_t count, std::uint8_t* indices) const {
  if (standard_) {
    // The qualifier is needed: the bare name would find this member and call it again without end.
    codec::nearestIndices(pixels, count, indices);
    return;
  }
  // Eight at a time with the vector kernel where the processor has it, the rest (and
  // everything with the portable set) through the cell table.
  std::size_t done = 0;
  if (kernelSet() == KernelSet::AVX2 && count >= 8) {
    // With 21 pixels, two blocks cover 16 and the table takes the last 5.
    detail::nearestIndexBlocksAnyAVX2(colors_, pixels, count / 8, indices);
    done = count / 8 * 8;
  }
  for (std::size_t i = done; i < count; ++i) {
    const std::uint8_t* pixel = pixels + 3 * i;
    indices[i] = std::uint8_t(table().nearest(pixel[2], pixel[1], pixel[0]));
  }
}

}  // namespace codec
