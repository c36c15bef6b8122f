// pxgconv's single conversions: one input's picture, as rows from its file, written to one
// output by the writer of the output's format (codec/formats/formats.h), or made into a
// thumbnail. A failure is reported as "pxgconv: FILE: message", FILE being the file it
// concerns.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/options.h"
#include "codec/formats/formats.h"
#include "codec/palette/nearest_color.h"
#include "codec/picture.h"

namespace cli {

// What a conversion needs beyond its files: the options and the palette they chose.
struct Conversion {
  const Options& options;
  const codec::PaletteReduction& palette;
};

// The picture of `input` (its format from its content) as rows read from the file as they
// are asked for; an error reading them is a Failure about `input`. Raises a Failure.
std::unique_ptr<codec::PictureRows> openInput(const std::string& input, const Conversion& conversion);

// The picture of `input` to be reduced to PXG, and the reduction for it: as openInput(),
// but an indexed PNG whose palette is exactly the 16 colours in use, in order (as
// --keep-indices writes one), is read by index, its rows showing the window's colour of
// each index, and the reduction is then the window's. (A PXG or indexed BMP input gives
// its indices themselves, which the PXG writer keeps where the palettes are the same.)
struct PXGSource {
  std::unique_ptr<codec::PictureRows> rows;
  const codec::PaletteReduction& reduction;
};
PXGSource openForPXG(const std::string& input, const Conversion& conversion);

// The picture of `input` with its transparency: a PNG's alpha, every pixel opaque for the
// other formats. Raises a Failure about `input`.
codec::PictureWithAlpha pictureWithAlpha(const std::string& input, const Conversion& conversion);

// Writes `picture` as `output` in `format` with the options' depth, dither, palette and
// -f; raises a Failure naming the output (or the input, for an error reading its rows).
// `text` goes into a PNG output as tEXt chunks; a PNG output is transparent where
// `transparent` (of the picture's size) is white.
// With `changedPixels`, a PXG output adds to it the pixels its reduction changed.
// `spare` (codec/pxg/spare_word.h) goes with the picture: into a PNG output as its tEXt
// chunks, into a PXG output as its trailer when its planes are the ones it followed.
void writeOutput(const codec::PictureRows& picture, const std::string& output, codec::Format format,
                 const Conversion& conversion, const std::vector<codec::PNGText>& text = {},
                 const codec::PictureRows* transparent = nullptr, std::uint64_t* changedPixels = nullptr,
                 const std::optional<codec::SpareWord>& spare = std::nullopt);

// Tells on `err`, unless -q, how many pixels of `file` the reduction to the 16 colours
// changed ("FILE: 37 pixels were not one of the 16 colours: the nearest was used");
// nothing for none.
void tellChangedPixels(std::ostream& err, const std::string& file, std::uint64_t changed, const Options& options);

// Converts `input` to `output` in `format` (or makes its thumbnail in Mode::Thumbnail)
// and reports a failure on `err`; true when it converted. A PNG output is transparent
// where `mask` is white (--mask's file when `mask` is empty). Given `existed`, an output
// that is there already (without -f) is not reported but said there, for a batch to say
// once with a count.
bool convertReporting(const std::string& input, const std::string& output, codec::Format format,
                      const Conversion& conversion, std::ostream& err, const std::string& mask = {},
                      bool* existed = nullptr);

// With --masks: the mask beside `file` (codec/pxg/names.h: NAME.MSK in its folder, in any
// letter case; "" for none).
std::string maskBeside(const std::string& file);

// A picture or sheet to be written with --write-mask, made ready: one with no transparent
// pixel at all (saved without its alpha, or flattened) would make every mask solid and is
// refused with a Failure about `file`; its transparent pixels are made black, so that
// their hidden colour (whatever an editor left there) is never counted as one the
// reduction changed (the sprite keeps the old colour under its mask, keepColourUnderMask()).
void prepareMasked(const std::string& file, codec::PictureWithAlpha& sprite);

// The masks among `files` (--masks) that serve none of the other `files`, each with the
// failure that names it ("LONE.MSK: no LONE.ICN beside it"), in the order given.
std::vector<Failure> unusedMasks(const std::vector<std::string>& files);

}  // namespace cli
