// The nearest-colour rule exactly as it is written for people, the reference every fast
// kernel is checked against (tests) and measured beside (benchmarks): a 16-way search over
// the palette with square roots in double precision, the best distance starting at
// 4294967295.0; strictly less keeps the lower index.
#pragma once

namespace samples {

// The palette index nearest to the colour (r, g, b), each 0 to 255.
unsigned literalNearest(int r, int g, int b);

}  // namespace samples
