#include "codec/pxg/pxg_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include "codec/errors.h"
#include "codec/kernels.h"
#include "codec/palette/nearest_color.h"
#include "codec/parallel_blocks.h"
#include "codec/pxg/planes_internal.h"

namespace codec {

void checkPXGWritable(std::uint64_t width, std::uint64_t height) {
  refuseEmptyPicture(width, height, "PXG");
  if (width > kMaxPXGSide || height > kMaxPXGSide) {
    throw ImageError(ImageErrorKind::TooLarge, "Picture too large for a PXG file: " + std::to_string(width) + " x " +
                                                   std::to_string(height) +
                                                   " pixels; a PXG file holds at most 65536 x 65536 pixels");
  }
}

namespace {

// planeBits[i] holds bit 3 of palette index i in byte 0, bit 2 in byte 1, bit 1 in byte 2
// and bit 0 in byte 3: shifted into place, the four bytes are the four plane bytes.
constexpr std::array<std::uint32_t, 16> makePlaneBits() {
  std::array<std::uint32_t, 16> bits{};
  for (unsigned index = 0; index < 16; ++index) {
    bits[index] = ((index >> 3) & 1) | (((index >> 2) & 1) << 8) | (((index >> 1) & 1) << 16) | ((index & 1) << 24);
  }
  return bits;
}
constexpr std::array<std::uint32_t, 16> kPlaneBits = makePlaneBits();

// Stores `packed` (the kPlaneBits of eight pixels, each shifted to its bit) as plane byte
// `byte` of each of the four plane rows.
void storePlaneBytes(std::uint8_t* planes, std::uint32_t planeBytes, std::uint32_t byte, std::uint32_t packed) {
  planes[byte] = std::uint8_t(packed);
  planes[planeBytes + byte] = std::uint8_t(packed >> 8);
  planes[2 * planeBytes + byte] = std::uint8_t(packed >> 16);
  planes[3 * planeBytes + byte] = std::uint8_t(packed >> 24);
}

// Packs the palette indices of `count` pixels, from pixel 8 x `firstByte` on, into the
// four plane rows.
void packIndices(const std::uint8_t* indices, std::uint32_t count, std::uint8_t* planes, std::uint32_t planeBytes,
                 std::uint32_t firstByte) {
  for (std::uint32_t k = 0; k < count; k += 8) {
    std::uint32_t packed = 0;
    for (std::uint32_t j = 0; j < 8 && k + j < count; ++j) packed |= kPlaneBits[indices[k + j]] << (7 - j);
    storePlaneBytes(planes, planeBytes, firstByte + k / 8, packed);
  }
}

// encodePXGRow for a palette other than the window's: the indices of a run of pixels at a
// time, then packed eight to a plane byte.
void encodeWithPalette(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* planes,
                       const PaletteReduction& palette) {
  const std::uint32_t planeBytes = PlaneBytes(width);
  std::array<std::uint8_t, 1024> indices;
  for (std::uint32_t x = 0; x < width; x += std::uint32_t(indices.size())) {
    const std::uint32_t count = std::min<std::uint32_t>(std::uint32_t(indices.size()), width - x);
    palette.nearestIndices(pixels + 3 * std::size_t(x), count, indices.data());
    packIndices(indices.data(), count, planes, planeBytes, x / 8);
  }
}

}  // namespace

void encodePXGRow(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* planes,
                  const PaletteReduction& palette) {
  if (!palette.isStandard()) {
    encodeWithPalette(pixels, width, planes, palette);
    return;
  }
  const std::uint32_t planeBytes = PlaneBytes(width);
  // The first plane byte left to the table.
  const std::uint32_t first = std::uint32_t(
      pixelsDoneByVectorBlocks(
          width, [&](std::size_t blocks) { detail::encodePlaneBlocksAVX2(pixels, blocks, planes, planeBytes); }) /
      8);
  if (first == planeBytes) return;  // all done by the vector kernel: no table made
  std::uint32_t byte = detail::encodePlaneBytesWasm(pixels, width, planes, planeBytes, first);
  if (byte == planeBytes) return;
  const NearestColorTable& table = nearestColorTable();
  for (; byte < planeBytes; ++byte) {
    const std::uint32_t count = std::min<std::uint32_t>(8, width - 8 * byte);
    const std::uint8_t* pixel = pixels + 24 * std::size_t(byte);
    std::uint32_t packed = 0;
    for (std::uint32_t k = 0; k < count; ++k, pixel += 3) {
      packed |= kPlaneBits[table.nearest(pixel[2], pixel[1], pixel[0])] << (7 - k);
    }
    storePlaneBytes(planes, planeBytes, byte, packed);
  }
}

namespace {

// a / 16 rounded to the nearest, halves away from zero.
std::int32_t sixteenths(std::int32_t a) { return a >= 0 ? (a + 8) >> 4 : -((-a + 8) >> 4); }

}  // namespace

FloydSteinbergRows::FloydSteinbergRows(std::uint32_t width, const PaletteReduction& palette)
    : width_(width),
      palette_(palette),
      current_(3 * (std::size_t(width) + 2), 0),
      next_(3 * (std::size_t(width) + 2), 0),
      indices_(width) {}

void FloydSteinbergRows::encode(const std::uint8_t* pixels, std::uint8_t* planes) {
  const PaletteReduction& table = palette_;
  const std::uint32_t planeBytes = PlaneBytes(width_);
  std::fill(next_.begin(), next_.end(), 0);
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint8_t* pixel = pixels + 3 * std::size_t(x);
    std::int32_t value[3];  // red, green, blue with the error carried here
    for (unsigned c = 0; c < 3; ++c) {
      value[c] = std::clamp(std::int32_t(pixel[2 - c]) + sixteenths(current_[3 * (x + 1) + c]), 0, 255);
    }
    const unsigned index = table.nearest(std::uint8_t(value[0]), std::uint8_t(value[1]), std::uint8_t(value[2]));
    indices_[x] = std::uint8_t(index);
    const Color chosen = palette_.colors()[index];
    const std::int32_t chosenValue[3] = {redOf(chosen), greenOf(chosen), blueOf(chosen)};
    for (unsigned c = 0; c < 3; ++c) {
      const std::int32_t error = value[c] - chosenValue[c];
      current_[3 * (x + 2) + c] += 7 * error;
      next_[3 * x + c] += 3 * error;
      next_[3 * (x + 1) + c] += 5 * error;
      next_[3 * (x + 2) + c] += error;
    }
  }
  packIndices(indices_.data(), width_, planes, planeBytes, 0);
  std::swap(current_, next_);
}

