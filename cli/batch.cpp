#include "cli/batch.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codec/parallel_blocks.h"
#include "os/paths.h"

namespace cli {

namespace {

// `path`'s name with `format`'s extension in place of its own, in `folder` (beside `path`
// when `folder` is "").
std::string withExtension(const std::string& path, const std::string& extension, const std::string& folder) {
  std::string name = os::splitPath(path).name;
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return os::joinPath(folder.empty() ? os::splitPath(path).folder : folder, name + "." + extension);
}

}  // namespace

bool runBatch(const Conversion& conversion, std::ostream& err, bool progress) {
  const Options& options = conversion.options;
  const std::size_t count = options.files.size();
  struct Result {
    std::string output;
    std::ptrdiff_t before = -1;  // the earlier file with the same output, if any
    std::string messages;
    bool converted = false;
    bool done = false;
  };
  std::vector<Result> results(count);
  std::map<std::string, std::size_t> lastWith;
  for (std::size_t n = 0; n < count; ++n) {
    results[n].output = withExtension(options.files[n], options.batchExtension, options.outputFolder);
    const auto [at, fresh] = lastWith.try_emplace(results[n].output, n);
    if (!fresh) results[n].before = std::ptrdiff_t(std::exchange(at->second, n));
  }
  // Whoever finishes a file tells of every file done in order up to the first not done,
  // under the lock: no thread waits on another but for a file with the same output, which
  // was handed out earlier (the runner hands out blocks in order) and so is under way.
  std::mutex lock;
  std::condition_variable finished;
  std::size_t waiting = 0;   // threads waiting for an earlier file with their output
  std::size_t reported = 0;  // the files told of so far
  bool allConverted = true;
  const unsigned threads = unsigned(std::min<std::size_t>(codec::poolThreads(), count));
  codec::runBlocks(std::uint32_t(count), threads, [&](std::uint32_t n, codec::BlockBuffers&) {
    Result& result = results[n];
    if (result.before >= 0) {
      std::unique_lock<std::mutex> hold(lock);
      ++waiting;
      finished.wait(hold, [&] { return results[std::size_t(result.before)].done; });
      --waiting;
    }
    std::ostringstream messages;
    const bool converted =
        convertReporting(options.files[n], result.output, *options.batchFormat, conversion, messages);
    const std::lock_guard<std::mutex> hold(lock);
    result.messages = messages.str();
    result.converted = converted;
    result.done = true;
    for (; reported < count && results[reported].done; ++reported) {
      if (progress) err << "[" << reported + 1 << "/" << count << "] " << options.files[reported] << "\n";
      err << results[reported].messages;
      allConverted = allConverted && results[reported].converted;
    }
    if (waiting > 0) finished.notify_all();
  });
  err.flush();
  return allConverted;
}

}  // namespace cli
