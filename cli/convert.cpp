#include "cli/convert.h"

#include <memory>
#include <ostream>

#include "cli/failure.h"
#include "cli/input_format.h"
#include "codec/bmp/bmp_format.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "codec/thumbnail.h"
#include "os/errors.h"
#include "os/file_routines.h"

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

// Converts one picture; raises a Failure naming the input or the output.
void convert(const std::string& input, const std::string& output, OutputFormat format, const Conversion& conversion) {
  if (!conversion.options.force && os::FileExists(output)) throw Failure{output, kAlreadyExists};
  writeOutput(*openInput(input, conversion), output, format, conversion);
}

}  // namespace

std::unique_ptr<codec::PictureRows> openInput(const std::string& input, const Conversion& conversion) {
  const Detection detection = detectedFormat(input);
  return std::make_unique<InputRows>(
      input, attributedTo(input, [&] { return openPicture(input, detection.format, conversion.palette.colors()); }));
}

void writeOutput(const codec::PictureRows& picture, const std::string& output, OutputFormat format,
                 const Conversion& conversion) {
  const Options& options = conversion.options;
  const os::ExistingFile existing = options.force ? os::ExistingFile::Replace : os::ExistingFile::Keep;
  attributedTo(output, [&] {
    switch (format) {
      case OutputFormat::PXG:
        codec::WritePXGPicture(picture, output, options.dither, existing, conversion.palette);
        break;
      case OutputFormat::BMP:
        codec::WriteBMPPicture(picture, output, existing, options.bmpDepth);
        break;
      case OutputFormat::PNG:
        codec::WritePNGPicture(picture, output, existing);
        break;
    }
  });
}

namespace {

// Writes the thumbnail of `input` as the PNG file `output`, replacing it: a file manager
// names a file it has made for it. The input's rows stream through the filter.
void makeThumbnail(const std::string& input, const std::string& output, const Conversion& conversion) {
  const auto picture = openInput(input, conversion);
  const codec::Picture thumbnail =
      attributedTo(input, [&] { return codec::Thumbnail(*picture, conversion.options.thumbnail); });
  attributedTo(output, [&] { codec::WritePNGPicture(thumbnail, output, os::ExistingFile::Replace); });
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
    err << "pxgconv: " << input << ": " << error.what() << "\n";
  }
  return false;
}

}  // namespace cli
