/*
 * Encodes rows of 24-bit pixels, stored blue, green, red, as 4-bit palette indices split over four
 * bit planes, and saves them as a PXG file: a 4-byte header, the rows from row 0 on, two zero
 * bytes. Encoding and the in-place reduction share one nearest-colour table, so a reduced row
 * shows the colours whose indices encoding stores. Saving checks the size before it opens a file,
 * and the target is replaced only by the commit at the end, so an exception before that leaves an
 * existing file as it was.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "codec/errors.h"
#include "codec/nearest_colour.h"
#include "codec/pxg_format.h"
#include "codec/replacing_file.h"

namespace codec {

void checkPXGWritable(std::uint64_t width, std::uint64_t height) {
  // The header stores each side minus 1, so a side of 0 would wrap round and read as 65536.
  if (width == 0 || height == 0) {
    throw ImageError(ImageErrorKind::Unsupported, "An empty picture (" + std::to_string(width) + " x " +
                                                      std::to_string(height) +
                                                      " pixels) cannot be saved as a PXG file");
  }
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
    // Index 10 (binary 1010) gives 0x00010001: bits 3 and 1 are set, so bytes 0 and 2 hold a 1.
    bits[index] = ((index >> 3) & 1) | (((index >> 2) & 1) << 8) | (((index >> 1) & 1) << 16) | ((index & 1) << 24);
  }
  return bits;
}
constexpr std::array<std::uint32_t, 16> kPlaneBits = makePlaneBits();

}  // namespace

void encodePXGRow(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* planes) {
  const NearestColourTable& table = nearestColourTable();
  const std::uint32_t planeBytes = PlaneBytes(width);
  for (std::uint32_t byte = 0; byte < planeBytes; ++byte) {
    // The last byte may cover fewer than 8 pixels: at width 10 the second takes 2, in bits 7 and
    // 6, and its other bits stay 0.
    const std::uint32_t count = std::min<std::uint32_t>(8, width - 8 * byte);
    const std::uint8_t* pixel = pixels + 24 * std::size_t(byte);
    std::uint32_t packed = 0;
    for (std::uint32_t k = 0; k < count; ++k, pixel += 3) {
      // The leftmost pixel lands in bit 7; a shift of at most 7 keeps each plane's bit inside its
      // own byte.
      packed |= kPlaneBits[table.nearest(pixel[2], pixel[1], pixel[0])] << (7 - k);
    }
    planes[byte] = std::uint8_t(packed);
    planes[planeBytes + byte] = std::uint8_t(packed >> 8);
    planes[2 * planeBytes + byte] = std::uint8_t(packed >> 16);
    planes[3 * planeBytes + byte] = std::uint8_t(packed >> 24);
  }
}

void reducePXGRow(std::uint8_t* pixels, std::uint32_t width) {
  const NearestColourTable& table = nearestColourTable();
  for (std::uint32_t x = 0; x < width; ++x, pixels += 3) {
    const Color colour = paletteColor(table.nearest(pixels[2], pixels[1], pixels[0]));
    pixels[0] = blueOf(colour);
    pixels[1] = greenOf(colour);
    pixels[2] = redOf(colour);
  }
}

void ReduceToPalette(Picture& picture) {
  for (std::uint32_t y = 0; y < picture.height(); ++y) reducePXGRow(picture.row(y), picture.width());
}

void WritePXGPicture(const Picture& picture, const std::string& FileName) {
  checkPXGWritable(picture.width(), picture.height());
  ReplacingFile target(FileName);
  RawFile& file = target.file();
  // Width 640 is stored as 639, 0x027F, low byte first: 7F 02.
  const std::uint32_t widthField = picture.width() - 1;
  const std::uint32_t heightField = picture.height() - 1;
  const std::uint8_t header[4] = {std::uint8_t(widthField), std::uint8_t(widthField >> 8), std::uint8_t(heightField),
                                  std::uint8_t(heightField >> 8)};
  file.writeBlock(header, sizeof header);

  // Many rows per write, from one reused buffer.
  const std::size_t rowBytes = RowBytes(picture.width());
  // Rows of 320 bytes go 819 to a write; the height caps this, so a small picture gets a small
  // buffer.
  const std::uint32_t rowsPerWrite =
      std::uint32_t(std::clamp<std::size_t>((std::size_t(256) << 10) / rowBytes, 1, picture.height()));
  std::vector<std::uint8_t> buffer(rowBytes * rowsPerWrite);
  for (std::uint32_t y = 0; y < picture.height(); y += rowsPerWrite) {
    const std::uint32_t rows = std::min(rowsPerWrite, picture.height() - y);
    for (std::uint32_t r = 0; r < rows; ++r)
      encodePXGRow(picture.row(y + r), picture.width(), buffer.data() + r * rowBytes);
    file.writeBlock(buffer.data(), rowBytes * rows);
  }
  const std::uint8_t trailer[2] = {0, 0};
  file.writeBlock(trailer, sizeof trailer);
  target.commit();
}

}  // namespace codec
