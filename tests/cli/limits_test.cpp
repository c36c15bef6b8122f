// Headers that declare pictures of extreme shapes, through every pxgconv command that
// reads a file, under a 64 MB memory limit: each is refused with a clear message (too
// large, or bad where the file cannot hold what it declares) or done within the limit;
// nothing is allocated from a header before a limit is asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/png_chunks.h"
#include "cli/pxgconv_support.h"
#include "support/temp_folder.h"

using pxgconv_testing::pxgconv;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

using png_chunks::Bytes;

void appendLittleEndian(Bytes& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(i < 8 ? std::uint8_t(value >> (8 * i)) : 0);
}

// A PNG whose header declares `width` x `height` pixels of `bits` a sample of colour type
// `colorType`, with a few bytes of image data.
Bytes pngDeclaring(std::uint32_t width, std::uint32_t height, std::uint8_t bits, std::uint8_t colorType) {
  Bytes header;
  png_chunks::appendBigEndian(header, width);
  png_chunks::appendBigEndian(header, height);
  header.insert(header.end(), {bits, colorType, 0, 0, 0});
  std::vector<png_chunks::Chunk> chunks = {{"IHDR", header}};
  if (colorType == 3) chunks.push_back({"PLTE", Bytes(6, 0)});
  // zlib's stream of 16 zero bytes.
  chunks.push_back({"IDAT", {0x78, 0x9c, 0x63, 0x60, 0x40, 0x05, 0x00, 0x00, 0x10, 0x00, 0x01}});
  chunks.push_back({"IEND", {}});
  return png_chunks::pngOf(chunks);
}

// A BMP with a 40-byte info header declaring `width` x `height` at `bits` a pixel, `length`
// bytes long (zeros after the headers).
Bytes bmpDeclaring(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint64_t length) {
  Bytes bmp = {'B', 'M'};
  appendLittleEndian(bmp, length <= UINT32_MAX ? length : 0, 4);
  appendLittleEndian(bmp, 0, 4);
  appendLittleEndian(bmp, bits <= 8 ? 54 + 4 * (1u << bits) : 54, 4);
  appendLittleEndian(bmp, 40, 4);
  appendLittleEndian(bmp, width, 4);
  appendLittleEndian(bmp, height, 4);
  appendLittleEndian(bmp, 1, 2);
  appendLittleEndian(bmp, bits, 2);
  appendLittleEndian(bmp, 0, 24);
  if (length < 100) bmp.resize(std::size_t(length), 0);
  return bmp;
}

struct Shape {
  const char* name;
  std::string file;       // its name, whose extension the batch's output must not share
  Bytes bytes;            // the file's first bytes
  std::uint64_t length;   // the whole file's (sparse past the bytes)
  const char* converted;  // what converting it to PXG, or its thumbnail, says
};

TEST(PxgconvLimits, HeadersOfExtremeShapesAreRefusedOrDoneWithinTheMemoryLimit) {
  const char* const tooWide7 = "Picture too large: 700000000 pixels wide is over the limit of 1048576 pixels a row";
  const char* const tooWide31 = "Picture too large: 2147483647 pixels wide is over the limit of 1048576 pixels a row";
  const char* const shortBMP = "Bad bitmap file: it is shorter than the pixel data it declares";
  std::vector<Shape> shapes;
  for (const std::uint8_t bits : {1, 2, 4, 8, 16}) {
    const Bytes png = pngDeclaring(700'000'000, 1, bits, 0);
    shapes.push_back({"grey PNG 700,000,000 x 1", "grey" + std::to_string(bits) + ".png", png, png.size(), tooWide7});
  }
  for (const auto& [bits, type] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{8, 2}, {16, 6}, {8, 3}}) {
    const Bytes png = pngDeclaring(700'000'000, 1, bits, type);
    shapes.push_back(
        {"colour PNG 700,000,000 x 1", "colour" + std::to_string(type) + ".png", png, png.size(), tooWide7});
  }
  const Bytes wide = pngDeclaring(0x7FFFFFFF, 1, 8, 2), tall = pngDeclaring(1, 0x7FFFFFFF, 8, 2),
              square = pngDeclaring(65536, 65536, 8, 2);
  shapes.push_back({"PNG 2^31-1 x 1", "wide.png", wide, wide.size(), tooWide31});
  shapes.push_back({"PNG 1 x 2^31-1", "tall.png", tall, tall.size(), nullptr});
  shapes.push_back({"PNG 65536 x 65536 in a small file", "square.png", square, square.size(),
                    "Bad PNG file: its pixel data (11 bytes) cannot hold 65536 x 65536 pixels"});
  shapes.push_back({"BMP 2^31-1 x 1 in 100 bytes", "wide.bmp", bmpDeclaring(0x7FFFFFFF, 1, 24, 100), 100, shortBMP});
  shapes.push_back({"BMP 1 x 2^31-1 in 100 bytes", "tall.bmp", bmpDeclaring(1, 0x7FFFFFFF, 24, 100), 100, shortBMP});
  shapes.push_back(
      {"BMP 65536 x 65536 in 100 bytes", "square.bmp", bmpDeclaring(65536, 65536, 24, 100), 100, shortBMP});
  // Long enough for what it declares (a sparse file): refused for its width alone.
  const std::uint64_t rowBytes = (std::uint64_t(0x7FFFFFFF) + 31) / 32 * 4;
  shapes.push_back({"BMP 2^31-1 x 1 at 1 bit, whole", "whole.bmp", bmpDeclaring(0x7FFFFFFF, 1, 1, 62 + rowBytes),
                    62 + rowBytes, tooWide31});
  Bytes pxg = {0xFF, 0xFF, 0xFF, 0xFF};
  pxg.resize(100, 0);
  shapes.push_back({"PXG 65536 x 65536 in 100 bytes", "square.pxg", pxg, 100, "not a BMP, PNG or PXG file"});

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers reserve far more address space than the limit: the commands run
  // without it, for the sanitizers' own checks, and the peak is not judged.
  constexpr bool limited = false;
