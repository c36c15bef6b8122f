// The picture buffer: the pixels the window shows and the converters read and write.
//
// A Picture is width x height pixels at 24 bits per pixel, held top row first. Each row
// is `stride()` bytes: three bytes a pixel in the order blue, green, red (the order of a
// 24-bit BMP row), padded with zero bytes to a multiple of four. Rows can be reached
// whole through row(y) for fast codecs, single pixels through pixel() and setPixel().
//
// Colour values are 32-bit COLORREF values: red in bits 0-7, green in bits 8-15, blue in
// bits 16-23.
//
// Every pixel buffer comes from allocatePixels(), which refuses, before allocating, a
// picture over the limit it is given (kMaxPicturePixels unless the caller says less) with
// a TooLarge ImageError. A new buffer is zero-filled, so no picture can ever show
// leftover memory.
//
// Pictures travel between formats as rows: every reader is a PictureRows source and every
// writer takes one, so that a conversion holds the whole picture only where a format
// leaves no other way. A source whose pixels are palette indices (a PXG picture, a BMP of
// 1 to 8 bits a pixel) serves them too, one byte a pixel, with the palette they index:
// a writer of indices takes them as they are, never through colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "os/memory.h"

namespace codec {

using Color = std::uint32_t;

constexpr Color rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return Color(red) | (Color(green) << 8) | (Color(blue) << 16);
}
constexpr std::uint8_t redOf(Color color) { return std::uint8_t(color); }
constexpr std::uint8_t greenOf(Color color) { return std::uint8_t(color >> 8); }
constexpr std::uint8_t blueOf(Color color) { return std::uint8_t(color >> 16); }

inline constexpr Color White = rgb(255, 255, 255);

// The most pixels a picture may hold in memory unless a caller sets a lower limit (the
// fuzz targets give 65536, to keep every input fast): 16384 x 16384 (768 MiB at 24 bits).
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(16384) * 16384;

// The widest picture any reader takes: one row of it is 3 MiB at 24 bits, and every row
// buffer is sized for rows no wider. Wider pictures are refused as too large from their
// header, before any row is allocated (no real picture is a million pixels across).
inline constexpr std::uint64_t kMaxPictureWidth = std::uint64_t(1) << 20;

// Raises a TooLarge ImageError naming the width when `width` exceeds kMaxPictureWidth.
void checkPictureWidth(std::uint64_t width);

// Raises the Unsupported ImageError "An empty picture (W x H pixels) cannot be saved as a
// FORMAT file" when the width or the height is 0: every writer's first check.
void refuseEmptyPicture(std::uint64_t width, std::uint64_t height, const char* format);

// The most bytes a row buffer (RowBuffer) holds: a block of rows of the widest picture at
// 32 bits in the file and 24 in the picture, with room to spare.
inline constexpr std::size_t kMaxRowBufferBytes = std::size_t(32) << 20;

// Bytes of one row of `width` pixels: 3 a pixel, rounded up to a multiple of 4.
constexpr std::uint64_t pictureStride(std::uint64_t width) { return (width * 3 + 3) & ~std::uint64_t(3); }

// A zero-filled block of bytes owned by the picture that asked for it (os/memory.h).
using PixelBuffer = os::ZeroedMemory;

// A zero-filled buffer for a width x height picture. Raises a TooLarge ImageError when
// width x height exceeds `maxPixels` (checked before anything is allocated), and
// std::bad_alloc when the system has no memory for it.
PixelBuffer allocatePixels(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels = kMaxPicturePixels);

class Picture {
 public:
  // An empty picture, 0 x 0.
  Picture() = default;
  // A width x height picture, every pixel `fill`. Raises as allocatePixels() does.
  Picture(std::uint32_t width, std::uint32_t height, Color fill, std::uint64_t maxPixels = kMaxPicturePixels);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  std::size_t stride() const { return stride_; }

  std::uint8_t* row(std::uint32_t y) { return pixels_.data() + y * stride_; }
  const std::uint8_t* row(std::uint32_t y) const { return pixels_.data() + y * stride_; }

  Color pixel(std::uint32_t x, std::uint32_t y) const;
  void setPixel(std::uint32_t x, std::uint32_t y, Color color);

  // A copy with its own pixels (pictures are moved, never copied implicitly).
  Picture copy() const;

  // A width x height picture whose pixels are zero (black), for decoders that write
  // every pixel; refused over `maxPixels` as allocatePixels() refuses.
  static Picture blank(std::uint32_t width, std::uint32_t height, std::uint64_t maxPixels = kMaxPicturePixels);

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::size_t stride_ = 0;
  PixelBuffer pixels_;
};

// A picture with each pixel's alpha (0 transparent to 255 opaque), row by row.
struct PictureWithAlpha {
  Picture picture;
  std::vector<std::uint8_t> alpha;  // width x height, top row first
};

// True when both pictures have the same size and the same colour at every pixel.
bool samePixels(const Picture& a, const Picture& b);

// A run of picture rows in memory (blue, green, red, as in a Picture), each `step` bytes
// after the one above it; negative for rows kept bottom row first, as a BMP file keeps them.
struct RowSpan {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;
  const std::uint8_t* row(std::uint32_t i) const { return top + std::ptrdiff_t(i) * step; }
};

// A run of rows of palette indices, one byte a pixel, each `step` bytes after the one
// above it.
struct IndexSpan {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;
  const std::uint8_t* row(std::uint32_t i) const { return top + std::ptrdiff_t(i) * step; }
};

