// The file routines on Windows: CreateFileW with UTF-16 names, ReadFile and WriteFile
// (with OVERLAPPED offsets for the block reads and writes at a place), 64-bit sizes. Not
// the C runtime's POSIX look-alikes, which open in text mode and have 32-bit sizes.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "os/errors.h"
#include "os/fault_hook_internal.h"
#include "os/file_routines.h"
#include "os/paths.h"
#include "os/win32/windows_text.h"

namespace os {

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens `path` as `mode`; returns the handle, or INVALID_HANDLE_VALUE with `error` set.
// Only files on a disk open: a folder, a pipe, a console or a device is "File access
// denied", and nothing waits on one.
HANDLE openHandle(const std::string& path, OpenMode mode, int& error) {
  error = askFaultHook(FileOperation::Open, path);
  if (error != 0) return INVALID_HANDLE_VALUE;
  const std::wstring name = wideFromUTF8(path);
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::ReadOnly:
      // Read-only files open too, and other programs may go on reading and writing.
      access = GENERIC_READ;
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case OpenMode::ReadWrite:
      break;
    case OpenMode::Create:
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::CreateNew:
      disposition = CREATE_NEW;
      break;
  }
  if (mode != OpenMode::ReadOnly) {
    // Windows refuses to write a read-only file; Wine run as root does not, so ask.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      error = ERROR_ACCESS_DENIED;
      return INVALID_HANDLE_VALUE;
    }
  }
  const HANDLE handle =
      ::CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = int(::GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    error = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Every read and write: asks the fault hook, then calls `step(done, moved)` (one ReadFile
// or WriteFile from `done` on) until `count` bytes have moved, and raises for a failed
// call the system's error (the end of the file as "Read beyond end of file"), and for a
// call that moved nothing the runtime's "Read beyond end of file" or "Disk full".
template <class Step>
void moveAll(FileOperation operation, const std::string& path, std::size_t count, Step&& step) {
  if (const int error = askFaultHook(operation, path)) throw systemInOutError(error, path);
  std::size_t done = 0;
  while (done < count) {
    DWORD moved = 0;
    if (!step(done, moved)) {
      const int error = int(::GetLastError());
      if (error == ERROR_HANDLE_EOF) throw makeInOutError(io_error::ReadBeyondEnd, path);
      throw systemInOutError(error, path);
    }
    if (moved == 0) {
      throw makeInOutError(operation == FileOperation::Read ? io_error::ReadBeyondEnd : io_error::DiskFull, path);
    }
    done += moved;
  }
}

DWORD chunk(std::size_t left) { return DWORD(left < (DWORD(1) << 30) ? left : (DWORD(1) << 30)); }

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = DWORD(offset);
  place.OffsetHigh = DWORD(offset >> 32);
  return place;
}

}  // namespace

void RawFile::closeQuietly() noexcept { ::CloseHandle(handleOf(handle_)); }

RawFile RawFile::open(const std::string& path, OpenMode mode, int& status) noexcept {
  int error = 0;
  const HANDLE handle = openHandle(path, mode, error);
  status = handle == INVALID_HANDLE_VALUE ? systemInOutError(error, path).ErrorCode : 0;
  return handle == INVALID_HANDLE_VALUE ? RawFile() : RawFile(reinterpret_cast<Handle>(handle), path);
}

RawFile RawFile::open(const std::string& path, OpenMode mode) {
  int error = 0;
  const HANDLE handle = openHandle(path, mode, error);
  if (handle == INVALID_HANDLE_VALUE) throw systemInOutError(error, path);
  return RawFile(reinterpret_cast<Handle>(handle), path);
}

