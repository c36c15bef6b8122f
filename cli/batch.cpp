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
#include "codec/pxg/names.h"
#include "os/errors.h"
#include "os/file_routines.h"
#include "os/paths.h"

namespace cli {

BatchResult runBatch(const Conversion& conversion, std::ostream& err, bool progress) {
  const Options& options = conversion.options;
  // With --masks, the .MSK files are the others' masks, not inputs of their own.
  std::vector<std::string> inputs, masks;
  for (const std::string& file : options.files) {
    if (options.masks && codec::isMaskName(os::splitPath(file).name)) continue;
    inputs.push_back(file);
    masks.push_back(options.masks ? maskBeside(file) : std::string());
  }
  // A mask that serves no picture given is named, and counts as a file not converted.
  const std::vector<Failure> unused = options.masks ? unusedMasks(options.files) : std::vector<Failure>();
  const std::size_t count = inputs.size();
  const std::vector<PlannedOutput> outputs = batchOutputs(inputs, options.formatName, options.outputFolder);
  if (const std::optional<std::string> clash = outputClash(outputs, filesRead(options))) {
    report(err, "", *clash);
    return BatchResult::Refused;
  }
  if (!options.outputFolder.empty()) {
    try {
      makeOutputFolder(options.outputFolder);
    } catch (const Failure& failure) {
      report(err, failure);
      return BatchResult::Failed;
    }
  }
  struct Result {
    std::string messages;
    bool converted = false;
    bool existed = false;  // its output was there already: said once for all, with a count
    bool done = false;
  };
  std::vector<Result> results(count);
  // Whoever finishes a file tells of every file done in order up to the first not done,
  // under the lock; no thread waits for another.
  std::mutex lock;
  std::size_t reported = 0;  // the files told of so far
  std::size_t failed = 0;
  bool allConverted = true;
  const unsigned threads = unsigned(std::min<std::size_t>(codec::blockThreads(), count));
  codec::runBlocks(std::uint32_t(count), threads, [&](std::uint32_t n, codec::BlockBuffers&) {
    Result& result = results[n];
    std::ostringstream messages;
    bool existed = false;
    const bool converted =
        convertReporting(inputs[n], outputs[n].path, *options.format, conversion, messages, masks[n], &existed);
    const std::lock_guard<std::mutex> hold(lock);
    result.messages = messages.str();
    result.converted = converted;
    result.existed = existed;
    result.done = true;
    for (; reported < count && results[reported].done; ++reported) {
      if (progress) err << "[" << reported + 1 << "/" << count << "] " << inputs[reported] << "\n";
      err << results[reported].messages;
      allConverted = allConverted && results[reported].converted;
      failed += results[reported].converted ? 0 : 1;
    }
  });
  std::size_t existing = 0;
  const std::string* firstExisting = nullptr;
  for (std::size_t n = 0; n < count; ++n) {
    if (!results[n].existed) continue;
    if (existing++ == 0) firstExisting = &outputs[n].path;
  }
  if (existing == 1) report(err, *firstExisting, kAlreadyExists);
  if (existing > 1) {
    report(err, "",
           *firstExisting + " and " + std::to_string(existing - 1) +
               " more outputs already exist (use -f to replace them)");
  }
  for (const Failure& failure : unused) report(err, failure);
  failed += unused.size();
  allConverted = allConverted && unused.empty();
  if (!options.quiet) {
    const std::size_t converted = count + unused.size() - failed;
    err << converted << (converted == 1 ? " file" : " files") << " converted, " << failed << " failed";
    std::size_t masked = 0;  // of the files converted
    for (std::size_t n = 0; n < count; ++n) masked += !masks[n].empty() && results[n].converted ? 1 : 0;
    if (options.masks) err << " (" << masked << " with " << (masked == 1 ? "its mask" : "their masks") << ")";
    err << "\n";
  }
  err.flush();
  return allConverted ? BatchResult::Converted : BatchResult::Failed;
}

}  // namespace cli
