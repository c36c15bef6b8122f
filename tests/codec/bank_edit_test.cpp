// The codec's bank editing at the codec: pictures put back in place (every other byte
// kept, padding bits too), new banks, sprites cut out with their masks, the colour under
// a mask kept, and the sheet of a bank's pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "codec/input_bytes.h"
#include "codec/palette/ega.h"
#include "codec/pxg/bank.h"
#include "codec/pxg/bank_edit.h"
#include "codec/pxg/bank_sheet.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/file_routines.h"
#include "support/temp_folder.h"

namespace {

using testing_support::makePXG;
using testing_support::TempFolder;

// Builds a small bank in memory, runs the codec's edits over it and compares the outcome byte by
// byte or pixel by pixel. Pictures come from formulas of x and y, so an expected colour can be
// recomputed at a pixel instead of stored. The bank's pictures use the first formula and
// replacements the second. The struct supplies bytes with matching picture records, one helper
// strips a picture file down to its plane rows, and another runs a write callback and returns the
// bytes it left on disk.
unsigned pattern(std::uint32_t x, std::uint32_t y) { return (x * 5 + y * 3) % 16; }
unsigned other(std::uint32_t x, std::uint32_t y) { return (x + 2 * y + 7) % 16; }

// A header, then three pictures back to back: 13 x 4 (padding bits set, trailer 0xBEEF),
// 8 x 2, 5 x 3 (padding bits set).
struct Bank {
  std::vector<std::uint8_t> bytes;
  // One record per picture, in file order. The length covers the whole picture, 4 header bytes and
  // 2 trailer bytes included, so the plane rows run from offset + 4 to offset + length - 2.
  std::vector<codec::BankPicture> pictures;
  Bank() {
    const std::vector<std::uint8_t> header = {'H', 'D', 'R', 26, 0, 0};
    bytes = header;
    const std::vector<std::vector<std::uint8_t>> files = {makePXG(13, 4, pattern, true, 0xBEEF), makePXG(8, 2, pattern),
                                                          makePXG(5, 3, pattern, true)};
    const std::uint32_t sizes[][2] = {{13, 4}, {8, 2}, {5, 3}};
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The record must be made before the append, while the size of bytes is still the picture's
      // start. With the 6-byte header and lengths of 38, 14 and 18, the offsets come out as 6, 44
      // and 58.
      pictures.push_back({bytes.size(), sizes[i][0], sizes[i][1], files[i].size()});
      bytes.insert(bytes.end(), files[i].begin(), files[i].end());
    }
  }
  codec::InputBytes input() const { return codec::InputBytes::memory(bytes, "BANK.DAT"); }
};

// The plane rows of a width x height picture of `index`, as the writer makes them (padding 0).
std::vector<std::uint8_t> planesOf(std::uint32_t width, std::uint32_t height, unsigned (*index)(std::uint32_t, std::uint32_t)) {
  const std::vector<std::uint8_t> file = makePXG(width, height, index);
  // Drops the 4 header bytes and the 2 trailer bytes: a 13 x 4 picture of 38 bytes leaves 32,
  // which is 4 rows of 4 planes of 2 bytes.
  return {file.begin() + 4, file.end() - 2};
}

// The file is closed before it is read back, so the comparison is with the finished file. The
// folder holding the path has to outlive the call.
std::vector<std::uint8_t> written(const std::string& path, const std::function<void(os::RawFile&)>& write) {
  os::RawFile file = os::RawFile::open(path, os::OpenMode::Create);
  write(file);
  file.close();
  return testing_support::readBytes(path);
}

