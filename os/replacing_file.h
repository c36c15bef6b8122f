// Saving without destroying: a new file is written in the target's folder, unnamed where
// the filesystem allows it (so that a killed process leaves nothing behind) or under a
// hidden temporary name, and renamed over the target only when all of it is written and
// closed (an unnamed file for a name no file has takes that name by one link, which fails
// if the name was taken meanwhile). When it replaces an existing file it is first flushed
// to the device, so that even a power cut leaves the old file or the whole new one. A new name (nothing to lose) is not
// flushed: the rename still makes it appear whole or not at all to every program, also when the writer is killed; only
// a power cut right after could leave it short.
//
// Until commit() succeeds the target is untouched. If the object goes without a commit
// (an exception while writing), or the commit fails, the temporary file is closed and
// removed. Errors are EInOutError with the file routines' messages.
//
// Before anything is written the target is checked: a folder of that name, a named pipe,
// device or socket, or a file that is read-only (no write permission bit, or no write
// access for this user), is refused with "File access denied", as creating it in place
// would be; a file with other names (hard links) is refused with ELinkedFile unless
// ExistingFile::ReplaceBreakingLinks says otherwise. A replaced file keeps its permission
// bits, and on POSIX its owner and group where the system allows (root always; another
// user keeps the group when a member of it); Windows keeps its attributes. With
// ExistingFile::Keep an existing target is refused before anything is written, and the
// rename itself never replaces a file that appeared meanwhile. A target that is a
// symbolic link is written through: the file it points to is replaced and the link stays.
//
// An existing target is held (os/change_lock.h) from the construction to the end of the
// save, so that a second save of it in another process, or a command that holds it while
// it changes it, is refused with EFileBusy before anything is written; a command that
// reads the file it saves over takes its own ChangeLock first, which the save shares.
//
// What a kill leaves: nothing on Windows (the new file is pending deletion until it is
// renamed into place). On POSIX the hidden name exists between naming the unnamed file
// and renaming it (replacing a file: the system has no way to put an unnamed file over a
// name), or for the whole write where unnamed files cannot be had; the file is locked
// (flock) for the length of its save, and each save first removes the hidden files of its
// target that no process holds locked.
#pragma once

#include <functional>
#include <string>

#include "os/change_lock.h"
#include "os/file_routines.h"

namespace os {

// What a save does when a file of the target's name exists.
enum class ExistingFile {
  Replace,               // replace it (the window: its save dialog has already asked), unless it has
                         // other names (hard links): then refuse with ELinkedFile before anything is
                         // written, since a new file under this name would part it from the others
  ReplaceBreakingLinks,  // replace it, also one with other names: they keep the old file
  Keep,                  // refuse with EInOutError 17 (EEXIST), checked again atomically at the rename
};

class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& target, ExistingFile existing = ExistingFile::Replace);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // The temporary file to write.
  RawFile& file() { return file_; }
  // Sets room aside for a file of `bytes` (RawFile::reserve) when the target is a new name.
  // A file that replaces another is flushed at the commit, where reserved room makes the
  // flush slower, so it is left alone (docs/speed.md).
  void reserve(std::uint64_t bytes) const {
    if (!replacing_) file_.reserve(bytes);
  }

  // Flushes and closes the temporary file and renames it over the target.
  void commit();

 private:
  // The hidden names a killed save may have left that the next save tries (the first of
  // the numbered names; saves of one file at the same time take the next ones).
  static constexpr unsigned kTemporaryNames = 16;
  // Calls `claim` with the hidden names beside the target, numbered from `first` on, until
  // one does not exist yet (`claim` raises EEXIST for a taken name); returns the name
  // claimed. POSIX starts at 0, so that the next save finds what a killed one left;
  // Windows, where nothing is left, at a random number (a name pending deletion, still
  // held by a scanner, refuses to be made again).
  std::string claimTemporaryName(const std::function<void(const std::string&)>& claim, unsigned first = 0) const;
  // ".NAME.tavrel-" and `number` in eight hexadecimal digits, beside the target.
  std::string temporaryName(unsigned number) const;
  // POSIX: removes the hidden files that no save holds (those a killed save left
  // behind), from number 0 up to the first number no file has, at most kTemporaryNames.
  void removeAbandonedTemporaries() const;
  // Puts a new file in place under the target's name where no file had it; false when
  // the name was taken meanwhile and may be replaced (the caller then renames over it).
  // POSIX only (unnamed files).
  bool commitNew();

  std::string target_;
  ExistingFile existing_;
  ChangeLock lock_;  // the existing target, held until the object goes
  bool replacing_ = false;   // a file of the target's name existed
  unsigned attributes_ = 0;  // its Windows attributes, given to the new file
  std::string temporary_;
  RawFile file_;
  bool committed_ = false;
};

}  // namespace os
