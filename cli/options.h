// pxgconv's command line: what each option means, parsed from one table (each option's
// name, letter, value, action and help text, from which --help is made too) and checked
// in one place. Parsing reads no file (a palette file is read later, by choosePalette()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/palette_choice.h"
#include "codec/formats/formats.h"
#include "os/replacing_file.h"

namespace cli {

// What a run of pxgconv does: the one mode its options give it.
enum class Mode {
  Convert,    // INPUT OUTPUT: one picture
  Batch,      // -t FORMAT FILE...: each file converted
  Thumbnail,  // --thumbnail SIZE INPUT OUTPUT
  List,       // --list FILE...: the pictures of banks (data files of GetImage pictures)
  Extract,    // --extract FILE...: each picture as a file of its own
  Replace,    // --replace FILE PICTURE...: pictures put back in place
  Join,       // --join OUTPUT PICTURE...: a new bank
  Repair,     // --repair=crlf INPUT OUTPUT: a file's text-mode damage undone
  Help,       // -h: print the help
  Version,    // --version: print the version
};

// True for the modes on banks of pictures (codec/pxg/bank.h).
constexpr bool onBanks(Mode mode) { return mode >= Mode::List && mode <= Mode::Repair; }

struct Options {
  Mode mode = Mode::Convert;
  std::optional<codec::Format> format;  // -t
  std::string formatName;               // -t's name in lower case: pxg, or icn for RIP icons
  std::string outputFolder;             // -d
  codec::Dither dither = codec::Dither::None;
  codec::BMPDepth bmpDepth = codec::BMPDepth::Bits24;
  bool bmpDepthGiven = false;  // --bmp-depth was given (24 is also the default)
  std::uint32_t thumbnailSize = 0;  // --thumbnail's size, 0 without it
  PaletteChoice paletteChoice;      // --palette, --dac
  bool force = false;
  bool breakLinks = false;  // --break-links: a file with other names may be replaced too
  bool quiet = false;
  std::optional<std::uint64_t> offset;  // --offset: the bank's first picture
  std::optional<std::uint64_t> count;   // --count: the bank's pictures
  std::optional<std::uint64_t> at;      // --at: the picture a single --replace replaces
  bool scan = false;                    // --scan: runs of pictures anywhere in a file
  bool json = false;                    // --json: --list as one JSON object a file
  std::string header;                   // --header: the bytes before a --join's pictures
  std::string mask;                     // --mask: white where a PNG output is transparent
  bool masks = false;                   // --masks: each FILE's NAME.MSK beside it is its mask
  bool keepIndices = false;             // --keep-indices: a PXG input's indices kept in BMP and PNG
  bool otherBank = false;               // --other-bank: put back pictures that record another bank
  std::string writeMask;                // --write-mask: the mask of a PNG input's transparency
  std::string sheet;                    // --sheet: a bank's pictures on one PNG
  std::vector<std::string> files;       // with patterns expanded where the shell does not
};

// A command line pxgconv cannot run: what is wrong with it.
struct UsageError {
  std::string message;
};

// The text of --help, made from the options table.
std::string usageText();

// How the options let a save treat a file that exists: kept without -f; replaced with it
// (or where a command always replaces, as --replace and a thumbnail do: `replaces`),
// and then a file with other names only with --break-links. The one place -f is read.
os::ExistingFile existingFileRule(const Options& options, bool replaces = false);

// Raises the Failure "already exists (use -f to replace it)" about `output` when the
// options keep an existing file and `output` exists (checked before any work, so that a
// refused output costs nothing; the save checks again as it renames).
void refuseExisting(const Options& options, const std::string& output);

// The settings the options give a writer (the palette chosen apart: choosePalette()).
// Why --keep-indices cannot write a `format` file ("--keep-indices writes a PXG
// picture's indices into BMP and PNG files"), or "" where it can.
std::string keptIndicesRefusal(codec::Format format);

codec::WriteSettings writeSettings(const Options& options, const codec::PaletteReduction& palette);

// The options and files of `argv` (argv[0] is the program). -h and --version end the
// parsing (the rest is not looked at). Raises UsageError for an unknown option, a bad or
// missing value, and a combination that cannot run (checked after all are read).
Options parseOptions(int argc, char** argv);

}  // namespace cli
