/*
 * Checks the picture buffer that files are decoded into: rows of three bytes per pixel, stored
 * blue, green, red and padded with zeros. The tests look at the same memory in two ways, through
 * the raw bytes of a row and through pixel(), then at the size limit and at the zeroed state of a
 * blank picture.
 */
#include "codec/picture.h"

#include <gtest/gtest.h>

#include "codec/errors.h"

using codec::Picture;

TEST(Picture, FilledRowsAreBlueGreenRedPaddedWithZeros) {
  const Picture picture(5, 2, codec::rgb(1, 2, 3));
  ASSERT_EQ(picture.stride(), 16u);  // 15 bytes of pixels, one byte of padding
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(picture.row(y)[3 * x], 3);
      EXPECT_EQ(picture.row(y)[3 * x + 1], 2);
      EXPECT_EQ(picture.row(y)[3 * x + 2], 1);
      EXPECT_EQ(picture.pixel(x, y), codec::rgb(1, 2, 3));
    }
    EXPECT_EQ(picture.row(y)[15], 0);
  }
}

TEST(Picture, SetPixelChangesOnlyThatPixel) {
  Picture picture(3, 3, codec::White);
  picture.setPixel(1, 2, codec::rgb(170, 85, 0));
  EXPECT_EQ(picture.pixel(1, 2), codec::rgb(170, 85, 0));
  EXPECT_EQ(picture.pixel(0, 2), codec::White);
  EXPECT_EQ(picture.pixel(2, 2), codec::White);
  EXPECT_EQ(picture.pixel(1, 1), codec::White);
}

TEST(Picture, OverTheLimitIsRefusedBeforeAllocating) {
  try {
    // The product is 2^32, which would wrap to 0 in 32 bits and pass as under the limit.
    Picture::blank(65536, 65536);
    FAIL() << "a 65536 x 65536 picture was allocated";
  } catch (const codec::ImageError& error) {
    EXPECT_EQ(error.kind(), codec::ImageErrorKind::TooLarge);
    EXPECT_STREQ(error.what(), "Picture too large: 65536 x 65536 pixels is over the limit of 268435456 pixels");
  }
  // Just over the limit, in an odd shape.
  EXPECT_THROW(Picture::blank(3, codec::kMaxPicturePixels / 3 + 1), codec::ImageError);
}

TEST(Picture, LargeBuffersComeZeroed) {
  const Picture picture = Picture::blank(2048, 1024);  // 6 MiB, mapped from the system
  // Samples 11 rows and 24 columns instead of all 2 million pixels; 23 x 89 = 2047 lands on the
  // last column.
  for (std::uint32_t y = 0; y < picture.height(); y += 97) {
    for (std::uint32_t x = 0; x < picture.width(); x += 89) EXPECT_EQ(picture.pixel(x, y), 0u);
  }
}
