#include "cli/pxgconv.h"

#include <getopt.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/input_format.h"
#include "cli/palette_choice.h"
#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/parallel_blocks.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "codec/streaming_conversions.h"
#include "codec/thumbnail.h"
#include "os/cores.h"
#include "os/file_routines.h"
#include "os/paths.h"
#include "tavrel/version.h"

namespace cli {

namespace {

enum class OutputFormat { PXG, BMP, PNG };

struct Options {
  std::optional<OutputFormat> batchFormat;  // -t
  std::string outputFolder;                 // -d
  codec::Dither dither = codec::Dither::None;
  codec::BMPDepth bmpDepth = codec::BMPDepth::Bits24;
  std::uint32_t thumbnail = 0;  // --thumbnail's size, 0 without it
  PaletteChoice paletteChoice;  // --palette, --dac
  codec::PaletteReduction palette = codec::PaletteReduction::standard();
  bool force = false;
  bool quiet = false;
  std::vector<std::string> files;
};

constexpr const char* kUsage =
    "Usage: pxgconv [options] INPUT OUTPUT\n"
    "       pxgconv [options] -t FORMAT FILE...\n"
    "       pxgconv --thumbnail SIZE INPUT OUTPUT\n"
    "\n"
    "Converts pictures between PXG (16-colour GetImage dumps), BMP and PNG files.\n"
    "The input's format is read from its content; OUTPUT's extension (.pxg, .bmp, .png)\n"
    "chooses the output format. With -t, each FILE is written beside itself, or into\n"
    "DIR with -d, under its own name with FORMAT's extension.\n"
    "\n"
    "Options:\n"
    "  -t, --to=FORMAT       convert every FILE to FORMAT: pxg, bmp or png\n"
    "  -d, --directory=DIR   with -t, write the outputs into DIR\n"
    "      --dither=MODE     reduction to the 16 colours: none (nearest colour, the\n"
    "                        default) or fs (Floyd-Steinberg error diffusion)\n"
    "      --palette=ega:C0,...,C15  the 16 EGA colour codes (0-63) the program's palette\n"
    "                        registers held (default 0,1,2,3,4,5,20,7,56,...,63)\n"
    "      --dac=FILE        with those codes, the colours of a VGA DAC dump (768 bytes)\n"
    "      --palette=FILE    the first 16 colours of a GIMP (.gpl) or JASC palette file\n"
    "      --bmp-depth=BITS  BMP outputs of 4 bits (16 colours), 8 bits (256) or 24 bits\n"
    "                        (the default); a picture of more colours is refused\n"
    "  -f, --force           replace output files that exist\n"
    "  -q, --quiet           print nothing but errors\n"
    "      --thumbnail=SIZE  write OUTPUT as a PNG thumbnail whose longer side is at most\n"
    "                        SIZE: larger pictures shrink (area filter), smaller ones grow\n"
    "                        by a whole factor (nearest neighbour); OUTPUT is replaced\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "  --                    end of options: every argument after it is a file\n";

struct UsageError {
  std::string message;
};

std::string lower(std::string text) {
  for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::optional<OutputFormat> formatNamed(const std::string& name) {
  const std::string key = lower(name);
  if (key == "pxg") return OutputFormat::PXG;
  if (key == "bmp") return OutputFormat::BMP;
  if (key == "png") return OutputFormat::PNG;
  return std::nullopt;
}

const char* extensionOf(OutputFormat format) {
  switch (format) {
    case OutputFormat::PXG:
      return "pxg";
    case OutputFormat::BMP:
      return "bmp";
    case OutputFormat::PNG:
      return "png";
  }
  return "";
}

// The file's extension after its last dot, or "" (a leading dot starts no extension).
std::string extension(const std::string& path) {
  const std::string name = os::splitPath(path).name;
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string withExtension(const std::string& path, OutputFormat format, const std::string& folder) {
  std::string name = os::splitPath(path).name;
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return os::joinPath(folder.empty() ? os::splitPath(path).folder : folder, name + "." + extensionOf(format));
}

Options parse(int argc, char** argv, std::ostream& out, bool& exitNow) {
  static const option longOptions[] = {
      {"to", required_argument, nullptr, 't'},        {"directory", required_argument, nullptr, 'd'},
      {"dither", required_argument, nullptr, 'D'},    {"force", no_argument, nullptr, 'f'},
      {"quiet", no_argument, nullptr, 'q'},           {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},         {"bmp-depth", required_argument, nullptr, 'B'},
      {"thumbnail", required_argument, nullptr, 'T'}, {"palette", required_argument, nullptr, 'P'},
      {"dac", required_argument, nullptr, 'A'},       {nullptr, 0, nullptr, 0}};
  Options options;
  opterr = 0;
  optind = 0;  // start afresh (also when called more than once)
  for (;;) {
    const int letter = getopt_long(argc, argv, ":t:d:fqh", longOptions, nullptr);
    if (letter == -1) break;
    switch (letter) {
      case 't':
        options.batchFormat = formatNamed(optarg);
        if (!options.batchFormat) throw UsageError{"unknown format '" + std::string(optarg) + "': use pxg, bmp or png"};
        break;
      case 'd':
        options.outputFolder = optarg;
        break;
      case 'D':
        if (std::string(optarg) == "none") {
          options.dither = codec::Dither::None;
        } else if (std::string(optarg) == "fs") {
          options.dither = codec::Dither::FloydSteinberg;
        } else {
          throw UsageError{"unknown dither mode '" + std::string(optarg) + "': use none or fs"};
        }
        break;
      case 'B': {
        const std::string bits = optarg;
        if (bits == "4") {
          options.bmpDepth = codec::BMPDepth::Bits4;
        } else if (bits == "8") {
          options.bmpDepth = codec::BMPDepth::Bits8;
        } else if (bits == "24") {
          options.bmpDepth = codec::BMPDepth::Bits24;
        } else {
          throw UsageError{"unknown BMP depth '" + bits + "': use 4, 8 or 24"};
        }
        break;
      }
      case 'T': {
        const std::string size = optarg;
        const bool digits =
            !size.empty() && size.size() <= 5 && size.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoul(size) == 0 || std::stoul(size) > 16384) {
          throw UsageError{"thumbnail size '" + size + "': use a number of pixels from 1 to 16384"};
        }
        options.thumbnail = std::uint32_t(std::stoul(size));
        break;
      }
      case 'P': {
        const std::string value = optarg;
        if (value.rfind("ega:", 0) == 0) {
          try {
            options.paletteChoice.codes = parseEGACodes(value.substr(4));
          } catch (const PaletteError& error) {
            throw UsageError{error.what()};
          }
        } else {
          options.paletteChoice.paletteFile = value;
        }
        break;
      }
      case 'A':
        options.paletteChoice.dacFile = optarg;
        break;
      case 'f':
        options.force = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'h':
        out << kUsage;
        exitNow = true;
        return options;
      case 'V':
        out << "pxgconv (Tavrel) " TAVREL_VERSION "\n";
        exitNow = true;
        return options;
      case ':':
        throw UsageError{"option '" + std::string(argv[optind - 1]) + "' needs a value"};
      default:
        throw UsageError{"unknown option '" + std::string(argv[optind - 1]) + "'"};
    }
  }
  // Patterns in file names are expanded where the shell does not (on Windows), but never
  // in a single conversion's OUTPUT, which names a file to make.
  for (int i = optind; i < argc; ++i) {
    if (!options.batchFormat && i == argc - 1 && i > optind) {
      options.files.emplace_back(argv[i]);
      continue;
    }
    for (std::string& file : os::expandWildcards(argv[i])) options.files.push_back(std::move(file));
  }
  if (!options.paletteChoice.paletteFile.empty() && !options.paletteChoice.dacFile.empty()) {
    throw UsageError{"--dac gives the colours of EGA codes and a palette file its colours itself: use one of them"};
  }
  if (options.thumbnail != 0) {
    if (options.batchFormat) throw UsageError{"--thumbnail makes one thumbnail: give no -t"};
    if (options.files.size() != 2) throw UsageError{"--thumbnail needs one INPUT and one OUTPUT"};
  } else if (options.batchFormat) {
    if (options.files.empty()) throw UsageError{"no files to convert"};
  } else {
    if (!options.outputFolder.empty()) throw UsageError{"-d needs -t FORMAT"};
    if (options.files.size() != 2) throw UsageError{"give one INPUT and one OUTPUT, or -t FORMAT and files"};
  }
  return options;
}

// The whole picture of a PNG or PXG input (a BMP input is read through its open BMPFile),
// a PXG file's indices showing the chosen palette.
codec::Picture readPicture(const std::string& input, InputFormat format, const codec::PaletteReduction& palette) {
  return format == InputFormat::PNG ? codec::ReadPNGPicture(input) : codec::ReadPXGPicture(input, palette.colors());
}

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

// Converts one picture; raises a Failure naming the input or the output.
void convert(const std::string& input, const std::string& output, OutputFormat format, const Options& options) {
  const os::ExistingFile existing = options.force ? os::ExistingFile::Replace : os::ExistingFile::Keep;
  if (!options.force && os::FileExists(output)) throw Failure{output, kAlreadyExists};
  const Detection detection = detectedFormat(input);
  if (detection.format == InputFormat::PXG && format == OutputFormat::BMP &&
      options.bmpDepth == codec::BMPDepth::Bits24) {
    attributedTo(output, [&] { codec::ConvertPXGToBMP(input, output, existing, options.palette.colors()); });
    return;
  }
  std::optional<codec::BMPFile> bmp;
  if (detection.format == InputFormat::BMP) attributedTo(input, [&] { bmp.emplace(input); });
  if (bmp && bmp->rowsInAnyOrder() && format == OutputFormat::PXG) {
    // Straight from the file's rows: the picture is never in memory whole.
    attributedTo(output, [&] { codec::WritePXGPicture(*bmp, output, options.dither, existing, options.palette); });
    return;
  }
  const codec::Picture picture = attributedTo(
      input, [&] { return bmp ? bmp->readPicture() : readPicture(input, detection.format, options.palette); });
  attributedTo(output, [&] {
    switch (format) {
      case OutputFormat::PXG:
        codec::WritePXGPicture(picture, output, options.dither, existing, options.palette);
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
// names a file it has made for it.
void makeThumbnail(const std::string& input, const std::string& output, std::uint32_t size,
                   const codec::PaletteReduction& palette) {
  const Detection detection = detectedFormat(input);
  const codec::Picture picture = attributedTo(input, [&] {
    return detection.format == InputFormat::BMP ? codec::ReadBMPPicture(input)
                                                : readPicture(input, detection.format, palette);
  });
  const codec::Picture thumbnail = attributedTo(input, [&] { return codec::Thumbnail(picture, size); });
  attributedTo(output, [&] { codec::WritePNGPicture(thumbnail, output, os::ExistingFile::Replace); });
}

// Converts one picture and reports a failure on `err`; true when it converted.
bool convertReporting(const std::string& input, const std::string& output, OutputFormat format, const Options& options,
                      std::ostream& err) {
  try {
    if (options.thumbnail != 0) {
      makeThumbnail(input, output, options.thumbnail, options.palette);
    } else {
      convert(input, output, format, options);
    }
    return true;
  } catch (const Failure& failure) {
    err << "pxgconv: " << failure.file << ": " << failure.message << "\n";
  } catch (const std::exception& error) {  // out of memory and the like
    err << "pxgconv: " << input << ": " << error.what() << "\n";
  }
  return false;
}

// Converts a batch on all cores, one file per thread at a time (a large file still splits
// its blocks over the cores); the progress lines and the messages come out in the order
// of the files, each file's as it is done. Files with the same output are converted one
// after the other in their order, as one thread would. True when every file converted.
bool runBatch(const Options& options, std::ostream& err, bool progress) {
  const std::size_t count = options.files.size();
  struct Result {
    std::string output;
    std::ptrdiff_t before = -1;  // the earlier file with the same output, if any
    std::string messages;
    bool converted = false;
    bool done = false;
  };
  std::vector<Result> results(count);
  std::map<std::string, std::size_t> lastWith;
  for (std::size_t n = 0; n < count; ++n) {
    results[n].output = withExtension(options.files[n], *options.batchFormat, options.outputFolder);
    const auto [at, fresh] = lastWith.try_emplace(results[n].output, n);
    if (!fresh) results[n].before = std::ptrdiff_t(std::exchange(at->second, n));
  }
  // Whoever finishes a file tells of every file done in order up to the first not done,
  // under the lock: no thread waits on another but for a file with the same output.
  std::mutex lock;
  std::condition_variable finished;
  std::size_t waiting = 0;   // threads waiting for an earlier file with their output
  std::size_t reported = 0;  // the files told of so far
  bool allConverted = true;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t n; (n = next++) < count;) {
      Result& result = results[n];
      if (result.before >= 0) {
        std::unique_lock<std::mutex> hold(lock);
        ++waiting;
        finished.wait(hold, [&] { return results[std::size_t(result.before)].done; });
        --waiting;
      }
      std::ostringstream messages;
      const bool converted = convertReporting(options.files[n], result.output, *options.batchFormat, options, messages);
      const std::lock_guard<std::mutex> hold(lock);
      result.messages = messages.str();
      result.converted = converted;
      result.done = true;
      for (; reported < count && results[reported].done; ++reported) {
        if (progress) err << "[" << reported + 1 << "/" << count << "] " << options.files[reported] << "\n";
        err << results[reported].messages;
        allConverted = allConverted && results[reported].converted;
      }
      if (waiting > 0) finished.notify_all();
    }
  };
  const std::size_t helpers = std::min<std::size_t>(os::availableCores(), count) - 1;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
  work();  // this thread converts too
  for (std::thread& thread : threads) thread.join();
  err.flush();
  return allConverted;
}

}  // namespace

int runPxgconv(int argc, char** argv, std::ostream& out, std::ostream& err, bool progressToTerminal) {
  Options options;
  try {
    bool exitNow = false;
    options = parse(argc, argv, out, exitNow);
    if (exitNow) return 0;
  } catch (const UsageError& error) {
    err << "pxgconv: " << error.message << "\nTry 'pxgconv --help' for more information.\n";
    return 2;
  }

  if (options.paletteChoice.chosen()) {
    try {
      options.palette = codec::PaletteReduction(choosePalette(options.paletteChoice));
    } catch (const PaletteError& error) {
      err << "pxgconv: " << (error.file.empty() ? "" : error.file + ": ") << error.what() << "\n";
      return 1;
    }
  }
  if (options.thumbnail != 0) {
    return convertReporting(options.files[0], options.files[1], OutputFormat::PNG, options, err) ? 0 : 1;
  }
  if (!options.batchFormat) {
    const std::string& output = options.files[1];
    const std::optional<OutputFormat> format = formatNamed(extension(output));
    if (!format) {
      err << "pxgconv: " << output << ": cannot tell the output format from its name: use .pxg, .bmp or .png\n"
          << "Try 'pxgconv --help' for more information.\n";
      return 2;
    }
    return convertReporting(options.files[0], output, *format, options, err) ? 0 : 1;
  }

  return runBatch(options, err, progressToTerminal && !options.quiet) ? 0 : 1;
}

}  // namespace cli
