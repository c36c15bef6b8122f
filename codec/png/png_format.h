// PNG files, read and written through libspng (the command-line converter's third format).
//
// Reading gives a 24-bit Picture from any PNG: every colour type and bit depth is turned
// into 8-bit red, green and blue by libspng (16-bit samples are scaled, grey is spread to
// three channels, palettes are looked up). Alpha and transparency are ignored, as BMP
// alpha is: every pixel keeps its stored colour. Gamma and colour profiles are not
// applied. Rows are decoded one at a time straight into the Picture (interlaced files
// are decoded whole first), then the file is read on to its end chunk, so that every
// chunk's checksum is checked; bytes after the end chunk are ignored. Failures:
// os::EInOutError for the file, ImageError Bad with libspng's reason ("Bad PNG file: ..."),
// TooLarge over the limit given (kMaxPicturePixels unless the caller says less) before
// pixel memory for a whole picture is allocated, and TooLarge for a picture wider than
// kMaxPictureWidth from its header (libspng is given that width as its image limit, so
// that it sizes no row buffer by a larger one).
//
// Writing gives an indexed PNG when the picture has at most 256 colours: a palette of
// exactly its colours, in the order they first appear, and the least bit depth that holds
// them (1 bit for 2 colours, 2 for 4, 4 for 16, else 8); a picture of more colours is
// written as 8-bit truecolour. Not interlaced, no other chunks; under a temporary name
// renamed into place only when complete (as every save).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/input_bytes.h"
#include "codec/palette/ega.h"
#include "codec/picture.h"
#include "os/replacing_file.h"

namespace codec {

// The eight bytes every PNG file starts with.
inline constexpr unsigned char kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// True when a file starting so is a PNG file by its signature.
bool canReadPNG(const FileStart& start);

// A PNG picture read as its rows are asked for. A non-interlaced file is decoded as it is
// read, a row at a time: its rows come once, in order from the top (readOnceInOrder()),
// and no picture memory is needed. An interlaced file is decoded whole when it is opened
// (raising TooLarge over `maxPixels`), and its rows can then be read in any order. Rows
// out of order raise std::logic_error; the header's failures are raised when it is made,
// the rows' when they are read, and the end chunk's when the last row is.
class PNGFile final : public PictureRows {
 public:
  // With `byIndexOf`, an indexed file whose palette is exactly those 16 colours in order
  // (as --keep-indices writes it) is read by index: its pixels show the window's colour of
  // their index, so that two equal colours in the palette stay two indices.
  explicit PNGFile(InputBytes bytes, std::uint64_t maxPixels = kMaxPicturePixels,
                   const PaletteColors* byIndexOf = nullptr);
  // Whether the file was read by index.
  bool readByIndex() const;
  ~PNGFile() override;
  PNGFile(const PNGFile&) = delete;
  PNGFile& operator=(const PNGFile&) = delete;

  std::uint32_t width() const override;
  std::uint32_t height() const override;
  bool readOnceInOrder() const override;
  RowSpan rows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const override;
  // Closes the bytes, raising on an error the system reports at the close.
  void close();

 private:
  void readToTheEnd() const;
  struct State;
  std::unique_ptr<State> state_;  // libspng's decoder, which reading rows moves on
};

Picture ReadPNGPicture(InputBytes bytes, std::uint64_t maxPixels = kMaxPicturePixels);
Picture ReadPNGPicture(const std::string& FileName);

// A tEXt chunk: a keyword (1 to 79 Latin-1 characters) and its text.
struct PNGText {
  std::string keyword, text;
};

// The tEXt chunks before the pixels of the PNG in `bytes`; raises as reading it does.
std::vector<PNGText> ReadPNGText(InputBytes bytes);

// Reads a PNG with its alpha: an alpha channel, a palette's transparency entries or a
// colour key; a PNG without any has every alpha 255. Decoded whole; fails as
// ReadPNGPicture does.
PictureWithAlpha ReadPNGPictureWithAlpha(InputBytes bytes, std::uint64_t maxPixels = kMaxPicturePixels);

// Writes the picture of `rows` as the PNG file `FileName` (a source read once in order is
// read whole first: the palette comes before the rows). With `transparent` (a picture of
// the same size), the pixels that are white there are transparent, their colour kept:
// an indexed PNG then has a transparent palette entry for each colour that is shown
// transparent (a tRNS chunk), a truecolour one an alpha channel of 0 and 255.
// `text` is written as tEXt chunks before the pixels.
// With `keepIndices` (and no `transparent`), the picture's own indices are kept: `rows` is
// a source of indices (PictureRows::palette()), and the file is indexed with its palette,
// entry for entry, at the least depth that holds it.
void WritePNGPicture(const PictureRows& rows, const std::string& FileName,
                     os::ExistingFile existing = os::ExistingFile::Replace, const PictureRows* transparent = nullptr,
                     const std::vector<PNGText>& text = {}, bool keepIndices = false);
void WritePNGPicture(const Picture& picture, const std::string& FileName,
                     os::ExistingFile existing = os::ExistingFile::Replace);

}  // namespace codec
