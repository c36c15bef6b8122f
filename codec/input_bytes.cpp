/*
 * Reads bounded windows of bytes, from a file or from memory, through one readAt(). The factories
 * set the source, the window's start and its length; readAt() checks a request against that length
 * before it picks the source, and FileStart::of(const InputBytes&) takes the head through the same
 * check.
 */
#include "codec/input_bytes.h"

#include <algorithm>
#include <cstring>

#include "os/errors.h"

namespace codec {

InputBytes InputBytes::file(const std::string& path) {
  InputBytes bytes;
  bytes.file_ = os::RawFile::open(path, os::OpenMode::ReadOnly);
  bytes.length_ = bytes.file_.length();
  bytes.name_ = path;
  return bytes;
}

InputBytes InputBytes::part(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  InputBytes bytes = file(path);
  // The subtraction, made once offset is known to fit, cannot wrap as offset + length could: in a
  // 100-byte file, offset 90 with length 20 fails because 20 > 10.
  if (offset > bytes.length_ || length > bytes.length_ - offset) {
    throw os::makeInOutError(os::io_error::ReadBeyondEnd, path);
  }
  bytes.offset_ = offset;
  bytes.length_ = length;
  return bytes;
}

InputBytes InputBytes::memory(std::span<const std::uint8_t> bytes, std::string name) {
  InputBytes input;
  input.memory_ = bytes.data();
  input.length_ = bytes.size();
  input.name_ = std::move(name);
  return input;
}

void InputBytes::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (offset > length_ || count > length_ - offset) throw os::makeInOutError(os::io_error::ReadBeyondEnd, name_);
  // An empty span may have a null pointer, which memcpy must not be given even for no bytes.
  if (count == 0) return;
  if (file_.isOpen()) {
    file_.readBlockAt(offset_ + offset, buffer, count);
  } else {
    std::memcpy(buffer, memory_ + offset, count);
  }
}

void InputBytes::close() {
  // readAt() picks its source by whether the file is open, so a file's last read must come before
  // this.
  if (file_.isOpen()) file_.close();
}

FileStart FileStart::of(const InputBytes& bytes) {
  FileStart start;
  start.length = bytes.length();
  start.headBytes = std::size_t(std::min<std::uint64_t>(bytes.length(), start.head.size()));
  bytes.readAt(0, start.head.data(), start.headBytes);
  return start;
}

FileStart FileStart::of(const std::uint8_t* bytes, std::size_t size) {
  FileStart start;
  start.length = size;
  start.headBytes = std::min(size, start.head.size());
  if (start.headBytes != 0) std::memcpy(start.head.data(), bytes, start.headBytes);  // bytes may be null then
  return start;
}

}  // namespace codec
