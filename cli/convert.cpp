#include "cli/convert.h"

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/failure.h"
#include "cli/input_format.h"
#include "codec/bmp/bmp_format.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "codec/thumbnail.h"
#include "os/errors.h"
#include "os/file_routines.h"
#include "os/replacing_file.h"

namespace cli {

namespace {

// The format of `input`, one pxgconv reads; raises a Failure naming the input otherwise.
Detection detectedFormat(const std::string& input) {
  // A pattern that matched nothing names a missing file (Windows would call the name
  // invalid: no file can have `*` or `?` in its name there).
  if (input.find_first_of("*?") != std::string::npos && !os::FileExists(input)) {
    throw Failure{input, "File not found"};
  }
  const Detection detection = attributedTo(input, [&] { return detectInput(input); });
  if (detection.format == InputFormat::Unknown) throw Failure{input, detection.reason};
  return detection;
}

// The picture of `input` as rows read from its file as they are asked for, a PXG file's
// indices showing `colors`; read whole only where the format leaves no other way (an RLE
// bitmap; an interlaced PNG, inside PNGFile).
std::unique_ptr<codec::PictureRows> openPicture(const std::string& input, InputFormat format,
                                                const codec::PaletteColors& colors) {
  switch (format) {
    case InputFormat::PXG:
      return std::make_unique<codec::PXGFile>(codec::InputBytes::file(input), colors);
    case InputFormat::PNG:
      return std::make_unique<codec::PNGFile>(codec::InputBytes::file(input));
    case InputFormat::BMP:
    case InputFormat::Unknown:
      break;
  }
  auto bmp = std::make_unique<codec::BMPFile>(input);
  if (bmp->rowsInAnyOrder()) return bmp;
  codec::Picture picture = bmp->readPicture();
  bmp->close();
  return std::make_unique<codec::WholePicture>(std::move(picture));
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

 private:
  std::string input_;
  std::unique_ptr<codec::PictureRows> rows_;
};

// The picture and mask of a sprite drawn from a PNG's transparency: a pixel less than
// half opaque becomes index 0 in the picture and index 15 (white) in the mask, every
// other pixel index 0 (black) in the mask. Both are written in full before either takes
// its name; the picture is renamed into place first, then the mask.
void writeWithMask(const std::string& input, const std::string& output, const Conversion& conversion) {
  const Options& options = conversion.options;
  const std::string& maskOutput = options.writeMask;
  if (!options.force && os::FileExists(maskOutput)) throw Failure{maskOutput, kAlreadyExists};
  const Detection detection = detectedFormat(input);
  codec::PictureWithAlpha sprite = attributedTo(input, [&] {
    if (detection.format == InputFormat::PNG) return codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(input));
    codec::Picture picture = codec::readWhole(*openInput(input, conversion));
    std::vector<std::uint8_t> opaque(std::size_t(picture.width()) * picture.height(), 255);
    return codec::PictureWithAlpha{std::move(picture), std::move(opaque)};
  });
  const std::uint32_t width = sprite.picture.width(), height = sprite.picture.height();
  std::vector<std::uint8_t> planes = attributedTo(output, [&] {
    return codec::encodePXGPlanes(codec::PictureRowsOf(sprite.picture), options.dither, conversion.palette);
  });
  std::vector<std::uint8_t> maskPlanes(planes.size(), 0);
  const std::size_t planeBytes = codec::PlaneBytes(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (sprite.alpha[std::size_t(y) * width + x] >= 128) continue;
      const std::uint8_t bit = std::uint8_t(0x80 >> (x % 8));
      for (unsigned plane = 0; plane < 4; ++plane) {
        const std::size_t at = (std::size_t(y) * 4 + plane) * planeBytes + x / 8;
        planes[at] &= std::uint8_t(~bit);
        maskPlanes[at] |= bit;
      }
    }
  }
  const os::ExistingFile existing = existingFileRule(options);
  const auto header = codec::makePXGHeader(width, height);
  const std::uint8_t trailer[2] = {0, 0};
  const auto writeAll = [&](os::ReplacingFile& target, const std::vector<std::uint8_t>& rows) {
    target.file().writeBlock(header.data(), header.size());
    target.file().writeBlock(rows.data(), rows.size());
    target.file().writeBlock(trailer, sizeof trailer);
  };
  std::optional<os::ReplacingFile> picture, mask;
  attributedTo(output, [&] {
    picture.emplace(output, existing);
    writeAll(*picture, planes);
  });
  attributedTo(maskOutput, [&] {
    mask.emplace(maskOutput, existing);
    writeAll(*mask, maskPlanes);
  });
  attributedTo(output, [&] { picture->commit(); });
  try {
    mask->commit();
  } catch (const std::exception&) {
    Failure failure = failureAbout(maskOutput);
    failure.message += " (" + output + " is written, its mask is not)";
    throw failure;
  }
}

