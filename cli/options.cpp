#include "cli/options.h"

#include <getopt.h>

#include <iterator>

#include "os/paths.h"

namespace cli {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// One option: its long name, its short letter (0 for none), whether it takes a value, and
// what it does to the options.
struct OptionSpec {
  const char* name;
  char letter;
  bool takesValue;
  void (*apply)(Options& options, const std::string& value);
};

void applyFormat(Options& options, const std::string& value) {
  options.batchFormat = formatNamed(value);
  if (!options.batchFormat) throw UsageError{"unknown format '" + value + "': use pxg, bmp or png"};
}

void applyDither(Options& options, const std::string& value) {
  if (value == "none") {
    options.dither = codec::Dither::None;
  } else if (value == "fs") {
    options.dither = codec::Dither::FloydSteinberg;
  } else {
    throw UsageError{"unknown dither mode '" + value + "': use none or fs"};
  }
}

void applyBMPDepth(Options& options, const std::string& value) {
  if (value == "4") {
    options.bmpDepth = codec::BMPDepth::Bits4;
  } else if (value == "8") {
    options.bmpDepth = codec::BMPDepth::Bits8;
  } else if (value == "24") {
    options.bmpDepth = codec::BMPDepth::Bits24;
  } else {
    throw UsageError{"unknown BMP depth '" + value + "': use 4, 8 or 24"};
  }
}

void applyThumbnail(Options& options, const std::string& value) {
  const bool digits = !value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(value) == 0 || std::stoul(value) > 16384) {
    throw UsageError{"thumbnail size '" + value + "': use a number of pixels from 1 to 16384"};
  }
  options.thumbnail = std::uint32_t(std::stoul(value));
}

void applyPalette(Options& options, const std::string& value) {
  if (value.rfind("ega:", 0) == 0) {
    try {
      options.paletteChoice.codes = parseEGACodes(value.substr(4));
    } catch (const PaletteError& error) {
      throw UsageError{error.what()};
    }
  } else {
    options.paletteChoice.paletteFile = value;
  }
}

constexpr OptionSpec kOptions[] = {
    {"to", 't', true, applyFormat},
    {"directory", 'd', true, [](Options& o, const std::string& v) { o.outputFolder = v; }},
    {"dither", 0, true, applyDither},
    {"palette", 0, true, applyPalette},
    {"dac", 0, true, [](Options& o, const std::string& v) { o.paletteChoice.dacFile = v; }},
    {"bmp-depth", 0, true, applyBMPDepth},
    {"force", 'f', false, [](Options& o, const std::string&) { o.force = true; }},
    {"quiet", 'q', false, [](Options& o, const std::string&) { o.quiet = true; }},
    {"thumbnail", 0, true, applyThumbnail},
    {"help", 'h', false, [](Options& o, const std::string&) { o.action = Action::Help; }},
    {"version", 0, false, [](Options& o, const std::string&) { o.action = Action::Version; }},
};
constexpr std::size_t kOptionCount = std::size(kOptions);

// getopt_long's answer for option i: its letter, or a code past every character.
int codeOf(std::size_t i) { return kOptions[i].letter != 0 ? kOptions[i].letter : 256 + int(i); }

// What the options ask for, together: the one place that judges combinations.
void checkCombination(const Options& options) {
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
}

}  // namespace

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

const char kUsage[] =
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

Options parseOptions(int argc, char** argv) {
  option longOptions[kOptionCount + 1] = {};
  std::string letters = ":";  // a missing value answers ':'
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    longOptions[i] = {kOptions[i].name, kOptions[i].takesValue ? required_argument : no_argument, nullptr, codeOf(i)};
    if (kOptions[i].letter != 0) letters += std::string(1, kOptions[i].letter) + (kOptions[i].takesValue ? ":" : "");
  }
  Options options;
  opterr = 0;
  optind = 0;  // start afresh (also when called more than once)
  for (;;) {
    const int code = getopt_long(argc, argv, letters.c_str(), longOptions, nullptr);
    if (code == -1) break;
    if (code == ':') throw UsageError{"option '" + std::string(argv[optind - 1]) + "' needs a value"};
    std::size_t i = 0;
    while (i < kOptionCount && codeOf(i) != code) ++i;
    if (i == kOptionCount) throw UsageError{"unknown option '" + std::string(argv[optind - 1]) + "'"};
    kOptions[i].apply(options, kOptions[i].takesValue ? std::string(optarg) : std::string());
    if (options.action != Action::Convert) return options;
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
  checkCombination(options);
  return options;
}

}  // namespace cli
