// Raw byte files, in the manner of the classic runtime's untyped files.
//
// A RawFile is one open file descriptor, owned and closed by the object (RAII): it is
// closed on every path, also when an exception leaves the scope. Every operation raises
// EInOutError (os/errors.h) with the runtime's messages on failure, except the
// quiet open, which leaves a status in place of raising.
//
// Paths are byte strings as the system takes them (UTF-8 here); relative paths are taken
// from the current working folder.
//
// For tests, every system operation first asks an optional fault hook, which may act on
// the real file (delete it, shrink it) or make the operation fail with a system error
// number (errno on POSIX, a GetLastError() value on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/fault_hook.h"

namespace os {

enum class OpenMode {
  ReadOnly,   // existing file, reading only; read-only files open too; others may share it
  ReadWrite,  // existing file, reading and writing
  Create,     // a new empty file, replacing any file of that name; reading and writing
  CreateNew,  // a new empty file; fails if the name exists (alreadyExists(): "I/O error 17"
              // on POSIX, "I/O error 80" on Windows)
};

class RawFile {
 public:
  RawFile() = default;
  RawFile(RawFile&& other) noexcept;
  RawFile& operator=(RawFile&& other) noexcept;
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  ~RawFile();  // closes quietly when still open

  // Opens `path`, which must be a regular file. Raises EInOutError ("File not found",
  // "File access denied" for a folder, a named pipe, a device or a socket, or no
  // permission, ...). It never waits: a named pipe without a writer is refused at once.
  static RawFile open(const std::string& path, OpenMode mode);

  // Opens `path` without raising: on failure the result is not open and `status` holds
  // the runtime's error number; on success `status` is 0.
  static RawFile open(const std::string& path, OpenMode mode, int& status) noexcept;

  bool isOpen() const { return handle_ != kNoHandle; }
  const std::string& path() const { return path_; }

  // Reads exactly `count` bytes; fewer available raises "Read beyond end of file".
  void readBlock(void* buffer, std::size_t count);
  // Reads exactly `count` bytes from `offset` without moving the position; as readBlock()
  // otherwise. Several threads may read one file this way at once.
  void readBlockAt(std::uint64_t offset, void* buffer, std::size_t count) const;
  // Writes exactly `count` bytes; a write that puts fewer raises "Disk full".
  void writeBlock(const void* buffer, std::size_t count);
  // Writes exactly `count` bytes at `offset` without moving the position; as writeBlock()
  // otherwise. Several threads may write one file this way at once.
  void writeBlockAt(std::uint64_t offset, const void* buffer, std::size_t count) const;
  // Asks the system to set room aside for the file to grow to `bytes`, leaving its length
  // as it is, so that blocks written later at their places (by several threads at once)
  // find their room made. Only a hint: where the system or the filesystem cannot, or has
  // no room, nothing is said here, and the writes report what is real.
  void reserve(std::uint64_t bytes) const;
  // The file's length in bytes.
  std::uint64_t length();
  // Flushes the file's data to the device (before a file is renamed into place).
  void flush();
  // Closes the file, raising when the system reports an error at the close. The file is
  // closed afterwards either way.
  void close();

 private:
  // A save's own steps, which differ by system: only ReplacingFile takes them, and each
  // system defines only those its save uses (POSIX: openUnnamed, linkTo, setPermissions;
  // Windows: moveTo), so that a step of the other system's cannot even be linked.
  friend class ReplacingFile;

  // POSIX: opens a new file without a name in `folder`, to be named by linkTo() once complete
  // (a file no one can see until then, and that vanishes if the process dies first).
  // Errors are raised as for creating `path`; where the filesystem cannot make unnamed
  // files the result is not open.
  static RawFile openUnnamed(const std::string& folder, const std::string& path);

  // Creates the new file `name` (alreadyExists() if the name is taken) to stand in
  // for `path`: errors and the fault hook name `path`, the file a person asked for. On
  // Windows the file is pending deletion from the start, so that it vanishes when the
  // process ends before moveTo(); elsewhere the caller removes it.
  static RawFile openNamedTemporary(const std::string& name, const std::string& path);
  // Windows: takes the file out of pending deletion and moves it, open, to `target`
  // (replacing a file there when `replace`; otherwise failing if the name is taken).
  void moveTo(const std::string& target, bool replace);

  // POSIX: gives the open file the name `name` (which must not exist yet: EEXIST otherwise).
  void linkTo(const std::string& name);
  // POSIX: sets the file's permission bits.
  void setPermissions(unsigned mode);

  // The system's handle of the open file: a descriptor on POSIX, a HANDLE on Windows,
  // both of which fit; kNoHandle (-1, also Windows' INVALID_HANDLE_VALUE) when closed.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

  RawFile(Handle handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  [[noreturn]] void fail(int systemError) const;
  void closeQuietly() noexcept;

  Handle handle_ = kNoHandle;
  std::string path_;
};

// True when `path` names an existing file (not a folder).
bool FileExists(const std::string& path);

// True when `path` names an existing folder ("" is the current one).
bool FolderExists(const std::string& path);

// Makes the folder `path` and every missing folder on the way to it, as `mkdir -p`
// does; nothing when it exists. Raises EInOutError about the first folder that cannot be
// made (a file of its name is "I/O error" with the system's number for a name taken).
void MakeFolders(const std::string& path);

}  // namespace os
