#include "codec/streaming_conversions.h"

#include <algorithm>
#include <cstring>

#include "codec/bmp/bmp_format.h"
#include "codec/parallel_blocks.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/file_routines.h"

namespace codec {

namespace {

// Blocks of rows, each encoded into one buffer and written with one write. The picture
// rows behind a block are asked for a few at a time, `rowsPerRead`, so that they stay in
// a core's cache (the PXG rows take a sixth of their bytes).
struct Blocks {
  Blocks(const PictureRows& rows, std::size_t blockBytes, std::size_t readBytes)
      : source(rows),
        width(rows.width()),
        rowBytes(RowBytes(rows.width())),
        rowsPerBlock(std::uint32_t(std::clamp<std::size_t>(blockBytes / rowBytes, 1, rows.height()))),
        rowsPerRead(std::uint32_t(std::clamp<std::size_t>(readBytes / (3 * std::size_t(width)), 1, rowsPerBlock))),
        count((rows.height() - 1) / rowsPerBlock + 1) {}

  std::uint32_t first(std::uint32_t block) const { return block * rowsPerBlock; }
  std::uint32_t rowsIn(std::uint32_t block) const { return std::min(rowsPerBlock, source.height() - first(block)); }
  std::size_t bytesIn(std::uint32_t block) const { return rowBytes * rowsIn(block); }

  // Calls `encodeRow(row, planes)` for each row of `block`.
  template <class EncodeRow>
  void encode(std::uint32_t block, RowBuffer& input, std::uint8_t* planes, EncodeRow&& encodeRow) const {
    for (std::uint32_t done = 0; done < rowsIn(block); done += rowsPerRead) {
      const std::uint32_t count = std::min(rowsPerRead, rowsIn(block) - done);
      const RowSpan span = source.rows(first(block) + done, count, input);
      for (std::uint32_t r = 0; r < count; ++r) encodeRow(span.row(r), planes + (done + r) * rowBytes);
    }
  }

