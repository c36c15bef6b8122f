#include "cli/convert.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <ostream>
#include <vector>

#include "cli/failure.h"
#include "codec/png/png_format.h"
#include "codec/pxg/bank_edit.h"
#include "codec/pxg/names.h"
#include "codec/pxg/pxg_writer.h"
#include "codec/thumbnail.h"
#include "os/change_lock.h"
#include "os/errors.h"
#include "os/file_identity.h"
#include "os/file_routines.h"
#include "os/paths.h"
#include "os/replacing_file.h"

namespace cli {

namespace {

// The format of `input`, one pxgconv reads; raises a Failure naming the input otherwise.
codec::Format detectedFormat(const std::string& input) {
  // A pattern that matched nothing names a missing file (Windows would call the name
  // invalid: no file can have `*` or `?` in its name there).
  if (input.find_first_of("*?") != std::string::npos && !os::FileExists(input)) {
    throw Failure{input, "File not found"};
  }
  const codec::Detection detection = attributedTo(input, [&] { return codec::detectFormat(input); });
  if (!detection.format) throw Failure{input, detection.reason};
  return *detection.format;
}

// The rows of an input, any error reading them a Failure about the input (the writer's
// own errors are about the output).
class InputRows final : public codec::PictureRows {
 public:
  InputRows(std::string input, std::unique_ptr<codec::PictureRows> rows)
      : input_(std::move(input)), rows_(std::move(rows)) {}
  std::uint32_t width() const override { return rows_->width(); }
  std::uint32_t height() const override { return rows_->height(); }
  bool readOnceInOrder() const override { return rows_->readOnceInOrder(); }
  codec::RowSpan rows(std::uint32_t first, std::uint32_t count, codec::RowBuffer& buffer) const override {
    return attributedTo(input_, [&] { return rows_->rows(first, count, buffer); });
  }
  void copyRows(std::uint32_t first, std::uint32_t count, std::uint8_t* top, std::ptrdiff_t step,
                codec::RowBuffer& buffer) const override {
    attributedTo(input_, [&] { rows_->copyRows(first, count, top, step, buffer); });
  }
  std::span<const codec::Color> palette() const override { return rows_->palette(); }
  codec::IndexSpan indexRows(std::uint32_t first, std::uint32_t count, codec::RowBuffer& buffer) const override {
    return attributedTo(input_, [&] { return rows_->indexRows(first, count, buffer); });
  }

