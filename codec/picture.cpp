/*
 * Allocates, fills, copies and compares pixel buffers, and gathers rows from a source into them.
 * Picture::blank() gets zeroed memory from allocatePixels(), which checks the limit first, and
 * then records the size and stride; the filling constructor, copy() and readWhole() all build on
 * it. readWhole() sizes its blocks with rowsPerBlock() and passes one RowBuffer to each copyRows()
 * call, so scratch memory is reused.
 */
#include "codec/picture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "codec/errors.h"

namespace codec {

PixelBuffer allocatePixels(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
  // Dividing avoids a product that could wrap in 64 bits, and rounding down loses nothing: with a
  // limit of 10 and width 3, height 3 passes and 4 is refused.
  if (width != 0 && height > maxPixels / width) {
    throw ImageError(ImageErrorKind::TooLarge, "Picture too large: " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels is over the limit of " +
                                                   std::to_string(maxPixels) + " pixels");
  }
  return PixelBuffer(static_cast<std::size_t>(pictureStride(width) * height));
}

void checkPictureWidth(std::uint64_t width) {
  if (width <= kMaxPictureWidth) return;
  throw ImageError(ImageErrorKind::TooLarge, "Picture too large: " + std::to_string(width) +
                                                 " pixels wide is over the limit of " +
                                                 std::to_string(kMaxPictureWidth) + " pixels a row");
}

void refuseEmptyPicture(std::uint64_t width, std::uint64_t height, const char* format) {
  if (width != 0 && height != 0) return;
  throw ImageError(ImageErrorKind::Unsupported, "An empty picture (" + std::to_string(width) + " x " +
                                                    std::to_string(height) + " pixels) cannot be saved as a " + format +
                                                    " file");
}

void RowBuffer::grow(std::size_t count) {
  if (count > kMaxRowBufferBytes) {
    throw ImageError(ImageErrorKind::TooLarge, "Picture too large: " + std::to_string(count) +
                                                   " bytes of rows at once are over the limit of " +
                                                   std::to_string(kMaxRowBufferBytes) + " bytes");
  }
  // The old block is replaced, not extended, so pointers into it dangle. The size changes only
  // once the allocation has succeeded.
  bytes_.reset(new std::uint8_t[count]);  // scratch: left as the allocator gives it
  size_ = count;
}

Picture Picture::blank(std::uint32_t width, std::uint32_t height, std::uint64_t maxPixels) {
  Picture picture;
  picture.pixels_ = allocatePixels(width, height, maxPixels);
  picture.width_ = width;
  picture.height_ = height;
  picture.stride_ = static_cast<std::size_t>(pictureStride(width));
  return picture;
}

Picture::Picture(std::uint32_t width, std::uint32_t height, Color fill, std::uint64_t maxPixels)
    : Picture(blank(width, height, maxPixels)) {
  // New pixels are already zero, so black needs no writing, and an empty picture has no first row
  // to fill.
  if (fill == 0 || empty()) return;
  std::uint8_t* first = row(0);
  for (std::uint32_t x = 0; x < width_; ++x) {
    first[3 * x] = blueOf(fill);
    first[3 * x + 1] = greenOf(fill);
    first[3 * x + 2] = redOf(fill);
  }
  for (std::uint32_t y = 1; y < height_; ++y) std::memcpy(row(y), first, stride_);
}

Picture Picture::copy() const {
  Picture duplicate = blank(width_, height_);
  if (!empty()) std::memcpy(duplicate.pixels_.data(), pixels_.data(), pixels_.size());
  return duplicate;
}

// Neither coordinate is checked: the caller keeps x below the width and y below the height.
Color Picture::pixel(std::uint32_t x, std::uint32_t y) const {
  const std::uint8_t* bytes = row(y) + 3 * std::size_t(x);
  return rgb(bytes[2], bytes[1], bytes[0]);
}

void Picture::setPixel(std::uint32_t x, std::uint32_t y, Color color) {
  std::uint8_t* bytes = row(y) + 3 * std::size_t(x);
  bytes[0] = blueOf(color);
  bytes[1] = greenOf(color);
  bytes[2] = redOf(color);
}

void PictureRows::copyRows(std::uint32_t first, std::uint32_t count, std::uint8_t* top, std::ptrdiff_t step,
                           RowBuffer& buffer) const {
  const RowSpan span = rows(first, count, buffer);
  // The signed product lets rows run upwards: with a step of -12, row 2 lands 24 bytes before
  // `top`.
  for (std::uint32_t r = 0; r < count; ++r)
    std::memcpy(top + std::ptrdiff_t(r) * step, span.row(r), 3 * std::size_t(width()));
}

std::uint32_t rowsPerBlock(const PictureRows& rows, std::size_t bytes) {
  const std::size_t rowBytes = std::max<std::size_t>(1, 3 * std::size_t(rows.width()));
  // At 1000 pixels a row takes 3000 bytes, so 262144 bytes give 87 rows. The inner maximum keeps
  // the clamp's bounds in order when the height is 0.
  return std::uint32_t(std::clamp<std::size_t>(bytes / rowBytes, 1, std::max<std::uint32_t>(1, rows.height())));
}

Picture readWhole(const PictureRows& rows, std::uint64_t maxPixels) {
  Picture picture = Picture::blank(rows.width(), rows.height(), maxPixels);
  const std::uint32_t perCall = rowsPerBlock(rows, std::size_t(1) << 20);
  RowBuffer buffer;
  // Blocks go from the top without gaps or repeats, as a source read once requires; 10 rows at 4 a
  // call come as 4, 4 and 2.
  for (std::uint32_t y = 0; y < rows.height(); y += perCall) {
    rows.copyRows(y, std::min(perCall, rows.height() - y), picture.row(y), std::ptrdiff_t(picture.stride()), buffer);
  }
  return picture;
}

bool samePixels(const Picture& a, const Picture& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  // The stride is not used here, so padding bytes cannot make equal pictures differ.
  const std::size_t rowBytes = std::size_t(a.width()) * 3;
  for (std::uint32_t y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0) return false;
  }
  return true;
}

// A source that returns a palette must override this as well.
IndexSpan PictureRows::indexRows(std::uint32_t, std::uint32_t, RowBuffer&) const {
  throw std::logic_error("PictureRows::indexRows: the pixels of this picture are colours, not indices");
}

}  // namespace codec
