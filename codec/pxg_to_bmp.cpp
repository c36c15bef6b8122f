#include <algorithm>
#include <vector>

#include "codec/bmp_format.h"
#include "codec/file_routines.h"
#include "codec/pxg_format.h"

namespace codec {

void ConvertPXGToBMP(const std::string& input, const std::string& output, ExistingFile existing) {
  RawFile source = RawFile::open(input, OpenMode::ReadOnly);
  std::uint8_t headerBytes[4];
  source.readBlock(headerBytes, sizeof headerBytes);
  const PXGHeader header = parsePXGHeader(headerBytes);
  const std::size_t planeRowBytes = RowBytes(header.width);
  const std::size_t bmpRowBytes = std::size_t(pictureStride(header.width));

  ReplacingFile target(output, existing);
  RawFile& file = target.file();
  const auto bmpHeader = makeBMPHeader(header.width, header.height);
  file.writeBlock(bmpHeader.data(), bmpHeader.size());

  // The BMP wants the bottom row first: read blocks of PXG rows from the end backwards.
  // Both buffers together stay near 1.5 MiB whatever the picture's size.
  const std::uint32_t rowsPerBlock =
      std::uint32_t(std::clamp<std::size_t>((std::size_t(1) << 20) / bmpRowBytes, 1, header.height));
  std::vector<std::uint8_t> planes(planeRowBytes * rowsPerBlock);
  std::vector<std::uint8_t> pixels(bmpRowBytes * rowsPerBlock, 0);
  for (std::uint32_t end = header.height; end > 0;) {
    const std::uint32_t rows = std::min(rowsPerBlock, end);
    const std::uint32_t first = end - rows;
    source.seek(kPXGHeaderBytes + std::uint64_t(first) * planeRowBytes);
    source.readBlock(planes.data(), planeRowBytes * rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
      // Output row r is the PXG row `end - 1 - r`; row padding stays zero.
      decodePXGRow(planes.data() + std::size_t(rows - 1 - r) * planeRowBytes, header.width,
                   pixels.data() + std::size_t(r) * bmpRowBytes);
    }
    file.writeBlock(pixels.data(), bmpRowBytes * rows);
    end = first;
  }
  source.close();
  target.commit();
}

}  // namespace codec
