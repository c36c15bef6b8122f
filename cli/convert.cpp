#include "cli/convert.h"

#include <memory>
#include <ostream>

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

// A failed conversion: the file it concerns and what went wrong.
struct Failure {
  std::string file;
  std::string message;
};

constexpr const char* kAlreadyExists = "already exists (use -f to replace it)";

// The Failure for the exception being handled: a file routine's error names its own
// file, any other error `file`.
Failure failureAbout(const std::string& file) {
  try {
    throw;
  } catch (const os::EInOutError& error) {
    const std::string& named = error.FileName.empty() ? file : error.FileName;
    return Failure{named, error.alreadyExists() ? kAlreadyExists : error.what()};
  } catch (const std::exception& error) {
    return Failure{file, error.what()};
  }
}

// Runs `step`, turning any error it raises into a Failure attributed to `file` (unless the
// error names its own).
template <class Step>
auto attributedTo(const std::string& file, Step&& step) {
  try {
    return step();
  } catch (const std::exception&) {
    throw failureAbout(file);
  }
}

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
  InputRows(const std::string& input, std::unique_ptr<codec::PictureRows> rows)
      : input_(input), rows_(std::move(rows)) {}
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
  const std::string& input_;
  std::unique_ptr<codec::PictureRows> rows_;
};

// Converts one picture; raises a Failure naming the input or the output.
void convert(const std::string& input, const std::string& output, OutputFormat format, const Conversion& conversion) {
  const Options& options = conversion.options;
  const os::ExistingFile existing = options.force ? os::ExistingFile::Replace : os::ExistingFile::Keep;
  if (!options.force && os::FileExists(output)) throw Failure{output, kAlreadyExists};
  const Detection detection = detectedFormat(input);
  const InputRows picture(
      input, attributedTo(input, [&] { return openPicture(input, detection.format, conversion.palette.colors()); }));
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

// Writes the thumbnail of `input` as the PNG file `output`, replacing it: a file manager
// names a file it has made for it. The input's rows stream through the filter.
void makeThumbnail(const std::string& input, const std::string& output, const Conversion& conversion) {
  const Detection detection = detectedFormat(input);
  const codec::Picture thumbnail = attributedTo(input, [&] {
    const auto picture = openPicture(input, detection.format, conversion.palette.colors());
    return codec::Thumbnail(*picture, conversion.options.thumbnail);
  });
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
