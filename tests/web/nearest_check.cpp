// The web page's build of the PXG encoder against the literal nearest-colour rule, on all
// 16,777,216 colours: rows of 4096 pixels through codec::encodePXGRow (whose whole blocks
// of 16 pixels go through WebAssembly's vectors there), decoded back, each pixel's colour
// compared with the palette colour literalNearest() gives. Run under Node.js by
// tools/test-web.sh; exits 1 at the first difference.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "codec/palette/ega.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "samples/literal_rule.h"

int main() {
  constexpr std::uint32_t kWidth = 4096;
  std::vector<std::uint8_t> pixels(3 * kWidth), planes(codec::RowBytes(kWidth)), decoded(3 * kWidth);
  for (std::uint32_t row = 0; row < (1u << 24) / kWidth; ++row) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::uint32_t colour = row * kWidth + x;  // red, green, blue: 8 bits each
      pixels[3 * x] = std::uint8_t(colour);             // blue
      pixels[3 * x + 1] = std::uint8_t(colour >> 8);    // green
      pixels[3 * x + 2] = std::uint8_t(colour >> 16);   // red
    }
    codec::encodePXGRow(pixels.data(), kWidth, planes.data());
    codec::decodePXGRow(planes.data(), kWidth, decoded.data());
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const int red = pixels[3 * x + 2], green = pixels[3 * x + 1], blue = pixels[3 * x];
      const codec::Color expected = codec::paletteColor(samples::literalNearest(red, green, blue));
      if (decoded[3 * x] != codec::blueOf(expected) || decoded[3 * x + 1] != codec::greenOf(expected) ||
          decoded[3 * x + 2] != codec::redOf(expected)) {
        std::printf("nearest_check: (%d, %d, %d) became (%d, %d, %d), the rule gives index %u\n", red, green, blue,
                    decoded[3 * x + 2], decoded[3 * x + 1], decoded[3 * x], samples::literalNearest(red, green, blue));
        return 1;
      }
    }
  }
  std::printf("nearest_check: all 16777216 colours as the literal rule gives them\n");
  return 0;
}