// Converts one picture; raises a Failure naming the input or the output.
void convert(const std::string& input, const std::string& output, OutputFormat format, const Conversion& conversion) {
  const Options& options = conversion.options;
  if (!options.force && os::FileExists(output)) throw Failure{output, kAlreadyExists};
  if (!options.writeMask.empty()) {
    if (format != OutputFormat::PXG)
      throw Failure{output, "--write-mask writes a PXG picture and its mask: name a PXG OUTPUT"};
    writeWithMask(input, output, conversion);
    return;
  }
  const auto picture = openInput(input, conversion);
  if (options.mask.empty()) {
    writeOutput(*picture, output, format, conversion);
    return;
  }
  if (format != OutputFormat::PNG) throw Failure{output, "--mask gives a PNG its transparency: name a PNG OUTPUT"};
  const Conversion standard{options, codec::PaletteReduction::standard()};
  const auto mask = openInput(options.mask, standard);
  if (mask->width() != picture->width() || mask->height() != picture->height()) {
    throw Failure{options.mask, "is " + std::to_string(mask->width()) + " x " + std::to_string(mask->height()) +
                                    " pixels, " + input + " is " + std::to_string(picture->width()) + " x " +
                                    std::to_string(picture->height()) + ": a mask must have the picture's size"};
  }
  writeMaskedPNG(*picture, *mask, output, conversion);
}

}  // namespace

std::unique_ptr<codec::PictureRows> openInput(const std::string& input, const Conversion& conversion) {
  const Detection detection = detectedFormat(input);
  return std::make_unique<InputRows>(
      input, attributedTo(input, [&] { return openPicture(input, detection.format, conversion.palette.colors()); }));
}

void writeOutput(const codec::PictureRows& picture, const std::string& output, OutputFormat format,
                 const Conversion& conversion, const std::vector<codec::PNGText>& text) {
  const Options& options = conversion.options;
  const os::ExistingFile existing = existingFileRule(options);
  attributedTo(output, [&] {
    switch (format) {
      case OutputFormat::PXG:
        codec::WritePXGPicture(picture, output, options.dither, existing, conversion.palette);
        break;
      case OutputFormat::BMP:
        codec::WriteBMPPicture(picture, output, existing, options.bmpDepth);
        break;
      case OutputFormat::PNG:
        codec::WritePNGPicture(picture, output, existing, nullptr, text);
        break;
    }
  });
}

void writeMaskedPNG(const codec::PictureRows& picture, const codec::PictureRows& mask, const std::string& output,
                    const Conversion& conversion, const std::vector<codec::PNGText>& text) {
  const os::ExistingFile existing = existingFileRule(conversion.options);
  attributedTo(output, [&] { codec::WritePNGPicture(picture, output, existing, &mask, text); });
}

namespace {

// Writes the thumbnail of `input` as the PNG file `output`, replacing it: a file manager
// names a file it has made for it. The input's rows stream through the filter.
void makeThumbnail(const std::string& input, const std::string& output, const Conversion& conversion) {
  const auto picture = openInput(input, conversion);
  const codec::Picture thumbnail =
      attributedTo(input, [&] { return codec::Thumbnail(*picture, conversion.options.thumbnail); });
  attributedTo(output, [&] { codec::WritePNGPicture(thumbnail, output, existingFileRule(conversion.options, true)); });
}

}  // namespace

bool convertReporting(const std::string& input, const std::string& output, OutputFormat format,
                      const Conversion& conversion, std::ostream& err) {
  try {
    if (conversion.options.thumbnail != 0) {
      makeThumbnail(input, output, conversion);
    } else {
      convert(input, output, format, conversion);
    }
    return true;
  } catch (const Failure& failure) {
    err << "pxgconv: " << failure.file << ": " << failure.message << "\n";
  } catch (const std::exception& error) {  // out of memory and the like
    err << "pxgconv: " << input << ": " << os::messageOf(error) << "\n";
  }
  return false;
}

}  // namespace cli
