// pxgconv: converts pictures between PXG, BMP and PNG files from the command line.
//
//   pxgconv [options] INPUT OUTPUT          one picture; OUTPUT's extension picks the format
//   pxgconv [options] -t FORMAT FILE...     each FILE written beside itself (or into -d DIR)
//                                           with FORMAT's extension
//
// The input's format comes from its content (codec/formats/formats.h). Conversions are the
// window's, byte for byte: a PXG output is the window's nearest-colour reduction (or
// Floyd-Steinberg diffusion with --dither=fs), a BMP output the window's 24-bit file.
// Pictures stream from the input's rows to the output (cli/convert.h), held whole only
// where a format leaves no other way.
// An existing output is never replaced without -f. Errors go to standard error as
// "pxgconv: FILE: message"; the exit status is 0 when every picture converted, 1 when any
// failed (a batch goes on with the rest), 2 for a usage error.
#pragma once

#include <iosfwd>

namespace cli {

// Runs the converter on `argv` as main() would; `progressToTerminal` is whether standard
// error is a terminal (a batch then shows "[n/N] name" there).
int runPxgconv(int argc, char** argv, std::ostream& out, std::ostream& err, bool progressToTerminal);

}  // namespace cli
