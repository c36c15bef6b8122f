// Conversions that never hold the whole picture: BMP rows read block by block in any
// order, PXG written from them and PXG turned into BMP on several threads, each checked
// byte for byte against the whole-picture path, and their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/parallel_blocks.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/file_routines.h"
#include "support/bmp_builder.h"
#include "support/fault_hook.h"
#include "support/temp_folder.h"

using testing_support::BMPDescription;
using testing_support::makeBMP;
using testing_support::packRows;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

// A PXG file's rows streamed into a 24-bit BMP file, as pxgconv converts one.
void convertPXGToBMP(const std::string& input, const std::string& output) {
  // The PXGFile is a temporary that lives until the end of this statement, so its rows can be
  // asked for during the whole write.
  codec::WriteBMPPicture(codec::PXGFile(codec::InputBytes::file(input)), output);
}

}  // namespace

namespace {

// A repeatable hash of the position; unsigned overflow wraps and is intended. The final shift
// brings high bits down into the low ones. Without it the lowest bit would depend only on whether
// x + y is even, and the 1-bit picture would be a mere checkerboard.
std::uint32_t mix(std::uint32_t x, std::uint32_t y) {
  std::uint32_t v = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  return v ^ (v >> 15);
}

// A negative height means that the rows are stored from the top down. Fields not set here keep
// their defaults, and callers add compression, masks or a palette afterwards.
BMPDescription described(std::int32_t width, std::int32_t height, std::uint16_t bits,
                         std::vector<std::uint8_t> pixels) {
  BMPDescription description;
  description.width = width;
  description.height = height;
  description.bitsPerPixel = bits;
  description.pixels = std::move(pixels);
  return description;
}

struct StreamCase {
  const char* name;
  BMPDescription description;
};

// Every kind of file whose rows can be read in any order, 37 x 23 (odd widths, padded rows).
std::vector<StreamCase> streamCases() {
  constexpr std::uint32_t w = 37, h = 23;
  std::vector<std::array<std::uint8_t, 3>> palette;
  // The first component alone makes all 256 entries different, so a wrong index always gives a
  // wrong colour. The third wraps from i = 86 on.
  for (unsigned i = 0; i < 256; ++i) palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3)});
  auto colour = [](std::uint32_t x, std::uint32_t y) { return mix(x, y) & 0xFFFFFF; };
  std::vector<StreamCase> cases;
  cases.push_back({"24BitBottomUp", described(w, h, 24, packRows(w, h, 24, colour))});
  // The negative height and the last argument go together: the header announces the order in which
  // the rows are packed.
  cases.push_back({"24BitTopDown", described(w, -std::int32_t(h), 24, packRows(w, h, 24, colour, true))});
  BMPDescription shortLast = described(w, h, 24, packRows(w, h, 24, colour));
  // A row has 37 x 3 = 111 bytes and one byte of padding, so removing one byte still leaves every
  // pixel.
  shortLast.pixels.resize(shortLast.pixels.size() - 1);  // the last row's padding is missing
  cases.push_back({"24BitWithoutTheLastPadding", shortLast});
  cases.push_back({"32Bit", described(w, h, 32, packRows(w, h, 32, colour))});
  BMPDescription fields = described(w, h, 16, packRows(w, h, 16, [](auto x, auto y) { return mix(x, y) & 0xFFFF; }));
  // In a BMP header, compression 3 means that the masks say which bits hold red, green and blue:
  // here 5, 6 and 5 bits.
  fields.compression = 3;
  fields.masks = {0xF800, 0x07E0, 0x001F};
  cases.push_back({"16Bit565", fields});
  for (unsigned bits : {1u, 4u, 8u}) {
    // The modulo keeps every index below the 2, 16 or 256 entries that the palette is cut to
    // below.
    BMPDescription indexed = described(
        w, h, std::uint16_t(bits), packRows(w, h, bits, [bits](auto x, auto y) { return mix(x, y) % (1u << bits); }));
    indexed.palette.assign(palette.begin(), palette.begin() + (1u << bits));
    cases.push_back({bits == 1 ? "1Bit" : bits == 4 ? "4Bit" : "8Bit", indexed});
  }
  return cases;
}

