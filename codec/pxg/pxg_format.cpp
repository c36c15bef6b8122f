#include "codec/pxg/pxg_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/kernels.h"
#include "codec/pxg/planes_internal.h"
#include "os/file_routines.h"

namespace codec {

bool CheckPXGFile(const std::string& FileName) {
  int status = 0;
  os::RawFile file = os::RawFile::open(FileName, os::OpenMode::ReadOnly, status);
  if (status != 0) return false;
  bool valid = false;
  if (file.length() >= kPXGHeaderBytes + kPXGTrailerBytes) {
    std::uint8_t header[4];
    file.readBlock(header, sizeof header);
    valid = file.length() == pxgFileLength(parsePXGHeader(header));
  }
  file.close();
  return valid;
}

bool canReadPXG(const FileStart& start) {
  if (start.headBytes < 4 || start.length < kPXGHeaderBytes + kPXGTrailerBytes) return false;
  return start.length == pxgFileLength(parsePXGHeader(start.head.data()));
}

bool CheckPXGBytes(const InputBytes& bytes) { return canReadPXG(FileStart::of(bytes)); }

std::string otherDepthReason(const FileStart& start) {
  if (start.headBytes < 4 || start.length < kPXGHeaderBytes + kPXGTrailerBytes) return {};
  struct OtherDepth {
    unsigned bitsPerPixel;
    const char* colours;
  };
  static constexpr OtherDepth kOtherDepths[] = {{8, "256"}, {2, "4"}, {1, "2"}};
  const PXGHeader header = parsePXGHeader(start.head.data());
  for (const OtherDepth& depth : kOtherDepths) {
    const std::uint64_t rowBytes = (std::uint64_t(header.width) * depth.bitsPerPixel + 7) / 8;
    if (start.length == kPXGHeaderBytes + rowBytes * header.height + kPXGTrailerBytes) {
      return "its size matches a GetImage dump of a " + std::string(depth.colours) + "-colour screen (" +
             std::to_string(header.width) + " x " + std::to_string(header.height) +
             " pixels), and only 16-colour dumps are PXG files";
    }
  }
  return {};
}

namespace {

struct DecodeTables {
  // spread[b] has byte k (k = 0 for the most significant bit of b) equal to that bit:
  // one plane byte spread over the eight pixels it holds.
  std::array<std::uint64_t, 256> spread{};
  // The 16 palette colours as pixel bytes blue, green, red, plus one spare byte so that
  // a pixel can be stored with one 4-byte copy.
  std::array<std::array<std::uint8_t, 4>, 16> colors{};

  DecodeTables() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::uint64_t lanes = 0;
      for (unsigned k = 0; k < 8; ++k) {
        if (byte & (0x80u >> k)) lanes |= std::uint64_t(1) << (8 * k);
      }
      spread[byte] = lanes;
    }
    for (unsigned index = 0; index < 16; ++index) {
      const Color color = paletteColor(index);
      colors[index] = {blueOf(color), greenOf(color), redOf(color), 0};
    }
  }
};

const DecodeTables& decodeTables() {
  static const DecodeTables tables;
  return tables;
}

}  // namespace

void decodePXGRow(const std::uint8_t* planes, std::uint32_t width, std::uint8_t* pixels) {
  const DecodeTables& tables = decodeTables();
  const std::uint32_t planeBytes = PlaneBytes(width);
  const std::uint8_t* plane0 = planes;
  const std::uint8_t* plane1 = planes + planeBytes;
  const std::uint8_t* plane2 = planes + 2 * planeBytes;
  const std::uint8_t* plane3 = planes + 3 * planeBytes;
  auto indicesOf = [&](std::uint32_t byte) {
    // Byte k of the result is the palette index of pixel 8 x byte + k.
    return (tables.spread[plane0[byte]] << 3) | (tables.spread[plane1[byte]] << 2) |
           (tables.spread[plane2[byte]] << 1) | tables.spread[plane3[byte]];
  };
  // Blocks of 32 pixels with vector instructions where the processor has them.
  const std::uint32_t first = std::uint32_t(  // the first plane byte left
      pixelsDoneByVectorBlocks(
          width, [&](std::size_t blocks) { detail::decodePlaneBlocksAVX2(planes, planeBytes, blocks, pixels); }) /
      8);
  if (first == planeBytes) return;
  // Whole groups of eight that do not hold the row's last pixel: each pixel is one
  // 4-byte store whose spare byte the next pixel overwrites.
  const std::uint32_t fastGroups = (width - 1) / 8;
  std::uint8_t* out = pixels + 24 * std::size_t(first);
  for (std::uint32_t byte = first; byte < fastGroups; ++byte, out += 24) {
    const std::uint64_t indices = indicesOf(byte);
    for (unsigned k = 0; k < 8; ++k) std::memcpy(out + 3 * k, tables.colors[(indices >> (8 * k)) & 15].data(), 4);
  }
  // The last group, up to the row's last pixel, stored three bytes a pixel so that
  // nothing past the row is touched.
  const std::uint64_t indices = indicesOf(fastGroups);
  const std::uint32_t rest = width - 8 * fastGroups;
  for (unsigned k = 0; k < rest; ++k) std::memcpy(out + 3 * k, tables.colors[(indices >> (8 * k)) & 15].data(), 3);
}

namespace {

// spread[b] has byte k equal to bit 7 - k of b: one plane byte over the indices of the
// eight pixels it holds. The colour decoder's tables are its own, so that it keeps them
// folded in.
struct IndexSpread {
  std::array<std::uint64_t, 256> spread{};
  IndexSpread() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned k = 0; k < 8; ++k) spread[byte] |= std::uint64_t((byte >> (7 - k)) & 1) << (8 * k);
    }
  }
};

