#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/color_table.h"
#include "codec/errors.h"
#include "os/replacing_file.h"

namespace codec {

namespace {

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

namespace {

// The headers of a width x height BMP of `bits` a pixel with `colours` palette entries
// after them, whose rows take `stride` bytes.
std::array<std::uint8_t, kHeaderBytes> headerFor(std::uint32_t width, std::uint32_t height, unsigned bits,
                                                 std::uint32_t colors, std::uint64_t stride) {
  const std::uint64_t imageBytes = stride * height;
  const std::uint32_t pixelsAt = kHeaderBytes + 4 * colors;
  const std::uint64_t fileBytes = pixelsAt + imageBytes;
  const bool fits = fileBytes <= UINT32_MAX;
  std::array<std::uint8_t, kHeaderBytes> header{};
  header[0] = 'B';
  header[1] = 'M';
  put32(&header[2], fits ? std::uint32_t(fileBytes) : 0);
  put32(&header[10], pixelsAt);
  put32(&header[14], 40);
  put32(&header[18], width);
  put32(&header[22], height);
  put16(&header[26], 1);
  put16(&header[28], bits);
  put32(&header[30], 0);  // no compression
  put32(&header[34], fits ? std::uint32_t(imageBytes) : 0);
  put32(&header[38], kPixelsPerMetre);
  put32(&header[42], kPixelsPerMetre);
  put32(&header[46], colors);  // the palette's entries; 0 for none
  put32(&header[50], 0);       // all of them matter
  return header;
}

// Writes the picture's rows bottom row first, many rows per write; `makeRow` fills one
// row of `rowBytes` (its padding included) for a picture row.
template <class MakeRow>
void writeRowsBottomUp(os::RawFile& file, std::uint32_t height, std::size_t rowBytes, MakeRow&& makeRow) {
  const std::uint32_t rowsPerWrite =
      std::uint32_t(std::clamp<std::size_t>((std::size_t(1) << 20) / rowBytes, 1, height));
  std::vector<std::uint8_t> buffer(rowBytes * rowsPerWrite);
  for (std::uint32_t done = 0; done < height; done += rowsPerWrite) {
    const std::uint32_t rows = std::min(rowsPerWrite, height - done);
    for (std::uint32_t r = 0; r < rows; ++r) makeRow(height - 1 - (done + r), buffer.data() + r * rowBytes);
    file.writeBlock(buffer.data(), rowBytes * rows);
  }
}

void writeIndexedBMP(const Picture& picture, const ColorTable& table, unsigned bits, const std::string& FileName,
                     os::ExistingFile existing) {
  const std::size_t rowBytes = (std::size_t(picture.width()) * bits + 31) / 32 * 4;
  const auto header = headerFor(picture.width(), picture.height(), bits, std::uint32_t(table.size()), rowBytes);
  std::vector<std::uint8_t> palette(4 * table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Color color = table.colors()[i];
    palette[4 * i] = blueOf(color);
    palette[4 * i + 1] = greenOf(color);
    palette[4 * i + 2] = redOf(color);
  }
  os::ReplacingFile target(FileName, existing);
  os::RawFile& file = target.file();
  file.writeBlock(header.data(), header.size());
  file.writeBlock(palette.data(), palette.size());
  writeRowsBottomUp(file, picture.height(), rowBytes, [&](std::uint32_t y, std::uint8_t* row) {
    std::fill(row, row + rowBytes, 0);
    table.indexRow(picture, y, bits, row);
  });
  target.commit();
}

}  // namespace

std::array<std::uint8_t, 54> makeBMPHeader(std::uint32_t width, std::uint32_t height) {
  return headerFor(width, height, 24, 0, pictureStride(width));
}

void WriteBMPPicture(const Picture& picture, const std::string& FileName, os::ExistingFile existing, BMPDepth depth) {
  if (picture.empty()) {
    throw ImageError(ImageErrorKind::Unsupported, "An empty picture (" + std::to_string(picture.width()) + " x " +
                                                      std::to_string(picture.height()) +
                                                      " pixels) cannot be saved as a BMP file");
  }
  if (depth != BMPDepth::Bits24) {
    const unsigned bits = unsigned(depth);
    const std::size_t most = std::size_t(1) << bits;
    const std::optional<ColorTable> table = ColorTable::of(picture, most);
    if (!table) {
      throw ImageError(ImageErrorKind::Unsupported, "The picture has more than " + std::to_string(most) +
                                                        " colours, more than a " + std::to_string(bits) +
                                                        "-bit BMP file holds");
    }
    writeIndexedBMP(picture, *table, bits, FileName, existing);
    return;
  }
  // A Picture row is a 24-bit BMP row: blue, green, red, padded with zeros to 4 bytes.
  const std::size_t rowBytes = picture.stride();
  const std::array<std::uint8_t, kHeaderBytes> header = makeBMPHeader(picture.width(), picture.height());
  os::ReplacingFile target(FileName, existing);
  os::RawFile& file = target.file();
  file.writeBlock(header.data(), header.size());
  writeRowsBottomUp(file, picture.height(), rowBytes,
                    [&](std::uint32_t y, std::uint8_t* row) { std::memcpy(row, picture.row(y), rowBytes); });
  target.commit();
}

}  // namespace codec
