// Thumbnails: an exact area filter down, whole-factor nearest neighbour up.
#include <gtest/gtest.h>

#include "codec/picture.h"
#include "codec/thumbnail.h"
#include "samples/pictures.h"

namespace {

// Checks the size rule and the pixel values of codec::Thumbnail on pictures small enough to work
// out by hand. The size argument bounds the longer side: a larger picture is averaged down, a
// smaller one is repeated by a whole factor. Each test builds a source, makes the thumbnail and
// compares its shape before its pixels. One-row pictures from rowOf leave the vertical direction
// out, so fractional coverage shows in x alone.
codec::Picture rowOf(std::initializer_list<codec::Color> colours) {
  codec::Picture picture = codec::Picture::blank(std::uint32_t(colours.size()), 1);
  std::uint32_t x = 0;
  for (const codec::Color colour : colours) picture.setPixel(x++, 0, colour);
  return picture;
}

TEST(Thumbnail, ShrinksWithTheMeanOfTheAreaEachPixelCovers) {
  // Whole pixels: 4 x 2 into 2 x 1, each the mean of a 2 x 2 block.
  codec::Picture blocks = codec::Picture::blank(4, 2);
  const std::uint8_t values[2][4] = {{0, 100, 10, 30}, {200, 50, 20, 40}};
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) blocks.setPixel(x, y, codec::rgb(values[y][x], 0, 255));
  }
  const codec::Picture half = codec::Thumbnail(blocks, 2);
  ASSERT_EQ(half.width(), 2u);
  ASSERT_EQ(half.height(), 1u);
  // The half is rounded up, so 87.5 must come out as 88, while the constant green and blue must
  // pass through unchanged.
  EXPECT_EQ(half.pixel(0, 0), codec::rgb(88, 0, 255));  // (0 + 100 + 200 + 50) / 4 = 87.5
  EXPECT_EQ(half.pixel(1, 0), codec::rgb(25, 0, 255));
  // Parts of pixels: 3 into 2, each output pixel 1.5 source pixels wide.
  const codec::Picture parts =
      codec::Thumbnail(rowOf({codec::rgb(0, 0, 0), codec::rgb(90, 0, 0), codec::rgb(180, 0, 0)}), 2);
  ASSERT_EQ(parts.width(), 2u);
  EXPECT_EQ(parts.pixel(0, 0), codec::rgb(30, 0, 0));   // (0 + 0.5 * 90) / 1.5
  EXPECT_EQ(parts.pixel(1, 0), codec::rgb(150, 0, 0));  // (0.5 * 90 + 180) / 1.5
}

TEST(Thumbnail, KeepsTheProportionsOfLargePictures) {
  struct Case {
    std::uint32_t width, height, size, thumbWidth, thumbHeight;
  };
  // The shorter side is scaled and rounded but never falls below 1: 299 * 256 / 300 = 255.1 gives
  // 255, and 1 * 10 / 1000 = 0.01 still gives 1.
  const Case cases[] = {{640, 480, 128, 128, 96},
                        {480, 640, 128, 96, 128},
                        {1000, 1, 10, 10, 1},
                        {1, 1000, 10, 1, 10},
                        {300, 299, 256, 256, 255}};
  for (const Case& c : cases) {
    const codec::Picture thumbnail = codec::Thumbnail(codec::Picture::blank(c.width, c.height), c.size);
    EXPECT_EQ(thumbnail.width(), c.thumbWidth) << c.width << " x " << c.height;
    EXPECT_EQ(thumbnail.height(), c.thumbHeight) << c.width << " x " << c.height;
  }
}

TEST(Thumbnail, GrowsSmallPicturesByAWholeFactorPixelForPixel) {
  const codec::Picture source = samples::randomColours(9, 7);
  const codec::Picture grown = codec::Thumbnail(source, 256);  // 256 / 9: 28 times
  ASSERT_EQ(grown.width(), 9u * 28);
  ASSERT_EQ(grown.height(), 7u * 28);
  // Steps of 3 and 5 share no factor with 28, so the samples reach each offset inside the 28 x 28
  // blocks without comparing every pixel.
  for (std::uint32_t y = 0; y < grown.height(); y += 3) {
    for (std::uint32_t x = 0; x < grown.width(); x += 5) {
      ASSERT_EQ(grown.pixel(x, y), source.pixel(x / 28, y / 28)) << x << "," << y;
    }
  }
  // No whole factor above 1 fits: as it is.
  const codec::Picture same = codec::Thumbnail(source, 17);
  // 17 / 9 is 1 in whole numbers, since doubling would need 18.
  EXPECT_TRUE(codec::samePixels(same, source));
}

}  // namespace