void reduceRowToPalette(std::uint8_t* pixels, std::uint32_t width, const PaletteReduction& palette) {
  std::array<std::uint8_t, 1024> indices;
  for (std::uint32_t x = 0; x < width;) {
    const std::uint32_t count = std::min<std::uint32_t>(std::uint32_t(indices.size()), width - x);
    palette.nearestIndices(pixels, count, indices.data());
    for (std::uint32_t i = 0; i < count; ++i, pixels += 3) {
      const Color color = palette.colors()[indices[i]];
      pixels[0] = blueOf(color);
      pixels[1] = greenOf(color);
      pixels[2] = redOf(color);
    }
    x += count;
  }
}

void ReduceToPalette(Picture& picture) {
  for (std::uint32_t y = 0; y < picture.height(); ++y) reduceRowToPalette(picture.row(y), picture.width());
}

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

  // Calls `encodeRow(row, planes)` for each row of `block`; with `changed`, adds the
  // pixels whose colour the encoding changed (`scratch`: a row of pixels).
  template <class EncodeRow>
  void encode(std::uint32_t block, RowBuffer& input, std::uint8_t* planes, EncodeRow&& encodeRow,
              std::atomic<std::uint64_t>* changed = nullptr, const PaletteReduction* palette = nullptr,
              std::uint8_t* scratch = nullptr) const {
    std::uint64_t changedHere = 0;
    for (std::uint32_t done = 0; done < rowsIn(block); done += rowsPerRead) {
      const std::uint32_t count = std::min(rowsPerRead, rowsIn(block) - done);
      const RowSpan span = source.rows(first(block) + done, count, input);
      for (std::uint32_t r = 0; r < count; ++r) {
        std::uint8_t* const row = planes + (done + r) * rowBytes;
        encodeRow(span.row(r), row);
        if (changed != nullptr) changedHere += changedInRow(span.row(r), row, width, *palette, scratch);
      }
    }
    if (changed != nullptr) changed->fetch_add(changedHere, std::memory_order_relaxed);
  }

  const PictureRows& source;
  const std::uint32_t width;
  const std::size_t rowBytes;
  const std::uint32_t rowsPerBlock;
  const std::uint32_t rowsPerRead;
  const std::uint32_t count;
};

