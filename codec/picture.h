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
// picture over kMaxPicturePixels with a TooLarge ImageError. A new buffer is zero-filled,
// so no picture can ever show leftover memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace codec {

using Color = std::uint32_t;

constexpr Color rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return Color(red) | (Color(green) << 8) | (Color(blue) << 16);
}
constexpr std::uint8_t redOf(Color color) { return std::uint8_t(color); }
constexpr std::uint8_t greenOf(Color color) { return std::uint8_t(color >> 8); }
constexpr std::uint8_t blueOf(Color color) { return std::uint8_t(color >> 16); }

inline constexpr Color White = rgb(255, 255, 255);

// The most pixels a picture may hold in memory: 16384 x 16384 (768 MiB at 24 bits).
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(16384) * 16384;

// The limit in force: kMaxPicturePixels unless lowered for fuzzing, where a limit of a
// few million pixels keeps every run fast.
std::uint64_t maxPicturePixels();
void setMaxPicturePixels(std::uint64_t pixels);

// Bytes of one row of `width` pixels: 3 a pixel, rounded up to a multiple of 4.
constexpr std::uint64_t pictureStride(std::uint64_t width) { return (width * 3 + 3) & ~std::uint64_t(3); }

// A zero-filled block of bytes owned by the picture that asked for it.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  friend PixelBuffer allocatePixels(std::uint64_t width, std::uint64_t height);
  struct Release {
    std::size_t size;
    bool mapped;
    void operator()(std::uint8_t* bytes) const;
  };
  std::unique_ptr<std::uint8_t, Release> bytes_{nullptr, Release{0, false}};
  std::size_t size_ = 0;
};

// A zero-filled buffer for a width x height picture. Raises a TooLarge ImageError when
// width x height exceeds maxPicturePixels() (checked before anything is allocated), and
// std::bad_alloc when the system has no memory for it.
PixelBuffer allocatePixels(std::uint64_t width, std::uint64_t height);

class Picture {
 public:
  // An empty picture, 0 x 0.
  Picture() = default;
  // A width x height picture, every pixel `fill`. Raises as allocatePixels() does.
  Picture(std::uint32_t width, std::uint32_t height, Color fill);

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
  // every pixel.
  static Picture blank(std::uint32_t width, std::uint32_t height);

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::size_t stride_ = 0;
  PixelBuffer pixels_;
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

// Scratch memory for PictureRows::rows(): grown when asked for more, never cleared.
class RowBuffer {
 public:
  std::uint8_t* bytes(std::size_t count) {
    if (count > size_) {
      bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(count);
      size_ = count;
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// The rows of a picture that need not be in memory whole: a writer asks for blocks of
// rows, in any order and possibly from several threads at once.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  // Rows first .. first + count - 1 (row 0 is the top), valid until the next call with the
  // same `buffer`, which belongs to the calling thread.
  virtual RowSpan rows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const = 0;
};

// A Picture's own rows, as PictureRows.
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

}  // namespace codec
