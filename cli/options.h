// pxgconv's command line: what each option means, parsed from one table and checked in one
// place. Parsing reads no file (a palette file is read later, by choosePalette()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/palette_choice.h"
#include "codec/bmp/bmp_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/replacing_file.h"

namespace cli {

enum class OutputFormat { PXG, BMP, PNG };

// The format named `name` (pxg, bmp or png, in any letter case; icn, msk and hic, the
// names RIPscrip terminals give GetImage icons, their masks and highlighted forms, are
// PXG), if it is one.
std::optional<OutputFormat> formatNamed(const std::string& name);
// The extension pxgconv gives outputs of `format`: "pxg", "bmp" or "png".
const char* extensionOf(OutputFormat format);

// What the command line asks for.
enum class Action {
  Convert,  // one INPUT OUTPUT, a batch (-t), or a thumbnail
  Help,     // -h: print kUsage
  Version,  // --version: print the version
};

// The commands on banks of pictures (a data file holding GetImage pictures one after
// another, codec/pxg/bank.h).
enum class BankCommand {
  None,
  List,     // --list FILE
  Extract,  // --extract FILE: each picture as a file of its own
  Replace,  // --replace FILE PICTURE...: pictures put back in place
  Join,     // --join OUTPUT PICTURE...: a new bank
  Repair,   // --repair=crlf INPUT OUTPUT: a file's text-mode damage undone
};

struct Options {
  Action action = Action::Convert;
  BankCommand bank = BankCommand::None;
  std::optional<OutputFormat> batchFormat;  // -t
  std::string batchExtension;               // -t's name in lower case: pxg, or icn for RIP icons
  std::string outputFolder;                 // -d
  codec::Dither dither = codec::Dither::None;
  codec::BMPDepth bmpDepth = codec::BMPDepth::Bits24;
  std::uint32_t thumbnail = 0;  // --thumbnail's size, 0 without it
  PaletteChoice paletteChoice;  // --palette, --dac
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
  std::string writeMask;                // --write-mask: the mask of a PNG input's transparency
  std::vector<std::string> files;       // with patterns expanded where the shell does not
};

// A command line pxgconv cannot run: what is wrong with it.
struct UsageError {
  std::string message;
};

extern const char kUsage[];

// How the options let a save treat a file that exists: kept without -f; replaced with it
// (or where a command always replaces, as --replace and a thumbnail do: `replaces`),
// and then a file with other names only with --break-links.
os::ExistingFile existingFileRule(const Options& options, bool replaces = false);

// The options and files of `argv` (argv[0] is the program). -h and --version end the
// parsing (the rest is not looked at). Raises UsageError for an unknown option, a bad or
// missing value, and a combination that cannot run (checked after all are read).
Options parseOptions(int argc, char** argv);

}  // namespace cli