// Error diffusion goes from row to row: the calling thread encodes block after block.
void writeDiffused(const Blocks& blocks, os::RawFile& file, FloydSteinbergRows& diffusion,
                   const PaletteReduction& palette, std::atomic<std::uint64_t>* changed) {
  RowBuffer input;
  RowBuffer planeBuffer;
  std::vector<std::uint8_t> scratch(changed != nullptr ? 3 * std::size_t(blocks.width) : 0);
  std::uint8_t* const planes = planeBuffer.bytes(blocks.rowBytes * blocks.rowsPerBlock);
  for (std::uint32_t block = 0; block < blocks.count; ++block) {
    blocks.encode(
        block, input, planes, [&](const std::uint8_t* pixels, std::uint8_t* row) { diffusion.encode(pixels, row); },
        changed, &palette, scratch.data());
    file.writeBlock(planes, blocks.bytesIn(block));
  }
}

// Encodes blocks on `threads` threads, each block written at its place in the file.
void writeInParallel(const Blocks& blocks, os::RawFile& file, unsigned threads, const PaletteReduction& palette,
                     std::atomic<std::uint64_t>* changed) {
  runBlocks(blocks.count, threads, [&](std::uint32_t block, BlockBuffers& buffers) {
    std::uint8_t* const planes = buffers.output.bytes(blocks.rowBytes * blocks.rowsPerBlock);
    std::vector<std::uint8_t> scratch(changed != nullptr ? 3 * std::size_t(blocks.width) : 0);
    blocks.encode(
        block, buffers.input, planes,
        [&](const std::uint8_t* pixels, std::uint8_t* row) { encodePXGRow(pixels, blocks.width, row, palette); },
        changed, &palette, scratch.data());
    file.writeBlockAt(kPXGHeaderBytes + std::uint64_t(blocks.first(block)) * blocks.rowBytes, planes,
                      blocks.bytesIn(block));
  });
}

// What each index of a picture of palette indices into `from` becomes in `palette`, each
// entry judged once: itself where the two palettes are the same 16 colours (the indices
// are kept, even where two entries show one colour), else the nearest of its colour (an
// index past the end of `from` shows black). `changes` tells the entries whose colour the
// reduction changes.
struct IndexMapping {
  std::array<std::uint32_t, 256> planeBits{};  // kPlaneBits of each entry's index
  std::array<std::uint8_t, 256> changes{};
  bool anyChanges = false;
};

IndexMapping mappingOf(std::span<const Color> from, const PaletteReduction& palette) {
  IndexMapping mapping;
  const bool same = from.size() == 16 && std::equal(from.begin(), from.end(), palette.colors().begin());
  for (unsigned entry = 0; entry < 256; ++entry) {
    if (same && entry < 16) {
      mapping.planeBits[entry] = kPlaneBits[entry];
      continue;
    }
    const Color color = entry < from.size() ? from[entry] : rgb(0, 0, 0);
    const unsigned nearest = palette.nearest(redOf(color), greenOf(color), blueOf(color));
    mapping.planeBits[entry] = kPlaneBits[nearest];
    mapping.changes[entry] = palette.colors()[nearest] != color;
    mapping.anyChanges = mapping.anyChanges || mapping.changes[entry] != 0;
  }
  return mapping;
}

// `count` rows of indices encoded through `mapping` into plane rows at `planes`; the
// pixels whose colour changed.
std::uint64_t encodeIndexRows(const IndexSpan& indices, std::uint32_t count, std::uint32_t width,
                              const IndexMapping& mapping, std::uint8_t* planes) {
  const std::uint32_t planeBytes = PlaneBytes(width), wholeBytes = width / 8;
  std::uint64_t changed = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint8_t* row = indices.row(r);
    std::uint8_t* const out = planes + std::size_t(r) * 4 * planeBytes;
    for (std::uint32_t byte = 0; byte < wholeBytes; ++byte) {
      const std::uint8_t* eight = row + 8 * std::size_t(byte);
      std::uint32_t packed = 0;
      for (std::uint32_t j = 0; j < 8; ++j) packed |= mapping.planeBits[eight[j]] << (7 - j);
      storePlaneBytes(out, planeBytes, byte, packed);
    }
    if (wholeBytes != planeBytes) {  // the row's last pixels
      std::uint32_t packed = 0;
      for (std::uint32_t j = 0; 8 * wholeBytes + j < width; ++j) packed |= mapping.planeBits[row[8 * wholeBytes + j]] << (7 - j);
      storePlaneBytes(out, planeBytes, wholeBytes, packed);
    }
    if (mapping.anyChanges) {
      for (std::uint32_t x = 0; x < width; ++x) changed += mapping.changes[row[x]];
    }
  }
  return changed;
}