const IndexSpread& indexSpread() {
  static const IndexSpread tables;
  return tables;
}

}  // namespace

void decodePXGIndexRow(const std::uint8_t* planes, std::uint32_t width, std::uint8_t* indices) {
  const std::array<std::uint64_t, 256>& spread = indexSpread().spread;
  const std::uint32_t planeBytes = PlaneBytes(width);
  for (std::uint32_t byte = 0; byte < planeBytes; ++byte) {
    // Byte k is the palette index of pixel 8 x byte + k.
    const std::uint64_t eight = (spread[planes[byte]] << 3) | (spread[planes[planeBytes + byte]] << 2) |
                                (spread[planes[2 * planeBytes + byte]] << 1) | spread[planes[3 * planeBytes + byte]];
    const std::uint32_t count = std::min<std::uint32_t>(8, width - 8 * byte);
    if (count == 8) {
      for (unsigned k = 0; k < 8; ++k) indices[8 * byte + k] = std::uint8_t(eight >> (8 * k));
    } else {
      for (std::uint32_t k = 0; k < count; ++k) indices[8 * byte + k] = std::uint8_t(eight >> (8 * k));
    }
  }
}

namespace {

// Rewrites `width` pixels of a row decoded with the window's palette so that each pixel
// shows `colors` at its palette index instead.
void recolorPXGRow(std::uint8_t* pixels, std::uint32_t width, const PaletteColors& colors) {
  // Each component of the window's colours is 0, 85, 170 or 255: two bits a channel tell
  // the 16 apart.
  const auto key = [](std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return (unsigned(red) / 85 << 4) | (unsigned(green) / 85 << 2) | unsigned(blue) / 85;
  };
  std::array<Color, 64> shown{};
  for (unsigned index = 0; index < 16; ++index) {
    const Color standard = paletteColor(index);
    shown[key(blueOf(standard), greenOf(standard), redOf(standard))] = colors[index];
  }
  for (std::uint32_t x = 0; x < width; ++x, pixels += 3) {
    const Color color = shown[key(pixels[0], pixels[1], pixels[2])];
    pixels[0] = blueOf(color);
    pixels[1] = greenOf(color);
    pixels[2] = redOf(color);
  }
}

}  // namespace

void decodePXGRow(const std::uint8_t* planes, std::uint32_t width, std::uint8_t* pixels, const PaletteColors& colors) {
  decodePXGRow(planes, width, pixels);
  if (colors != standardPalette()) recolorPXGRow(pixels, width, colors);
}

PXGFile::PXGFile(InputBytes bytes, const PaletteColors& colors)
    : bytes_(std::move(bytes)), colors_(colors), recolored_(colors != standardPalette()) {
  std::uint8_t headerBytes[4];
  bytes_.readAt(0, headerBytes, sizeof headerBytes);
  header_ = parsePXGHeader(headerBytes);
}

RowSpan PXGFile::rows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const {
  const std::size_t rowBytes = RowBytes(header_.width);
  const std::size_t stride = std::size_t(pictureStride(header_.width));
  // The pixel rows after the plane rows in one buffer.
  std::uint8_t* const planes = buffer.bytes((stride + rowBytes) * count);
  std::uint8_t* const pixels = planes + rowBytes * count;
  decodeInto(first, count, planes, pixels, std::ptrdiff_t(stride));
  return RowSpan{pixels, std::ptrdiff_t(stride)};
}

void PXGFile::copyRows(std::uint32_t first, std::uint32_t count, std::uint8_t* top, std::ptrdiff_t step,
                       RowBuffer& buffer) const {
  decodeInto(first, count, buffer.bytes(RowBytes(header_.width) * std::size_t(count)), top, step);
}

void PXGFile::decodeInto(std::uint32_t first, std::uint32_t count, std::uint8_t* planes, std::uint8_t* top,
                         std::ptrdiff_t step) const {
  const std::size_t rowBytes = RowBytes(header_.width);
  bytes_.readAt(kPXGHeaderBytes + std::uint64_t(first) * rowBytes, planes, rowBytes * count);
  for (std::uint32_t r = 0; r < count; ++r) {
    std::uint8_t* const row = top + std::ptrdiff_t(r) * step;
    decodePXGRow(planes + r * rowBytes, header_.width, row);
    if (recolored_) recolorPXGRow(row, header_.width, colors_);
  }
}

IndexSpan PXGFile::indexRows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const {
  const std::size_t rowBytes = RowBytes(header_.width);
  // The index rows after the plane rows in one buffer.
  std::uint8_t* const planes = buffer.bytes((rowBytes + header_.width) * std::size_t(count));
  std::uint8_t* const indices = planes + rowBytes * count;
  bytes_.readAt(kPXGHeaderBytes + std::uint64_t(first) * rowBytes, planes, rowBytes * count);
  for (std::uint32_t r = 0; r < count; ++r) {
    decodePXGIndexRow(planes + r * rowBytes, header_.width, indices + std::size_t(r) * header_.width);
  }
  return IndexSpan{indices, std::ptrdiff_t(header_.width)};
}

Picture ReadPXGPicture(InputBytes bytes, const PaletteColors& colors, std::uint64_t maxPixels) {
  PXGFile file(std::move(bytes), colors);
  Picture picture = readWhole(file, maxPixels);
  file.close();
  return picture;
}

Picture ReadPXGPicture(const std::string& FileName) { return ReadPXGPicture(InputBytes::file(FileName)); }

}  // namespace codec
