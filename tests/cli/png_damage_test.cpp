// Damaged PNG files through pxgconv: every chunk's checksum is checked up to the end
// chunk before anything is written, so a file damaged after its last row is refused as
// one damaged before it is.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32Of(const std::uint8_t* data, std::size_t length) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t bigEndian(const Bytes& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

void appendBigEndian(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
}

struct Chunk {
  std::string type;
  Bytes data;
};

std::vector<Chunk> chunksOf(const Bytes& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = bigEndian(png, at);
    chunks.push_back({std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)),
                      Bytes(png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length))});
    at += 12 + length;
  }
  return chunks;
}

Bytes pngOf(const std::vector<Chunk>& chunks) {
  Bytes png(std::begin(codec::kPNGSignature), std::end(codec::kPNGSignature));
  for (const Chunk& chunk : chunks) {
    appendBigEndian(png, std::uint32_t(chunk.data.size()));
    Bytes typed(chunk.type.begin(), chunk.type.end());
    typed.insert(typed.end(), chunk.data.begin(), chunk.data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendBigEndian(png, crc32Of(typed.data(), typed.size()));
  }
  return png;
}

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
