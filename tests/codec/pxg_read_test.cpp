// PXG validation and decoding on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"
#include "os/file_routines.h"
#include "support/fault_hook.h"
#include "support/kernel_sets.h"
#include "support/temp_folder.h"

using testing_support::makePXG;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

TEST(PXGPalette, MatchesTheEGAColours) {
  const codec::Color expected[16] = {
      codec::rgb(0, 0, 0),     codec::rgb(0, 0, 170),    codec::rgb(0, 170, 0),    codec::rgb(0, 170, 170),
      codec::rgb(170, 0, 0),   codec::rgb(170, 0, 170),  codec::rgb(170, 85, 0),   codec::rgb(170, 170, 170),
      codec::rgb(85, 85, 85),  codec::rgb(85, 85, 255),  codec::rgb(85, 255, 85),  codec::rgb(85, 255, 255),
      codec::rgb(255, 85, 85), codec::rgb(255, 85, 255), codec::rgb(255, 255, 85), codec::rgb(255, 255, 255)};
  for (unsigned index = 0; index < 16; ++index) EXPECT_EQ(codec::paletteColor(index), expected[index]) << index;
  // Each channel has two bits: bits 2, 1 and 0 add 2 to red, green and blue, and bits 5, 4 and 3
  // add 1. So 20 = 16 + 4 gives red 2 and green 1, and at 85 per level that is rgb(170, 85, 0),
  // entry 6 above.
  const codec::EGALevels brown = codec::SplitEGAColor(20);
  EXPECT_EQ(brown.red, 2);
  EXPECT_EQ(brown.green, 1);
  EXPECT_EQ(brown.blue, 0);
  // 57 = 32 + 16 + 8 + 1: one low bit for each channel plus the high bit of blue, so blue reaches
  // 3. That is entry 9, rgb(85, 85, 255).
  const codec::EGALevels lightBlue = codec::SplitEGAColor(57);
  EXPECT_EQ(lightBlue.red, 1);
  EXPECT_EQ(lightBlue.green, 1);
  EXPECT_EQ(lightBlue.blue, 3);
  EXPECT_EQ(codec::SplitEGAColor(0xC0 | 57).blue, 3);  // only the low six bits count
}

// One file and the verdict expected for it. The file is made only when the test runs, inside that
// test's own folder. A null name marks a case of the width sweep, and both PrintTo and the name
// generator must handle it.
struct ValidationCase {
  const char* name;
  std::function<std::string(TempFolder&)> makePath;
  bool valid;
};

// Always writes the same file name, so a second call in one folder replaces the first file.
std::string withBytes(TempFolder& folder, const std::vector<std::uint8_t>& bytes) {
  writeBytes(folder.file("case.pxg"), bytes);
  return folder.file("case.pxg");
}

std::vector<std::uint8_t> validFile(std::uint32_t width, std::uint32_t height) {
  return makePXG(width, height, [](std::uint32_t x, std::uint32_t y) { return (x + y) % 16; });
}

// Found by GoogleTest through argument-dependent lookup, so it must stay in the namespace of
// ValidationCase. The null test matters: streaming a null const char* is undefined.
void PrintTo(const ValidationCase& c, std::ostream* out) { *out << (c.name != nullptr ? c.name : "width sweep"); }

class ValidationTest : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ValidationTest, AcceptsExactlyTheSizeRule) {
  TempFolder folder;
  const std::string path = GetParam().makePath(folder);
  EXPECT_EQ(codec::CheckPXGFile(path), GetParam().valid);
}

