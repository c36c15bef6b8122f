/*
 * Builds the new file under a temporary name beside the target and renames it over the target once
 * complete. The constructor checks the target and opens the temporary file, the caller writes to
 * it, and commit() flushes, closes and renames. Unless the rename succeeds, the destructor deletes
 * the temporary file.
 */
#include "codec/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "codec/errors.h"

namespace codec {

namespace {

// The temporary file goes in this folder because rename() cannot cross file systems. "a.pxg" gives
// ".", "/a.pxg" gives "/".
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link points to, or `path` itself.
std::string resolveLink(const std::string& path) {
  // Renaming onto a link would replace the link, not the file behind it; a dangling link fails
  // realpath() and is itself replaced.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(resolveLink(target)) {
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) throw systemInOutError(EISDIR, target_);
    // Read-only stays read-only, for root too (no write bit at all).
    if ((existing.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) {
      throw systemInOutError(EACCES, target_);
    }
  }
  const std::string folder = folderOf(target_);
  const std::string name = nameOf(target_);
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0;; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
    const std::string candidate = folder + "/." + name + ".tavrel-" + suffix;
    try {
      file_ = RawFile::open(candidate, OpenMode::CreateNew);
      temporary_ = candidate;
      break;
    } catch (const EInOutError& error) {
      // A taken name gets a new suffix, up to 101 tries in all; other errors are thrown at once.
      if (error.ErrorCode != EEXIST || attempt == 100) throw;
    }
  }
  // The rename brings the new file's mode with it, so the old permissions are copied first.
  if (exists) ::chmod(temporary_.c_str(), existing.st_mode & 07777);
}

ReplacingFile::~ReplacingFile() {
  if (committed_ || temporary_.empty()) return;
  file_ = RawFile();  // closes quietly
  ::unlink(temporary_.c_str());
}

void ReplacingFile::commit() {
  // An exception from either step comes before the rename, with the target untouched.
  file_.flush();
  file_.close();
  int error = detail::askFaultHook(FileOperation::Rename, target_);
  if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) throw systemInOutError(error, target_);
  committed_ = true;
  // Make the rename itself durable; a failure here loses nothing already in place.
  const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace codec
