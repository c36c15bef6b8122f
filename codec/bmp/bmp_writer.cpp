#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/color_table.h"
#include "codec/errors.h"
#include "codec/parallel_blocks.h"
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

// Writes the rows of `rows` as the BMP file's rows, bottom row first, `rowBytes` a row
// (its padding included) after `pixelsAt` bytes of headers and palette: blocks of rows in
// the file's order, so that the file grows from its start (a write far past the end makes
// some filesystems fill the gap first), each made by `makeRows(first, count, top, step,
// buffer)` into one buffer and written at its place, on every core where the picture is
// large enough. The source must allow rows in any order.
template <class MakeRows>
void writeRowBlocks(const PictureRows& rows, const os::RawFile& file, std::uint64_t pixelsAt, std::size_t rowBytes,
                    MakeRows&& makeRows) {
  const std::uint32_t height = rows.height();
  const std::uint32_t perBlock = std::uint32_t(std::clamp<std::size_t>(kBlockScratchBytes / rowBytes, 1, height));
  const std::uint32_t blocks = (height - 1) / perBlock + 1;
  runBlocks(blocks, threadsFor(std::uint64_t(rows.width()) * height, blocks),
            [&](std::uint32_t block, BlockBuffers& buffers) {
              const std::uint32_t inFile = block * perBlock;  // rows before it in the file
              const std::uint32_t count = std::min(perBlock, height - inFile);
              const std::uint32_t first = height - inFile - count;  // its top row
              std::uint8_t* const out = buffers.output.bytes(rowBytes * count);
              // The block's top row is the last in the file's order.
              makeRows(first, count, out + rowBytes * (count - 1), -std::ptrdiff_t(rowBytes), buffers.input);
              file.writeBlockAt(pixelsAt + std::uint64_t(inFile) * rowBytes, out, rowBytes * count);
            });
}

// The rows of `rows` as indices into `palette` of `bits` bits each: through `table` from
// their colours, or without one their own indices (rows.indexRows()).
void writeIndexedBMP(const PictureRows& rows, std::span<const Color> palette, const ColorTable* table, unsigned bits,
                     const std::string& FileName, os::ExistingFile existing) {
  const std::size_t rowBytes = (std::size_t(rows.width()) * bits + 31) / 32 * 4;
  const auto header = headerFor(rows.width(), rows.height(), bits, std::uint32_t(palette.size()), rowBytes);
  std::vector<std::uint8_t> entries(4 * palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    entries[4 * i] = blueOf(palette[i]);
    entries[4 * i + 1] = greenOf(palette[i]);
    entries[4 * i + 2] = redOf(palette[i]);
  }
  os::ReplacingFile target(FileName, existing);
  target.reserve(header.size() + entries.size() + std::uint64_t(rowBytes) * rows.height());
  os::RawFile& file = target.file();
  file.writeBlock(header.data(), header.size());
  file.writeBlock(entries.data(), entries.size());
  writeRowBlocks(
      rows, file, header.size() + entries.size(), rowBytes,
      [&](std::uint32_t first, std::uint32_t count, std::uint8_t* top, std::ptrdiff_t step, RowBuffer& buffer) {
        if (table != nullptr) {
          const RowSpan span = rows.rows(first, count, buffer);
          for (std::uint32_t r = 0; r < count; ++r) {
            std::uint8_t* const row = top + std::ptrdiff_t(r) * step;
            std::fill(row, row + rowBytes, 0);
            table->indexRow(span.row(r), rows.width(), bits, row);
          }
          return;
        }
        const IndexSpan span = rows.indexRows(first, count, buffer);
        for (std::uint32_t r = 0; r < count; ++r) {
          std::uint8_t* const row = top + std::ptrdiff_t(r) * step;
          std::fill(row, row + rowBytes, 0);
          packIndexRow(span.row(r), rows.width(), bits, row);
        }
      });
  target.commit();
}

}  // namespace

std::array<std::uint8_t, 54> makeBMPHeader(std::uint32_t width, std::uint32_t height) {
  return headerFor(width, height, 24, 0, pictureStride(width));
}

void WriteBMPPicture(const PictureRows& rows, const std::string& FileName, os::ExistingFile existing, BMPDepth depth,
                     bool keepIndices) {
  refuseEmptyPicture(rows.width(), rows.height(), "BMP");
  const std::span<const Color> palette = rows.palette();
  if (depth != BMPDepth::Bits24 && keepIndices) {
    if (palette.empty() || palette.size() > (std::size_t(1) << unsigned(depth))) {
      throw ImageError(ImageErrorKind::Unsupported, "The picture's indices do not fit a " +
                                                        std::to_string(unsigned(depth)) + "-bit BMP file");
    }
    writeIndexedBMP(rows, palette, nullptr, unsigned(depth), FileName, existing);
    return;
  }
  // The file holds the bottom row first (and a palette before the rows): a source that
  // can be read only once, from the top, is read whole first.
  if (rows.readOnceInOrder()) {
    WriteBMPPicture(PictureRowsOf(readWhole(rows)), FileName, existing, depth);
    return;
  }
  if (depth != BMPDepth::Bits24) {
    const unsigned bits = unsigned(depth);
    const std::size_t most = std::size_t(1) << bits;
    const std::optional<ColorTable> table = ColorTable::of(rows, most);
    if (!table) {
      throw ImageError(ImageErrorKind::Unsupported, "The picture has more than " + std::to_string(most) +
                                                        " colours, more than a " + std::to_string(bits) +
                                                        "-bit BMP file holds");
    }
    writeIndexedBMP(rows, table->colors(), &*table, bits, FileName, existing);
    return;
  }
  // A 24-bit BMP row is a Picture row: blue, green, red, padded with zeros to 4 bytes.
  const std::size_t rowBytes = std::size_t(pictureStride(rows.width()));
  const std::size_t pixelBytes = 3 * std::size_t(rows.width());
  const std::array<std::uint8_t, kHeaderBytes> header = makeBMPHeader(rows.width(), rows.height());
  os::ReplacingFile target(FileName, existing);
  target.reserve(header.size() + std::uint64_t(rowBytes) * rows.height());
  os::RawFile& file = target.file();
  file.writeBlock(header.data(), header.size());
  writeRowBlocks(
      rows, file, header.size(), rowBytes,
      [&](std::uint32_t first, std::uint32_t count, std::uint8_t* top, std::ptrdiff_t step, RowBuffer& buffer) {
        rows.copyRows(first, count, top, step, buffer);
        if (rowBytes == pixelBytes) return;
        for (std::uint32_t r = 0; r < count; ++r) {
          std::uint8_t* const row = top + std::ptrdiff_t(r) * step;
          std::memset(row + pixelBytes, 0, rowBytes - pixelBytes);
        }
      });
  target.commit();
}

void WriteBMPPicture(const Picture& picture, const std::string& FileName, os::ExistingFile existing, BMPDepth depth) {
  WriteBMPPicture(PictureRowsOf(picture), FileName, existing, depth);
}

}  // namespace codec
