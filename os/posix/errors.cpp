// The system's error numbers on POSIX (errno) in the runtime's terms.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/errors.h"
#include "os/paths.h"

namespace os {

bool EInOutError::alreadyExists() const { return SystemError == EEXIST; }

namespace {

// True when the folder part of `path` exists and is a folder (a bare name lives in the
// current folder, which exists).
bool parentFolderExists(const std::string& path) {
  struct stat info {};
  return ::stat(folderOf(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The runtime's own number for the system's error `posixErrno`, or 0 when it has none.
int runtimeNumber(int posixErrno, const std::string& path) {
  switch (posixErrno) {
    case ENOENT:
      return parentFolderExists(path) ? io_error::FileNotFound : io_error::InvalidFilename;
    case ENOTDIR:
    case ENAMETOOLONG:
      return io_error::InvalidFilename;
    case EMFILE:
    case ENFILE:
      return io_error::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:  // a socket, or a device that is not there
    case EROFS:
    case ETXTBSY:
      return io_error::AccessDenied;
    case ENOSPC:
    case EDQUOT:
      return io_error::DiskFull;
    default:
      return 0;
  }
}

}  // namespace

// EIO, 5 here, reads "I/O error 5", not the runtime's 5, "File access denied".
EInOutError systemInOutError(int posixErrno, const std::string& path) {
  return inOutErrorFor(runtimeNumber(posixErrno, path), posixErrno, path);
}

namespace {
// strerror_r comes in two kinds: GNU's returns the text (in the buffer or its own), the
// POSIX one (musl's, the web page's) returns 0 and fills the buffer.
[[maybe_unused]] std::string strerrorText(const char* text, const char*) {
  return text != nullptr ? std::string(text) : std::string();
}
[[maybe_unused]] std::string strerrorText(int status, const char* buffer) {
  return status == 0 ? std::string(buffer) : std::string();
}
}  // namespace

std::string systemErrorText(int systemError) {
  char buffer[256] = {};
  return strerrorText(::strerror_r(systemError, buffer, sizeof buffer), buffer);
}

}  // namespace os