#else
  constexpr bool limited = true;
#endif
  const std::uint64_t limit = limited ? std::uint64_t(64) << 20 : 0;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name + (" (" + shape.file + ")"));
    TempFolder folder;
    writeBytes(folder.file(shape.file), shape.bytes);
    if (shape.length > shape.bytes.size()) std::filesystem::resize_file(folder.file(shape.file), shape.length);
    std::filesystem::create_directory(folder.file("out"));
    struct Command {
      const char* name;
      std::vector<std::string> arguments;
      bool refusesAsConverting;
    };
    const Command commands[] = {
        {"conversion", {shape.file, "out.pxg"}, true},
        {"thumbnail", {"--thumbnail=128", shape.file, "thumb.png"}, true},
        {"batch", {"-t", "pxg", "-d", "out", shape.file}, true},
        {"list", {"--list", shape.file}, false},
        {"extract", {"--extract", shape.file, "-d", "out"}, false},
    };
    for (const Command& command : commands) {
      SCOPED_TRACE(command.name);
      const auto result = pxgconv(folder, command.arguments, limit);
      EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode << ": " << result.err;
      if (limited) {
        EXPECT_GT(result.peakMemory, 0u);
        EXPECT_LT(result.peakMemory, limit) << "peak " << result.peakMemory;
      }
      EXPECT_EQ(result.err.find("std::"), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("memory"), std::string::npos) << result.err;
      if (command.refusesAsConverting && shape.converted != nullptr) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(shape.converted), std::string::npos) << result.err;
      }
    }
  }
}

#ifndef _WIN32  // Wine keeps a job's memory limit without acting on it
// A picture within the limits that the memory cap leaves no room for: an interlaced PNG
// is decoded whole, 16384 x 16384 at 3 bytes a pixel (with pixel data enough to promise
// it: 800,000 bytes, of which the first 8 are a zlib stream). Said as the runtime says it,
// with the file named, and nothing written.
TEST(PxgconvLimits, RunningOutOfMemoryIsSaidSoWithTheFileNamed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit this test sets";
#endif
  TempFolder folder;
  Bytes header;
  png_chunks::appendBigEndian(header, 16384);
  png_chunks::appendBigEndian(header, 16384);
  header.insert(header.end(), {8, 2, 0, 0, 1});  // 8-bit RGB, interlaced
  writeBytes(
      folder.file("big.png"),
      png_chunks::pngOf({{"IHDR", header},
                         {"IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
                         {"IDAT", Bytes(800'000, 0)},
                         {"IEND", {}}}));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"big.png", "out.pxg"}, {"--thumbnail=64", "big.png", "thumb.png"}}) {
    const auto result = pxgconv(folder, arguments, std::uint64_t(64) << 20);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "pxgconv: big.png: Out of memory\n");
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"big.png"});
}
#endif

}  // namespace

namespace {

// A bank's commands take memory for the pictures' places, not for their count times
// anything more: a 10 MB bank of a million 1 x 1 pictures (given from offset 0: a 1 x 1
// header of zeros is no picture the finder claims) is listed, planned for extraction and
// put back under a 64 MB limit. (The extraction's million files are not written: its
// folder cannot be made, after every output is planned and checked.)
#ifndef _WIN32  // Wine counts its own commitments in a job's and takes minutes over a million lines
TEST(PxgconvLimits, AMillionPicturesTakeLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit this test sets";
#endif
  TempFolder folder;
  Bytes bank(std::size_t(10) * 1'000'000, 0);
  for (std::size_t i = 0; i < 1'000'000; ++i) bank[i * 10 + 4] = std::uint8_t(i * 37 + 1);
  writeBytes(folder.file("MANY.DAT"), bank);
  writeBytes(folder.file("MANY-0000007.pxg"), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // index 0; the bank's is 8
  const std::uint64_t limit = std::uint64_t(64) << 20;
  const auto listed = pxgconv(folder, {"--list", "--offset=0", "MANY.DAT"}, limit);
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("\n1000000  9999990  1x1   10\ntrailing bytes: none\n"), std::string::npos)
      << listed.out.substr(listed.out.size() - 200);
  const auto planned = pxgconv(folder, {"--extract", "--offset=0", "-t", "pxg", "-d", "MANY.DAT/out", "MANY.DAT"}, limit);
  EXPECT_EQ(planned.exitCode, 1);
  EXPECT_EQ(planned.err, "pxgconv: MANY.DAT: is a file, not a folder: -d names the folder to write into\n");
  const auto replaced = pxgconv(folder, {"--replace", "--offset=0", "MANY.DAT", "MANY-0000007.pxg"}, limit);
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(replaced.err, "picture 7 of 1000000 replaced in MANY.DAT\n");
  bank[6 * 10 + 4] &= 0x7F;  // the pixel's bit of plane 0 cleared, the padding bits kept
  EXPECT_EQ(testing_support::readBytes(folder.file("MANY.DAT")), bank);
  for (const auto* result : {&listed, &planned, &replaced}) {
    if (result->peakMemory > 0) {
      EXPECT_LT(result->peakMemory, limit);
    }
  }
}

#endif

}  // namespace