RawFile RawFile::openNamedTemporary(const std::string& name, const std::string& path) {
  if (const int error = askFaultHook(FileOperation::Open, path)) throw systemInOutError(error, path);
  const HANDLE handle = ::CreateFileW(wideFromUTF8(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw systemInOutError(int(::GetLastError()), path);
  // Pending deletion until moveTo(): if the process dies first, Windows removes the file
  // with its last handle, and no temporary file is left behind.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    const int error = int(::GetLastError());
    ::CloseHandle(handle);
    ::DeleteFileW(wideFromUTF8(name).c_str());
    throw systemInOutError(error, path);
  }
  return RawFile(reinterpret_cast<Handle>(handle), path);
}

void RawFile::moveTo(const std::string& target, bool replace) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = FALSE;
  if (!::SetFileInformationByHandle(handleOf(handle_), FileDispositionInfo, &disposition, sizeof disposition)) {
    fail(int(::GetLastError()));
  }
  // The rename names the target by its full path.
  const std::wstring name = wideFromUTF8(target);
  const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  const DWORD used = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (used == 0 || used >= length) fail(int(::GetLastError()));
  full.resize(used);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = DWORD(full.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, full.data(), full.size() * sizeof(wchar_t));
  if (!::SetFileInformationByHandle(handleOf(handle_), FileRenameInfo, rename, DWORD(buffer.size()))) {
    const int error = int(::GetLastError());
    // Pending deletion again, so that the failed save leaves nothing.
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(handleOf(handle_), FileDispositionInfo, &disposition, sizeof disposition);
    fail(error);
  }
}

void RawFile::readBlock(void* buffer, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  moveAll(FileOperation::Read, path_, count, [&](std::size_t done, DWORD& moved) {
    return ::ReadFile(handleOf(handle_), bytes + done, chunk(count - done), &moved, nullptr);
  });
}

// With a file opened for synchronous use, a read or write at an OVERLAPPED offset also
// moves the file's position; the codec never mixes the two kinds on one file.
void RawFile::readBlockAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* bytes = static_cast<unsigned char*>(buffer);
  moveAll(FileOperation::Read, path_, count, [&](std::size_t done, DWORD& moved) {
    OVERLAPPED place = at(offset + done);
    return ::ReadFile(handleOf(handle_), bytes + done, chunk(count - done), &moved, &place);
  });
}

void RawFile::writeBlock(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  moveAll(FileOperation::Write, path_, count, [&](std::size_t done, DWORD& moved) {
    return ::WriteFile(handleOf(handle_), bytes + done, chunk(count - done), &moved, nullptr);
  });
}

void RawFile::writeBlockAt(std::uint64_t offset, const void* buffer, std::size_t count) const {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  moveAll(FileOperation::Write, path_, count, [&](std::size_t done, DWORD& moved) {
    OVERLAPPED place = at(offset + done);
    return ::WriteFile(handleOf(handle_), bytes + done, chunk(count - done), &moved, &place);
  });
}

std::uint64_t RawFile::length() {
  if (int error = askFaultHook(FileOperation::Length, path_)) fail(error);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(handle_), &size)) fail(int(::GetLastError()));
  return std::uint64_t(size.QuadPart);
}

void RawFile::reserve(std::uint64_t bytes) const {
  // The allocation size, apart from the end of file, which stays where it is.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(std::min<std::uint64_t>(bytes, INT64_MAX));
  (void)::SetFileInformationByHandle(handleOf(handle_), FileAllocationInfo, &allocation, sizeof allocation);
}

void RawFile::flush() {
  if (int error = askFaultHook(FileOperation::Flush, path_)) fail(error);
  if (!::FlushFileBuffers(handleOf(handle_))) fail(int(::GetLastError()));
}

void RawFile::close() {
  if (!isOpen()) return;
  const HANDLE handle = handleOf(std::exchange(handle_, kNoHandle));
  int error = askFaultHook(FileOperation::Close, path_);
  if (!::CloseHandle(handle) && error == 0) error = int(::GetLastError());
  if (error != 0) fail(error);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wideFromUTF8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wideFromUTF8(path.empty() ? "." : path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void MakeFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') && folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  if (folder.empty() || FolderExists(folder)) return;
  if (const std::string parent = folderOf(folder); parent != folder) MakeFolders(parent);
  if (!::CreateDirectoryW(wideFromUTF8(folder).c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    if (!(error == ERROR_ALREADY_EXISTS && FolderExists(folder))) throw systemInOutError(int(error), folder);
  }
}

}  // namespace os
