#include "cli/batch.h"

#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/outputs.h"
#include "codec/parallel_blocks.h"
#include "os/errors.h"
#include "os/file_routines.h"

namespace cli {

BatchResult runBatch(const Conversion& conversion, std::ostream& err, bool progress) {
  const Options& options = conversion.options;
  const std::size_t count = options.files.size();
  const std::vector<PlannedOutput> outputs = batchOutputs(options.files, options.formatName, options.outputFolder);
  if (const std::optional<std::string> clash = outputClash(outputs, filesRead(options))) {
    report(err, "", *clash);
    return BatchResult::Refused;
  }
  if (!options.outputFolder.empty()) {
    try {
      os::MakeFolders(options.outputFolder);
    } catch (const os::EInOutError& error) {
      report(err, error.FileName.empty() ? options.outputFolder : error.FileName,
             std::string("cannot make the folder: ") + error.what());
      return BatchResult::Failed;
    }
  }
  struct Result {
    std::string messages;
    bool converted = false;
    bool done = false;
  };
  std::vector<Result> results(count);
  // Whoever finishes a file tells of every file done in order up to the first not done,
  // under the lock; no thread waits for another.
  std::mutex lock;
  std::size_t reported = 0;  // the files told of so far
  bool allConverted = true;
  const unsigned threads = unsigned(std::min<std::size_t>(codec::poolThreads(), count));
  codec::runBlocks(std::uint32_t(count), threads, [&](std::uint32_t n, codec::BlockBuffers&) {
    Result& result = results[n];
    std::ostringstream messages;
    const bool converted = convertReporting(options.files[n], outputs[n].path, *options.format, conversion, messages);
    const std::lock_guard<std::mutex> hold(lock);
    result.messages = messages.str();
    result.converted = converted;
    result.done = true;
    for (; reported < count && results[reported].done; ++reported) {
      if (progress) err << "[" << reported + 1 << "/" << count << "] " << options.files[reported] << "\n";
      err << results[reported].messages;
      allConverted = allConverted && results[reported].converted;
    }
  });
  err.flush();
  return allConverted ? BatchResult::Converted : BatchResult::Failed;
}

}  // namespace cli
