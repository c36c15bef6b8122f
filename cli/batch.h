// pxgconv's batches (-t FORMAT FILE...): every file converted on the block runner, the
// process's one pool, one file a block.
#pragma once

#include <iosfwd>

#include "cli/convert.h"

namespace cli {

// Converts every file of the options to their batch format, beside itself or into -d's
// folder, on as many threads as there are cores (fewer for fewer files); a file's own rows
// are spread further only over cores the batch leaves idle. The progress lines ("[n/N]
// name", when `progress`) and the messages come out in the order of the files, each
// file's as it is done. Files with the same output are converted one after the other in
// their order, as one thread would. True when every file converted.
bool runBatch(const Conversion& conversion, std::ostream& err, bool progress);

}  // namespace cli
