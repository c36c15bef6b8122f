// Windows and OS/2 BMP files: reading nearly every variant a person is likely to have,
// writing the one Tavrel produces.
//
// Byte layout (all integers little-endian):
//   file header, 14 bytes: "BM", file size (not trusted), 4 reserved bytes, the offset of
//     the pixel data from the start of the file.
//   info header, its size first (4 bytes):
//     12        OS/2 1.x: width, height (16-bit unsigned), planes, bits per pixel
//     16 to 64  OS/2 2.x (any size but 40 and 52 and 56): as Windows' 40-byte header,
//               cut short or with OS/2 fields after it; its compression 3 is Huffman 1D
//               and 4 is RLE24
//     40        Windows: width, height (32-bit signed; a negative height means the top
//               row comes first), planes, bits per pixel, compression, image size,
//               resolution, colours used, colours important
//     52, 56    40 plus the red, green, blue (and alpha) masks
//     108, 124  versions 4 and 5: 56 plus colour space data (read past, not applied)
//   bit-field masks: 12 bytes (16 with alpha) after a 40-byte header when compression is
//     3 (bit fields) or 6 (alpha bit fields)
//   palette: for 1, 2, 4 and 8 bits per pixel; "colours used" entries (all the depth
//     allows when 0), 4 bytes each (blue, green, red, 0), 3 bytes each after an OS/2 1.x
//     header; never read past the pixel data
//   pixel data: rows bottom row first (top row first for a negative height), each padded
//     to a multiple of 4 bytes; or an RLE8 or RLE4 stream.
//
// Reading gives a 24-bit Picture. Rules for damaged but readable files:
//  - A palette index beyond the palette gives black.
//  - Pixels that an RLE stream skips (by a delta, an early end of line or an early end of
//    bitmap) or never reaches take the colour of palette entry 0 (black when the palette
//    is empty). Pixels of a run past the end of a row are dropped; once the stream moves
//    past the last row, decoding ends.
//  - The planes field is not checked; the file size field and the image size field are
//    not trusted (the file's real length is).
//  - Alpha: a Picture holds no alpha. An alpha channel (alpha bit fields, or the top byte
//    of 32-bit pixels) is ignored: every pixel keeps its colour as stored, whatever its
//    alpha, as the classic bitmap shows it.
// Bit-field channels of any width are scaled exactly to 0..255 (value x 255 / maximum,
// rounded), not shifted. Colour spaces, gamma and embedded profiles are not applied.
//
// Failures are ImageError values (codec/errors.h), and os::EInOutError for file failures:
//  - Bad: not a bitmap (an empty file, no "BM"), impossible header fields (size, width,
//    height, bit depth, masks), a file shorter than the pixel data it declares, an RLE
//    stream that ends before its end-of-bitmap marker while rows remain.
//  - Unsupported: embedded JPEG or PNG data, OS/2 Huffman or RLE24 compression, CMYK
//    compressions, 64 bits per pixel.
//  - TooLarge: a picture read whole over the limit given (kMaxPicturePixels unless the
//    caller says less), refused before any pixel memory is allocated. Rows read through
//    BMPFile need no picture memory and have no such limit. A well-formed file of a
//    picture wider than kMaxPictureWidth is TooLarge when it is opened, before any row
//    is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/input_bytes.h"
#include "codec/palette/ega.h"
#include "codec/picture.h"
#include "os/replacing_file.h"

namespace codec {

// True when a file starting so is a BMP file by its signature, "BM" (its headers are
// judged when it is opened).
bool canReadBMP(const FileStart& start);

// Reads the BMP picture in `bytes` into a new Picture. A file is closed on every path.
Picture ReadBMPPicture(InputBytes bytes, std::uint64_t maxPixels = kMaxPicturePixels);
// The same for the whole file `FileName` (the window's reader).
Picture ReadBMPPicture(const std::string& FileName);

// An open BMP file whose headers have been judged (raising as ReadBMPPicture does), for
// reading its rows, in any order and from several threads at once. Rows of an
// uncompressed or bit-field file are read from the file as they are asked for, without
// the whole picture in memory; an RLE stream can skip to any later row, so an RLE file's
// picture is decoded whole when its rows are first asked for (raising TooLarge there over
// `maxPixels`) and its rows come from that. The file is closed with the object.
class BMPFile final : public PictureRows {
 public:
  explicit BMPFile(InputBytes bytes, std::uint64_t maxPixels = kMaxPicturePixels);
  explicit BMPFile(const std::string& FileName);
  ~BMPFile() override;
  BMPFile(const BMPFile&) = delete;
  BMPFile& operator=(const BMPFile&) = delete;

