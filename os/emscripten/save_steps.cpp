// The web page's safe-save steps, on emscripten's memory file system: only this one
// program uses it (no other process can make a name between a look and a rename), and it
// has no exclusive rename, no hard links and no extended attributes.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "os/posix/save_steps.h"

namespace os::detail {

int renameBeside(const std::string& from, const std::string& to) {
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void copyExtendedAttributes(const std::string&, int) {}

}  // namespace os::detail
