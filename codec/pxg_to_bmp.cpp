#include <algorithm>
#include <cstring>

#include "codec/bmp_format.h"
#include "codec/file_routines.h"
#include "codec/parallel_blocks.h"
#include "codec/pxg_format.h"

namespace codec {

void ConvertPXGToBMP(const std::string& input, const std::string& output, ExistingFile existing) {
  RawFile source = RawFile::open(input, OpenMode::ReadOnly);
  std::uint8_t headerBytes[4];
  source.readBlock(headerBytes, sizeof headerBytes);
  const PXGHeader header = parsePXGHeader(headerBytes);
  const std::size_t planeRowBytes = RowBytes(header.width);
  const std::size_t pixelBytes = 3 * std::size_t(header.width);
  const std::size_t bmpRowBytes = std::size_t(pictureStride(header.width));

  ReplacingFile target(output, existing);
  RawFile& file = target.file();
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
      std::memset(row + pixelBytes, 0, bmpRowBytes - pixelBytes);
    }
    file.writeBlockAt(bmpHeader.size() + std::uint64_t(firstOut) * bmpRowBytes, pixels, bmpRowBytes * rows);
  });
  source.close();
  target.commit();
}

}  // namespace codec
