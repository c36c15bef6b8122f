// The file routines on POSIX: descriptors, pread/pwrite, fsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "os/errors.h"
#include "os/fault_hook_internal.h"
#include "os/file_routines.h"
#include "os/paths.h"

namespace os {

void RawFile::closeQuietly() noexcept { ::close(int(handle_)); }

namespace {

// Opens `path` as `mode`; returns the descriptor, or -1 with `posixErrno` set.
//
// Only regular files are opened. The open itself never waits: a named pipe would block it
// until a writer came (for ever, as a rule), and a device might not answer, so the file is
// opened without blocking and judged by what fstat() says before anything is read. A
// folder is EISDIR, any other kind of file EACCES, both "File access denied".
int openDescriptor(const std::string& path, OpenMode mode, int& posixErrno) {
  posixErrno = askFaultHook(FileOperation::Open, path);
  if (posixErrno != 0) return -1;
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  switch (mode) {
    case OpenMode::ReadOnly:
      flags |= O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;  // O_TRUNC touches regular files only
      break;
    case OpenMode::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  const int descriptor = ::open(path.c_str(), flags, 0666);
  if (descriptor < 0) {
    posixErrno = errno;
    return -1;
  }
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    posixErrno = errno;
  } else if (S_ISDIR(info.st_mode)) {
    posixErrno = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    posixErrno = EACCES;
  }
  // O_NONBLOCK stays: it means nothing to a regular file's reads and writes (open(2)),
  // and clearing it would cost two calls for every file of a batch.
  if (posixErrno != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

RawFile RawFile::open(const std::string& path, OpenMode mode, int& status) noexcept {
  int posixErrno = 0;
  const int descriptor = openDescriptor(path, mode, posixErrno);
  status = descriptor < 0 ? systemInOutError(posixErrno, path).ErrorCode : 0;
  return descriptor < 0 ? RawFile() : RawFile(descriptor, path);
}

RawFile RawFile::open(const std::string& path, OpenMode mode) {
  int posixErrno = 0;
  const int descriptor = openDescriptor(path, mode, posixErrno);
  if (descriptor < 0) throw systemInOutError(posixErrno, path);
  return RawFile(descriptor, path);
}

RawFile RawFile::openNamedTemporary(const std::string& name, const std::string& path) {
  try {
    RawFile file = open(name, OpenMode::CreateNew);
    file.path_ = path;
    return file;
  } catch (EInOutError& error) {
    error.FileName = path;  // the file a person asked for, not its stand-in
    throw;
  }
}

namespace {
// The name by which linkat() reaches an open file that has no name of its own.
std::string descriptorLink(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }
}  // namespace

RawFile RawFile::openUnnamed(const std::string& folder, const std::string& path) {
  if (const int error = askFaultHook(FileOperation::Open, path)) throw systemInOutError(error, path);
#ifdef O_TMPFILE
  const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (descriptor >= 0) {
    // Naming it later goes through /proc, which containers and chroots may lack: then the
    // caller takes a named temporary file instead, before a byte is written.
    struct stat info {};
    if (::stat(descriptorLink(descriptor).c_str(), &info) == 0) return RawFile(descriptor, path);
    ::close(descriptor);
    return RawFile();
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw systemInOutError(errno, path);
#endif
  return RawFile();
}

void RawFile::linkTo(const std::string& name) {
  if (::linkat(AT_FDCWD, descriptorLink(int(handle_)).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    fail(errno);
  }
}

void RawFile::setPermissions(unsigned mode) { ::fchmod(int(handle_), mode_t(mode)); }

namespace {

// Every read and write: asks the fault hook, then calls `step(done)` (one system call
// moving the bytes from `done` on, returning what the call returned) until `count` bytes
// have moved, and raises for a failed call the system's error, and for a call that moved
// nothing the runtime's "Read beyond end of file" or "Disk full".
template <class Step>
void moveAll(FileOperation operation, const std::string& path, std::size_t count, Step&& step) {
  if (const int error = askFaultHook(operation, path)) throw systemInOutError(error, path);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t moved = step(done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      throw systemInOutError(errno, path);
    }
    if (moved == 0) {
      throw makeInOutError(operation == FileOperation::Read ? io_error::ReadBeyondEnd : io_error::DiskFull, path);
    }
    done += static_cast<std::size_t>(moved);
  }
}

}  // namespace

void RawFile::readBlock(void* buffer, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  moveAll(FileOperation::Read, path_, count,
          [&](std::size_t done) { return ::read(int(handle_), bytes + done, count - done); });
}

void RawFile::readBlockAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* bytes = static_cast<unsigned char*>(buffer);
  moveAll(FileOperation::Read, path_, count, [&](std::size_t done) {
    return ::pread(int(handle_), bytes + done, count - done, static_cast<off_t>(offset + done));
  });
}

void RawFile::writeBlock(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  moveAll(FileOperation::Write, path_, count,
          [&](std::size_t done) { return ::write(int(handle_), bytes + done, count - done); });
}

void RawFile::writeBlockAt(std::uint64_t offset, const void* buffer, std::size_t count) const {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  moveAll(FileOperation::Write, path_, count, [&](std::size_t done) {
    return ::pwrite(int(handle_), bytes + done, count - done, static_cast<off_t>(offset + done));
  });
}

void RawFile::reserve(std::uint64_t bytes) const {
#ifdef __linux__
  // fallocate(2) itself, not posix_fallocate(), which writes zeros where a filesystem
  // cannot; FALLOC_FL_KEEP_SIZE keeps the file's length.
  if (bytes > 0 && bytes <= std::uint64_t(std::numeric_limits<off_t>::max())) {
    (void)::fallocate(int(handle_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  }
#else
  (void)bytes;
#endif
}

std::uint64_t RawFile::length() {
  if (int error = askFaultHook(FileOperation::Length, path_)) fail(error);
  struct stat info {};
  if (::fstat(int(handle_), &info) != 0) fail(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

void RawFile::flush() {
  if (int error = askFaultHook(FileOperation::Flush, path_)) fail(error);
  if (::fsync(int(handle_)) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
}

void RawFile::close() {
  if (!isOpen()) return;
  const int descriptor = int(std::exchange(handle_, kNoHandle));
  int error = askFaultHook(FileOperation::Close, path_);
  // The descriptor is released whatever happens: retrying a failed close is unsafe here.
  if (::close(descriptor) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) fail(error);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void MakeFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || FolderExists(folder)) return;
  if (const std::string parent = folderOf(folder); parent != folder) MakeFolders(parent);
  if (::mkdir(folder.c_str(), 0777) != 0 && !(errno == EEXIST && FolderExists(folder))) {
    throw systemInOutError(errno, folder);
  }
}

}  // namespace os
