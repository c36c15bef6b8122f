// PXG files: the 16-colour, four-plane memory image of the Borland graphics library's
// GetImage routine, saved to disk unchanged.
//
// Byte layout (all integers unsigned 16-bit little-endian):
//   offset 0            width field  = width in pixels - 1
//   offset 2            height field = height in pixels - 1
//   offset 4            H rows of RowBytes bytes each, top row first
//   offset 4 + RowBytes x H   trailer word, written 0, never read
// W = width field + 1 and H = height field + 1, counted in 32 bits, so that a field of
// 65535 means 65536 pixels. PlaneBytes = ceil(W / 8); RowBytes = 4 x PlaneBytes.
// A file is valid exactly when its length is 6 + RowBytes x H.
//
// A row is four plane rows of PlaneBytes bytes, planes 0, 1, 2, 3 in that order. Pixel x
// is bit (0x80 >> x % 8) of byte x / 8 in every plane row: the most significant bit is
// the leftmost pixel. Bits past W in a plane row's last byte are 0 when written and
// ignored when read. The palette index of a pixel is
//   8 x bit(plane 0) + 4 x bit(plane 1) + 2 x bit(plane 2) + bit(plane 3).
// The colour of an index is that of its EGA colour code (codec/palette/ega.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "codec/input_bytes.h"
#include "codec/palette/ega.h"
#include "codec/picture.h"

namespace codec {

constexpr std::uint32_t PlaneBytes(std::uint32_t width) { return width / 8 + (width % 8 != 0 ? 1 : 0); }
constexpr std::uint32_t RowBytes(std::uint32_t width) { return 4 * PlaneBytes(width); }

// Header (4 bytes) and trailer (2 bytes) around the rows.
inline constexpr std::uint64_t kPXGHeaderBytes = 4;
inline constexpr std::uint64_t kPXGTrailerBytes = 2;
// The trailer word as Tavrel writes it (no reader looks at it).
inline constexpr std::array<std::uint8_t, kPXGTrailerBytes> kPXGTrailer = {0, 0};

struct PXGHeader {
  std::uint32_t width;   // width field + 1, 1 to 65536
  std::uint32_t height;  // height field + 1, 1 to 65536
};

// The header held in the first four bytes of a PXG file.
constexpr PXGHeader parsePXGHeader(const std::uint8_t bytes[4]) {
  return PXGHeader{std::uint32_t(bytes[0] | (bytes[1] << 8)) + 1, std::uint32_t(bytes[2] | (bytes[3] << 8)) + 1};
}

// The exact length of a valid file with this header. Widths and heights up to 65536 keep
// it under 2^32 + 6, so it cannot wrap.
constexpr std::uint64_t pxgFileLength(PXGHeader header) {
  return kPXGHeaderBytes + std::uint64_t(RowBytes(header.width)) * header.height + kPXGTrailerBytes;
}
static_assert(pxgFileLength(PXGHeader{65536, 65536}) == 6 + std::uint64_t(32768) * 65536);

// True when a file starting so is a PXG file: its length agrees with its header. The
// format has no signature, so this is the weakest test of all: other formats are tried
// first.
bool canReadPXG(const FileStart& start);

// For a file that is not a PXG file, why it may look like one: when its length matches a
// GetImage dump of a screen of another depth (2 colours at 1 bit, 4 colours at 2 bits or
// 256 colours at 8 bits a pixel, each with the same 4-byte header and 2-byte trailer),
// the words to add to "not a ... file" so that a person knows why; empty otherwise.
std::string otherDepthReason(const FileStart& start);

// True when `FileName` opens (read-only) and its length agrees with its header. A file
// that cannot be opened (missing, a folder, no access) gives false, quietly. An error
// while reading a file that did open raises os::EInOutError. The file is always closed.
bool CheckPXGFile(const std::string& FileName);
// True when the length of `bytes` agrees with the header they start with; raises as
// reading them does.
bool CheckPXGBytes(const InputBytes& bytes);

// Decodes one PXG row (RowBytes(width) bytes of four plane rows) into `width` pixels of
// a Picture row (3 bytes a pixel, blue, green, red). Writes exactly 3 x width bytes.
void decodePXGRow(const std::uint8_t* planes, std::uint32_t width, std::uint8_t* pixels);
// The same, each index showing `colors`.
void decodePXGRow(const std::uint8_t* planes, std::uint32_t width, std::uint8_t* pixels, const PaletteColors& colors);

// Decodes one PXG row into the palette indices of its `width` pixels, one byte each.
void decodePXGIndexRow(const std::uint8_t* planes, std::uint32_t width, std::uint8_t* indices);

// A PXG picture read as its rows are asked for (any rows, in any order, from several
// threads at once), each index showing `colors` (the window's palette unless the program
// had set another). The header is read when it is made; the length is not judged (call
// CheckPXGFile, or compare pxgFileLength() with the bytes' length): rows past the bytes'
// end raise "Read beyond end of file". Picture memory is not involved, so no size limit
// applies. Raises EInOutError for any failure of the bytes. Its pixels are indices into
// `colors` (palette(), indexRows()).
class PXGFile final : public PictureRows {
 public:
  explicit PXGFile(InputBytes bytes, const PaletteColors& colors = standardPalette());
  std::uint32_t width() const override { return header_.width; }
  std::uint32_t height() const override { return header_.height; }
  RowSpan rows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const override;
  void copyRows(std::uint32_t first, std::uint32_t count, std::uint8_t* top, std::ptrdiff_t step,
                RowBuffer& buffer) const override;
  std::span<const Color> palette() const override { return colors_; }
  IndexSpan indexRows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const override;
  // Closes the bytes, raising on an error the system reports at the close.
  void close() { bytes_.close(); }

 private:
  // Reads rows first .. first + count - 1 into `planes` and decodes them to `top`.
  void decodeInto(std::uint32_t first, std::uint32_t count, std::uint8_t* planes, std::uint8_t* top,
                  std::ptrdiff_t step) const;
  InputBytes bytes_;
  PXGHeader header_{};
  PaletteColors colors_;
  bool recolored_;
};

// Reads the PXG picture in `bytes` into a new Picture, each index showing `colors`: the
// rows of a PXGFile, read whole (readWhole()). Does not validate the length (call CheckPXGFile first): bytes shorter
// than the header declares raise "Read beyond end of file". Raises EInOutError for any failure of the bytes and a
// TooLarge ImageError, before allocating, for a picture over `maxPixels`. A file is closed on every path.
Picture ReadPXGPicture(InputBytes bytes, const PaletteColors& colors = standardPalette(),
                       std::uint64_t maxPixels = kMaxPicturePixels);
// The same for the whole file `FileName` (the window's reader).
Picture ReadPXGPicture(const std::string& FileName);

}  // namespace codec
