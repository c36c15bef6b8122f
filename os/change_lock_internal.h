// What each system does to hold a file (os/change_lock.h), behind the one shared part
// that keeps a process's holds and looks at the name again after locking.
#pragma once

#include <cstdint>
#include <string>

#include "os/file_identity.h"

namespace os::detail {

// One file held by this process: the system's handle that holds it (a descriptor of the
// file on POSIX, the lock file's HANDLE on Windows) and the identity of the file held.
struct HeldFile {
  std::intptr_t handle = -1;
  FileIdentity identity;
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();  // lets go of the file
};

// Takes the lock of the existing file `path`, whose identity was `identity` a moment ago;
// fills `held` (its identity that of the file locked, which may be newer) and returns
// true, or returns false when the file cannot be held (see os/change_lock.h). Raises
// EFileBusy when another process holds it.
bool holdFile(const std::string& path, const FileIdentity& identity, HeldFile& held);

}  // namespace os::detail
