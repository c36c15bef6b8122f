// pxgconv's batches (-t FORMAT FILE...): every file converted on the block runner
// (codec/parallel_blocks.h), one file a block.
#pragma once

#include <iosfwd>

#include "cli/convert.h"

namespace cli {

enum class BatchResult {
  Converted,  // every file
  Failed,     // some files, or none (each failure reported)
  Refused,    // nothing written: two files' outputs would be one file (cli/outputs.h)
};

// Converts every file of the options to their batch format, beside itself or into -d's
// folder (made first where it is missing), named as batchOutputs() names them, on as
// many threads as the block runner may have (blockThreads(); fewer for fewer files); a file's own rows are spread
// further only over cores the batch leaves idle. Before anything is written, outputs
// that would share a file are refused. The progress lines ("[n/N] name", when
// `progress`) and the messages come out in the order of the files, each file's as it is
// done.
BatchResult runBatch(const Conversion& conversion, std::ostream& err, bool progress);

}  // namespace cli
