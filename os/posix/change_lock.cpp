// Holding a file on POSIX: flock(2) on a descriptor of the file itself.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/change_lock.h"
#include "os/change_lock_internal.h"

namespace os::detail {

HeldFile::~HeldFile() {
  if (handle >= 0) ::close(int(handle));  // the lock goes with the last descriptor
}

bool holdFile(const std::string& path, const FileIdentity&, HeldFile& held) {
  // Never waits: not for a named pipe without a writer, not for the lock.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return false;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return false;
  }
  held.handle = descriptor;
  held.identity = FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), {}};
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
  const int error = errno;
  if (error == EWOULDBLOCK) throw EFileBusy(path);
  return false;  // a filesystem without locks (ENOLCK, EINVAL): nothing held
}

}  // namespace os::detail
