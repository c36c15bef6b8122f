// The picture formats pxgconv reads and writes, in one table: each format's names and
// extensions, the test that tells its files by their bytes (each format's own canRead),
// its row source and its writer. Options, batches, banks and thumbnails all go through
// it: adding a format is a row here and the format's own folder.
//
// Telling formats apart: a format with a signature (BMP's "BM", PNG's eight bytes) is
// tried first; PXG, which has none, is a file whose length agrees with its header by the
// PXG size rule. Anything else is no picture, with a reason that says what the file may be
// where that helps (a GetImage dump of a screen of another depth).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/input_bytes.h"
#include "codec/palette/ega.h"
#include "codec/palette/nearest_color.h"
#include "codec/picture.h"
#include "codec/png/png_format.h"
#include "codec/pxg/names.h"
#include "codec/pxg/pxg_writer.h"
#include "codec/pxg/spare_word.h"
#include "os/replacing_file.h"

namespace codec {

enum class Format { PXG, BMP, PNG };

// What a format's files hold, for every rule that depends on it: each rule asks the row,
// never which format it is.
struct Capabilities {
  // Its pictures are palette indices and the file holds no palette (PXG): the colours
  // are the reader's to give, and --keep-indices keeps the indices themselves.
  bool indicesWithoutPalette = false;
  // Written from another picture's indices and palette, kept as they are (--keep-indices):
  // BMP (at 4 or 8 bits) and PNG.
  bool keepsIndices = false;
  // Writing reduces a picture to 16 colours of a palette, counting the pixels it changed
  // (PXG).
  bool reduces = false;
  // A picture can be written transparent where another picture is white (--mask).
  bool writesAlpha = false;
  // A picture's transparency is a second file of its format beside it (a RIPscrip
  // NAME.MSK beside NAME.ICN): --write-mask.
  bool maskBeside = false;
  // Carries a GetImage picture's spare word (PXG: its trailer; PNG: text chunks).
  bool spareWord = false;
};

// How a picture is written, for every writer (each takes what it needs).
struct WriteSettings {
  Dither dither = Dither::None;                                     // PXG
  BMPDepth bmpDepth = BMPDepth::Bits24;                             // BMP
  const PaletteReduction* palette = &PaletteReduction::standard();  // PXG
  std::vector<PNGText> text;                                        // PNG: tEXt chunks
  const PictureRows* transparent = nullptr;                         // PNG: transparent where this is white
  std::uint64_t* changedPixels = nullptr;                           // PXG: adds the pixels the reduction changed
  std::optional<SpareWord> spareWord;  // PXG: its trailer, if the planes match; PNG: text chunks (spareWordText())
  // BMP (4 or 8 bits), PNG: the picture's own indices kept with its palette (the rows are a
  // source of indices: PictureRows::palette()).
  bool keepIndices = false;
};

struct FormatInfo {
  Format format;
  const char* name;   // "pxg": what -t takes, and the extension of the files written
  const char* title;  // "PXG": what messages call it
  // Every name it answers to, `name` first, in lower case (PXG also answers to icn, msk
  // and hic: the names RIPscrip terminals give GetImage icons, their masks and their
  // highlighted forms).
  std::span<const std::string_view> names;
  bool signature;  // told by its first bytes; formats without one are tried last
  Capabilities can;
  // Whether a file starting so is this format's (nullptr for a format only written).
  bool (*canRead)(const FileStart& start);
  // The picture in `bytes` as rows read as they are asked for, a PXG file's indices
  // showing `colors`. Raises as the format's reader does. (nullptr where canRead is.)
  // A format whose pixels are indices serves them too (PictureRows::palette()). With
  // `byIndexOf`, an indexed PNG whose palette is exactly those 16 colours is read by index
  // (PNGFile), and `readByIndex` (when given) says whether it was.
  // A picture held whole in memory to be read (an RLE BMP, an interlaced PNG) is refused
  // over `maxPixels` as TooLarge.
  std::unique_ptr<PictureRows> (*open)(InputBytes bytes, const PaletteColors& colors, const PaletteColors* byIndexOf,
                                       bool* readByIndex, std::uint64_t maxPixels);
  // The picture in `bytes` with its transparency, for a format whose files carry one
  // (nullptr for the others: readPictureWithAlpha() reads them opaque). Raises as the
  // format's reader does.
  PictureWithAlpha (*readWithAlpha)(InputBytes bytes);
  // Writes the picture of `rows` as the file `path` (os/replacing_file.h: all or nothing).
  void (*write)(const PictureRows& rows, const std::string& path, os::ExistingFile existing,
                const WriteSettings& settings);
};

// The formats fixed by what is made: pictures extracted from a bank without -t (PNG keeps
// a picture's origin and its spare word), a sheet (one picture with transparency and the
// bank's name), a file manager's thumbnail (what file managers show).
inline constexpr Format kExtractedFormat = Format::PNG;
inline constexpr Format kSheetFormat = Format::PNG;
inline constexpr Format kThumbnailFormat = Format::PNG;

// Every format, in the order names are listed: PXG, BMP, PNG.
std::span<const FormatInfo> formats();
const FormatInfo& formatInfo(Format format);
// The format answering to `name` (an extension or a -t name) in any letter case, if any.
const FormatInfo* formatNamed(std::string_view name);
// The formats' names as a person reads them: "pxg, bmp or png", each after `prefix`, the
// last two joined by `last`; with `which`, only those of formats that can do it.
std::string formatNameList(const char* prefix = "", const char* last = " or ",
                           bool Capabilities::*which = nullptr);
// Their titles the same way: "BMP and PNG".
std::string formatTitleList(bool Capabilities::*which, const char* last = " or ");

// The judgement of a file's bytes: its format, or why it is none.
struct Detection {
  std::optional<Format> format;
  std::string reason;  // without a format: "not a BMP, PNG or PXG file", and why where known
};
Detection detectFormat(const FileStart& start);
// The same for the file `path`, opened, read and closed here. Raises EInOutError.
Detection detectFormat(const std::string& path);

// The picture of `bytes` in `format` as rows (formatInfo(format).open).
std::unique_ptr<PictureRows> openPictureRows(InputBytes bytes, Format format,
                                             const PaletteColors& colors = standardPalette(),
                                             const PaletteColors* byIndexOf = nullptr, bool* readByIndex = nullptr,
                                             std::uint64_t maxPixels = kMaxPicturePixels);

// The picture of `bytes` in `format` with its transparency: every pixel opaque for a
// format without any, its indices showing `colors`. Raises as the format's reader does.
PictureWithAlpha readPictureWithAlpha(InputBytes bytes, Format format,
                                      const PaletteColors& colors = standardPalette());

// The tEXt chunks of a picture extracted from a bank as PNG: the bank's file name and the
// picture's offset, so that putting it back can check where it came from.
std::vector<PNGText> bankOrigin(const std::string& bankName, std::uint64_t offset);
// The offset a PNG file written with bankOrigin() records; none for any other file, or
// one that cannot be read (its reader says so when it is read as a picture).
std::optional<std::uint64_t> bankOffsetOf(const std::string& path);
// The bank's file name a PNG file records (bankOrigin(), or a sheet's); none otherwise.
std::optional<std::string> bankFileOf(const std::string& path);

// The tEXt chunks that carry a picture's spare word (codec/pxg/spare_word.h) in a PNG:
// "Spare word", 4 hexadecimal digits of the word's value, and "Planes CRC-32", 8 of the
// checksum of the planes it followed.
std::vector<PNGText> spareWordText(const SpareWord& spare);
// The spare word a picture file carries: a PXG file's own trailer (when not 0), or what a
// PNG file's chunks of spareWordText() record; nothing for any other file, or one that
// cannot be read (its reader says so when it is read as a picture).
std::optional<SpareWord> spareWordOf(const std::string& path);

}  // namespace codec