TEST(BMPStreaming, RowsReadInAnyOrderAreTheWholePicturesRows) {
  TempFolder folder;
  for (const StreamCase& c : streamCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file(std::string(c.name) + ".bmp");
    writeBytes(path, makeBMP(c.description));
    // The reference: the same file decoded in one go.
    const codec::Picture whole = codec::ReadBMPPicture(path);
    const codec::BMPFile file(path);
    // Only uncompressed rows lie at offsets that can be worked out, which reading in any order
    // relies on.
    ASSERT_FALSE(file.compressed());
    // Blocks of 5 rows (the last one shorter), in a shuffled order, one buffer reused.
    std::vector<std::uint32_t> firsts;
    // Blocks start at 0, 5, 10, 15 and 20, and the last has 3 rows.
    for (std::uint32_t first = 0; first < file.height(); first += 5) firsts.push_back(first);
    // The fixed seed gives the same order on every run, so a failure can be repeated.
    std::shuffle(firsts.begin(), firsts.end(), std::mt19937(7));
    codec::RowBuffer buffer;
    for (std::uint32_t first : firsts) {
      const std::uint32_t count = std::min<std::uint32_t>(5, file.height() - first);
      const codec::RowSpan span = file.rows(first, count, buffer);
      for (std::uint32_t r = 0; r < count; ++r) {
        // Row numbers count from the top of the picture, whichever way the file stores them. Only
        // the 3 x 37 pixel bytes are compared, not the padding. The span is used up before the
        // next call is given the same buffer.
        ASSERT_TRUE(std::equal(span.row(r), span.row(r) + 3 * file.width(), whole.row(first + r))) << first + r;
      }
    }
  }
}

TEST(BMPStreaming, AnRLEFilesRowsComeFromItsPictureDecodedWhole) {
  TempFolder folder;
  // RLE8 codes: {4, 1} is a run of four pixels of index 1, {0, 0} ends the row and {0, 1} ends the
  // bitmap. Together they fill both rows of the 4 x 2 picture with index 1.
  BMPDescription rle = described(4, 2, 8, {4, 1, 0, 0, 4, 1, 0, 1});
  rle.compression = 1;
  rle.palette = {{0, 0, 0}, {255, 0, 0}};
  writeBytes(folder.file("rle.bmp"), makeBMP(rle));
  codec::BMPFile file(folder.file("rle.bmp"));
  EXPECT_TRUE(file.compressed());
  const codec::Picture red(4, 2, codec::rgb(255, 0, 0));
  EXPECT_TRUE(codec::samePixels(codec::readWhole(file), red));
  codec::RowBuffer buffer;  // a row alone, the bottom one first
  // A row is 4 x 3 = 12 bytes. The two calls supply the begin and the end of one range, so both
  // must return the same storage for the row.
  EXPECT_TRUE(std::equal(file.rows(1, 1, buffer).row(0), file.rows(1, 1, buffer).row(0) + 12, red.row(1)));
  EXPECT_TRUE(codec::samePixels(file.readPicture(), red));
  // Over the limit it is given, the decoding is refused when rows are first asked for.
  codec::BMPFile limited(codec::InputBytes::file(folder.file("rle.bmp")), 7);
  // The picture has 4 x 2 = 8 pixels, one more than the 7 allowed. Opening the file above must
  // succeed all the same.
  EXPECT_THROW(limited.rows(0, 1, buffer), codec::ImageError);
}

// 900 x 1400 pixels: past the size that is cut over several threads, many blocks each.
constexpr std::uint32_t kLargeWidth = 900, kLargeHeight = 1400;
// 1,260,000 pixels. If the threshold is ever raised above this, the build stops here; otherwise
// the tests below would quietly run without the threads they are meant to cover.
static_assert(std::uint64_t(kLargeWidth) * kLargeHeight >= codec::kParallelPixels);

// Makes the same picture for either row order, in patches 3 pixels wide and 2 high that share a
// colour. Only the order of the rows in the file differs.
std::string largeBMP(const TempFolder& folder, const char* name, bool topDown) {
  const std::string path = folder.file(name);
  const std::int32_t height = topDown ? -std::int32_t(kLargeHeight) : std::int32_t(kLargeHeight);
  writeBytes(path, makeBMP(described(kLargeWidth, height, 24,
                                     packRows(
                                         kLargeWidth, kLargeHeight, 24,
                                         [](auto x, auto y) { return mix(x / 3, y / 2) & 0xFFFFFF; }, topDown))));
  return path;
}

TEST(BMPStreaming, PXGWrittenFromTheFilesRowsIsThePXGOfTheWholePicture) {
  TempFolder folder;
  for (bool topDown : {false, true}) {
    const std::string bmp = largeBMP(folder, topDown ? "down.bmp" : "up.bmp", topDown);
    // No dither is passed, yet the file is compared with the Dither::None result below, so this
    // relies on the default being no dithering.
    codec::WritePXGPicture(codec::ReadBMPPicture(bmp), folder.file("whole.pxg"));
    // Floyd-Steinberg passes each pixel's error on to the row below, so its result depends on
    // every earlier row. Equal bytes show that the errors also cross the borders between blocks.
    for (codec::Dither dither : {codec::Dither::None, codec::Dither::FloydSteinberg}) {
      const codec::BMPFile file(bmp);
      codec::WritePXGPicture(file, folder.file("rows.pxg"), dither);
      if (dither == codec::Dither::None) {
        EXPECT_EQ(readBytes(folder.file("rows.pxg")), readBytes(folder.file("whole.pxg"))) << topDown;
      } else {
        codec::WritePXGPicture(codec::ReadBMPPicture(bmp), folder.file("whole-fs.pxg"), dither);
        EXPECT_EQ(readBytes(folder.file("rows.pxg")), readBytes(folder.file("whole-fs.pxg"))) << topDown;
      }
    }
  }
}

