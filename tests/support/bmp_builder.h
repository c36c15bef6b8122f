// Test support: BMP files of every variant, built byte by byte from what the format
// says, so that the reader can be checked against what a file means.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace testing_support {

struct BMPDescription {
  std::uint32_t headerSize = 40;  // 12 (OS/2 1.x), 16..64 (OS/2 2.x), 40, 52, 56, 108, 124
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: top row first
  std::uint16_t bitsPerPixel = 24;
  std::uint32_t compression = 0;
  // Red, green, blue (and alpha) masks: after a 40-byte header, inside larger ones.
  std::vector<std::uint32_t> masks;
  // Palette entries as red, green, blue; written 3 bytes each after a 12-byte header.
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::optional<std::uint32_t> coloursUsed;  // the header field; by default the palette's size
  std::uint32_t gapBeforePixels = 0;         // bytes between the palette and the pixels
  std::optional<std::uint32_t> pixelOffset;  // the header field; by default where the pixels are
  std::vector<std::uint8_t> pixels;          // the pixel data as stored
};

std::vector<std::uint8_t> makeBMP(const BMPDescription& description);

// Pixel data of width x |height| pixels of `bitsPerPixel`, rows padded to 4 bytes, bottom
// row first (top row first when topDown). value(x, y) is a palette index for 1 to 8 bits,
// the stored pixel value for 16 and 32 bits, and 0xRRGGBB for 24 bits.
std::vector<std::uint8_t> packRows(std::uint32_t width, std::uint32_t height, unsigned bitsPerPixel,
                                   const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& value,
                                   bool topDown = false);

}  // namespace testing_support
