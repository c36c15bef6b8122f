/*
 * Turns the command line into an Options value, or raises a UsageError saying what to give
 * instead. One table, kOptions, drives both the parsing and the --help text, so a row added there
 * serves both. parseOptions() lets each row's function store its value, then settles the mode,
 * gathers the file names and judges the whole combination, in that order, because each step relies
 * on the one before. The functions that store values judge a value by itself; what goes with what
 * is left almost entirely to checkCombination(). The remaining functions derive from finished
 * options the rules and settings for writing files.
 */
#include "cli/options.h"

#include <getopt.h>

#include <iterator>

#include "cli/failure.h"
#include "os/file_routines.h"
#include "os/paths.h"

namespace cli {

namespace {

// One row of the command line: an option's long name, its short letter (0 for none),
// whether it takes a value, what it does to the options, and its lines in --help: the
// left column as written there (the letter is put before it) and the help text, a line
// of it to each '\n'. A row without a name is help alone (a heading, another form of an
// option); an option without help text is told of in another option's help.
struct OptionEntry {
  const char* name;
  char letter;
  bool takesValue;
  // A plain function pointer, so the lambdas in kOptions must capture nothing. It is null in the
  // rows without a name, which parseOptions() passes over before it looks for a match.
  void (*apply)(Options& options, const std::string& value);
  const char* synopsis;
  const char* help;
};

// Keeps the name as well as the format, since several names can stand for one format: "icn" gives
// the PXG format but leaves "icn" in formatName, in lower case however it was typed.
void applyFormat(Options& options, const std::string& value) {
  const codec::FormatInfo* info = codec::formatNamed(value);
  if (info == nullptr) throw UsageError{"unknown format '" + value + "': use " + codec::formatNameList()};
  options.format = info->format;
  options.formatName = os::lowerASCII(value);
}

// A count or offset: decimal digits, from `least` to 2^63.
std::uint64_t numberOf(const char* option, const std::string& value, std::uint64_t least) {
  constexpr std::uint64_t most = std::uint64_t(1) << 63;
  std::uint64_t number = 0;
  // Signs and spaces are refused along with letters, so the loop below meets nothing but digits.
  bool inRange = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
  for (std::size_t i = 0; inRange && i < value.size(); ++i) {
    // Tests before multiplying whether number * 10 + digit stays within `most`, which is
    // 9223372036854775808. After 922337203685477580, a last digit 8 gives the bound (most - 8) /
    // 10 = 922337203685477580 and passes; a 9 gives 922337203685477579 and fails.
    inRange = number <= (most - std::uint64_t(value[i] - '0')) / 10;
    // This still runs for the digit that failed the test and may wrap round, which does no harm:
    // the loop ends there and the number is not used, the message quoting the text as typed.
    number = number * 10 + std::uint64_t(value[i] - '0');
  }
  if (!inRange || number < least) {
    throw UsageError{"--" + std::string(option) + " '" + value + "': use a number from " + std::to_string(least) +
                     " to " + std::to_string(most)};
  }
  return number;
}

void applyBank(Options& options, Mode mode) {
  // The same command given twice passes; a second, different one is refused here, because
  // options.mode has room for one and the earlier command would be lost.
  if (onBanks(options.mode) && options.mode != mode) {
    throw UsageError{"give one of --list, --extract, --replace, --join and --repair"};
  }
  options.mode = mode;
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
  // Recorded apart from the depth because 24 is also the default: refuseMeaningless() must tell a
  // --bmp-depth=24 that was typed from none at all.
  options.bmpDepthGiven = true;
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
  // The limit of five digits keeps std::stoul() within its range whatever is typed, and the test
  // for digits keeps it from raising on other text. "16385" passes here and is refused by the
  // comparison below.
  const bool digits = !value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos;
  // Zero has to be refused, since a thumbnailSize of 0 is how the rest of the code knows that no
  // thumbnail was asked for.
  if (!digits || std::stoul(value) == 0 || std::stoul(value) > 16384) {
    throw UsageError{"thumbnail size '" + value + "': use a number of pixels from 1 to 16384"};
  }
  options.thumbnailSize = std::uint32_t(std::stoul(value));
}

void applyPalette(Options& options, const std::string& value) {
  // Tests for the prefix "ega:"; the four characters are then cut off, leaving the list of codes.
  // Any other value is taken as a file name and only stored, so a palette file that cannot be read
  // is not noticed here.
  if (value.rfind("ega:", 0) == 0) {
    try {
      options.paletteChoice.codes = parseEGACodes(value.substr(4));
    } catch (const PaletteError& error) {
      // Raised again as a UsageError, so that a bad list of codes is reported like every other
      // misuse of an option.
      throw UsageError{error.what()};
    }
  } else {
    options.paletteChoice.paletteFile = value;
  }
}

// The options in the order --help tells of them.
constexpr OptionEntry kOptions[] = {
    {nullptr, 0, false, nullptr, nullptr, "Options:"},
    {"to", 't', true, applyFormat, "--to=FORMAT",
     "convert every FILE to FORMAT: pxg, bmp or png (icn, msk and\n"
     "hic, RIPscrip's icon names, write PXG)"},
    {"directory", 'd', true, [](Options& o, const std::string& v) { o.outputFolder = v; }, "--directory=DIR",
     "with -t, write the outputs into DIR"},
    {"dither", 0, true, applyDither, "--dither=MODE",
     "reduction to the 16 colours: none (nearest colour, the\n"
     "default) or fs (Floyd-Steinberg error diffusion)"},
    {"palette", 0, true, applyPalette, "--palette=ega:C0,...,C15",
     "the 16 EGA colour codes (0-63) the program's palette\n"
     "registers held (default 0,1,2,3,4,5,20,7,56,...,63)"},
    {"dac", 0, true, [](Options& o, const std::string& v) { o.paletteChoice.dacFile = v; }, "--dac=FILE",
     "with those codes, the colours of a VGA DAC dump (768 bytes)"},
    {nullptr, 0, false, nullptr, "    --palette=FILE", "the first 16 colours of a GIMP (.gpl) or JASC palette file"},
    {"bmp-depth", 0, true, applyBMPDepth, "--bmp-depth=BITS",
     "BMP outputs of 4 bits (16 colours), 8 bits (256) or 24 bits\n"
     "(the default); a picture of more colours is refused"},
    {"keep-indices", 0, false, [](Options& o, const std::string&) { o.keepIndices = true; }, "--keep-indices",
     "a PXG INPUT written as a BMP (--bmp-depth=4 or 8) or PNG keeps\n"
     "its indices: all 16 palette entries, entry i index i's colour"},
    {"force", 'f', false, [](Options& o, const std::string&) { o.force = true; }, "--force",
     "replace output files that exist"},
    {"break-links", 0, false, [](Options& o, const std::string&) { o.breakLinks = true; }, "--break-links",
     "also replace a file that has other names (hard links): this\n"
     "name gets the new file, the others keep the old one"},
    {"quiet", 'q', false, [](Options& o, const std::string&) { o.quiet = true; }, "--quiet",
     "print nothing but errors"},
    {"thumbnail", 0, true, applyThumbnail, "--thumbnail=SIZE",
     "write OUTPUT as a PNG thumbnail whose longer side is at most\n"
     "SIZE: larger pictures shrink (area filter), smaller ones grow\n"
     "by a whole factor (nearest neighbour); OUTPUT is replaced"},
    {nullptr, 0, false, nullptr, nullptr, ""},
    {nullptr, 0, false, nullptr, nullptr, "Banks (data files of GetImage pictures one after another, after a header):"},
    {"list", 0, false, [](Options& o, const std::string&) { applyBank(o, Mode::List); }, "--list FILE...",
     "print the pictures found: number, offset, WIDTHxHEIGHT,\n"
     "length (bytes), then the leading and trailing bytes"},
    {"json", 0, false, [](Options& o, const std::string&) { o.json = true; }, "--json",
     "with --list, one JSON object a FILE"},
    {"extract", 0, false, [](Options& o, const std::string&) { applyBank(o, Mode::Extract); }, "--extract FILE...",
     "write each picture as NAME-01.png, NAME-02.png, ... (-t, -d)"},
    {"scan", 0, false, [](Options& o, const std::string&) { o.scan = true; }, "--scan",
     "with --list, --extract, --replace: runs of pictures anywhere\n"
     "in the file (inside a program, an archive), not only a bank\n"
     "that reaches its end"},
    {"repair", 0, true,
     [](Options& o, const std::string& v) {
       if (v != "crlf") throw UsageError{"unknown repair '" + v + "': use crlf"};
       applyBank(o, Mode::Repair);
     },
     "--repair=crlf INPUT OUTPUT",
     "write INPUT without the CR before each LF that a\n"
     "text-mode transfer added, when that leaves a picture or bank"},
    {"replace", 0, false, [](Options& o, const std::string&) { applyBank(o, Mode::Replace); },
     "--replace FILE PICTURE...",
     "put each PICTURE back in place of the picture its\n"
     "name ends with (-NN before the extension), or --at=N"},
    {"join", 0, false, [](Options& o, const std::string&) { applyBank(o, Mode::Join); }, "--join OUTPUT PICTURE...",
     "write the pictures as a new bank, after the bytes\n"
     "of --header=FILE when given"},
    {"other-bank", 0, false, [](Options& o, const std::string&) { o.otherBank = true; }, "--other-bank",
     "with --replace, put back pictures or a sheet that record\n"
     "another bank's name (refused otherwise)"},
    {"mask", 0, true, [](Options& o, const std::string& v) { o.mask = v; }, "--mask=MASK",
     "with a PNG OUTPUT (or --extract), transparent where MASK (a\n"
     "picture, or a bank of the same layout) is white"},
    {"masks", 0, false, [](Options& o, const std::string&) { o.masks = true; }, "--masks",
     "with -t png or --extract: a FILE whose folder holds NAME.MSK\n"
     "(NAME its own, any letter case) is made transparent where that\n"
     "mask is white; the .MSK files make no output of their own"},
    {"write-mask", 0, true, [](Options& o, const std::string& v) { o.writeMask = v; }, "--write-mask=MASK",
     "with a PXG OUTPUT (or --replace), the pixels a PNG INPUT shows\n"
     "less than half opaque become index 0 there and white in MASK"},
    {"sheet", 0, true, [](Options& o, const std::string& v) { o.sheet = v; }, "--sheet=SHEET",
     "with --extract, every picture of the FILE on one PNG, SHEET;\n"
     "with --replace, the pictures put back from it (see the README)"},
    {"offset", 0, true, [](Options& o, const std::string& v) { o.offset = numberOf("offset", v, 0); }, "--offset=N",
     "the first picture is at byte N (the search is not used)"},
    {"count", 0, true, [](Options& o, const std::string& v) { o.count = numberOf("count", v, 1); }, "--count=N",
     "the bank holds N pictures (trailing bytes follow)"},
    {"at", 0, true, [](Options& o, const std::string& v) { o.at = numberOf("at", v, 1); }, nullptr, nullptr},
    {"header", 0, true, [](Options& o, const std::string& v) { o.header = v; }, nullptr, nullptr},
    {nullptr, 0, false, nullptr, nullptr, ""},
    {"help", 'h', false, [](Options& o, const std::string&) { o.mode = Mode::Help; }, "--help",
     "show this help and exit"},
    {"version", 0, false, [](Options& o, const std::string&) { o.mode = Mode::Version; }, "--version",
     "show the version and exit"},
    {nullptr, 0, false, nullptr, "--", "end of options: every argument after it is a file"},
};
constexpr std::size_t kOptionCount = std::size(kOptions);

// getopt_long's answer for row i: its letter, or a code past every character.
int codeOf(std::size_t i) { return kOptions[i].letter != 0 ? kOptions[i].letter : 256 + int(i); }

// Stops inside a parenthesis: usageText() puts the list of extensions between this text and
// kSynopsisAfterExtensions.
constexpr const char* kSynopsis =
    "Usage: pxgconv [options] INPUT OUTPUT\n"
    "       pxgconv [options] -t FORMAT FILE...\n"
    "       pxgconv --thumbnail SIZE INPUT OUTPUT\n"
    "       pxgconv --list|--extract FILE..., --replace FILE PICTURE..., --join OUTPUT PICTURE...\n"
    "       pxgconv --repair=crlf INPUT OUTPUT\n"
    "\n"
    "Converts pictures between PXG (16-colour GetImage dumps), BMP and PNG files.\n"
    "The input's format is read from its content; OUTPUT's extension (";
constexpr const char* kSynopsisAfterExtensions =
    ")\n"
    "chooses the output format. With -t, each FILE is written beside itself, or into\n"
    "DIR with -d, under its own name with FORMAT's extension.\n"
    "\n";

// The column where help text starts, unless the left column is wider.
constexpr std::size_t kHelpColumn = 24;

// --masks: PNG outputs of a batch or an extraction, each FILE's mask found beside it.
void checkMasks(const Options& options) {
  // settleMode() has already run, so a plain -t shows here as Mode::Batch, while one INPUT and
  // OUTPUT is still Mode::Convert and is refused.
  if (options.mode != Mode::Batch && options.mode != Mode::Extract) {
    throw UsageError{"--masks finds each FILE's NAME.MSK: give it with -t png or --extract"};
  }
  // Without -t, which only --extract can lack at this point, there is no format to object to.
  if (options.format && !codec::formatInfo(*options.format).can.writesAlpha) {
    throw UsageError{"--masks makes transparent " + codec::formatTitleList(&codec::Capabilities::writesAlpha) +
                     "s: give -t " + codec::formatNameList("", " or -t ", &codec::Capabilities::writesAlpha) +
                     ", or no -t with --extract"};
  }
  if (!options.mask.empty()) throw UsageError{"--mask names one mask, --masks finds each FILE's: use one"};
}

// The combinations of a command on a bank.
// Refuses an option that means nothing to the bank command or thumbnail asked for, as
// every other option outside its commands is refused: it would be taken without a word
// and do nothing.
void refuseMeaningless(const Options& options) {
  const char* command = nullptr;
  // The flags start true and each case clears what its command does not do, so a new command that
  // forgets one lets an option through rather than refusing a useful one.
  bool reduces = true, writesBMP = true, writesFiles = true;  // what the command does
  switch (options.mode) {
    case Mode::List:
      command = "--list", reduces = false, writesBMP = false, writesFiles = false;
      break;
    case Mode::Extract:
      // Pictures of a bank are read, never reduced; BMP only with -t bmp.
      command = "--extract", reduces = false, writesBMP = options.format == codec::Format::BMP;
      break;
    case Mode::Replace:
      command = "--replace", writesBMP = false;
      break;
    case Mode::Join:
      command = "--join", writesBMP = false;
      break;
    case Mode::Repair:
      command = "--repair", reduces = false, writesBMP = false;
      break;
    case Mode::Thumbnail:
      command = "--thumbnail", reduces = false, writesBMP = false;
      break;
    default:
      // Leaving here matters: `command` is still null for the other modes, and the messages below
      // are built from it.
      return;
  }
  const auto refuse = [&](const char* option, const char* because) {
    throw UsageError{std::string(option) + " means nothing to " + command + " (" + because + "): give no " + option};
  };
  // Only a dither that differs from the default is seen, so --dither=none passes with every
  // command.
  if (!reduces && options.dither != codec::Dither::None) refuse("--dither", "it reduces no picture to the 16 colours");
  // An unset format compares unequal to BMP, so --extract --bmp-depth=8 is refused unless -t bmp
  // is given too.
  if (!writesBMP && options.bmpDepthGiven) refuse("--bmp-depth", "it writes no BMP file");
  if (!writesFiles && options.force) refuse("-f", "it writes no file");
  if (!writesFiles && options.breakLinks) refuse("--break-links", "it writes no file");
  if (options.paletteChoice.chosen() && (options.mode == Mode::List || options.mode == Mode::Repair)) {
    // When a DAC file was given it is the option named, even if --palette stands beside it.
    refuse(options.paletteChoice.dacFile.empty() ? "--palette" : "--dac", "it shows no colours");
  }
}

// Checks in two passes: the switch judges the number of files and the outputs of each command, and
// the tests after it refuse options that belong to some other command. The first test that fails
// decides the message, so the order decides which of several mistakes is told.
void checkBankCombination(const Options& options) {
  const std::size_t files = options.files.size();
  const bool locates = options.offset || options.count;
  // True when -t or -d was given, whatever the name suggests. The commands that make no converted
  // outputs refuse it; Extract, which does make them, looks at the two options itself.
  const bool writesNoFiles = options.format || !options.outputFolder.empty();
  // A bank command keeps its mode in settleMode() even when a thumbnail size is set, so the two
  // given together are caught here.
  if (options.thumbnailSize != 0) throw UsageError{"--thumbnail makes one thumbnail: give no bank command"};
  switch (options.mode) {
    case Mode::List:
      if (files == 0) throw UsageError{"--list needs one or more FILEs"};
      if (writesNoFiles) throw UsageError{"--list writes no files: give no -t or -d"};
      break;
    case Mode::Extract:
      if (files == 0) throw UsageError{"--extract needs one or more FILEs"};
      if (files > 1 && !options.mask.empty()) throw UsageError{"--mask with --extract goes with one FILE"};
      if (!options.sheet.empty()) {
        if (files != 1) throw UsageError{"--sheet with --extract goes with one FILE"};
        // A -t that names the sheet's own format is redundant but agrees with the output, and
        // passes.
        if (!options.outputFolder.empty() || (options.format && *options.format != codec::kSheetFormat)) {
          throw UsageError{"--sheet writes one PNG, SHEET: give no -t or -d"};
        }
      }
      break;
    case Mode::Replace:
      if (!options.sheet.empty()) {
        // With a sheet the FILE must stand alone; without one the first name is the bank and at
        // least one picture must follow.
        if (files != 1) throw UsageError{"--replace --sheet=SHEET takes the FILE alone: the pictures are the sheet's"};
      } else if (files < 2) {
        throw UsageError{"--replace needs the FILE and one or more PICTURE files"};
      }
      // This also keeps --at from going with --sheet: a sheet requires exactly one file, and --at
      // requires two.
      if (options.at && files != 2) throw UsageError{"--at names the picture of a single PICTURE file"};
      if (writesNoFiles) throw UsageError{"--replace writes FILE: give no -t or -d"};
      break;
    case Mode::Join:
      if (files < 2) throw UsageError{"--join needs the OUTPUT and one or more PICTURE files"};
      if (locates) throw UsageError{"--offset and --count find pictures in a bank: --join makes one"};
      if (writesNoFiles) throw UsageError{"--join writes OUTPUT: give no -t or -d"};
      break;
    case Mode::Repair:
      if (files != 2) throw UsageError{"--repair needs one INPUT and one OUTPUT"};
      if (locates || options.scan)
        throw UsageError{"--repair repairs a whole file: give no --offset, --count or --scan"};
      if (writesNoFiles) throw UsageError{"--repair writes OUTPUT: give no -t or -d"};
      break;
    default:
      break;
  }
  // Reached by every bank command, though --repair and --join have already refused --offset and
  // --count in the switch with messages of their own.
  if (options.scan && locates) throw UsageError{"--scan finds pictures anywhere: give no --offset or --count"};
  if (options.scan && options.mode == Mode::Join) throw UsageError{"--scan finds pictures: --join makes a bank"};
  if (options.json && options.mode != Mode::List) throw UsageError{"--json needs --list"};
  if (options.at && options.mode != Mode::Replace) throw UsageError{"--at needs --replace"};
  if (!options.mask.empty() && options.mode != Mode::Extract) {
    throw UsageError{"--mask makes a PNG output transparent: give it with one INPUT and OUTPUT, or --extract"};
  }
  if (!options.mask.empty() && options.format && !codec::formatInfo(*options.format).can.writesAlpha) {
    throw UsageError{"--mask makes " + codec::formatTitleList(&codec::Capabilities::writesAlpha) +
                     " outputs transparent: give -t " +
                     codec::formatNameList("", " or -t ", &codec::Capabilities::writesAlpha) + ", or no -t"};
  }
  if (!options.writeMask.empty() && options.mode != Mode::Replace) {
    throw UsageError{"--write-mask goes with one INPUT and a PXG OUTPUT, or --replace"};
  }
  if (!options.header.empty() && options.mode != Mode::Join) throw UsageError{"--header needs --join"};
  if (!options.sheet.empty() && options.mode != Mode::Extract && options.mode != Mode::Replace) {
    throw UsageError{"--sheet needs --extract or --replace"};
  }
  if (options.masks) checkMasks(options);
  if (options.otherBank && options.mode != Mode::Replace) throw UsageError{"--other-bank needs --replace"};
}

// --keep-indices: indexed outputs of PXG pictures.
void checkKeepIndices(const Options& options) {
  if (options.format) {
    // An empty refusal means that the format can keep indices. For a single conversion no -t is
    // set, so its output's format is not judged here.
    if (const std::string refusal = keptIndicesRefusal(*options.format); !refusal.empty()) {
      throw UsageError{refusal + ": give -t " + codec::formatNameList("", " or ", &codec::Capabilities::keepsIndices)};
    }
  }
  // As 24 bits is the default depth, --keep-indices -t bmp with no --bmp-depth is refused too: a
  // 24-bit BMP stores colours and has no indices to keep.
  if (options.format == codec::Format::BMP && options.bmpDepth == codec::BMPDepth::Bits24) {
    throw UsageError{"--keep-indices needs an indexed BMP: give --bmp-depth=4 or 8"};
  }
  // A mask, a sheet and a thumbnail each call for an output that is not simply the picture's own
  // indices under its palette.
  if (!options.mask.empty() || options.masks || options.mode == Mode::Thumbnail || !options.sheet.empty()) {
    throw UsageError{"--keep-indices writes indexed pictures: give no --mask, --masks, --sheet or --thumbnail"};
  }
  if (options.mode != Mode::Convert && options.mode != Mode::Batch && options.mode != Mode::Extract) {
    throw UsageError{"--keep-indices goes with a conversion, a batch or --extract"};
  }
}

// What the options ask for, together: the one place that judges combinations.
void checkCombination(const Options& options) {
  // Needs the settled mode, as every check below does; calling this before settleMode() would show
  // a batch or a thumbnail as a plain conversion.
  if (options.keepIndices) checkKeepIndices(options);
  refuseMeaningless(options);
  if (!options.paletteChoice.paletteFile.empty() && !options.paletteChoice.dacFile.empty()) {
    throw UsageError{"--dac gives the colours of EGA codes and a palette file its colours itself: use one of them"};
  }
  if (onBanks(options.mode)) {
    checkBankCombination(options);
    // Bank commands are judged completely by now. The tests that follow refuse the options that
    // only those commands understand, and would be wrong for them.
    return;
  }
  if (options.offset || options.count) throw UsageError{"--offset and --count need --list, --extract or --replace"};
  if (options.scan) throw UsageError{"--scan needs --list, --extract or --replace"};
  if (options.json) throw UsageError{"--json needs --list"};
  if (options.at) throw UsageError{"--at needs --replace"};
  if (options.otherBank) throw UsageError{"--other-bank needs --replace"};
  if (!options.header.empty()) throw UsageError{"--header needs --join"};
  if (!options.sheet.empty()) throw UsageError{"--sheet needs --extract or --replace"};
  if (options.masks) checkMasks(options);
  // -t makes many outputs and a thumbnail has no mask, while each of these options names a single
  // mask file.
  if ((!options.mask.empty() || !options.writeMask.empty()) && (options.format || options.thumbnailSize != 0)) {
    throw UsageError{"--mask and --write-mask go with one INPUT and OUTPUT (or --extract for --mask)"};
  }
  if (!options.mask.empty() && !options.writeMask.empty()) {
    throw UsageError{"--mask reads a mask for a PNG output, --write-mask writes one from a PNG input: use one"};
  }
  switch (options.mode) {
    case Mode::Thumbnail:
      // settleMode() prefers the thumbnail to the batch, so -t beside --thumbnail arrives in this
      // case and not in the next.
      if (options.format) throw UsageError{"--thumbnail makes one thumbnail: give no -t"};
      if (options.files.size() != 2) throw UsageError{"--thumbnail needs one INPUT and one OUTPUT"};
      break;
    case Mode::Batch:
      if (options.files.empty()) throw UsageError{"no files to convert"};
      break;
    default:
      // Help and Version have left parseOptions() before any check, so this is the single
      // conversion, whose OUTPUT is already a full name that no folder applies to.
      if (!options.outputFolder.empty()) throw UsageError{"-d needs -t FORMAT"};
      if (options.files.size() != 2) throw UsageError{"give one INPUT and one OUTPUT, or -t FORMAT and files"};
      break;
  }
}

// The mode of the options that name none themselves: a thumbnail, a batch or one
// conversion.
void settleMode(Options& options) {
  // A mode that an option has set itself, such as a bank command, is left alone.
  if (options.mode != Mode::Convert) return;
  // The size is tested first so that --thumbnail with -t gets the message about thumbnails; as a
  // batch it would be told about something else.
  if (options.thumbnailSize != 0) {
    options.mode = Mode::Thumbnail;
  } else if (options.format) {
    options.mode = Mode::Batch;
  }
}

}  // namespace

os::ExistingFile existingFileRule(const Options& options, bool replaces) {
  // `replaces` counts as much as -f, for a caller whose work is to replace the file. --break-links
  // gives no leave to replace by itself: without either of these the answer is still Keep.
  if (!options.force && !replaces) return os::ExistingFile::Keep;
  return options.breakLinks ? os::ExistingFile::ReplaceBreakingLinks : os::ExistingFile::Replace;
}

void refuseExisting(const Options& options, const std::string& output) {
  // With -f the file is not even looked for. The answer holds only for the moment of the test, as
  // an output may still appear afterwards.
  if (existingFileRule(options) == os::ExistingFile::Keep && os::FileExists(output)) {
    throw Failure{output, kAlreadyExists};
  }
}

std::string keptIndicesRefusal(codec::Format format) {
  // Callers take the empty string as leave to go on, and add their own advice to any other text.
  if (codec::formatInfo(format).can.keepsIndices) return "";
  return "--keep-indices writes a " + codec::formatTitleList(&codec::Capabilities::indicesWithoutPalette) +
         " picture's indices into " + codec::formatTitleList(&codec::Capabilities::keepsIndices, " and ") + " files";
}

codec::WriteSettings writeSettings(const Options& options, const codec::PaletteReduction& palette) {
  codec::WriteSettings settings;
  settings.dither = options.dither;
  settings.bmpDepth = options.bmpDepth;
  // Only the address is kept, so the palette must outlive the settings returned here.
  settings.palette = &palette;
  return settings;
}

std::string usageText() {
  std::string text = kSynopsis + codec::formatNameList(".", ", ") + kSynopsisAfterExtensions;
  for (const OptionEntry& entry : kOptions) {
    if (entry.help == nullptr) continue;  // told of in another option's help
    // Rows with neither name nor left column print their help text as it stands; an empty text
    // makes the blank line between groups.
    if (entry.synopsis == nullptr) {      // a heading, or a blank line
      text += std::string(entry.help) + "\n";
      continue;
    }
    std::string left = "  ";
    // An option without a letter gets four spaces in the place of "-t, ", which lines up the long
    // names. A row without a name brings its own indent in its synopsis.
    if (entry.name != nullptr) left += entry.letter != 0 ? std::string("-") + entry.letter + ", " : "    ";
    left += entry.synopsis;
    // "  -t, --to=FORMAT" is 17 characters long and gets 7 spaces to reach column 24. The
    // --palette=ega: row is 30 long, past the column, and gets 2, so its first help line starts
    // further right than its second.
    left += std::string(left.size() < kHelpColumn ? kHelpColumn - left.size() : 2, ' ');
    std::string help = entry.help;
    for (std::size_t from = 0;;) {
      const std::size_t end = help.find('\n', from);
      // The left column goes before the first line only, and later lines are indented to the help
      // column. On the last line `end` is npos, and substr() cuts the huge count that results down
      // to what is left.
      text += (from == 0 ? left : std::string(kHelpColumn, ' ')) + help.substr(from, end - from) + "\n";
      if (end == std::string::npos) break;
      from = end + 1;
    }
  }
  return text;
}

Options parseOptions(int argc, char** argv) {
  // getopt_long() reads the table up to an entry of zeros. The extra element guarantees one even
  // if every row had a name, and rows without a name only leave more of them at the end.
  option longOptions[kOptionCount + 1] = {};
  std::size_t named = 0;
  std::string letters = ":";  // a missing value answers ':'
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].name == nullptr) continue;
    longOptions[named++] = {kOptions[i].name, kOptions[i].takesValue ? required_argument : no_argument, nullptr,
                            codeOf(i)};
    // A colon after a letter tells getopt that it takes a value. The present rows give ":t:d:fqh".
    if (kOptions[i].letter != 0) letters += std::string(1, kOptions[i].letter) + (kOptions[i].takesValue ? ":" : "");
  }
  Options options;
  // Keeps getopt from printing messages of its own; mistakes leave this function as a UsageError
  // instead.
  opterr = 0;
  optind = 0;  // start afresh (also when called more than once)
  for (;;) {
    const int code = getopt_long(argc, argv, letters.c_str(), longOptions, nullptr);
    if (code == -1) break;
    if (code == ':') throw UsageError{"option '" + std::string(argv[optind - 1]) + "' needs a value"};
    std::size_t i = 0;
    while (i < kOptionCount && (kOptions[i].name == nullptr || codeOf(i) != code)) ++i;
    // getopt answers '?' for an option it does not know. No row has that letter, and the codes of
    // rows without a letter start at 256, so the search runs off the end.
    if (i == kOptionCount) throw UsageError{"unknown option '" + std::string(argv[optind - 1]) + "'"};
    // optarg is null for an option that takes no value, and a std::string must not be built from
    // it; the row's function gets an empty string instead.
    kOptions[i].apply(options, kOptions[i].takesValue ? std::string(optarg) : std::string());
    // Leaves at once, so that --help and --version answer even beside options that do not go
    // together. A mistake that stands before them on the line has already been raised.
    if (options.mode == Mode::Help || options.mode == Mode::Version) return options;
  }
  // Must come before the loop over the files, which asks the mode which of the names is an output.
  settleMode(options);
  // Patterns in file names are expanded where the shell does not (on Windows), but never
  // in a file a command makes: a single conversion's (or thumbnail's, or repair's) OUTPUT,
  // and a --join's.
  for (int i = optind; i < argc; ++i) {
    const bool single =
        (options.mode == Mode::Convert || options.mode == Mode::Thumbnail || options.mode == Mode::Repair) &&
        i == argc - 1 && i > optind;
    const bool joined = options.mode == Mode::Join && i == optind;
    if (single || joined) {
      options.files.emplace_back(argv[i]);
      continue;
    }
    for (std::string& file : os::expandWildcards(argv[i])) options.files.push_back(std::move(file));
  }
  // Comes last because the checks count files after expansion: one pattern may stand for several
  // names.
  checkCombination(options);
  return options;
}

}  // namespace cli