TEST(PXGStreaming, BMPWrittenOnSeveralThreadsIsTheBMPOfTheWholePicture) {
  TempFolder folder;
  // Writing the PXG already reduces the picture to 16 colours. Both conversions below start from
  // this one file, so that loss cannot make them differ.
  codec::WritePXGPicture(codec::ReadBMPPicture(largeBMP(folder, "in.bmp", false)), folder.file("in.pxg"));
  convertPXGToBMP(folder.file("in.pxg"), folder.file("rows.bmp"));
  codec::WriteBMPPicture(codec::ReadPXGPicture(folder.file("in.pxg")), folder.file("whole.bmp"));
  EXPECT_EQ(readBytes(folder.file("rows.bmp")), readBytes(folder.file("whole.bmp")));
}

// Read or write failures at every position, on whichever thread meets them: the message
// of the first, the old file untouched, nothing else left.
TEST(Streaming, AFailureAtAnyReadOrWriteLeavesTheOldFileAndNothingElse) {
  TempFolder folder;
  const std::string bmp = largeBMP(folder, "in.bmp", false);
  codec::WritePXGPicture(codec::ReadBMPPicture(bmp), folder.file("in.pxg"));
  // Short marker contents, different for each target, so a replaced or partly written file is easy
  // to tell.
  writeBytes(folder.file("old.pxg"), {1, 2, 3});
  writeBytes(folder.file("old.bmp"), {4, 5, 6});
  const std::vector<std::string> files = {"in.bmp", "in.pxg", "old.bmp", "old.pxg"};

  struct Conversion {
    const char* name;
    std::function<void()> run;
  };
  const Conversion conversions[] = {
      {"BMP to PXG",
       [&] {
         writeBytes(folder.file("old.pxg"), {1, 2, 3});
         // Opened inside the run, so the reads made for the headers are among those that can fail.
         const codec::BMPFile file(bmp);
         codec::WritePXGPicture(file, folder.file("old.pxg"));
       }},
      {"PXG to BMP",
       [&] {
         writeBytes(folder.file("old.bmp"), {4, 5, 6});
         convertPXGToBMP(folder.file("in.pxg"), folder.file("old.bmp"));
       }},
  };
  for (const Conversion& conversion : conversions) {
    for (os::FileOperation failing : {os::FileOperation::Read, os::FileOperation::Write}) {
      const int total = testing_support::failAtEach(
          failing, testing_support::kSystemIOError, conversion.run,
          [&](int n, const std::string& message) {
            EXPECT_EQ(message, testing_support::kSystemIOErrorMessage) << conversion.name << " " << n;
            // Both targets are checked after each failure, so a conversion must also leave alone
            // the file it was not asked to write.
            EXPECT_EQ(readBytes(folder.file("old.pxg")), (std::vector<std::uint8_t>{1, 2, 3}));
            EXPECT_EQ(readBytes(folder.file("old.bmp")), (std::vector<std::uint8_t>{4, 5, 6}));
            EXPECT_EQ(folder.entries(), files) << conversion.name << " " << n;
          },
          23);
      // Makes sure that the failure was tried at several positions, not just at the first and last
      // operation.
      EXPECT_GE(total, 6) << conversion.name;
    }
  }
}

TEST(BMPStreaming, AFileCutShortAfterItsHeadersIsReadBeyondEnd) {
  TempFolder folder;
  const std::string bmp = largeBMP(folder, "in.bmp", false);
  // Opened while the file is still whole, so that the headers and any size test pass; the cut
  // comes afterwards. As the rows are stored bottom-up, the half that goes missing holds the upper
  // rows of the picture.
  const codec::BMPFile file(bmp);
  std::filesystem::resize_file(bmp, std::filesystem::file_size(bmp) / 2);
  try {
    codec::WritePXGPicture(file, folder.file("out.pxg"));
    ADD_FAILURE() << "no error";
  } catch (const os::EInOutError& error) {
    // The missing rows must end in an error, not in a picture with blank rows.
    EXPECT_EQ(error.ErrorCode, os::io_error::ReadBeyondEnd);
  }
  // Neither the output nor a temporary file may remain, though part of the rows could be read.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.bmp"});
}

}  // namespace
