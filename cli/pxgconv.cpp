/*
 * Runs one command line from parsing to exit status. The options are parsed first, then the
 * palette is settled, and the mode decides who does the work: help and version are answered here,
 * bank modes and batches are handed on, and a single conversion or thumbnail has its outputs
 * checked before convertReporting() starts. Errors found on the way are reported to `err` and end
 * the run with 1 or 2.
 */
#include "cli/pxgconv.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/bank.h"
#include "cli/batch.h"
#include "cli/convert.h"
#include "cli/failure.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/palette_choice.h"
#include "os/paths.h"
#include "tavrel/version.h"

namespace cli {

int runPxgconv(int argc, char** argv, std::ostream& out, std::ostream& err, bool progressToTerminal) {
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const UsageError& error) {
    report(err, "", error.message + "\nTry 'pxgconv --help' for more information.");
    return 2;
  }
  if (options.mode == Mode::Help) {
    out << usageText();
    return 0;
  }
  if (options.mode == Mode::Version) {
    out << "pxgconv (Tavrel) " TAVREL_VERSION "\n";
    return 0;
  }

  // The standard palette stands unless an option chose another. Help and version have already
  // returned, so they never touch a palette file.
  codec::PaletteReduction palette = codec::PaletteReduction::standard();
  if (options.paletteChoice.chosen()) {
    try {
      palette = codec::PaletteReduction(choosePalette(options.paletteChoice));
    } catch (const PaletteError& error) {
      report(err, error.file, error.what());
      return 1;
    }
  }
  const Conversion conversion{options, palette};
  const bool progress = progressToTerminal && !options.quiet;
  // Bank modes and batches must leave before `files` is read as an INPUT and OUTPUT pair below.
  if (onBanks(options.mode)) return runBankCommand(conversion, out, err, progress);
  if (options.mode == Mode::Batch) {
    switch (runBatch(conversion, err, progress)) {
      case BatchResult::Converted:
        return 0;
      case BatchResult::Failed:
        return 1;
      case BatchResult::Refused:
        return 2;
    }
  }
  const std::string& input = options.files[0];
  const std::string& output = options.files[1];
  codec::Format format = codec::kThumbnailFormat;
  if (options.mode == Mode::Convert) {
    // The output's extension alone picks the format; a name that matches no format is a usage
    // error, since there is nothing to fall back on.
    const codec::FormatInfo* named = codec::formatNamed(os::splitName(os::splitPath(output).name).extension);
    if (named == nullptr) {
      report(err, output,
             "cannot tell the output format from its name: use " + codec::formatNameList(".") +
                 "\nTry 'pxgconv --help' for more information.");
      return 2;
    }
    format = named->format;
  } else if (const codec::FormatInfo* named = codec::formatNamed(os::splitName(os::splitPath(output).name).extension);
             named != nullptr && named->format != codec::kThumbnailFormat) {
    // A name of another format would hold PNG bytes; a name of no format (a file
    // manager's temporary one) is taken as given.
    report(err, output, std::string("a thumbnail is a PNG picture, and this name says ") + named->title +
                            ": name the OUTPUT .png");
    return 2;
  }
  // A file converted onto itself is replaced once the new one is complete (with -f, which
  // the conversion asks for); a thumbnail is always written, so onto its input only with -f.
  const bool ontoItself = options.mode == Mode::Convert || options.force;
  std::vector<PlannedOutput> outputs = {
      {output, options.mode == Mode::Thumbnail ? std::string("the thumbnail") : input, ontoItself ? input : std::string()}};
  // The mask has an empty `from`, so it may not land on any file the run reads, not even with -f.
  if (!options.writeMask.empty()) outputs.push_back({options.writeMask, "its mask (--write-mask)", ""});
  // A clash ends the run with 2 before the conversion is called, while the inputs are still
  // untouched.
  if (const std::optional<std::string> clash = outputClash(outputs, filesRead(options))) {
    report(err, "", *clash);
    return 2;
  }
  // Unlike a batch's -d folder, a missing folder is not made for a single output: for "out/a.png"
  // without "out", the run reports "out" and returns 1. The mask's folder is checked in the same
  // way.
  for (const PlannedOutput& planned : outputs) {
    if (const std::optional<std::string> missing = missingFolderOf(planned.path)) {
      report(err, *missing, "no such folder");
      return 1;
    }
  }
  return convertReporting(input, output, format, conversion, err) ? 0 : 1;
}

}  // namespace cli
