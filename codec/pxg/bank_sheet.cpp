/*
 * Lays a bank's pictures out on one sheet and reads them back by place. packSheet() computes the
 * places from the sizes alone; makeSheet() decodes each picture and copies it to its place, on a
 * colour sheet and a matching transparency sheet. sheetShowsPicture() and alphaAt() take the same
 * places to compare or cut out a rectangle, so the pictures must come in the same order each time.
 */
#include "codec/pxg/bank_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"

namespace codec {

namespace {

// The picture at `picture` of `bank`, decoded whole.
Picture pictureOf(const InputBytes& bank, const BankPicture& picture, const PaletteColors& colors) {
  // Reads header and trailer too, because the decoder is handed the bytes as a complete PXG file.
  std::vector<std::uint8_t> bytes(std::size_t(picture.length));
  bank.readAt(picture.offset, bytes.data(), bytes.size());
  return ReadPXGPicture(InputBytes::memory(bytes, bank.name()), colors);
}

void copyInto(Picture& sheet, const Picture& picture, SheetLayout::Place place) {
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    // Rows hold 3 bytes a pixel, hence the factor on both the offset and the length.
    std::memcpy(sheet.row(place.y + y) + 3 * std::size_t(place.x), picture.row(y), 3 * std::size_t(picture.width()));
  }
}

}  // namespace

SheetLayout packSheet(std::span<const BankPicture> pictures) {
  std::uint64_t area = 0, widest = 0;
  for (const BankPicture& picture : pictures) {
    area += (std::uint64_t(picture.width) + 1) * (std::uint64_t(picture.height) + 1);
    widest = std::max<std::uint64_t>(widest, picture.width);
  }
  // Four 32 x 32 pictures give 4 x 33 x 33 = 4356, so side is 66. Two fit in a row (32 + 1 + 32 =
  // 65), the third starts a new one at y = 33, and the sheet is 65 x 65.
  std::uint64_t side = std::uint64_t(std::ceil(std::sqrt(double(area))));
  while (side * side < area) ++side;  // exact whatever the rounding
  while (side > 0 && (side - 1) * (side - 1) >= area) --side;
  const std::uint64_t rowWidth = std::max(widest, side);
  SheetLayout layout;
  std::uint64_t x = 0, y = 0, rowHeight = 0, width = 0;
  for (const BankPicture& picture : pictures) {
    // The test on x keeps the first picture of a row from wrapping; it fits anyway, as rowWidth is
    // at least the widest picture.
    if (x != 0 && x + 1 + picture.width > rowWidth) {  // the next row
      y += rowHeight + 1;
      x = 0;
      rowHeight = 0;
    }
    if (x != 0) ++x;  // the gap
    layout.places.push_back({std::uint32_t(x), std::uint32_t(y)});
    x += picture.width;
    width = std::max(width, x);
    rowHeight = std::max<std::uint64_t>(rowHeight, picture.height);
    if (y + rowHeight > kMaxPictureWidth * 64) break;  // far past any limit: refused below
  }
  const std::uint64_t height = y + rowHeight;
  checkPictureWidth(width);
  // Dividing the limit avoids a product that could overflow, and the test for 0 guards the
  // division when there are no pictures.
  if (width != 0 && height > kMaxPicturePixels / width) {
    throw ImageError(ImageErrorKind::TooLarge, "Sheet too large: " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels is over the limit of " +
                                                   std::to_string(kMaxPicturePixels) + " pixels");
  }
  layout.width = std::uint32_t(width);
  layout.height = std::uint32_t(height);
  return layout;
}

Sheet makeSheet(const InputBytes& bank, std::span<const BankPicture> pictures, const PaletteColors& colors,
                const InputBytes* masks, std::span<const BankPicture> maskPictures) {
  Sheet sheet{packSheet(pictures), {}, {}};
  sheet.picture = Picture::blank(sheet.layout.width, sheet.layout.height);
  // Starts all white, so whatever no picture covers stays transparent.
  sheet.transparent = Picture(sheet.layout.width, sheet.layout.height, White);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const SheetLayout::Place place = sheet.layout.places[i];
    copyInto(sheet.picture, pictureOf(bank, pictures[i], colors), place);
    if (masks != nullptr) {
      // Masks are decoded with the standard palette, not `colors`, so a changed palette for the
      // pictures can't alter which mask pixels come out white.
      copyInto(sheet.transparent, pictureOf(*masks, maskPictures[i], standardPalette()), place);
    } else {
      // Without masks the picture's whole rectangle is filled with 0, which makes it opaque.
      copyInto(sheet.transparent, Picture(pictures[i].width, pictures[i].height, 0), place);
    }
  }
  return sheet;
}

bool sheetShowsPicture(const Picture& sheet, SheetLayout::Place place, const InputBytes& bank,
                       const BankPicture& picture, const PaletteColors& colors) {
  const Picture old = pictureOf(bank, picture, colors);
  for (std::uint32_t y = 0; y < old.height(); ++y) {
    // Compares decoded colours, not indices: two indices that `colors` shows alike count as equal.
    if (std::memcmp(sheet.row(place.y + y) + 3 * std::size_t(place.x), old.row(y), 3 * std::size_t(old.width())) != 0) {
      return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> alphaAt(const PictureWithAlpha& sheet, SheetLayout::Place place, std::uint32_t width,
                                  std::uint32_t height) {
  const std::size_t sheetWidth = sheet.picture.width();
  std::vector<std::uint8_t> region(std::size_t(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Alpha is one entry a pixel, row after row: on a sheet 65 wide, place (33, 33) starts at 33 x
    // 65 + 33 = 2178.
    const auto from = sheet.alpha.begin() + std::ptrdiff_t((std::size_t(place.y) + y) * sheetWidth + place.x);
    std::copy(from, from + width, region.begin() + std::ptrdiff_t(std::size_t(y) * width));
  }
  return region;
}

}  // namespace codec
