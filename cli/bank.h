// pxgconv's commands on banks of GetImage pictures (codec/pxg/bank.h): --list, --extract,
// --replace and --join.
//
// --list prints, for a person and a script alike:
//   FILE: N pictures from offset S (how S was found)
//   leading bytes: 0-133 (134 bytes) "preview"       or "leading bytes: none"
//   picture offset size length                       (the column names)
//   1 134 16x16 70                                    one line a picture, from 1
//   trailing bytes: 2654-2687 (34 bytes)              or "trailing bytes: none"
//   other starts reaching the end: 200 310            only when there are any
// Picture lines are the lines that start with a digit: number, offset, WIDTHxHEIGHT and
// length in bytes, separated by spaces, all decimal.
#pragma once

#include <iosfwd>

#include "cli/convert.h"

namespace cli {

// Runs the bank command of the options; the exit status: 0 done, 1 failed (reported on
// `err` as "pxgconv: FILE: message", nothing written).
int runBankCommand(const Conversion& conversion, std::ostream& out, std::ostream& err, bool progress);

}  // namespace cli