 private:
  std::string input_;
  std::unique_ptr<codec::PictureRows> rows_;
};

// Refuses --keep-indices for an input whose format has no indices of its own to keep.
void refuseKeptIndices(const std::string& input, codec::Format format, const Options& options) {
  const codec::FormatInfo& info = codec::formatInfo(format);
  if (options.keepIndices && !info.can.indicesWithoutPalette) {
    throw Failure{input, "--keep-indices keeps a " +
                             codec::formatTitleList(&codec::Capabilities::indicesWithoutPalette) +
                             " picture's indices: this is a " + info.title + " file"};
  }
}

}  // namespace

codec::PictureWithAlpha pictureWithAlpha(const std::string& input, const Conversion& conversion) {
  const codec::Format format = detectedFormat(input);
  // Read opaque, a picture is read as any conversion reads it.
  if (codec::formatInfo(format).readWithAlpha == nullptr) refuseKeptIndices(input, format, conversion.options);
  return attributedTo(input, [&] {
    return codec::readPictureWithAlpha(codec::InputBytes::file(input), format, conversion.palette.colors());
  });
}

// A picture or sheet put back with --write-mask, judged and made ready: one with no
// transparent pixel at all (saved without its alpha, or flattened) would make every mask
// solid, and is refused; the transparent pixels are made black, so that their hidden
// colour (whatever an editor left there) is never counted as a colour the reduction
// changed, and the sprite keeps the bank's colour under its mask (keepColourUnderMask()).
void prepareMasked(const std::string& file, codec::PictureWithAlpha& sprite) {
  if (std::none_of(sprite.alpha.begin(), sprite.alpha.end(), [](std::uint8_t a) { return a < 128; })) {
    throw Failure{file,
                  "has no transparent pixel, and --write-mask takes the masks from the transparency: every mask "
                  "would be solid (a picture saved without its alpha, or flattened?): nothing written"};
  }
  codec::blackenTransparent(sprite.picture, sprite.alpha);
}

namespace {

// A sprite and its mask from a PNG's transparency (codec::cutOutTransparency()), written
// in full before either takes its name; the picture is renamed into place first, then the
// mask.
void writeWithMask(const std::string& input, const std::string& output, const Conversion& conversion,
                   std::ostream& err) {
  const Options& options = conversion.options;
  const std::string& maskOutput = options.writeMask;
  refuseExisting(options, maskOutput);
  codec::PictureWithAlpha sprite = pictureWithAlpha(input, conversion);
  prepareMasked(input, sprite);
  std::uint64_t changed = 0;
  codec::PXGPlanes planes = attributedTo(output, [&] {
    return codec::encodePXGPlanes(codec::PictureRowsOf(sprite.picture), options.dither, conversion.palette, &changed);
  });
  const codec::PXGPlanes mask = codec::cutOutTransparency(planes, sprite.alpha);
  // A sprite and mask put back over their files keep the colour under the mask's white.
  const std::optional<std::vector<std::uint8_t>> oldSprite = codec::planesOfPXGFile(output, planes.width, planes.height);
  const std::optional<std::vector<std::uint8_t>> oldMask = codec::planesOfPXGFile(maskOutput, planes.width, planes.height);
  if (oldSprite && oldMask) {
    codec::keepColourUnderMask(planes.bytes, mask.bytes, oldSprite->data(), oldMask->data(), planes.width,
                               planes.height);
  }
  // The spare word the PNG carries, back where its planes are the ones it followed.
  const std::uint16_t trailer = codec::trailerFor(planes, codec::spareWordOf(input));
  const os::ExistingFile existing = existingFileRule(options);
  std::optional<os::ReplacingFile> pictureFile, maskFile;
  attributedTo(output, [&] {
    pictureFile.emplace(output, existing);
    codec::writePXGBytes(pictureFile->file(), planes, trailer);
  });
  attributedTo(maskOutput, [&] {
    maskFile.emplace(maskOutput, existing);
    codec::writePXGBytes(maskFile->file(), mask);
  });
  attributedTo(output, [&] { pictureFile->commit(); });
  commitSecond(*maskFile, maskOutput, output, "its mask");
  tellChangedPixels(err, input, changed, options);
}

// Converts one picture; raises a Failure naming the input or the output.
void convert(const std::string& input, const std::string& output, codec::Format format, const Conversion& conversion,
             const std::string& maskFile, std::ostream& err) {
  const Options& options = conversion.options;
  refuseExisting(options, output);
  // Held from before the input is read: a file converted onto itself is changed by the
  // run, and another run's change of it meanwhile would be lost.
  const os::ChangeLock holdOutput = attributedTo(output, [&] { return os::ChangeLock(output); });
  const os::ChangeLock holdMask =
      attributedTo(options.writeMask, [&] { return options.writeMask.empty() ? os::ChangeLock() : os::ChangeLock(options.writeMask); });
  const codec::FormatInfo& info = codec::formatInfo(format);
  if (!options.writeMask.empty()) {
    if (!info.can.maskBeside) {
      const std::string titles = codec::formatTitleList(&codec::Capabilities::maskBeside);
      throw Failure{output, "--write-mask writes a " + titles + " picture and its mask: name a " + titles + " OUTPUT"};
    }
    writeWithMask(input, output, conversion, err);
    return;
  }
  if (maskFile.empty() && info.can.reduces) {
    const PXGSource source = openForPXG(input, conversion);
    std::uint64_t changed = 0;
    writeOutput(*source.rows, output, format, Conversion{options, source.reduction}, {}, nullptr,
                options.quiet ? nullptr : &changed, codec::spareWordOf(input));
    tellChangedPixels(err, input, changed, options);
    return;
  }
  const auto picture = openInput(input, conversion);
  // An output that cannot carry the word reads no more of the input for it.
  const std::optional<codec::SpareWord> spare = info.can.spareWord ? codec::spareWordOf(input) : std::nullopt;
  if (maskFile.empty()) {
    writeOutput(*picture, output, format, conversion, {}, nullptr, nullptr, spare);
    return;
  }
  if (!info.can.writesAlpha) {
    const std::string titles = codec::formatTitleList(&codec::Capabilities::writesAlpha);
    throw Failure{output, "--mask gives a " + titles + " its transparency: name a " + titles + " OUTPUT"};
  }
  const Conversion standard{options, codec::PaletteReduction::standard()};
  const auto mask = openInput(maskFile, standard);
  if (mask->width() != picture->width() || mask->height() != picture->height()) {
    throw Failure{maskFile, "is " + std::to_string(mask->width()) + " x " + std::to_string(mask->height()) +
                                " pixels, " + input + " is " + std::to_string(picture->width()) + " x " +
                                std::to_string(picture->height()) + ": a mask must have the picture's size"};
  }
  writeOutput(*picture, output, format, conversion, {}, mask.get(), nullptr, spare);
}

// Writes the thumbnail of `input` as the PNG file `output`, replacing it: a file manager
// names a file it has made for it. The input's rows stream through the filter.
void makeThumbnail(const std::string& input, const std::string& output, const Conversion& conversion) {
  const auto picture = openInput(input, conversion);
  const codec::Picture thumbnail =
      attributedTo(input, [&] { return codec::Thumbnail(*picture, conversion.options.thumbnailSize); });
  attributedTo(output, [&] { codec::WritePNGPicture(thumbnail, output, existingFileRule(conversion.options, true)); });
}

}  // namespace

namespace {

std::unique_ptr<codec::PictureRows> openRows(const std::string& input, const Conversion& conversion,
                                             const codec::PaletteColors* byIndexOf, bool* readByIndex) {
  const codec::Format format = detectedFormat(input);
  refuseKeptIndices(input, format, conversion.options);
  return std::make_unique<InputRows>(input, attributedTo(input, [&] {
                                       return codec::openPictureRows(codec::InputBytes::file(input), format,
                                                                     conversion.palette.colors(), byIndexOf, readByIndex);
                                     }));
}

}  // namespace

std::unique_ptr<codec::PictureRows> openInput(const std::string& input, const Conversion& conversion) {
  return openRows(input, conversion, nullptr, nullptr);
}

PXGSource openForPXG(const std::string& input, const Conversion& conversion) {
  bool byIndex = false;
  auto rows = openRows(input, conversion, &conversion.palette.colors(), &byIndex);
  return PXGSource{std::move(rows), byIndex ? codec::PaletteReduction::standard() : conversion.palette};
}

void writeOutput(const codec::PictureRows& picture, const std::string& output, codec::Format format,
                 const Conversion& conversion, const std::vector<codec::PNGText>& text,
                 const codec::PictureRows* transparent, std::uint64_t* changedPixels,
                 const std::optional<codec::SpareWord>& spare) {
  codec::WriteSettings settings = writeSettings(conversion.options, conversion.palette);
  if (conversion.options.keepIndices) {
    if (const std::string refusal = keptIndicesRefusal(format); !refusal.empty()) {
      throw Failure{output, refusal + ": name one"};
    }
    if (format == codec::Format::BMP && conversion.options.bmpDepth == codec::BMPDepth::Bits24) {
      throw Failure{output, "--keep-indices needs an indexed BMP: give --bmp-depth=4 or 8"};
    }
    settings.keepIndices = true;
  }
  settings.text = text;
  settings.spareWord = spare;
  settings.transparent = transparent;
  settings.changedPixels = changedPixels;
  attributedTo(output, [&] {
    codec::formatInfo(format).write(picture, output, existingFileRule(conversion.options), settings);
  });
}

bool convertReporting(const std::string& input, const std::string& output, codec::Format format,
                      const Conversion& conversion, std::ostream& err, const std::string& mask, bool* existed) {
  try {
    if (conversion.options.mode == Mode::Thumbnail) {
      makeThumbnail(input, output, conversion);
    } else {
      convert(input, output, format, conversion, mask.empty() ? conversion.options.mask : mask, err);
    }
    return true;
  } catch (const Failure& failure) {
    if (existed != nullptr && failure.file == output && failure.message == kAlreadyExists) {
      *existed = true;
      return false;
    }
    // A picture too large to be held, or memory that ran out holding it, is the input's
    // size, whichever format's writer had to hold it whole.
    const bool inputsSize = failure.message.rfind("Picture too large: ", 0) == 0 || failure.message == "Out of memory";
    report(err, failure.file == output && inputsSize ? input : failure.file, failure.message);
  } catch (const std::exception& error) {  // out of memory and the like
    report(err, input, os::messageOf(error));
  }
  return false;
}

void tellChangedPixels(std::ostream& err, const std::string& file, std::uint64_t changed, const Options& options) {
  if (changed == 0 || options.quiet) return;
  const char* pixels = changed == 1 ? " pixel" : " pixels";
  if (options.dither == codec::Dither::FloydSteinberg) {
    err << file << ": " << changed << pixels
        << " changed colour in the reduction to the 16 colours (error diffusion)\n";
  } else {
    err << file << ": " << changed << pixels << (changed == 1 ? " was" : " were")
        << " not one of the 16 colours: the nearest was used\n";
  }
}

std::string maskBeside(const std::string& file) {
  const os::PathParts parts = os::splitPath(file);
  return os::findFileAnyCase(parts.folder, codec::maskNameFor(parts.name)).value_or("");
}

std::vector<Failure> unusedMasks(const std::vector<std::string>& files) {
  std::set<os::FileIdentity> used;
  for (const std::string& file : files) {
    if (codec::isMaskName(os::splitPath(file).name)) continue;
    if (const std::string mask = maskBeside(file); !mask.empty()) used.insert(os::identityOf(mask));
  }
  std::vector<Failure> unused;
  for (const std::string& file : files) {
    const os::PathParts parts = os::splitPath(file);
    if (!codec::isMaskName(parts.name) || used.count(os::identityOf(file)) != 0) continue;
    const std::string picture = codec::iconNameFor(parts.name);  // LONE.MSK wants LONE.ICN
    const std::optional<std::string> beside = os::findFileAnyCase(parts.folder, picture);
    unused.push_back(Failure{file, beside ? "its picture " + os::splitPath(*beside).name +
                                                " is not among the files given: the mask was not used"
                                          : "no " + picture + " beside it: the mask was not used"});
  }
  return unused;
}

}  // namespace cli
