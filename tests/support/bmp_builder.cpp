/*
 * Builds BMP files in memory as little-endian bytes. makeBMP lays out a zeroed file header and
 * info header, fills in the fields, then appends masks, palette, gap and pixels, so the offset and
 * size fields are written only once the lengths before them are known. packRows turns a per-pixel
 * function into padded rows of the kind the description's pixels field holds.
 */
#include "support/bmp_builder.h"

namespace testing_support {

namespace {
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  out[at] = std::uint8_t(value);
  out[at + 1] = std::uint8_t(value >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  put16(out, at, value);
  put16(out, at + 2, value >> 16);
}
}  // namespace

std::vector<std::uint8_t> makeBMP(const BMPDescription& description) {
  // The header size must be 12 or at least 16: the planes and bit depth below go into bytes 26 to
  // 29 without a bounds check.
  std::vector<std::uint8_t> out(14 + description.headerSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 14, description.headerSize);
  if (description.headerSize == 12) {
    put16(out, 18, std::uint32_t(description.width));
    put16(out, 20, std::uint32_t(description.height));
    put16(out, 22, 1);
    put16(out, 24, description.bitsPerPixel);
  } else {
    // Fields past the header's size are left out, as in a short OS/2 2.x header.
    auto field32 = [&](std::size_t offset, std::uint32_t value) {
      // With a 16-byte header the height at offset 8 fits (12 <= 16), while compression at 16 is
      // dropped.
      if (offset + 4 <= description.headerSize) put32(out, 14 + offset, value);
    };
    field32(4, std::uint32_t(description.width));
    field32(8, std::uint32_t(description.height));
    put16(out, 14 + 12, 1);
    put16(out, 14 + 14, description.bitsPerPixel);
    field32(16, description.compression);
    field32(20, std::uint32_t(description.pixels.size()));
    field32(32, description.coloursUsed.value_or(std::uint32_t(description.palette.size())));
    if (description.headerSize >= 52) {
      // A 52-byte header has room for three masks (40 + 8 + 4 = 52); a fourth needs 56.
      for (std::size_t c = 0; c < description.masks.size() && 40 + 4 * c + 4 <= description.headerSize; ++c) {
        field32(40 + 4 * c, description.masks[c]);
      }
    }
  }
  if (description.headerSize == 40) {
    for (std::uint32_t mask : description.masks) {
      out.resize(out.size() + 4);
      put32(out, out.size() - 4, mask);
    }
  }
  for (const auto& entry : description.palette) {
    out.push_back(entry[2]);
    out.push_back(entry[1]);
    out.push_back(entry[0]);
    if (description.headerSize != 12) out.push_back(0);
  }
  out.resize(out.size() + description.gapBeforePixels, 0xEE);
  // Must run before the pixels are appended, while the size still equals their start: a 40-byte
  // header, two palette entries and no gap give 14 + 40 + 8 = 62.
  put32(out, 10, description.pixelOffset.value_or(std::uint32_t(out.size())));
  out.insert(out.end(), description.pixels.begin(), description.pixels.end());
  put32(out, 2, std::uint32_t(out.size()));
  return out;
}

std::vector<std::uint8_t> packRows(std::uint32_t width, std::uint32_t height, unsigned bitsPerPixel,
                                   const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& value,
                                   bool topDown) {
  // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, 12
  // bytes.
  const std::size_t rowBytes = (std::size_t(width) * bitsPerPixel + 31) / 32 * 4;
  std::vector<std::uint8_t> out(rowBytes * height, 0);
  for (std::uint32_t fileRow = 0; fileRow < height; ++fileRow) {
    const std::uint32_t y = topDown ? fileRow : height - 1 - fileRow;
    std::uint8_t* row = out.data() + fileRow * rowBytes;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      switch (bitsPerPixel) {
        case 1:
        case 2:
        case 4:
        case 8: {
          const unsigned perByte = 8 / bitsPerPixel;
          // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0. A value wider than the pixel would spill into its neighbours.
          const unsigned shift = 8 - bitsPerPixel * (x % perByte + 1);
          row[x / perByte] |= std::uint8_t(v << shift);
          break;
        }
        case 16:
          row[2 * x] = std::uint8_t(v);
          row[2 * x + 1] = std::uint8_t(v >> 8);
          break;
        case 24:
          row[3 * x] = std::uint8_t(v);
          row[3 * x + 1] = std::uint8_t(v >> 8);
          row[3 * x + 2] = std::uint8_t(v >> 16);
          break;
        case 32:
          for (unsigned b = 0; b < 4; ++b) row[4 * x + b] = std::uint8_t(v >> (8 * b));
          break;
      }
    }
  }
  return out;
}

}  // namespace testing_support
