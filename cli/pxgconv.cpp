#include "cli/pxgconv.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/bank.h"
#include "cli/batch.h"
#include "cli/convert.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/palette_choice.h"
#include "os/paths.h"
#include "tavrel/version.h"

namespace cli {

namespace {

// The file's extension after its last dot, or "" (a leading dot starts no extension).
std::string extension(const std::string& path) {
  const std::string name = os::splitPath(path).name;
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

}  // namespace

int runPxgconv(int argc, char** argv, std::ostream& out, std::ostream& err, bool progressToTerminal) {
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const UsageError& error) {
    err << "pxgconv: " << error.message << "\nTry 'pxgconv --help' for more information.\n";
    return 2;
  }
  switch (options.action) {
    case Action::Help:
      out << kUsage;
      return 0;
    case Action::Version:
      out << "pxgconv (Tavrel) " TAVREL_VERSION "\n";
      return 0;
    case Action::Convert:
      break;
  }

  codec::PaletteReduction palette = codec::PaletteReduction::standard();
  if (options.paletteChoice.chosen()) {
    try {
      palette = codec::PaletteReduction(choosePalette(options.paletteChoice));
    } catch (const PaletteError& error) {
      err << "pxgconv: " << (error.file.empty() ? "" : error.file + ": ") << error.what() << "\n";
      return 1;
    }
  }
  const Conversion conversion{options, palette};
  if (options.bank != BankCommand::None) {
    return runBankCommand(conversion, out, err, progressToTerminal && !options.quiet);
  }
  if (options.batchFormat) {
    switch (runBatch(conversion, err, progressToTerminal && !options.quiet)) {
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
  std::optional<OutputFormat> format = OutputFormat::PNG;  // a thumbnail's
  if (options.thumbnail == 0) {
    format = formatNamed(extension(output));
    if (!format) {
      err << "pxgconv: " << output << ": cannot tell the output format from its name: use .pxg, .bmp or .png\n"
          << "Try 'pxgconv --help' for more information.\n";
      return 2;
    }
  }
  std::vector<PlannedOutput> outputs = {{output, input, input}};
  if (!options.writeMask.empty()) outputs.push_back({options.writeMask, "its mask (--write-mask)", ""});
  if (const std::optional<std::string> clash = outputClash(outputs, filesRead(options))) {
    err << "pxgconv: " << *clash << "\n";
    return 2;
  }
  for (const PlannedOutput& planned : outputs) {
    if (const std::optional<std::string> missing = missingFolderOf(planned.path)) {
      err << "pxgconv: " << *missing << ": no such folder\n";
      return 1;
    }
  }
  return convertReporting(input, output, *format, conversion, err) ? 0 : 1;
}

}  // namespace cli
