/*
 * Finds the nearest of 16 palette colours with a table over cells of 8 x 8 x 8 colours. The
 * constructor works out which indices can be nearest somewhere in each cell: a lone one is stored
 * in cells_ itself, several become a list in candidates_. searchCandidates() then settles such a
 * list for one colour by exact distances summed from squares_.
 */
#include "codec/nearest_colour.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "codec/pxg_format.h"

namespace codec {

namespace {

struct Levels {
  unsigned red, green, blue;  // 0 to 3
};

Levels levelsOf(unsigned index) {
  const EGALevels levels = SplitEGAColor(EGAPalette[index]);
  return Levels{levels.red, levels.green, levels.blue};
}

// Least and greatest squared distance from a palette component to the values
// low..low+7 of one cell side.
std::uint32_t leastSquare(int component, int low) {
  const int high = low + 7;
  // Zero when the component lies within the side: 85 against 80..87 gives 0, against 96..103 gives
  // 11.
  const int gap = component < low ? low - component : component > high ? component - high : 0;
  return std::uint32_t(gap * gap);
}
std::uint32_t greatestSquare(int component, int low) {
  // The farthest value is at one end of the side: 85 against 96..103 gives 18.
  const int far = std::max(std::abs(component - low), std::abs(component - (low + 7)));
  return std::uint32_t(far * far);
}

}  // namespace

NearestColourTable::NearestColourTable() {
  for (unsigned level = 0; level < 4; ++level) {
    for (unsigned value = 0; value < 256; ++value) {
      const int difference = int(value) - int(85 * level);
      squares_[level][value] = std::uint32_t(difference * difference);
    }
  }
  std::array<Levels, 16> palette{};
  for (unsigned index = 0; index < 16; ++index) palette[index] = levelsOf(index);

  std::size_t used = 0;
  for (unsigned cell = 0; cell < cells_.size(); ++cell) {
    const int red = int(cell >> 10) * 8, green = int((cell >> 5) & 31) * 8, blue = int(cell & 31) * 8;
    std::array<std::uint32_t, 16> least{};
    std::uint32_t bestGreatest = std::numeric_limits<std::uint32_t>::max();
    for (unsigned index = 0; index < 16; ++index) {
      const Levels& p = palette[index];
      const int pr = int(85 * p.red), pg = int(85 * p.green), pb = int(85 * p.blue);
      least[index] = leastSquare(pr, red) + leastSquare(pg, green) + leastSquare(pb, blue);
      const std::uint32_t greatest = greatestSquare(pr, red) + greatestSquare(pg, green) + greatestSquare(pb, blue);
      bestGreatest = std::min(bestGreatest, greatest);
    }
    std::array<std::uint8_t, 16> kept{};
    unsigned count = 0;
    for (unsigned index = 0; index < 16; ++index) {
      // An index whose least distance exceeds another's greatest loses everywhere in the cell; an
      // equal one stays, as it may tie. In cell 0 black's greatest is 3 x 49 = 147, while index 8
      // (85, 85, 85) has a least of 3 x 78 x 78 = 18252 and is dropped.
      if (least[index] <= bestGreatest) kept[count++] = std::uint8_t(index);
    }
    if (count == 1) {
      cells_[cell] = kept[0];
      continue;
    }
    // The extra place is for the 0xFF that ends the list.
    if (used + count + 1 > candidates_.size()) throw std::logic_error("nearest-colour table overflow");
    // Values below 16 are palette indices, so a list's position is stored 16 higher: one starting
    // at candidates_[5] gives 21.
    cells_[cell] = std::uint16_t(16 + used);
    for (unsigned k = 0; k < count; ++k) candidates_[used++] = kept[k];
    candidates_[used++] = 0xFF;
  }
}

unsigned NearestColourTable::searchCandidates(unsigned start, std::uint8_t red, std::uint8_t green,
                                              std::uint8_t blue) const {
  unsigned best = 0;
  std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
  for (unsigned k = start; candidates_[k] != 0xFF; ++k) {
    const unsigned index = candidates_[k];
    const EGALevels levels = SplitEGAColor(EGAPalette[index]);
    const std::uint32_t distance =
        squares_[levels.red][red] + squares_[levels.green][green] + squares_[levels.blue][blue];
    if (distance < bestDistance) {  // strictly less: a tie keeps the lower index
      bestDistance = distance;
      best = index;
    }
  }
  return best;
}

const NearestColourTable& nearestColourTable() {
  static const NearestColourTable table;
  return table;
}

}  // namespace codec
