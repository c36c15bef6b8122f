// Holding a file on Windows: a hidden lock file beside it, ".tavrel-lock-" and the file's
// index in 16 hexadecimal digits, opened with no sharing and deleted on its last close,
// so that a second process cannot open it while the first holds it, and a killed
// process leaves nothing behind. (A byte-range lock on the file itself would not do:
// Windows' locks bar reading the range, and a handle of the file kept open would bar the
// rename that puts the new file in its place.)
#include <windows.h>

#include <cstdio>

#include "os/change_lock.h"
#include "os/change_lock_internal.h"
#include "os/paths.h"
#include "os/win32/windows_text.h"

namespace os::detail {

HeldFile::~HeldFile() {
  if (handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool holdFile(const std::string& path, const FileIdentity& identity, HeldFile& held) {
  char name[40];
  std::snprintf(name, sizeof name, ".tavrel-lock-%016llx", static_cast<unsigned long long>(identity.number));
  const std::string folder = folderOf(path);
  const std::wstring lockPath = wideFromUTF8(folder.empty() ? std::string(name) : joinPath(folder, name));
  for (int attempt = 0; attempt < 3; ++attempt) {
    const HANDLE lock = ::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock != INVALID_HANDLE_VALUE) {
      held.handle = reinterpret_cast<std::intptr_t>(lock);
      held.identity = identity;
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) throw EFileBusy(path);
    // A lock file being deleted (its holder closed it just now) refuses to be opened for
    // a moment; a folder that refuses new files gives the same error, and holds nothing.
    if (error != ERROR_ACCESS_DENIED || ::GetFileAttributesW(lockPath.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    ::Sleep(10);
  }
  throw EFileBusy(path);
}

}  // namespace os::detail