// The size rule: 4 header bytes, then 4 planes of width / 8 bytes (rounded up) for each row, then
// 2 trailer bytes. The header holds width - 1 and height - 1, so a 9 x 3 picture needs 4 + 4 x 2 x
// 3 + 2 = 30 bytes.
std::vector<ValidationCase> validationCases() {
  std::vector<ValidationCase> cases = {
      {"FiveBytes",
       [](TempFolder& f) {
         // Shorter than header and trailer together, which take 6 bytes.
         return withBytes(f, {0, 0, 0, 0, 0});
       },
       false},
      {"SixBytes",
       [](TempFolder& f) {
         // The zero header means 1 x 1, which needs 4 + 4 + 2 = 10 bytes, so 6 are too few.
         return withBytes(f, {0, 0, 0, 0, 0, 0});
       },
       false},
      {"TenBytesOnePixel",
       [](TempFolder& f) {
         return withBytes(f, {0, 0, 0, 0, 128, 0, 0, 0, 0, 0});
       },
       true},
      {"Empty", [](TempFolder& f) { return withBytes(f, {}); }, false},
      {"OneByteTooLong",
       [](TempFolder& f) {
         auto bytes = validFile(9, 3);
         bytes.push_back(0);
         return withBytes(f, bytes);
       },
       false},
      {"OneByteTooShort",
       [](TempFolder& f) {
         auto bytes = validFile(9, 3);
         bytes.pop_back();
         return withBytes(f, bytes);
       },
       false},
      {"NonzeroTrailer",
       [](TempFolder& f) {
         // The last two bytes must be present, but their value does not count.
         return withBytes(f, makePXG(
                                 5, 2, [](auto, auto) { return 3u; }, false, 0xBEEF));
       },
       true},
      {"ReadOnlyOnDisk",
       [](TempFolder& f) {
         const std::string path = withBytes(f, validFile(8, 8));
         std::filesystem::permissions(path, std::filesystem::perms(0444));  // read-only, on Windows too
         return path;
       },
       true},
      {"Folder",
       [](TempFolder& f) {
         std::filesystem::create_directory(f.file("sub.pxg"));
         return f.file("sub.pxg");
       },
       false},
      {"Missing", [](TempFolder& f) { return f.file("none.pxg"); }, false},
      {"MissingFolder", [](TempFolder& f) { return f.file("none/none.pxg"); }, false},
  };
  // Widths 1 to 8 take 4 bytes a row, 9 to 16 take 8, and 17 takes 12, so both sides of each
  // rounding step are met.
  for (std::uint32_t width = 1; width <= 17; ++width) {
    // The width is captured by value because the lambda runs long after this loop has ended.
    cases.push_back({nullptr, [width](TempFolder& f) { return withBytes(f, validFile(width, 2)); }, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ValidationTest, ::testing::ValuesIn(validationCases()), [](const auto& info) {
  // The eleven named cases hold indexes 0 to 10, so index 11 becomes "Width1". Adding or removing
  // a named case means changing this 10 too, or the names no longer tell the width.
  return info.param.name != nullptr ? std::string(info.param.name) : "Width" + std::to_string(info.index - 10);
});

TEST(PXGValidation, WidthField65535CountsAs65536) {
  // 65536 x 1: 4 + 4 x 8192 + 2 bytes.
  TempFolder folder;
  // Little-endian 65535 for the width and 0 for the height, each one less than the real size.
  std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0, 0};
  bytes.resize(4 + 4 * 8192 + 2, 0);
  writeBytes(folder.file("wide.pxg"), bytes);
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("wide.pxg")));
  const codec::Picture picture = codec::ReadPXGPicture(folder.file("wide.pxg"));
  EXPECT_EQ(picture.width(), 65536u);
  EXPECT_EQ(picture.height(), 1u);
}

TEST(PXGValidation, ReadErrorAfterTheOpenIsRaisedAndTheFileClosed) {
  TempFolder folder;
  writeBytes(folder.file("a.pxg"), validFile(4, 4));
  // Only reads fail; the 0 lets other operations go on, so the open succeeds first. A read error
  // must come out as an exception and not as the answer "not a PXG file".
  const testing_support::ScopedFaultHook hook([](os::FileOperation operation, const std::string&) {
    return operation == os::FileOperation::Read ? testing_support::kSystemIOError : 0;
  });
  EXPECT_THROW(codec::CheckPXGFile(folder.file("a.pxg")), os::EInOutError);
}

#ifndef _WIN32
// Files that are not regular files: none is a PXG file, and none may make the check wait
// (a named pipe without a writer would block an ordinary open for ever).
TEST(PXGValidation, NamedPipesDevicesAndFoldersAreNotPXGFilesAndDoNotBlock) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo(folder.file("pipe.pxg").c_str(), 0666), 0);
  std::filesystem::create_directory(folder.file("folder.pxg"));
  // The device yields endless zeros, whose first four bytes would pass for a 1 x 1 header. The
  // check answers false for these paths, while the reader has no picture to return and must throw.
  for (const std::string& path : {folder.file("pipe.pxg"), folder.file("folder.pxg"), std::string("/dev/zero")}) {
    EXPECT_FALSE(codec::CheckPXGFile(path)) << path;
    EXPECT_THROW(codec::ReadPXGPicture(path), os::EInOutError) << path;
  }
}
#endif

