/*
 * Writes a picture as an uncompressed 24-bit BMP: a 54-byte header, then the pixel rows from the
 * bottom up. The header follows from the width and height alone, and rows are copied unchanged
 * because they already have the file's layout. An empty picture is refused before the target is
 * opened, and commit() comes last, once every write has returned.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "codec/bmp_format.h"
#include "codec/errors.h"
#include "codec/replacing_file.h"

namespace codec {

namespace {

// The casts keep the low 8 bits, so 0x1234 is stored as 34 12: BMP fields are little-endian,
// whatever the machine.
void put16(std::uint8_t* p, std::uint32_t value) {
  p[0] = std::uint8_t(value);
  p[1] = std::uint8_t(value >> 8);
}
void put32(std::uint8_t* p, std::uint32_t value) {
  put16(p, value);
  put16(p + 2, value >> 16);
}

constexpr std::uint32_t kHeaderBytes = 14 + 40;
constexpr std::uint32_t kPixelsPerMetre = 3780;  // 96 dots per inch

}  // namespace

std::array<std::uint8_t, 54> makeBMPHeader(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t imageBytes = pictureStride(width) * height;
  const std::uint64_t fileBytes = kHeaderBytes + imageBytes;
  // The size fields have 32 bits. Past 4294967295 bytes in total both are written as 0 rather than
  // as a cut number.
  const bool fits = fileBytes <= UINT32_MAX;
  std::array<std::uint8_t, kHeaderBytes> header{};
  header[0] = 'B';
  header[1] = 'M';
  put32(&header[2], fits ? std::uint32_t(fileBytes) : 0);
  put32(&header[10], kHeaderBytes);
  put32(&header[14], 40);
  put32(&header[18], width);
  put32(&header[22], height);
  put16(&header[26], 1);
  put16(&header[28], 24);
  put32(&header[30], 0);  // no compression
  put32(&header[34], fits ? std::uint32_t(imageBytes) : 0);
  put32(&header[38], kPixelsPerMetre);
  put32(&header[42], kPixelsPerMetre);
  return header;
}

void WriteBMPPicture(const Picture& picture, const std::string& FileName, ExistingFile existing) {
  if (picture.empty()) {
    throw ImageError(ImageErrorKind::Unsupported, "An empty picture (" + std::to_string(picture.width()) + " x " +
                                                      std::to_string(picture.height()) +
                                                      " pixels) cannot be saved as a BMP file");
  }
  // A Picture row is a 24-bit BMP row: blue, green, red, padded with zeros to 4 bytes.
  const std::size_t rowBytes = picture.stride();
  const std::array<std::uint8_t, kHeaderBytes> header = makeBMPHeader(picture.width(), picture.height());
  ReplacingFile target(FileName, existing);
  RawFile& file = target.file();
  file.writeBlock(header.data(), header.size());
  // Bottom row first, many rows per write.
  const std::uint32_t rowsPerWrite =
      std::uint32_t(std::clamp<std::size_t>((std::size_t(1) << 20) / rowBytes, 1, picture.height()));
  // A write takes 1 MiB of rows, but at least one and at most the whole picture. At 1000 x 1000 a
  // row has 3000 bytes, so the writes take 349, 349 and 302 rows.
  std::vector<std::uint8_t> buffer(rowBytes * rowsPerWrite);
  for (std::uint32_t done = 0; done < picture.height(); done += rowsPerWrite) {
    const std::uint32_t rows = std::min(rowsPerWrite, picture.height() - done);
    for (std::uint32_t r = 0; r < rows; ++r) {
      // done + r counts rows from the bottom: with 5 rows, 0 gives row 4 and 4 gives row 0.
      std::memcpy(buffer.data() + r * rowBytes, picture.row(picture.height() - 1 - (done + r)), rowBytes);
    }
    file.writeBlock(buffer.data(), rowBytes * rows);
  }
  target.commit();
}

}  // namespace codec
