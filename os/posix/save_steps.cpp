/*
 * Both steps go straight to system calls and share no state: the rename hands back its errno,
 * while the attribute copy passes over what fails.
 */
#include "os/posix/save_steps.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace os::detail {

int renameBeside(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the link below; the rest, EEXIST among them, go back to the
  // caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A filesystem without the exclusive rename: a hard link fails if the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void copyExtendedAttributes(const std::string& from, int descriptor) {
  const ssize_t listed = ::listxattr(from.c_str(), nullptr, 0);
  if (listed <= 0) return;  // none, or a filesystem without them
  std::vector<char> names(std::size_t(listed) + 1, '\0');
  const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size() - 1);
  if (got <= 0) return;
  std::vector<char> value;
  // Each name ends in a zero byte, so "user.a" at 0 puts the next name at 7.
  for (std::size_t at = 0; at < std::size_t(got); at += std::char_traits<char>::length(names.data() + at) + 1) {
    const char* name = names.data() + at;
    const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    value.resize(std::size_t(size));
    const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (read < 0) continue;
    // Sets the length just read, as the value may have shrunk since it was measured.
    [[maybe_unused]] const int ignored = ::fsetxattr(descriptor, name, value.data(), std::size_t(read), 0);
  }
}

}  // namespace os::detail
