// BMP writing: the exact bytes of the 24-bit file, round trips, and failures that lose nothing.
#include <gtest/gtest.h>

#include <cerrno>

#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "os/file_routines.h"
#include "samples/pictures.h"
#include "support/bmp_builder.h"
#include "support/fault_hook.h"
#include "support/temp_folder.h"

using testing_support::readBytes;
using testing_support::TempFolder;

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(BMPWriting, WritesA24BitBottomUpFileWithPaddedRows) {
  TempFolder folder;
  const codec::Picture picture = samples::photoLike(5, 3);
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
    const codec::Picture picture = samples::photoLike(width, 4);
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
  const codec::Picture picture = samples::photoLike(700, 900);  // several blocks of rows
  const int writes = testing_support::failAtEach(
      os::FileOperation::Write, testing_support::kSystemDiskFull,
      [&] {
        testing_support::writeBytes(target, {'o', 'l', 'd'});
        codec::WriteBMPPicture(picture, target);
      },
      [&](int n, const std::string& message) {
        EXPECT_EQ(message, "Disk full") << n;
        EXPECT_EQ(readBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'})) << n;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.bmp"}) << n;
      });
  EXPECT_GE(writes, 3);  // the header and at least two blocks
  codec::WriteBMPPicture(picture, target);
  EXPECT_TRUE(codec::samePixels(codec::ReadBMPPicture(target), picture));
}

}  // namespace
