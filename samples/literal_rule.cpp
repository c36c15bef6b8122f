/*
 * Compares a colour with all sixteen EGA palette entries by straight-line distance in RGB.
 */
#include "samples/literal_rule.h"

#include <cmath>

#include "codec/palette/ega.h"

namespace samples {

unsigned literalNearest(int r, int g, int b) {
  double bestDistance = 4294967295.0;
  unsigned bestIndex = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const codec::EGALevels levels = codec::SplitEGAColor(codec::EGAPalette[i]);
    // Levels run from 0 to 3, and 85 spreads them over 0 to 255: level 2 becomes 170.
    const int dr = r - 85 * levels.red, dg = g - 85 * levels.green, db = b - 85 * levels.blue;
    const double distance = std::sqrt(double(dr * dr + dg * dg + db * db));
    if (distance < bestDistance) {
      bestDistance = distance;
      bestIndex = i;
    }
  }
  return bestIndex;
}

}  // namespace samples
