/*
 * Finds files by listing the folder and comparing lowered names; patterns pass through unexpanded.
 */
#include "os/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace os {

const char kPathSeparators[] = "/";
const char kPreferredSeparator = '/';

std::vector<std::string> expandWildcards(const std::string& argument) { return {argument}; }

std::optional<std::string> findFileAnyCase(const std::string& folder, const std::string& name) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!listing) return std::nullopt;
  const std::string wanted = lowerASCII(name);
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string candidate = entry->d_name;
    if (lowerASCII(candidate) != wanted) continue;
    struct stat info {};
    const std::string path = joinPath(folder, candidate);
    // stat follows links, so a link to a folder or to nothing is skipped too.
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (candidate == name) return path;
    // readdir gives no set order, so the smallest path is kept: for "A.msk", "A.MSK" beats
    // "a.msk", as 'A' (65) sorts before 'a' (97).
    if (!found || path < *found) found = path;
  }
  return found;
}

}  // namespace os
