/*
 * Finds a hidden name by letting the caller's claim fail on taken numbers, rather than by looking
 * first.
 */
#include "os/replacing_file.h"

#include <cstdio>
#include <functional>

#include "os/errors.h"
#include "os/paths.h"

namespace os {

std::string ReplacingFile::claimTemporaryName(const std::function<void(const std::string&)>& claim,
                                              unsigned first) const {
  for (unsigned attempt = 0;; ++attempt) {
    const std::string candidate = temporaryName(first + attempt);
    try {
      claim(candidate);
      return candidate;
    } catch (const EInOutError& error) {
      // Only a taken name leads to the next number; the 117th in a row (attempt 116) is raised as
      // well.
      if (!error.alreadyExists() || attempt == kTemporaryNames + 100) throw;
    }
  }
}

std::string ReplacingFile::temporaryName(unsigned number) const {
  char suffix[16];
  // 26 gives "0000001a".
  std::snprintf(suffix, sizeof suffix, "%08x", number);
  const PathParts parts = splitPath(target_);
  return parts.folder + "." + parts.name + ".tavrel-" + suffix;
}

}  // namespace os
