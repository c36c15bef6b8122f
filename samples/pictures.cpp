/*
 * Fills pictures row by row from generators with fixed seeds, so the order of the draws is part of
 * the result: an added or moved draw changes the pixels after it. Palette reduction works on a
 * copy.
 */
#include "samples/pictures.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "codec/pxg/pxg_writer.h"

namespace samples {

codec::Picture photoLike(std::uint32_t width, std::uint32_t height) {
  codec::Picture picture = codec::Picture::blank(width, height);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> grain(-6, 6);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.row(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      // Moves the sine from -1..1 to 0..1, so the weighted sums below stay within one channel's
      // range before the grain.
      const double wave = std::sin(6.0 * u + 3.0 * v) * 0.5 + 0.5;
      const int red = int(255 * (0.6 * u + 0.4 * wave)) + grain(random);
      const int green = int(255 * (0.5 * v + 0.3 * wave + 0.2 * u)) + grain(random);
      const int blue = int(255 * (1.0 - 0.7 * u * v - 0.3 * wave)) + grain(random);
      // Bytes lie in the order blue, green, red. Without the clamp, 250 with a grain of 6 would be
      // 256 and wrap to 0.
      row[3 * x] = std::uint8_t(std::clamp(blue, 0, 255));
      row[3 * x + 1] = std::uint8_t(std::clamp(green, 0, 255));
      row[3 * x + 2] = std::uint8_t(std::clamp(red, 0, 255));
    }
  }
  return picture;
}

codec::Picture randomColours(std::uint32_t width, std::uint32_t height) {
  codec::Picture picture = codec::Picture::blank(width, height);
  std::mt19937 random(11);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.row(y);
    // Each draw gives one channel byte, its low 8 bits.
    for (std::uint32_t x = 0; x < 3 * width; ++x) row[x] = std::uint8_t(random());
  }
  return picture;
}

codec::Picture reduced(const codec::Picture& picture) {
  codec::Picture copy = picture.copy();
  codec::ReduceToPalette(copy);
  return copy;
}

}  // namespace samples
