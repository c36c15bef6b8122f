// One change at a time to a file: a command that reads a file, changes it and saves it
// anew (a bank's pictures put back, a file converted onto itself, the window's save over
// a file) holds the file for the whole of it, so that a second such change of the same
// file, by this program in another process, is refused at once instead of losing one of
// the two. The lock is advisory: it holds only against other Tavrel processes (and
// programs that take the same lock), never against a program that just writes.
//
// POSIX: flock(2) on the file itself (open for reading). A save puts a new file in place
// of the one locked, so after taking the lock the name is looked at again: when it names
// another file by then (another process's save came between the open and the lock),
// that one is locked instead. Windows: a hidden lock file beside the target, named after
// the target's file index (so that every spelling of the name meets one lock), opened
// unshared and deleted when its last handle closes (also when the process is killed).
//
// Within one process a file is held once: a second ChangeLock of a file this process
// already holds shares that hold (a command's lock and its save's). A name that no file
// has, or a file that cannot be opened or locked (no permission to read it, a filesystem
// without locks, a folder that does not let a lock file be made), holds nothing: the
// steps that follow report their own errors.
#pragma once

#include <memory>
#include <string>

#include "os/errors.h"

namespace os {

// A change refused because another process holds the file. Its what() is
// "File is being changed by another program".
class EFileBusy : public Error {
 public:
  explicit EFileBusy(std::string fileName);
  std::string FileName;
};

namespace detail {
struct HeldFile;
}

class ChangeLock {
 public:
  ChangeLock() = default;
  // Holds the file `path` names (links followed); raises EFileBusy when another process
  // holds it.
  explicit ChangeLock(const std::string& path);
  ~ChangeLock();
  ChangeLock(ChangeLock&&) noexcept;
  ChangeLock& operator=(ChangeLock&&) noexcept;

  // True when a file is held (false for a name no file has, or a file that cannot be locked).
  bool holds() const { return held_ != nullptr; }

 private:
  std::shared_ptr<detail::HeldFile> held_;
};

}  // namespace os
