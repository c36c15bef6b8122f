/*
 * Turns error numbers into the exceptions that file routines throw: makeInOutError() gives an
 * io_error code its text, and systemInOutError() first maps a POSIX errno to such a code.
 */
#include "codec/errors.h"

#include <sys/stat.h>

#include <cerrno>

namespace codec {

EInOutError makeInOutError(int errorCode) {
  switch (errorCode) {
    case io_error::FileNotFound:
      return EInOutError(errorCode, "File not found");
    case io_error::InvalidFilename:
      return EInOutError(errorCode, "Invalid filename");
    case io_error::TooManyOpenFiles:
      return EInOutError(errorCode, "Too many open files");
    case io_error::AccessDenied:
      return EInOutError(errorCode, "File access denied");
    case io_error::ReadBeyondEnd:
      return EInOutError(errorCode, "Read beyond end of file");
    case io_error::DiskFull:
      return EInOutError(errorCode, "Disk full");
    default:
      return EInOutError(errorCode, "I/O error " + std::to_string(errorCode));
  }
}

namespace {

// True when the folder part of `path` exists and is a folder (a bare name lives in the
// current folder, which exists).
bool parentFolderExists(const std::string& path) {
  // "pics/a.bmp" gives "pics" and "/a.bmp" gives "/", where cutting at the slash would leave an
  // empty name. A stat that fails for whatever reason counts as no folder.
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

EInOutError systemInOutError(int posixErrno, const std::string& path) {
  switch (posixErrno) {
    case ENOENT:
      // ENOENT alone does not tell a missing file from a missing folder, so the folder is looked
      // up: without it the name itself is reported as invalid.
      return makeInOutError(parentFolderExists(path) ? io_error::FileNotFound : io_error::InvalidFilename);
    case ENOTDIR:
    case ENAMETOOLONG:
      return makeInOutError(io_error::InvalidFilename);
    case EMFILE:
    case ENFILE:
      return makeInOutError(io_error::TooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return makeInOutError(io_error::AccessDenied);
    case ENOSPC:
    case EDQUOT:
      return makeInOutError(io_error::DiskFull);
    default:
      // Built here and not through makeInOutError(), which would read the errno as an io_error
      // code and could give it an unrelated text.
      return EInOutError(posixErrno, "I/O error " + std::to_string(posixErrno));
  }
}

}  // namespace codec
