// Writing PXG files: the reduction of every pixel to the nearest palette colour, the
// packing of palette indices into four bit planes (the layout is in pxg_format.h), and
// the writing of a whole picture as a PXG file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/palette/nearest_color.h"
#include "codec/picture.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/spare_word.h"
#include "os/replacing_file.h"

namespace codec {

// The largest picture a PXG file can hold, in each direction.
inline constexpr std::uint32_t kMaxPXGSide = 65536;

// Raises an ImageError unless a width x height picture can be written as a PXG file:
// an empty picture (Unsupported) or one wider or taller than kMaxPXGSide (TooLarge).
void checkPXGWritable(std::uint64_t width, std::uint64_t height);

// Every reduction below is to the window's palette unless another PaletteReduction is
// given (the command line's --palette): the same rule, for that palette's colours.

// Reduces `width` pixels of a Picture row (blue, green, red) to their nearest palette
// indices and packs them into one PXG row of RowBytes(width) bytes, padding bits 0.
void encodePXGRow(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* planes,
                  const PaletteReduction& palette = PaletteReduction::standard());

// Rewrites `width` pixels of a Picture row with their nearest palette colours.
void reduceRowToPalette(std::uint8_t* pixels, std::uint32_t width,
                        const PaletteReduction& palette = PaletteReduction::standard());

// Rewrites every pixel of `picture` with its nearest palette colour.
void ReduceToPalette(Picture& picture);

// How colours are reduced to the palette.
enum class Dither {
  None,            // each pixel to its nearest palette colour (the window's rule)
  FloydSteinberg,  // nearest colour after Floyd-Steinberg error diffusion (7, 3, 5, 1 / 16)
};

// Floyd-Steinberg reduction row by row, left to right: each row is reduced with the error
// carried from the row above and passes its own error on.
class FloydSteinbergRows {
 public:
  explicit FloydSteinbergRows(std::uint32_t width, const PaletteReduction& palette = PaletteReduction::standard());
  // Reduces the next row (`width` Picture pixels) and packs it into a PXG row.
  void encode(const std::uint8_t* pixels, std::uint8_t* planes);

 private:
  std::uint32_t width_;
  const PaletteReduction& palette_;
  std::vector<std::int32_t> current_;  // error for this row, 16ths, per channel, one pixel of margin each side
  std::vector<std::int32_t> next_;
  std::vector<std::uint8_t> indices_;  // the row's palette indices, packed at its end
};

// Writes the picture of `rows`, reduced to the palette, as the PXG file `FileName`:
// exactly 6 + RowBytes x H bytes, trailer 0. The rows are reduced on as many threads as
// there are cores (one for error diffusion, a small picture, or a source read once in
// order), each block written at its place, so that memory stays small whatever the
// picture's size. The file is written under a temporary name and renamed over `FileName`
// only when complete; on any failure (an error reading rows is raised as it was raised)
// nothing is left behind and an existing file of that name is untouched. Raises as
// checkPXGWritable() does before creating anything, and os::EInOutError for file failures.
// Given `changedPixels`, adds to it the pixels whose colour the reduction changed: those
// that were not one of the palette's 16 colours (and, with error diffusion, those its
// carried error moved), found by decoding each row written again. Given `spare` (see
// codec/pxg/spare_word.h), the trailer is its word when the planes written have its
// checksum (read back from the new file), and 0 otherwise.
void WritePXGPicture(const PictureRows& rows, const std::string& FileName, Dither dither = Dither::None,
                     os::ExistingFile existing = os::ExistingFile::Replace,
                     const PaletteReduction& palette = PaletteReduction::standard(),
                     std::uint64_t* changedPixels = nullptr, const SpareWord* spare = nullptr);
// The same for a picture in memory, which is not changed.
void WritePXGPicture(const Picture& picture, const std::string& FileName, Dither dither = Dither::None,
                     os::ExistingFile existing = os::ExistingFile::Replace,
                     const PaletteReduction& palette = PaletteReduction::standard());

// The four header bytes of a PXG file of a width x height picture (each side 1 to
// kMaxPXGSide).
std::array<std::uint8_t, 4> makePXGHeader(std::uint32_t width, std::uint32_t height);

// A picture as a PXG file holds it: its size and its plane rows (RowBytes(width) x height
// bytes, what lies between the header and the trailer).
struct PXGPlanes {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
};

// The picture of `rows` reduced as WritePXGPicture() reduces it, in memory (for a picture
// put into a bank, or written with its mask). Raises as checkPXGWritable() does, and as
// reading rows does.
PXGPlanes encodePXGPlanes(const PictureRows& rows, Dither dither = Dither::None,
                          const PaletteReduction& palette = PaletteReduction::standard(),
                          std::uint64_t* changedPixels = nullptr);

// The pixels of a row (`width` Picture pixels) whose colour differs in its PXG row
// `planes` decoded with `palette`'s colours: what the reduction changed. `scratch` holds
// 3 x width bytes.
std::uint64_t changedInRow(const std::uint8_t* pixels, const std::uint8_t* planes, std::uint32_t width,
                           const PaletteReduction& palette, std::uint8_t* scratch);

// Writes the bytes of `picture` as a PXG file holds them (header, plane rows, trailer) at
// the position of the open `file` (a file of its own, or one picture of a bank): the one
// place that puts the three together. Unlike WritePXGPicture() it neither names, creates
// nor commits a file. Raises os::EInOutError.
void writePXGBytes(os::RawFile& file, const PXGPlanes& picture, std::uint16_t trailer = 0);

// The trailer to write after `planes`: `spare`'s word when the planes are the ones it
// followed (their checksum is its), 0 otherwise (codec/pxg/spare_word.h).
std::uint16_t trailerFor(const PXGPlanes& planes, const std::optional<SpareWord>& spare);

// Makes a sprite and its mask from the sprite's transparency, as the programs that drew
// them with PutImage needed them (the mask ANDed onto the screen, then the sprite ORed):
// every pixel whose `alpha` (width x height bytes, row by row, 255 opaque) is under 128
// becomes index 0 in `sprite` and index 15 (white) in the mask returned; every other
// pixel is index 0 (black) in the mask.
PXGPlanes cutOutTransparency(PXGPlanes& sprite, std::span<const std::uint8_t> alpha);

// Makes black every pixel of `picture` whose `alpha` (as above) is under 128, before a
// sprite is cut out of it: the colour an editor left under a transparent pixel is hidden,
// and must neither count as a colour the reduction changed nor carry its error into the
// visible pixels around it when dithering.
void blackenTransparent(Picture& picture, std::span<const std::uint8_t> alpha);

}  // namespace codec