  const PictureRows& source;
  const std::uint32_t width;
  const std::size_t rowBytes;
  const std::uint32_t rowsPerBlock;
  const std::uint32_t rowsPerRead;
  const std::uint32_t count;
};

// Error diffusion goes from row to row: the calling thread encodes block after block.
void writeDiffused(const Blocks& blocks, os::RawFile& file, FloydSteinbergRows& diffusion) {
  RowBuffer input;
  RowBuffer planeBuffer;
  std::uint8_t* const planes = planeBuffer.bytes(blocks.rowBytes * blocks.rowsPerBlock);
  for (std::uint32_t block = 0; block < blocks.count; ++block) {
    blocks.encode(block, input, planes,
                  [&](const std::uint8_t* pixels, std::uint8_t* row) { diffusion.encode(pixels, row); });
    file.writeBlock(planes, blocks.bytesIn(block));
  }
}

// Encodes blocks on `threads` threads, each block written at its place in the file.
void writeInParallel(const Blocks& blocks, os::RawFile& file, unsigned threads, const PaletteReduction& palette) {
  runBlocks(blocks.count, threads, [&](std::uint32_t block, BlockBuffers& buffers) {
    std::uint8_t* const planes = buffers.output.bytes(blocks.rowBytes * blocks.rowsPerBlock);
    blocks.encode(block, buffers.input, planes, [&](const std::uint8_t* pixels, std::uint8_t* row) {
      encodePXGRow(pixels, blocks.width, row, palette);
    });
    file.writeBlockAt(kPXGHeaderBytes + std::uint64_t(blocks.first(block)) * blocks.rowBytes, planes,
                      blocks.bytesIn(block));
  });
}

}  // namespace

void WritePXGPicture(const PictureRows& rows, const std::string& FileName, Dither dither, os::ExistingFile existing,
                     const PaletteReduction& palette) {
  checkPXGWritable(rows.width(), rows.height());
  os::ReplacingFile target(FileName, existing);
  os::RawFile& file = target.file();
  const std::uint32_t widthField = rows.width() - 1;
  const std::uint32_t heightField = rows.height() - 1;
  const std::uint8_t header[4] = {std::uint8_t(widthField), std::uint8_t(widthField >> 8), std::uint8_t(heightField),
                                  std::uint8_t(heightField >> 8)};
  file.writeBlock(header, sizeof header);

  // Writes of about 128 KiB, from reads of about 192 KiB of picture rows.
  const Blocks blocks(rows, std::size_t(128) << 10, std::size_t(192) << 10);
  if (dither == Dither::FloydSteinberg) {
    FloydSteinbergRows diffusion(rows.width(), palette);
    writeDiffused(blocks, file, diffusion);
  } else {
    writeInParallel(blocks, file, threadsFor(std::uint64_t(rows.width()) * rows.height(), blocks.count), palette);
  }
  const std::uint8_t trailer[2] = {0, 0};
  file.writeBlockAt(kPXGHeaderBytes + std::uint64_t(blocks.rowBytes) * rows.height(), trailer, sizeof trailer);
  target.commit();
}

void ConvertPXGToBMP(const std::string& input, const std::string& output, os::ExistingFile existing,
                     const PaletteColors& colors) {
  const bool recolored = colors != standardPalette();
  os::RawFile source = os::RawFile::open(input, os::OpenMode::ReadOnly);
  std::uint8_t headerBytes[4];
  source.readBlock(headerBytes, sizeof headerBytes);
  const PXGHeader header = parsePXGHeader(headerBytes);
  const std::size_t planeRowBytes = RowBytes(header.width);
  const std::size_t pixelBytes = 3 * std::size_t(header.width);
  const std::size_t bmpRowBytes = std::size_t(pictureStride(header.width));

  os::ReplacingFile target(output, existing);
  os::RawFile& file = target.file();
  const auto bmpHeader = makeBMPHeader(header.width, header.height);
  file.writeBlock(bmpHeader.data(), bmpHeader.size());

  // Blocks of about 256 KiB of BMP rows, bottom row first as the BMP wants them, each
  // decoded from its PXG rows and written at its place; memory stays small whatever the
  // picture's size.
  const std::uint32_t rowsPerBlock =
      std::uint32_t(std::clamp<std::size_t>((std::size_t(256) << 10) / bmpRowBytes, 1, header.height));
  const std::uint32_t blocks = (header.height - 1) / rowsPerBlock + 1;
  const unsigned threads = threadsFor(std::uint64_t(header.width) * header.height, blocks);
  runBlocks(blocks, threads, [&](std::uint32_t block, BlockBuffers& buffers) {
    const std::uint32_t firstOut = block * rowsPerBlock;  // counted from the bottom row
    const std::uint32_t rows = std::min(rowsPerBlock, header.height - firstOut);
    const std::uint32_t firstPXGRow = header.height - firstOut - rows;
    std::uint8_t* const planes = buffers.input.bytes(planeRowBytes * rows);
    source.readBlockAt(kPXGHeaderBytes + std::uint64_t(firstPXGRow) * planeRowBytes, planes, planeRowBytes * rows);
    std::uint8_t* const pixels = buffers.output.bytes(bmpRowBytes * rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
      // Output row r is PXG row firstPXGRow + rows - 1 - r; row padding is zero.
      std::uint8_t* const row = pixels + std::size_t(r) * bmpRowBytes;
      decodePXGRow(planes + std::size_t(rows - 1 - r) * planeRowBytes, header.width, row);
      if (recolored) recolorPXGRow(row, header.width, colors);
      std::memset(row + pixelBytes, 0, bmpRowBytes - pixelBytes);
    }
    file.writeBlockAt(bmpHeader.size() + std::uint64_t(firstOut) * bmpRowBytes, pixels, bmpRowBytes * rows);
  });
  source.close();
  target.commit();
}

}  // namespace codec
