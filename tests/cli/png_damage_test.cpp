// Damaged PNG files through pxgconv: every chunk's checksum is checked up to the end
// chunk before anything is written, so a file damaged after its last row is refused as
// one damaged before it is.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/png_chunks.h"
#include "cli/pxgconv_support.h"
#include "codec/bmp/bmp_format.h"
#include "codec/png/png_format.h"
#include "samples/pictures.h"
#include "support/temp_folder.h"

using pxgconv_testing::pxgconv;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

using namespace png_chunks;

// The picture's PNG with its image data cut into three data chunks, checksums right.
std::vector<Chunk> threeDataChunks(const codec::Picture& picture, const TempFolder& folder) {
  codec::WritePNGPicture(picture, folder.file("whole.png"));
  std::vector<Chunk> chunks;
  Bytes data;
  for (Chunk& chunk : chunksOf(readBytes(folder.file("whole.png")))) {
    if (chunk.type == "IDAT") {
      data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    } else if (chunk.type == "IEND") {
      const std::size_t third = data.size() / 3;
      chunks.push_back({"IDAT", Bytes(data.begin(), data.begin() + std::ptrdiff_t(third))});
      chunks.push_back({"IDAT", Bytes(data.begin() + std::ptrdiff_t(third), data.begin() + std::ptrdiff_t(2 * third))});
      chunks.push_back({"IDAT", Bytes(data.begin() + std::ptrdiff_t(2 * third), data.end())});
      chunks.push_back(chunk);
    } else {
      chunks.push_back(chunk);
    }
  }
  return chunks;
}

// Where chunk `index`'s checksum lies in `png` (negative indices from the end).
std::size_t checksumOffset(const Bytes& png, int index) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + bigEndian(png, at))
    ends.push_back(at + 8 + bigEndian(png, at));
  return ends[index < 0 ? ends.size() + std::size_t(index) : std::size_t(index)];
}

TEST(DamagedPNG, IsRefusedWhereverTheDamageLiesAndNothingIsWritten) {
  const codec::Picture picture = samples::photoLike(97, 61);
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"a wrong checksum in the first data chunk",
       [](Bytes png) {
         png[checksumOffset(png, 1)] ^= 0x01;
         return png;
       },
       "Bad PNG file: invalid chunk checksum"},
      {"a wrong checksum in the last data chunk",
       [](Bytes png) {
         png[checksumOffset(png, -2)] ^= 0x80;
         return png;
       },
       "Bad PNG file: invalid chunk checksum"},
      {"a wrong checksum in the end chunk",
       [](Bytes png) {
         png[checksumOffset(png, -1)] ^= 0x10;
         return png;
       },
       "Bad PNG file: invalid chunk checksum"},
      {"no end chunk",
       [](Bytes png) {
         png.resize(png.size() - 12);
         return png;
       },
       "Bad PNG file: it ends too soon"},
      {"half an end chunk",
       [](Bytes png) {
         png.resize(png.size() - 5);
         return png;
       },
       "Bad PNG file: it ends too soon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeBytes(folder.file("in.png"), c.damage(pngOf(threeDataChunks(picture, folder))));
    const std::vector<std::string> before = folder.entries();
    for (const char* output : {"out.pxg", "out.bmp", "out.png"}) {
      const auto result = pxgconv(folder, {"in.png", output});
      EXPECT_EQ(result.exitCode, 1) << output;
      EXPECT_EQ(result.err, std::string("pxgconv: in.png: ") + c.message + "\n") << output;
      EXPECT_EQ(folder.entries(), before) << output;
    }
  }
}

