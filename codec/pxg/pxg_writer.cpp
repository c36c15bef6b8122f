#include "codec/pxg/pxg_writer.h"

#include <algorithm>
#include <array>

#include "codec/errors.h"
#include "codec/palette/kernels.h"
#include "codec/palette/nearest_color.h"
#include "codec/streaming_conversions.h"

namespace codec {

void checkPXGWritable(std::uint64_t width, std::uint64_t height) {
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
    bits[index] = ((index >> 3) & 1) | (((index >> 2) & 1) << 8) | (((index >> 1) & 1) << 16) | ((index & 1) << 24);
  }
  return bits;
}
constexpr std::array<std::uint32_t, 16> kPlaneBits = makePlaneBits();

}  // namespace

namespace {

// encodePXGRow for a palette other than the window's: the indices of a run of pixels at a
// time, then packed eight to a plane byte.
void encodeWithPalette(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* planes,
                       const PaletteReduction& palette) {
  const std::uint32_t planeBytes = PlaneBytes(width);
  std::array<std::uint8_t, 1024> indices;
  for (std::uint32_t x = 0; x < width; x += std::uint32_t(indices.size())) {
    const std::uint32_t count = std::min<std::uint32_t>(std::uint32_t(indices.size()), width - x);
    palette.nearestIndices(pixels + 3 * std::size_t(x), count, indices.data());
    for (std::uint32_t k = 0; k < count; k += 8) {
      std::uint32_t packed = 0;
      for (std::uint32_t j = 0; j < 8 && k + j < count; ++j) packed |= kPlaneBits[indices[k + j]] << (7 - j);
      const std::uint32_t byte = (x + k) / 8;
      planes[byte] = std::uint8_t(packed);
      planes[planeBytes + byte] = std::uint8_t(packed >> 8);
      planes[2 * planeBytes + byte] = std::uint8_t(packed >> 16);
      planes[3 * planeBytes + byte] = std::uint8_t(packed >> 24);
    }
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
  const NearestColorTable& table = nearestColorTable();
  for (std::uint32_t byte = first; byte < planeBytes; ++byte) {
    const std::uint32_t count = std::min<std::uint32_t>(8, width - 8 * byte);
    const std::uint8_t* pixel = pixels + 24 * std::size_t(byte);
    std::uint32_t packed = 0;
    for (std::uint32_t k = 0; k < count; ++k, pixel += 3) {
      packed |= kPlaneBits[table.nearest(pixel[2], pixel[1], pixel[0])] << (7 - k);
    }
    planes[byte] = std::uint8_t(packed);
    planes[planeBytes + byte] = std::uint8_t(packed >> 8);
    planes[2 * planeBytes + byte] = std::uint8_t(packed >> 16);
    planes[3 * planeBytes + byte] = std::uint8_t(packed >> 24);
  }
}

namespace {

void setPlaneBits(std::uint8_t* planes, std::uint32_t planeBytes, std::uint32_t x, unsigned index) {
  const std::uint32_t packed = kPlaneBits[index] << (7 - x % 8);
  for (unsigned plane = 0; plane < 4; ++plane)
    planes[plane * planeBytes + x / 8] |= std::uint8_t(packed >> (8 * plane));
}

// a / 16 rounded to the nearest, halves away from zero.
std::int32_t sixteenths(std::int32_t a) { return a >= 0 ? (a + 8) >> 4 : -((-a + 8) >> 4); }

}  // namespace

FloydSteinbergRows::FloydSteinbergRows(std::uint32_t width, const PaletteReduction& palette)
    : width_(width),
      palette_(palette),
      current_(3 * (std::size_t(width) + 2), 0),
      next_(3 * (std::size_t(width) + 2), 0) {}

void FloydSteinbergRows::encode(const std::uint8_t* pixels, std::uint8_t* planes) {
  const PaletteReduction& table = palette_;
  const std::uint32_t planeBytes = PlaneBytes(width_);
  std::fill(planes, planes + 4 * std::size_t(planeBytes), std::uint8_t(0));
  std::fill(next_.begin(), next_.end(), 0);
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint8_t* pixel = pixels + 3 * std::size_t(x);
    std::int32_t value[3];  // red, green, blue with the error carried here
    for (unsigned c = 0; c < 3; ++c) {
      value[c] = std::clamp(std::int32_t(pixel[2 - c]) + sixteenths(current_[3 * (x + 1) + c]), 0, 255);
    }
    const unsigned index = table.nearest(std::uint8_t(value[0]), std::uint8_t(value[1]), std::uint8_t(value[2]));
    setPlaneBits(planes, planeBytes, x, index);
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

void WritePXGPicture(const Picture& picture, const std::string& FileName, Dither dither, os::ExistingFile existing,
                     const PaletteReduction& palette) {
  WritePXGPicture(PictureRowsOf(picture), FileName, dither, existing, palette);
}

}  // namespace codec