  std::uint32_t width() const override;
  std::uint32_t height() const override;
  // True for RLE files, whose rows come from the picture decoded whole.
  bool compressed() const;
  // Decodes an RLE file's picture now, as the first call of rows() would (nothing for
  // another file), so that its failures come before any output is begun.
  void decodeWhole() const;
  // Rows first to first + count - 1 (row 0 at the top). Needs 1 <= count and
  // first + count <= height(); raises std::out_of_range otherwise, before anything is
  // read, os::EInOutError for a failed read (a file cut short since it was opened: "Read
  // beyond end of file"), and for an RLE file what decoding it raises.
  RowSpan rows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const override;
  // A file of 1 to 8 bits a pixel: its palette, entry for entry as the file holds it (an
  // index past its end shows black, as rows() shows it), and its rows as those indices (an
  // RLE file's decoded whole, as its colours are; pixels the stream skips are index 0).
  // Empty, and std::logic_error, for a file of colours.
  std::span<const Color> palette() const override;
  IndexSpan indexRows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const override;
  // The whole picture, any kind of file. Raises TooLarge over `maxPixels`.
  Picture readPicture(std::uint64_t maxPixels = kMaxPicturePixels);
  // Closes the file, raising on an error the system reports at the close.
  void close();

 private:
  // An RLE file's picture, and with `indices` its pixels' indices too, in one pass.
  Picture readRLEPicture(std::uint64_t maxPixels, std::vector<std::uint8_t>* indices) const;
  // Refuses (std::out_of_range) rows that are not the picture's.
  void checkRows(std::uint32_t first, std::uint32_t count) const;
  // Rows first .. first + count - 1 of an uncompressed file as stored, read into `inFile`
  // (rowBytes x count bytes), the top one first.
  RowSpan storedRows(std::uint32_t first, std::uint32_t count, std::uint8_t* inFile) const;
  struct Data;
  std::unique_ptr<Data> data_;
};

// The bits a pixel takes in a written BMP file.
enum class BMPDepth { Bits4 = 4, Bits8 = 8, Bits24 = 24 };

// Writes the picture of `rows` as an uncompressed BMP with a 40-byte header, bottom row first, rows
// padded to 4 bytes, 96 dots per inch: at 24 bits (the default, the window's format) the
// colours themselves; at 4 or 8 bits a palette of exactly the picture's colours, in the
// order they first appear (the header's colour count says how many), and each pixel's
// index, the leftmost pixel in a byte's high bits. The file is written under a temporary
// name and renamed over `FileName` only when complete; on failure nothing is left behind
// and an old file of that name is untouched. Refused before anything is written
// (Unsupported): an empty picture, and one of more colours than the depth holds (16 or
// 256). Rows are converted block by block in the file's order, each written at its place,
// on every core, so that the picture is never in memory; the colours of a 4- or 8-bit
// file are found first. A source read once in order, from the top, is read whole first
// (the file holds the bottom row first).
// With `keepIndices` at 4 or 8 bits, the picture's own indices are kept instead: `rows`
// is a source of indices (PictureRows::palette(), readable in any order), the file's
// palette is its palette, entry for entry, and each pixel is its index (a DOS paint
// program then sees a PXG picture's indices); refused (Unsupported) where the palette has
// more entries than the depth holds.
void WriteBMPPicture(const PictureRows& rows, const std::string& FileName,
                     os::ExistingFile existing = os::ExistingFile::Replace, BMPDepth depth = BMPDepth::Bits24,
                     bool keepIndices = false);
// The same for a picture in memory.
void WriteBMPPicture(const Picture& picture, const std::string& FileName,
                     os::ExistingFile existing = os::ExistingFile::Replace, BMPDepth depth = BMPDepth::Bits24);

// The 54 bytes of headers WriteBMPPicture writes for a width x height picture. The size
// fields are 0 when the file would be 4 GiB or more, which 32 bits cannot hold.
std::array<std::uint8_t, 54> makeBMPHeader(std::uint32_t width, std::uint32_t height);

}  // namespace codec
