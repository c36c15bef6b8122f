// pxgconv's single conversions: one input's picture, as rows from its file, written to one
// output by the writer of the output's format (codec/), or made into a thumbnail. A
// failure is reported as "pxgconv: FILE: message", FILE being the file it concerns.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/options.h"
#include "codec/palette/nearest_color.h"

namespace cli {

// What a conversion needs beyond its files: the options and the palette they chose.
struct Conversion {
  const Options& options;
  const codec::PaletteReduction& palette;
};

// Converts `input` to `output` in `format` (or makes its thumbnail with --thumbnail) and
// reports a failure on `err`; true when it converted.
bool convertReporting(const std::string& input, const std::string& output, OutputFormat format,
                      const Conversion& conversion, std::ostream& err);

}  // namespace cli