TEST(DamagedPNG, IntactFilesOfSeveralDataChunksAndBytesAfterTheEndChunkAreRead) {
  // Bytes after the end chunk are not part of the PNG: the picture before them is whole
  // and every checksum checked, so they are ignored as every PNG reader ignores them.
  const codec::Picture picture = samples::photoLike(97, 61);
  TempFolder folder;
  const Bytes intact = pngOf(threeDataChunks(picture, folder));
  Bytes followed = intact;
  for (const char c : std::string("appended by a download tool")) followed.push_back(std::uint8_t(c));
  for (const auto& [name, bytes] : {std::pair{"intact.png", intact}, std::pair{"followed.png", followed}}) {
    SCOPED_TRACE(name);
    writeBytes(folder.file(name), bytes);
    const auto result = pxgconv(folder, {"-f", name, "out.bmp"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(codec::samePixels(codec::ReadBMPPicture(folder.file("out.bmp")), picture.copy()));
  }
}

}  // namespace

namespace {

// The PNG `picture` makes with its header's height set to `height` and `extra` more bytes
// of pixel data (a data chunk of zeros) after its own.
Bytes taller(const codec::Picture& picture, std::uint32_t height, std::size_t extra, const TempFolder& folder) {
  codec::WritePNGPicture(picture, folder.file("source.png"));
  std::vector<Chunk> chunks;
  for (Chunk& chunk : chunksOf(readBytes(folder.file("source.png")))) {
    if (chunk.type == "IHDR") {
      for (int i = 0; i < 4; ++i) chunk.data[4 + i] = std::uint8_t(height >> (24 - 8 * i));
    }
    if (chunk.type == "IEND" && extra > 0) chunks.push_back({"IDAT", Bytes(extra, 0)});
    chunks.push_back(chunk);
  }
  return pngOf(chunks);
}

// A header that promises more rows than the file's pixel data can inflate to is refused
// before their memory is taken (under a limit far below the picture's size); an indexed
// picture without its palette gets libspng's reason whatever the output; a picture too
// large to hold names the input, not the output that needed it whole.
TEST(DamagedPNG, HeadersThatPromiseMoreThanTheFileHoldsAndTheirMessages) {
  TempFolder folder;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::uint64_t limit = 0;  // the sanitizers reserve far more address space than any such limit
#else
  const std::uint64_t limit = std::uint64_t(64) << 20;
#endif
  writeBytes(folder.file("promise.png"), taller(samples::photoLike(16384, 2), 16384, 0, folder));
  std::size_t data = 0;
  for (const Chunk& chunk : chunksOf(readBytes(folder.file("promise.png")))) data += chunk.type == "IDAT" ? chunk.data.size() : 0;
  for (const char* output : {"out.pxg", "out.bmp", "out.png"}) {
    const auto result = pxgconv(folder, {"promise.png", output}, limit);
    EXPECT_EQ(result.exitCode, 1) << output;
    EXPECT_EQ(result.err, "pxgconv: promise.png: Bad PNG file: its pixel data (" + std::to_string(data) +
                              " bytes) cannot hold 16384 x 16384 pixels\n")
        << output;
  }
  std::vector<Chunk> withoutPalette;
  codec::WritePNGPicture(samples::photoLike(5, 4), folder.file("few.png"));  // indexed: a palette of its colours
  for (Chunk& chunk : chunksOf(readBytes(folder.file("few.png")))) {
    if (chunk.type != "PLTE") withoutPalette.push_back(chunk);
  }
  writeBytes(folder.file("nopalette.png"), pngOf(withoutPalette));
  for (const char* output : {"out.pxg", "out.bmp", "out.png"}) {
    const auto result = pxgconv(folder, {"nopalette.png", output});
    EXPECT_EQ(result.err, "pxgconv: nopalette.png: Bad PNG file: missing PLTE for indexed image\n") << output;
  }
  // 20000 x 15000 (300,000,000 pixels, over the limit) with data enough for its rows: a
  // BMP or PNG output holds it whole, and the refusal is about the input.
  writeBytes(folder.file("large.png"), taller(codec::Picture(20000, 8, codec::White), 15000, 40000, folder));
  for (const char* output : {"out.bmp", "out.png"}) {
    const auto result = pxgconv(folder, {"large.png", output}, limit);
    EXPECT_EQ(result.err,
              "pxgconv: large.png: Picture too large: 20000 x 15000 pixels is over the limit of 268435456 pixels\n")
        << output;
  }
  EXPECT_EQ(folder.entries(),
            (std::vector<std::string>{"few.png", "large.png", "nopalette.png", "promise.png", "source.png"}));
}

}  // namespace
