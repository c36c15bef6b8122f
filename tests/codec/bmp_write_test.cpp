// BMP writing: the exact bytes of the 24-bit file, round trips, and failures that lose nothing.
#include <gtest/gtest.h>

#include <cerrno>

#include "codec/bmp_format.h"
#include "codec/errors.h"
#include "codec/file_routines.h"
#include "support/bmp_builder.h"
#include "support/temp_folder.h"

using testing_support::readBytes;
using testing_support::TempFolder;

namespace {

codec::Picture sample(std::uint32_t width, std::uint32_t height) {
  codec::Picture picture = codec::Picture::blank(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      picture.setPixel(x, y, codec::rgb(std::uint8_t(x * 40 + 1), std::uint8_t(y * 70 + 2), std::uint8_t(x ^ y)));
    }
  }
  return picture;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(BMPWriting, WritesA24BitBottomUpFileWithPaddedRows) {
  TempFolder folder;
  const codec::Picture picture = sample(5, 3);
  codec::WriteBMPPicture(picture, folder.file("s.bmp"));
  const std::vector<std::uint8_t> bytes = readBytes(folder.file("s.bmp"));
  // 5 pixels are 15 bytes, padded to 16; three rows after 54 bytes of headers.
  ASSERT_EQ(bytes.size(), 54u + 3 * 16);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(le32(bytes, 2), 102u);              // file size
  EXPECT_EQ(le32(bytes, 10), 54u);              // pixel offset
  EXPECT_EQ(le32(bytes, 14), 40u);              // header size
  EXPECT_EQ(le32(bytes, 18), 5u);               // width
  EXPECT_EQ(le32(bytes, 22), 3u);               // height: positive, bottom row first
  EXPECT_EQ(bytes[26] | (bytes[27] << 8), 1);   // planes
  EXPECT_EQ(bytes[28] | (bytes[29] << 8), 24);  // bits per pixel
  EXPECT_EQ(le32(bytes, 30), 0u);               // no compression
  EXPECT_EQ(le32(bytes, 34), 48u);              // image size
  EXPECT_EQ(le32(bytes, 38), 3780u);            // 96 dots per inch
  EXPECT_EQ(le32(bytes, 46), 0u);               // no palette
  // The bytes of the rows: the bottom row first, blue, green, red, one zero of padding.
  const std::vector<std::uint8_t> rows = testing_support::packRows(5, 3, 24, [&](auto x, auto y) {
    const codec::Color c = picture.pixel(x, y);
    return (std::uint32_t(codec::redOf(c)) << 16) | (std::uint32_t(codec::greenOf(c)) << 8) | codec::blueOf(c);
  });
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.end()), rows);
}

TEST(BMPWriting, RoundTripsEveryWidthAroundThePadding) {
  TempFolder folder;
  for (std::uint32_t width = 1; width <= 17; ++width) {
    const codec::Picture picture = sample(width, 4);
    codec::WriteBMPPicture(picture, folder.file("r.bmp"));
    EXPECT_EQ(readBytes(folder.file("r.bmp")).size(), 54 + 4 * ((3 * width + 3) / 4 * 4)) << width;
    EXPECT_TRUE(codec::samePixels(codec::ReadBMPPicture(folder.file("r.bmp")), picture)) << width;
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"r.bmp"});
}

TEST(BMPWriting, AnEmptyPictureIsRefused) {
  TempFolder folder;
  EXPECT_THROW(codec::WriteBMPPicture(codec::Picture(), folder.file("e.bmp")), codec::ImageError);
  EXPECT_TRUE(folder.entries().empty());
}

TEST(BMPWriting, AFailureAtAnyWriteLeavesTheOldFileAndNothingElse) {
  TempFolder folder;
  const std::string target = folder.file("old.bmp");
  testing_support::writeBytes(target, {'o', 'l', 'd'});
  const codec::Picture picture = sample(700, 900);  // several blocks of rows
  for (int failAt = 1;; ++failAt) {
    int writes = 0;
    codec::setFileFaultHook([&](codec::FileOperation op, const std::string&) {
      return op == codec::FileOperation::Write && ++writes == failAt ? ENOSPC : 0;
    });
    try {
      codec::WriteBMPPicture(picture, target);
      codec::setFileFaultHook({});
      ASSERT_GT(failAt, 3);  // it took the header and at least two blocks
      EXPECT_TRUE(codec::samePixels(codec::ReadBMPPicture(target), picture));
      break;
    } catch (const codec::EInOutError& error) {
      EXPECT_STREQ(error.what(), "Disk full");
    }
    codec::setFileFaultHook({});
    ASSERT_EQ(readBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'})) << failAt;
    ASSERT_EQ(folder.entries(), std::vector<std::string>{"old.bmp"}) << failAt;
  }
}

}  // namespace
