#include "os/replacing_file.h"

#include <cstdio>
#include <functional>

#include "os/errors.h"
#include "os/paths.h"

namespace os {

std::string ReplacingFile::claimTemporaryName(const std::function<void(const std::string&)>& claim) const {
  // Numbered from 0, so that the next save can find what a killed one left by trying a few
  // names instead of reading the whole folder (a folder of a million pictures).
  for (unsigned number = 0;; ++number) {
    const std::string candidate = temporaryName(number);
    try {
      claim(candidate);
      return candidate;
    } catch (const EInOutError& error) {
      if (!error.alreadyExists() || number == kTemporaryNames + 100) throw;
    }
  }
}

std::string ReplacingFile::temporaryName(unsigned number) const {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", number);
  const PathParts parts = splitPath(target_);
  return parts.folder + "." + parts.name + ".tavrel-" + suffix;
}

}  // namespace os
