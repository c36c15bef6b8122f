#include "os/replacing_file.h"

#include <cstdio>
#include <functional>
#include <random>

#include "os/errors.h"
#include "os/paths.h"

namespace os {

std::string ReplacingFile::claimTemporaryName(const std::function<void(const std::string&)>& claim) const {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0;; ++attempt) {
    const std::string candidate = temporaryName(unsigned(random()));
    try {
      claim(candidate);
      return candidate;
    } catch (const EInOutError& error) {
      if (!error.alreadyExists() || attempt == 100) throw;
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