// Scratch memory for PictureRows::rows(): grown when asked for more, never cleared. Asked
// for more than kMaxRowBufferBytes, it raises a TooLarge ImageError before allocating.
class RowBuffer {
 public:
  std::uint8_t* bytes(std::size_t count) {
    if (count > size_) grow(count);
    return bytes_.get();
  }

 private:
  void grow(std::size_t count);

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// A source of picture rows: a picture in memory, or a file read as its rows are asked for.
// A writer asks for blocks of rows, in any order and possibly from several threads at
// once, unless the source says readOnceInOrder() (a PNG decoded as it streams by): then
// each call asks for the rows right after the previous call's, from the top, on one
// thread at a time, and every row once.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual bool readOnceInOrder() const { return false; }
  // Rows first .. first + count - 1 (row 0 is the top), valid until the next call with the
  // same `buffer`, which belongs to the calling thread. Needs 1 <= count and
  // first + count <= height(). Bytes past 3 x width() in a row may be anything.
  virtual RowSpan rows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const = 0;
  // The same rows copied to `top`, `step` bytes apart (negative for rows stored bottom row
  // first), 3 x width() bytes each; bytes between rows are left alone. `buffer` is
  // scratch memory. A source that decodes can put its rows there straight away.
  virtual void copyRows(std::uint32_t first, std::uint32_t count, std::uint8_t* top, std::ptrdiff_t step,
                        RowBuffer& buffer) const;
  // For a source whose pixels are palette indices, the palette they index (its colour i
  // is what rows() shows for index i; every index in the picture is below its size);
  // empty for a source of colours.
  virtual std::span<const Color> palette() const { return {}; }
  // Where palette() is not empty: rows first .. first + count - 1 as their indices,
  // width() bytes each, valid until the next call with the same `buffer`, asked for as
  // rows() is. Raises as rows() does; std::logic_error for a source of colours.
  virtual IndexSpan indexRows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const;
};

// The rows a block of about `bytes` bytes of picture rows holds: at least 1, at most the
// picture's height.
std::uint32_t rowsPerBlock(const PictureRows& rows, std::size_t bytes);

// Calls `each(y, row, alongsideRow)` for every row of `rows` in order from the top, reading
// blocks of about `blockBytes` bytes of rows (so a source read once in order may be
// given); `alongsideRow` is the same row of `alongside` (a picture of the same size), or
// nullptr without one. Stops early when `each` returns false.
template <class EachRow>
void forEachRow(const PictureRows& rows, std::size_t blockBytes, EachRow&& each,
                const PictureRows* alongside = nullptr) {
  const std::uint32_t perCall = rowsPerBlock(rows, blockBytes);
  RowBuffer buffer, alongsideBuffer;
  for (std::uint32_t y = 0; y < rows.height(); y += perCall) {
    const std::uint32_t count = perCall < rows.height() - y ? perCall : rows.height() - y;
    const RowSpan span = rows.rows(y, count, buffer);
    const RowSpan other = alongside != nullptr ? alongside->rows(y, count, alongsideBuffer) : RowSpan{};
    for (std::uint32_t r = 0; r < count; ++r) {
      if (!each(y + r, span.row(r), alongside != nullptr ? other.row(r) : nullptr)) return;
    }
  }
}

// Calls `each(y, indices)` for every row of palette indices of `rows` (whose palette() is
// not empty) in order from the top, reading blocks of about `blockBytes` bytes of rows.
template <class EachRow>
void forEachIndexRow(const PictureRows& rows, std::size_t blockBytes, EachRow&& each) {
  const std::uint32_t perCall = rowsPerBlock(rows, blockBytes);
  RowBuffer buffer;
  for (std::uint32_t y = 0; y < rows.height(); y += perCall) {
    const std::uint32_t count = perCall < rows.height() - y ? perCall : rows.height() - y;
    const IndexSpan span = rows.indexRows(y, count, buffer);
    for (std::uint32_t r = 0; r < count; ++r) each(y + r, span.row(r));
  }
}

// Every row of `rows` in one new Picture (from the top, `rowsPerBlock` rows a call), for a
// writer that must see the picture twice; raises TooLarge over `maxPixels`.
Picture readWhole(const PictureRows& rows, std::uint64_t maxPixels = kMaxPicturePixels);

// A Picture's own rows, as PictureRows (the picture must outlive it).
class PictureRowsOf final : public PictureRows {
 public:
  explicit PictureRowsOf(const Picture& picture) : picture_(picture) {}
  std::uint32_t width() const override { return picture_.width(); }
  std::uint32_t height() const override { return picture_.height(); }
  RowSpan rows(std::uint32_t first, std::uint32_t, RowBuffer&) const override {
    return RowSpan{picture_.row(first), std::ptrdiff_t(picture_.stride())};
  }

 private:
  const Picture& picture_;
};

// The rows of the rectangle at (x, y), width x height, of `picture` (which must outlive it
// and hold the rectangle): one picture of a sheet of pictures, as a source for a writer.
class PictureRegion final : public PictureRows {
 public:
  PictureRegion(const Picture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
      : picture_(picture), x_(x), y_(y), width_(width), height_(height) {}
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  RowSpan rows(std::uint32_t first, std::uint32_t, RowBuffer&) const override {
    return RowSpan{picture_.row(y_ + first) + 3 * std::size_t(x_), std::ptrdiff_t(picture_.stride())};
  }

 private:
  const Picture& picture_;
  std::uint32_t x_, y_, width_, height_;
};

}  // namespace codec