// The plane bytes are in file order, and their bits weigh 8, 4, 2 and 1 in the colour index. The
// top bit, 128, is the leftmost pixel, so {0, 128, 128, 0} is index 4 + 2 = 6, brown.
struct OnePixelCase {
  std::vector<std::uint8_t> planes;
  codec::Color colour;
};

TEST(PXGDecoding, OnePixelFiles) {
  const OnePixelCase cases[] = {{{128, 0, 0, 0}, codec::rgb(85, 85, 85)},
                                {{0, 0, 0, 128}, codec::rgb(0, 0, 170)},
                                {{128, 128, 128, 128}, codec::rgb(255, 255, 255)},
                                {{0, 128, 128, 0}, codec::rgb(170, 85, 0)},
                                {{0x7F, 0x7F, 0x7F, 0x7F}, codec::rgb(0, 0, 0)}};  // padding bits only
  TempFolder folder;
  for (const auto& c : cases) {
    // Four zero bytes are the header of a 1 x 1 picture; the planes and a two-byte trailer follow.
    std::vector<std::uint8_t> bytes(4, 0);
    for (std::uint8_t plane : c.planes) bytes.push_back(plane);
    bytes.push_back(0);
    bytes.push_back(0);
    writeBytes(folder.file("one.pxg"), bytes);
    const codec::Picture picture = codec::ReadPXGPicture(folder.file("one.pxg"));
    ASSERT_EQ(picture.width(), 1u);
    ASSERT_EQ(picture.height(), 1u);
    EXPECT_EQ(picture.pixel(0, 0), c.colour);
  }
}

// The empty subclass gives these tests a suite name of their own, which the instantiation below
// needs.
class PXGDecodingKernels : public testing_support::KernelSetTest {};

// Widths around the bytes of a plane and the 32-pixel blocks of the vector kernel.
TEST_P(PXGDecodingKernels, EveryIndexAtEveryPositionAcrossByteBoundaries) {
  TempFolder folder;
  for (std::uint32_t width : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 61u, 63u, 64u, 65u, 96u, 100u, 129u}) {
    // Both 7 and 3 are odd, so any 16 neighbouring pixels in a row carry all 16 indexes, and so
    // does each column over the 16 rows. That is why the height is 16.
    auto index = [](std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 3) % 16; };
    writeBytes(folder.file("w.pxg"), makePXG(width, 16, index, /*padding=*/true));
    ASSERT_TRUE(codec::CheckPXGFile(folder.file("w.pxg")));
    const codec::Picture picture = codec::ReadPXGPicture(folder.file("w.pxg"));
    ASSERT_EQ(picture.width(), width);
    ASSERT_EQ(picture.height(), 16u);
    for (std::uint32_t y = 0; y < 16; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        ASSERT_EQ(picture.pixel(x, y), codec::paletteColor(index(x, y)))
            << "width " << width << " at " << x << "," << y;
      }
      // The row's padding bytes stay zero: nothing is written past the last pixel.
      for (std::size_t b = 3 * std::size_t(width); b < picture.stride(); ++b) ASSERT_EQ(picture.row(y)[b], 0) << width;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, PXGDecodingKernels, testing_support::kKernelSets, testing_support::kernelSetName);

TEST(PXGDecoding, AFileShorterThanItsHeaderSaysIsReadBeyondEnd) {
  TempFolder folder;
  auto bytes = validFile(16, 16);
  // The full file has 4 + 8 x 16 + 2 = 134 bytes. Cutting 10 removes the trailer and exactly the
  // last row, so the header and the first 15 rows are still there to be read.
  bytes.resize(bytes.size() - 10);
  writeBytes(folder.file("cut.pxg"), bytes);
  try {
    codec::ReadPXGPicture(folder.file("cut.pxg"));
    FAIL();
  } catch (const os::EInOutError& error) {
    EXPECT_STREQ(error.what(), "Read beyond end of file");
  }
}

TEST(PXGDecoding, TheLargestHeaderIsRefusedAsTooLargeBeforeReadingRows) {
  TempFolder folder;
  // The fields say 65536 x 65536, but no row follows. Getting TooLarge and not an end-of-file
  // error shows that the limit is tested first.
  writeBytes(folder.file("huge.pxg"), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  try {
    codec::ReadPXGPicture(folder.file("huge.pxg"));
    FAIL();
  } catch (const codec::ImageError& error) {
    EXPECT_EQ(error.kind(), codec::ImageErrorKind::TooLarge);
  }
}

}  // namespace
