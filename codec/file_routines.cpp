/*
 * Holds the parts of RawFile that manage handle ownership and raise errors, and the process-wide
 * hook that can make file operations fail.
 */
#include "codec/file_routines.h"

#include <mutex>
#include <utility>

#include "codec/errors.h"

namespace codec {

namespace {
FileFaultHook& faultHook() {
  static FileFaultHook hook;
  return hook;
}
}  // namespace

void setFileFaultHook(FileFaultHook hook) { faultHook() = std::move(hook); }

int detail::askFaultHook(FileOperation operation, const std::string& path) {
  const auto& hook = faultHook();
  if (!hook) return 0;
  // Calls from several threads reach the hook one at a time; a hook that itself came back here
  // would block on this lock.
  static std::mutex oneAtATime;
  const std::lock_guard<std::mutex> lock(oneAtATime);
  return hook(operation, path);
}

RawFile::RawFile(RawFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), path_(std::move(other.path_)) {}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
  if (this != &other) {
    if (isOpen()) closeQuietly();
    handle_ = std::exchange(other.handle_, kNoHandle);
    path_ = std::move(other.path_);
  }
  return *this;
}

RawFile::~RawFile() {
  if (isOpen()) closeQuietly();
}

void RawFile::fail(int systemError) const { throw systemInOutError(systemError, path_); }

}  // namespace codec