TEST(BankEdit, AReplacementChangesItsPlanesAloneKeepingPaddingBitsAndTrailers) {
  const Bank bank;
  TempFolder folder;
  const codec::BankPicture& first = bank.pictures[0];
  const std::vector<std::uint8_t> out = written(folder.file("out.dat"), [&](os::RawFile& file) {
    // These planes carry padding 0 while the bank's padding is set, so the padding check below
    // passes only if the old bits are merged in.
    codec::writeReplacing(bank.input(), {{first, {13, 4, planesOf(13, 4, other)}}}, file);
  });
  // Fatal on purpose: the loop below indexes both vectors with one counter.
  ASSERT_EQ(out.size(), bank.bytes.size());
  // Everything outside the picture's plane rows, its header and trailer included, as it was.
  for (std::size_t i = 0; i < out.size(); ++i) {
    // For the first picture this skips bytes 10 to 41. Bytes 42 and 43, the trailer, are still
    // compared.
    if (i >= first.offset + 4 && i < first.offset + first.length - 2) continue;
    ASSERT_EQ(out[i], bank.bytes[i]) << "byte " << i;
  }
  // The new picture, with the bank's padding bits (13 pixels: 3 bits of each plane row's
  // second byte).
  const codec::PXGFile picture(codec::InputBytes::memory(std::span(out).subspan(first.offset, first.length)));
  codec::RowBuffer buffer;
  const codec::IndexSpan rows = picture.indexRows(0, 4, buffer);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 13; ++x) ASSERT_EQ(rows.row(y)[x], other(x, y)) << x << "," << y;
    for (unsigned plane = 0; plane < 4; ++plane) {
      // Rows hold their four planes one after another, 2 bytes each. Row 2, plane 1 is plane row
      // 9, so its second byte lies at 6 + 4 + 18 + 1 = 29.
      EXPECT_EQ(out[first.offset + 4 + (4 * y + plane) * 2 + 1] & 0x07, 0x07) << "row " << y << " plane " << plane;
    }
  }
}

TEST(BankEdit, AnUneditedPictureFitsBackAsItWasAndAnEditedOneDoesNot) {
  const Bank bank;
  const codec::BankPicture& last = bank.pictures[2];  // padding bits set in the bank
  std::vector<std::uint8_t> same = planesOf(5, 3, pattern);  // padding 0
  // The planes are altered in place, and the result tells whether the picture differs from the
  // bank's. Padding alone does not count as an edit. The null arguments stand for the mask side,
  // which this picture lacks.
  EXPECT_FALSE(codec::fitReplacement(same, nullptr, bank.input(), last, nullptr, nullptr));
  EXPECT_EQ(same, codec::planesOfPicture(bank.input(), last));  // its padding bits now the bank's
  // The two formulas agree only where 4x + y leaves 7 modulo 16, which needs a y such as 3. In a
  // picture 3 rows high they therefore differ at each pixel.
  std::vector<std::uint8_t> edited = planesOf(5, 3, other);
  EXPECT_TRUE(codec::fitReplacement(edited, nullptr, bank.input(), last, nullptr, nullptr));
}

TEST(BankEdit, ANewBankIsItsHeaderThenEachPictureAsAPXGFile) {
  TempFolder folder;
  const std::vector<std::uint8_t> header = {'T', 'I', 'T', 'L', 'E', 26};
  const codec::InputBytes headerBytes = codec::InputBytes::memory(header, "HEADER");
  const std::vector<codec::PXGPlanes> pictures = {{13, 4, planesOf(13, 4, pattern)}, {5, 3, planesOf(5, 3, other)}};
  const std::vector<std::uint8_t> out =
      written(folder.file("new.dat"), [&](os::RawFile& file) { codec::writeBank(&headerBytes, pictures, file); });
  std::vector<std::uint8_t> expected = header;
  // Nothing may stand between the header and the pictures, nor between pictures: 6 + 38 + 18 = 62
  // bytes.
  for (const auto& file : {makePXG(13, 4, pattern), makePXG(5, 3, other)}) expected.insert(expected.end(), file.begin(), file.end());
  EXPECT_EQ(out, expected);
}

