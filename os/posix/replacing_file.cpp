// Safe saves on POSIX: O_TMPFILE or a hidden name, rename(2) and renameat2(2). The new
// file is locked (flock) from its creation to the end of the save, so that the hidden
// name a killed save leaves behind can be told from one a running save is writing: the
// next save of the same file removes such names (the first numbers) that nobody holds
// locked.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>
#include <cstdlib>

#include "os/errors.h"
#include "os/fault_hook_internal.h"
#include "os/paths.h"
#include "os/posix/save_steps.h"
#include "os/replacing_file.h"

namespace os {

namespace {

// The file a symbolic link points to, or `path` itself; `missing` tells that nothing of
// that name exists (no file, no link), so that no second look is needed.
std::string resolveLink(const std::string& path, bool& missing) {
  struct stat info {};
  missing = false;
  if (::lstat(path.c_str(), &info) != 0) {
    missing = errno == ENOENT;
    return path;
  }
  if (!S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Renames `from` to `to`, replacing any file `to`; 0 or the errno.
int renameOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Locks the new file for the length of the save. False only when another process holds
// the lock: a cleaner that found the hidden name the moment it was made, and removes it.
// A filesystem without locks leaves the file unlocked (and so never removed by a cleaner).
bool lockForSave(int descriptor) { return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// True when `name` still names the open file `descriptor`, a regular file.
bool stillNamed(int descriptor, const std::string& name) {
  struct stat opened {
  }, named{};
  return ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && ::lstat(name.c_str(), &named) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

void ReplacingFile::removeAbandonedTemporaries() const {
  // Saves take the lowest free number, so the names in use run from 0 up: the look stops
  // at the first free one (one failed open for a file that no save is writing now).
  for (unsigned number = 0; number < kTemporaryNames; ++number) {
    const std::string path = temporaryName(number);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
      if (errno == ENOENT) return;
      continue;
    }
    // Only a file nobody holds locked: a save under way holds its own.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(descriptor, path)) ::unlink(path.c_str());
    ::close(descriptor);
  }
}

ReplacingFile::ReplacingFile(const std::string& target, ExistingFile existingFile) : existing_(existingFile) {
  bool missing = false;
  target_ = resolveLink(target, missing);
  if (!missing && existing_ != ExistingFile::Keep) lock_ = ChangeLock(target_);
  struct stat existing {};
  const bool exists = !missing && ::stat(target_.c_str(), &existing) == 0;
  if (exists && existing_ == ExistingFile::Keep) throw systemInOutError(EEXIST, target_);
  if (exists) {
    if (S_ISDIR(existing.st_mode)) throw systemInOutError(EISDIR, target_);
    // A named pipe, a device or a socket is not a file to be replaced by a picture.
    if (!S_ISREG(existing.st_mode)) throw systemInOutError(EACCES, target_);
    // Read-only stays read-only, for root too (no write bit at all).
    if ((existing.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) {
      throw systemInOutError(EACCES, target_);
    }
    if (existing.st_nlink > 1 && existing_ == ExistingFile::Replace) throw ELinkedFile(target_, existing.st_nlink);
  }
  replacing_ = exists;
  removeAbandonedTemporaries();
  file_ = RawFile::openUnnamed(folderOf(target_), target_);
  if (file_.isOpen()) {
    lockForSave(int(file_.handle_));  // no one else can reach a file without a name
  } else {
    temporary_ = claimTemporaryName([this](const std::string& name) {
      file_ = RawFile::openNamedTemporary(name, target_);
      if (lockForSave(int(file_.handle_)) && stillNamed(int(file_.handle_), name)) return;
      // A cleaner took the name the moment it was made: another name, as if it were taken.
      file_ = RawFile();
      throw systemInOutError(EEXIST, target_);
    });
  }
  if (exists) {
    // The owner and group stay where the system allows: root can give the file back to
    // anyone, a user can keep a group they belong to. Ownership first: a change of owner
    // clears the set-user and set-group bits, which the mode then puts back.
    if (::fchown(int(file_.handle_), existing.st_uid, existing.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(int(file_.handle_), uid_t(-1), existing.st_gid);
    }
    // Before the mode: an access ACL sets the group bits from its mask, which the mode
    // then gives as they were.
    detail::copyExtendedAttributes(target_, int(file_.handle_));
    file_.setPermissions(existing.st_mode & 07777);
  }
}

bool ReplacingFile::commitNew() {
  // No file had the target's name: the unnamed file takes it in one step, which fails if
  // the name was taken meanwhile (one directory change for a new file, not two).
  if (const int error = askFaultHook(FileOperation::Rename, target_)) throw systemInOutError(error, target_);
  try {
    file_.linkTo(target_);
  } catch (const EInOutError& error) {
    // Taken meanwhile: not replaced without leave; with leave, the usual rename over it.
    if (error.alreadyExists() && existing_ != ExistingFile::Keep) return false;
    throw;
  }
  try {
    file_.close();
  } catch (...) {
    ::unlink(target_.c_str());  // the name is this save's own, made just now
    throw;
  }
  committed_ = true;
  return true;
}

ReplacingFile::~ReplacingFile() {
  if (committed_) return;
  file_ = RawFile();  // closes quietly; an unnamed file is gone with it
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacingFile::commit() {
  if (replacing_) file_.flush();
  if (temporary_.empty() && !replacing_ && commitNew()) return;
  if (temporary_.empty()) {
    // Name the unnamed file beside the target; the rename below puts it in place.
    temporary_ = claimTemporaryName([this](const std::string& name) { file_.linkTo(name); });
  }
  file_.close();
  int error = askFaultHook(FileOperation::Rename, target_);
  if (error == 0)
    error = existing_ != ExistingFile::Keep ? renameOver(temporary_, target_) : detail::renameBeside(temporary_, target_);
  if (error != 0) throw systemInOutError(error, target_);
  committed_ = true;
}

}  // namespace os
