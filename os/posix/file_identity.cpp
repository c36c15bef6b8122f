// File identities on POSIX: st_dev and st_ino, of the file or of its folder.
#include <sys/stat.h>

#include "os/file_identity.h"
#include "os/paths.h"

namespace os {

namespace {
bool identify(const std::string& path, FileIdentity& identity) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  identity.device = std::uint64_t(info.st_dev);
  identity.number = std::uint64_t(info.st_ino);
  return true;
}
}  // namespace

FileIdentity identityOf(const std::string& path) {
  FileIdentity identity;
  if (identify(path, identity)) return identity;
  const PathParts parts = splitPath(path);
  identity.name = parts.name;
  // "." and ".." as a last part name folders, which exist when their parent does.
  if (identify(folderOf(path), identity) && parts.name != "." && parts.name != "..") return identity;
  return FileIdentity{0, 0, path};
}

}  // namespace os