// The picture of `rows` (a source of indices) block by block as writeInParallel() writes
// one of colours, its indices through `mapping`.
void writeIndicesInParallel(const PictureRows& rows, const Blocks& blocks, os::RawFile& file, unsigned threads,
                            const IndexMapping& mapping, std::atomic<std::uint64_t>* changed) {
  runBlocks(blocks.count, threads, [&](std::uint32_t block, BlockBuffers& buffers) {
    std::uint8_t* const planes = buffers.output.bytes(blocks.rowBytes * blocks.rowsPerBlock);
    const IndexSpan indices = rows.indexRows(blocks.first(block), blocks.rowsIn(block), buffers.input);
    const std::uint64_t changedHere = encodeIndexRows(indices, blocks.rowsIn(block), blocks.width, mapping, planes);
    if (changed != nullptr) changed->fetch_add(changedHere, std::memory_order_relaxed);
    file.writeBlockAt(kPXGHeaderBytes + std::uint64_t(blocks.first(block)) * blocks.rowBytes, planes,
                      blocks.bytesIn(block));
  });
}

// The checksum of the planes just written to `file` (padding bits 0, as written), read
// back in slices of about 1 MiB.
std::uint32_t writtenChecksum(const os::RawFile& file, std::uint32_t width, std::uint32_t height) {
  const std::size_t rowBytes = RowBytes(width);
  const std::uint32_t sliceRows = std::uint32_t(std::clamp<std::size_t>((std::size_t(1) << 20) / rowBytes, 1, height));
  std::vector<std::uint8_t> slice;
  std::uint32_t crc = 0;
  for (std::uint32_t y = 0; y < height; y += sliceRows) {
    const std::uint32_t count = std::min(sliceRows, height - y);
    slice.resize(rowBytes * count);
    file.readBlockAt(kPXGHeaderBytes + std::uint64_t(y) * rowBytes, slice.data(), slice.size());
    crc = crc32Of(slice.data(), slice.size(), crc);
  }
  return crc;
}

}  // namespace

std::uint64_t changedInRow(const std::uint8_t* pixels, const std::uint8_t* planes, std::uint32_t width,
                           const PaletteReduction& palette, std::uint8_t* scratch) {
  decodePXGRow(planes, width, scratch, palette.colors());
  if (std::memcmp(scratch, pixels, 3 * std::size_t(width)) == 0) return 0;
  std::uint64_t changed = 0;  // a loop the compiler turns into vector compares
  for (std::size_t i = 0; i < 3 * std::size_t(width); i += 3) {
    changed += unsigned(scratch[i] != pixels[i]) | unsigned(scratch[i + 1] != pixels[i + 1]) |
               unsigned(scratch[i + 2] != pixels[i + 2]);
  }
  return changed;
}

void WritePXGPicture(const PictureRows& rows, const std::string& FileName, Dither dither, os::ExistingFile existing,
                     const PaletteReduction& palette, std::uint64_t* changedPixels, const SpareWord* spare) {
  checkPXGWritable(rows.width(), rows.height());
  os::ReplacingFile target(FileName, existing);
  os::RawFile& file = target.file();
  target.reserve(kPXGHeaderBytes + std::uint64_t(RowBytes(rows.width())) * rows.height() + kPXGTrailer.size());
  const std::array<std::uint8_t, 4> header = makePXGHeader(rows.width(), rows.height());
  file.writeBlock(header.data(), header.size());

  // Writes of about 128 KiB, from reads of about 192 KiB of picture rows.
  const Blocks blocks(rows, std::size_t(128) << 10, std::size_t(192) << 10);
  std::atomic<std::uint64_t> changed{0};
  std::atomic<std::uint64_t>* const counting = changedPixels != nullptr ? &changed : nullptr;
  if (dither == Dither::FloydSteinberg) {
    FloydSteinbergRows diffusion(rows.width(), palette);
    writeDiffused(blocks, file, diffusion, palette, counting);
  } else {
    // A source read once in order is encoded block after block on this thread.
    const unsigned threads =
        rows.readOnceInOrder() ? 1 : threadsFor(std::uint64_t(rows.width()) * rows.height(), blocks.count);
    if (rows.palette().empty()) {
      writeInParallel(blocks, file, threads, palette, counting);
    } else {
      writeIndicesInParallel(rows, blocks, file, threads, mappingOf(rows.palette(), palette), counting);
    }
  }
  const std::uint64_t planeEnd = kPXGHeaderBytes + std::uint64_t(blocks.rowBytes) * rows.height();
  std::array<std::uint8_t, kPXGTrailerBytes> trailer = kPXGTrailer;
  if (spare != nullptr && writtenChecksum(file, rows.width(), rows.height()) == spare->planesCRC) {
    trailer = {std::uint8_t(spare->word), std::uint8_t(spare->word >> 8)};
  }
  file.writeBlockAt(planeEnd, trailer.data(), trailer.size());
  target.commit();
  if (changedPixels != nullptr) *changedPixels += changed.load();
}

