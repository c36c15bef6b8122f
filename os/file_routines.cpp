/*
 * Ownership of a RawFile's handle moves between objects here, the source left at kNoHandle so that
 * one object closes it.
 */
#include "os/file_routines.h"

#include <utility>

#include "os/errors.h"

namespace os {

RawFile::RawFile(RawFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), path_(std::move(other.path_)) {}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
  if (this != &other) {
    // Closed before the overwrite, or the old handle would leak.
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

}  // namespace os