TEST(BankEdit, ASpriteIsCutOutOfItsTransparencyAndKeepsTheBanksColourUnderItsMask) {
  const std::uint32_t width = 10, height = 3;
  codec::PXGPlanes sprite{width, height, planesOf(width, height, pattern)};
  std::vector<std::uint8_t> alpha(width * height, 255);
  // Row-major, 10 to a row. Entry 29 is the last pixel and falls in the second byte of its plane
  // rows, so both bytes are exercised.
  alpha[1] = alpha[12] = alpha[29] = 0;  // (1,0), (2,1), (9,2) transparent
  // Changes the sprite in place and returns the mask, so the sprite's original colours must be
  // recomputed from the formula afterwards.
  const codec::PXGPlanes mask = codec::cutOutTransparency(sprite, alpha);
  const auto indexAt = [](const std::vector<std::uint8_t>& planes, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    std::vector<std::uint8_t> row(w);
    // A pixel's four bits are spread over four planes, so the whole row is decoded to read one. A
    // row 10 wide takes 8 bytes, which puts row 2 at byte 16.
    codec::decodePXGIndexRow(planes.data() + y * codec::RowBytes(w), w, row.data());
    return unsigned(row[x]);
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool clear = alpha[y * width + x] < 128;
      // The formula gives 5, 13 and 3 at the three transparent pixels, so a 0 there can only come
      // from the cutting.
      EXPECT_EQ(indexAt(sprite.bytes, width, x, y), clear ? 0 : pattern(x, y)) << x << "," << y;
      EXPECT_EQ(indexAt(mask.bytes, width, x, y), clear ? 15u : 0u) << x << "," << y;
    }
  }
  // The old sprite held colour 9 under its mask at (1,0) and (2,1); (9,2) was opaque.
  std::vector<std::uint8_t> oldSprite = planesOf(width, height, [](std::uint32_t, std::uint32_t) { return 9u; });
  std::vector<std::uint8_t> oldMask =
      planesOf(width, height, [](std::uint32_t x, std::uint32_t y) { return (x == 1 && y == 0) || (x == 2 && y == 1) ? 15u : 0u; });
  // The old colour returns only where both the new and the old mask are 15. Needing both keeps an
  // old opaque colour from reappearing under a newly transparent pixel.
  codec::keepColourUnderMask(sprite.bytes, mask.bytes, oldSprite.data(), oldMask.data(), width, height);
  EXPECT_EQ(indexAt(sprite.bytes, width, 1, 0), 9u);
  EXPECT_EQ(indexAt(sprite.bytes, width, 2, 1), 9u);
  EXPECT_EQ(indexAt(sprite.bytes, width, 9, 2), 0u);  // newly transparent: the new sprite's own
  EXPECT_EQ(indexAt(sprite.bytes, width, 3, 0), pattern(3, 0));
}

TEST(BankSheet, PicturesArePackedApartAndAnUneditedPlaceShowsItsPicture) {
  const Bank bank;
  const codec::SheetLayout layout = codec::packSheet(bank.pictures);
  ASSERT_EQ(layout.places.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& a = layout.places[i];
    const codec::BankPicture& pa = bank.pictures[i];
    EXPECT_LE(a.x + pa.width, layout.width);
    EXPECT_LE(a.y + pa.height, layout.height);
    for (std::size_t j = i + 1; j < 3; ++j) {  // 1 pixel apart at least, never overlapping
      const auto& b = layout.places[j];
      const codec::BankPicture& pb = bank.pictures[j];
      // Being apart along one axis is enough. The strict comparison demands the gap: a picture 13
      // wide at x 0 covers 0 to 12, so a neighbour at 13 fails and one at 14 passes.
      const bool apart = a.x + pa.width < b.x || b.x + pb.width < a.x || a.y + pa.height < b.y || b.y + pb.height < a.y;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
  // The places used below come from the separate packing above, so both calls must lay the same
  // pictures out alike.
  codec::Sheet sheet = codec::makeSheet(bank.input(), bank.pictures, codec::standardPalette());
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(codec::sheetShowsPicture(sheet.picture, layout.places[i], bank.input(), bank.pictures[i],
                                         codec::standardPalette()));
  }
  // Pixel (3,1) of the 8 x 2 picture has index 2, which is not white, so this single pixel is a
  // real edit.
  sheet.picture.setPixel(layout.places[1].x + 3, layout.places[1].y + 1, codec::rgb(255, 255, 255));
  EXPECT_FALSE(codec::sheetShowsPicture(sheet.picture, layout.places[1], bank.input(), bank.pictures[1],
                                        codec::standardPalette()));
  // A place's transparency, cut out of the sheet's.
  codec::PictureWithAlpha withAlpha{sheet.picture.copy(), std::vector<std::uint8_t>(std::size_t(layout.width) * layout.height, 255)};
  // Indexed with the sheet's width as stride. The cleared pixel is (4,2), the bottom right corner
  // of the 5 x 3 picture.
  withAlpha.alpha[std::size_t(layout.places[2].y + 2) * layout.width + layout.places[2].x + 4] = 0;
  const std::vector<std::uint8_t> alpha = codec::alphaAt(withAlpha, layout.places[2], 5, 3);
  ASSERT_EQ(alpha.size(), 15u);
  // The cut-out has the picture's own stride of 5, so the same pixel is now entry 14, the last of
  // 15.
  for (std::size_t i = 0; i < alpha.size(); ++i) EXPECT_EQ(alpha[i], i == 2 * 5 + 4 ? 0 : 255) << i;
}

}  // namespace
