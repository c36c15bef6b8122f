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
struct OptionEntry {
  const char* name;
  char letter;
  bool takesValue;
  void (*apply)(Options& options, const std::string& value);
};

void applyFormat(Options& options, const std::string& value) {
  options.batchFormat = formatNamed(value);
  if (!options.batchFormat) throw UsageError{"unknown format '" + value + "': use pxg, bmp or png"};
  options.batchExtension = lower(value);
}

// A count or offset: decimal digits, from `least` to 2^63.
std::uint64_t numberOf(const char* option, const std::string& value, std::uint64_t least) {
  constexpr std::uint64_t most = std::uint64_t(1) << 63;
  std::uint64_t number = 0;
  bool inRange = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
  for (std::size_t i = 0; inRange && i < value.size(); ++i) {
    inRange = number <= (most - std::uint64_t(value[i] - '0')) / 10;
    number = number * 10 + std::uint64_t(value[i] - '0');
  }
  if (!inRange || number < least) {
    throw UsageError{"--" + std::string(option) + " '" + value + "': use a number from " + std::to_string(least) +
                     " to " + std::to_string(most)};
  }
  return number;
}

void applyBank(Options& options, BankCommand command) {
  if (options.bank != BankCommand::None && options.bank != command) {
    throw UsageError{"give one of --list, --extract, --replace, --join and --repair"};
  }
  options.bank = command;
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

constexpr OptionEntry kOptions[] = {
    {"to", 't', true, applyFormat},
    {"directory", 'd', true, [](Options& o, const std::string& v) { o.outputFolder = v; }},
    {"dither", 0, true, applyDither},
    {"palette", 0, true, applyPalette},
    {"dac", 0, true, [](Options& o, const std::string& v) { o.paletteChoice.dacFile = v; }},
    {"bmp-depth", 0, true, applyBMPDepth},
    {"force", 'f', false, [](Options& o, const std::string&) { o.force = true; }},
    {"break-links", 0, false, [](Options& o, const std::string&) { o.breakLinks = true; }},
    {"quiet", 'q', false, [](Options& o, const std::string&) { o.quiet = true; }},
    {"thumbnail", 0, true, applyThumbnail},
    {"list", 0, false, [](Options& o, const std::string&) { applyBank(o, BankCommand::List); }},
    {"extract", 0, false, [](Options& o, const std::string&) { applyBank(o, BankCommand::Extract); }},
    {"replace", 0, false, [](Options& o, const std::string&) { applyBank(o, BankCommand::Replace); }},
    {"join", 0, false, [](Options& o, const std::string&) { applyBank(o, BankCommand::Join); }},
    {"offset", 0, true, [](Options& o, const std::string& v) { o.offset = numberOf("offset", v, 0); }},
    {"count", 0, true, [](Options& o, const std::string& v) { o.count = numberOf("count", v, 1); }},
    {"at", 0, true, [](Options& o, const std::string& v) { o.at = numberOf("at", v, 1); }},
    {"scan", 0, false, [](Options& o, const std::string&) { o.scan = true; }},
    {"json", 0, false, [](Options& o, const std::string&) { o.json = true; }},
    {"repair", 0, true,
     [](Options& o, const std::string& v) {
       if (v != "crlf") throw UsageError{"unknown repair '" + v + "': use crlf"};
       applyBank(o, BankCommand::Repair);
     }},
    {"header", 0, true, [](Options& o, const std::string& v) { o.header = v; }},
    {"mask", 0, true, [](Options& o, const std::string& v) { o.mask = v; }},
    {"write-mask", 0, true, [](Options& o, const std::string& v) { o.writeMask = v; }},
    {"help", 'h', false, [](Options& o, const std::string&) { o.action = Action::Help; }},
    {"version", 0, false, [](Options& o, const std::string&) { o.action = Action::Version; }},
};
constexpr std::size_t kOptionCount = std::size(kOptions);

// getopt_long's answer for option i: its letter, or a code past every character.
int codeOf(std::size_t i) { return kOptions[i].letter != 0 ? kOptions[i].letter : 256 + int(i); }

// The combinations of a command on a bank.
void checkBankCombination(const Options& options) {
  const std::size_t files = options.files.size();
  const bool locates = options.offset || options.count;
  if (options.thumbnail != 0) throw UsageError{"--thumbnail makes one thumbnail: give no bank command"};
  switch (options.bank) {
    case BankCommand::List:
      if (files == 0) throw UsageError{"--list needs one or more FILEs"};
      if (options.batchFormat || !options.outputFolder.empty())
        throw UsageError{"--list writes no files: give no -t or -d"};
      break;
    case BankCommand::Extract:
      if (files == 0) throw UsageError{"--extract needs one or more FILEs"};
      if (files > 1 && !options.mask.empty()) throw UsageError{"--mask with --extract goes with one FILE"};
      break;
    case BankCommand::Replace:
      if (files < 2) throw UsageError{"--replace needs the FILE and one or more PICTURE files"};
      if (options.at && files != 2) throw UsageError{"--at names the picture of a single PICTURE file"};
      if (options.batchFormat || !options.outputFolder.empty())
        throw UsageError{"--replace writes FILE: give no -t or -d"};
      break;
    case BankCommand::Join:
      if (files < 2) throw UsageError{"--join needs the OUTPUT and one or more PICTURE files"};
      if (locates) throw UsageError{"--offset and --count find pictures in a bank: --join makes one"};
      if (options.batchFormat || !options.outputFolder.empty())
        throw UsageError{"--join writes OUTPUT: give no -t or -d"};
      break;
    case BankCommand::Repair:
      if (files != 2) throw UsageError{"--repair needs one INPUT and one OUTPUT"};
      if (locates || options.scan)
        throw UsageError{"--repair repairs a whole file: give no --offset, --count or --scan"};
      if (options.batchFormat || !options.outputFolder.empty())
        throw UsageError{"--repair writes OUTPUT: give no -t or -d"};
      break;
    case BankCommand::None:
      break;
  }
  if (options.scan && locates) throw UsageError{"--scan finds pictures anywhere: give no --offset or --count"};
  if (options.scan && options.bank == BankCommand::Join) throw UsageError{"--scan finds pictures: --join makes a bank"};
  if (options.json && options.bank != BankCommand::List) throw UsageError{"--json needs --list"};
  if (options.at && options.bank != BankCommand::Replace) throw UsageError{"--at needs --replace"};
  if (!options.mask.empty() && options.bank != BankCommand::Extract) {
    throw UsageError{"--mask makes a PNG output transparent: give it with one INPUT and OUTPUT, or --extract"};
  }
  if (!options.mask.empty() && options.batchFormat && *options.batchFormat != OutputFormat::PNG) {
    throw UsageError{"--mask makes PNG outputs transparent: give -t png, or no -t"};
  }
  if (!options.writeMask.empty()) throw UsageError{"--write-mask goes with one INPUT and a PXG OUTPUT"};
  if (!options.header.empty() && options.bank != BankCommand::Join) throw UsageError{"--header needs --join"};
}

// What the options ask for, together: the one place that judges combinations.
void checkCombination(const Options& options) {
  if (!options.paletteChoice.paletteFile.empty() && !options.paletteChoice.dacFile.empty()) {
    throw UsageError{"--dac gives the colours of EGA codes and a palette file its colours itself: use one of them"};
  }
  if (options.bank != BankCommand::None) {
    checkBankCombination(options);
    return;
  }
  if (options.offset || options.count) throw UsageError{"--offset and --count need --list, --extract or --replace"};
  if (options.scan) throw UsageError{"--scan needs --list, --extract or --replace"};
  if (options.json) throw UsageError{"--json needs --list"};
  if (options.at) throw UsageError{"--at needs --replace"};
  if (!options.header.empty()) throw UsageError{"--header needs --join"};
  if ((!options.mask.empty() || !options.writeMask.empty()) && (options.batchFormat || options.thumbnail != 0)) {
    throw UsageError{"--mask and --write-mask go with one INPUT and OUTPUT (or --extract for --mask)"};
  }
  if (!options.mask.empty() && !options.writeMask.empty()) {
    throw UsageError{"--mask reads a mask for a PNG output, --write-mask writes one from a PNG input: use one"};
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
  if (key == "pxg" || key == "icn" || key == "msk" || key == "hic") return OutputFormat::PXG;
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

os::ExistingFile existingFileRule(const Options& options, bool replaces) {
  if (!options.force && !replaces) return os::ExistingFile::Keep;
  return options.breakLinks ? os::ExistingFile::ReplaceBreakingLinks : os::ExistingFile::Replace;
}

const char kUsage[] =
    "Usage: pxgconv [options] INPUT OUTPUT\n"
    "       pxgconv [options] -t FORMAT FILE...\n"
    "       pxgconv --thumbnail SIZE INPUT OUTPUT\n"
    "       pxgconv --list|--extract FILE..., --replace FILE PICTURE..., --join OUTPUT PICTURE...\n"
    "       pxgconv --repair=crlf INPUT OUTPUT\n"
    "\n"
    "Converts pictures between PXG (16-colour GetImage dumps), BMP and PNG files.\n"
    "The input's format is read from its content; OUTPUT's extension (.pxg, .bmp, .png)\n"
    "chooses the output format. With -t, each FILE is written beside itself, or into\n"
    "DIR with -d, under its own name with FORMAT's extension.\n"
    "\n"
    "Options:\n"
    "  -t, --to=FORMAT       convert every FILE to FORMAT: pxg, bmp or png (icn, msk and\n"
    "                        hic, RIPscrip's icon names, write PXG)\n"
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
    "      --break-links     also replace a file that has other names (hard links): this\n"
    "                        name gets the new file, the others keep the old one\n"
    "  -q, --quiet           print nothing but errors\n"
    "      --thumbnail=SIZE  write OUTPUT as a PNG thumbnail whose longer side is at most\n"
    "                        SIZE: larger pictures shrink (area filter), smaller ones grow\n"
    "                        by a whole factor (nearest neighbour); OUTPUT is replaced\n"
    "\n"
    "Banks (data files of GetImage pictures one after another, after a header):\n"
    "      --list FILE...    print the pictures found: number, offset, WIDTHxHEIGHT,\n"
    "                        length (bytes), then the leading and trailing bytes\n"
    "      --json            with --list, one JSON object a FILE\n"
    "      --extract FILE... write each picture as NAME-01.png, NAME-02.png, ... (-t, -d)\n"
    "      --scan            with --list, --extract, --replace: runs of pictures anywhere\n"
    "                        in the file (inside a program, an archive), not only a bank\n"
    "                        that reaches its end\n"
    "      --repair=crlf INPUT OUTPUT  write INPUT without the CR before each LF that a\n"
    "                        text-mode transfer added, when that leaves a picture or bank\n"
    "      --replace FILE PICTURE...  put each PICTURE back in place of the picture its\n"
    "                        name ends with (-NN before the extension), or --at=N\n"
    "      --join OUTPUT PICTURE...   write the pictures as a new bank, after the bytes\n"
    "                        of --header=FILE when given\n"
    "      --mask=MASK       with a PNG OUTPUT (or --extract), transparent where MASK (a\n"
    "                        picture, or a bank of the same layout) is white\n"
    "      --write-mask=MASK with a PXG OUTPUT, the pixels a PNG INPUT shows less than half\n"
    "                        opaque become index 0 there and white in MASK, written too\n"
    "      --offset=N        the first picture is at byte N (the search is not used)\n"
    "      --count=N         the bank holds N pictures (trailing bytes follow)\n"
    "\n"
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
    const bool single =
        ((options.bank == BankCommand::None && !options.batchFormat) || options.bank == BankCommand::Repair) &&
        i == argc - 1 && i > optind;
    const bool joined = options.bank == BankCommand::Join && i == optind;
    if (single || joined) {
      options.files.emplace_back(argv[i]);
      continue;
    }
    for (std::string& file : os::expandWildcards(argv[i])) options.files.push_back(std::move(file));
  }
  checkCombination(options);
  return options;
}

}  // namespace cli