std::array<std::uint8_t, 4> makePXGHeader(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t widthField = width - 1;
  const std::uint32_t heightField = height - 1;
  return {std::uint8_t(widthField), std::uint8_t(widthField >> 8), std::uint8_t(heightField),
          std::uint8_t(heightField >> 8)};
}

PXGPlanes encodePXGPlanes(const PictureRows& rows, Dither dither, const PaletteReduction& palette,
                          std::uint64_t* changedPixels) {
  checkPXGWritable(rows.width(), rows.height());
  const std::size_t rowBytes = RowBytes(rows.width());
  PXGPlanes encoded{rows.width(), rows.height(), std::vector<std::uint8_t>(rowBytes * rows.height())};
  std::vector<std::uint8_t>& planes = encoded.bytes;
  if (dither == Dither::None && !rows.palette().empty()) {
    // Indices to indices, each palette entry mapped once.
    const IndexMapping mapping = mappingOf(rows.palette(), palette);
    const std::uint32_t perCall = rowsPerBlock(rows, std::size_t(256) << 10);
    RowBuffer buffer;
    for (std::uint32_t y = 0; y < rows.height(); y += perCall) {
      const std::uint32_t count = std::min(perCall, rows.height() - y);
      const std::uint64_t changed =
          encodeIndexRows(rows.indexRows(y, count, buffer), count, rows.width(), mapping, planes.data() + y * rowBytes);
      if (changedPixels != nullptr) *changedPixels += changed;
    }
    return encoded;
  }
  std::optional<FloydSteinbergRows> diffusion;
  if (dither == Dither::FloydSteinberg) diffusion.emplace(rows.width(), palette);
  std::vector<std::uint8_t> scratch(changedPixels != nullptr ? 3 * std::size_t(rows.width()) : 0);
  forEachRow(rows, std::size_t(256) << 10, [&](std::uint32_t y, const std::uint8_t* pixels, const std::uint8_t*) {
    std::uint8_t* const row = planes.data() + y * rowBytes;
    if (diffusion) {
      diffusion->encode(pixels, row);
    } else {
      encodePXGRow(pixels, rows.width(), row, palette);
    }
    if (changedPixels != nullptr) *changedPixels += changedInRow(pixels, row, rows.width(), palette, scratch.data());
    return true;
  });
  return encoded;
}

void writePXGBytes(os::RawFile& file, const PXGPlanes& picture, std::uint16_t trailer) {
  const std::array<std::uint8_t, 4> header = makePXGHeader(picture.width, picture.height);
  file.writeBlock(header.data(), header.size());
  file.writeBlock(picture.bytes.data(), picture.bytes.size());
  const std::array<std::uint8_t, kPXGTrailerBytes> word = {std::uint8_t(trailer), std::uint8_t(trailer >> 8)};
  file.writeBlock(word.data(), word.size());
}

PXGPlanes cutOutTransparency(PXGPlanes& sprite, std::span<const std::uint8_t> alpha) {
  const std::uint32_t width = sprite.width, height = sprite.height;
  PXGPlanes mask{width, height, std::vector<std::uint8_t>(sprite.bytes.size(), 0)};
  const std::size_t planeBytes = PlaneBytes(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (alpha[std::size_t(y) * width + x] >= 128) continue;
      const std::uint8_t bit = std::uint8_t(0x80 >> (x % 8));
      for (unsigned plane = 0; plane < 4; ++plane) {
        const std::size_t at = (std::size_t(y) * 4 + plane) * planeBytes + x / 8;
        sprite.bytes[at] &= std::uint8_t(~bit);
        mask.bytes[at] |= bit;
      }
    }
  }
  return mask;
}

std::uint16_t trailerFor(const PXGPlanes& planes, const std::optional<SpareWord>& spare) {
  if (!spare || planesChecksum(planes.bytes.data(), planes.width, planes.height) != spare->planesCRC) return 0;
  return spare->word;
}

void blackenTransparent(Picture& picture, std::span<const std::uint8_t> alpha) {
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    std::uint8_t* row = picture.row(y);
    const std::uint8_t* rowAlpha = alpha.data() + std::size_t(y) * picture.width();
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      if (rowAlpha[x] < 128) std::fill_n(row + 3 * std::size_t(x), 3, std::uint8_t(0));
    }
  }
}

void WritePXGPicture(const Picture& picture, const std::string& FileName, Dither dither, os::ExistingFile existing,
                     const PaletteReduction& palette) {
  WritePXGPicture(PictureRowsOf(picture), FileName, dither, existing, palette);
}

}  // namespace codec
