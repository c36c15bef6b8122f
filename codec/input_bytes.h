// The bytes a reader reads: a whole file, a part of a file (a picture inside a larger
// data file), or bytes already in memory.
//
// InputBytes is a window of `length()` bytes. Reads past its end raise "Read beyond end
// of file" about its name, as a file cut short would, whatever lies past the window in a
// larger file. Reads at an offset may come from several threads at once. A file is opened
// read-only when the InputBytes is made and closed with it (or by close(), which reports
// an error the system gives at the close). Memory is not copied: it must outlive the
// InputBytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "os/file_routines.h"

namespace codec {

class InputBytes {
 public:
  // All of the file `path`. Raises EInOutError as opening it does.
  static InputBytes file(const std::string& path);
  // `length` bytes of the file `path` from `offset`; raises "Read beyond end of file" when
  // the file is shorter than offset + length.
  static InputBytes part(const std::string& path, std::uint64_t offset, std::uint64_t length);
  // `bytes` in memory, read under the name `name` (the name errors give).
  static InputBytes memory(std::span<const std::uint8_t> bytes, std::string name = "(memory)");

  InputBytes(InputBytes&&) noexcept = default;
  InputBytes& operator=(InputBytes&&) noexcept = default;

  std::uint64_t length() const { return length_; }
  const std::string& name() const { return name_; }

  // Reads exactly `count` bytes from `offset` (counted from the window's start).
  void readAt(std::uint64_t offset, void* buffer, std::size_t count) const;

  // Closes a file, raising when the system reports an error at the close; nothing for
  // memory.
  void close();

 private:
  InputBytes() = default;
  os::RawFile file_;
  const std::uint8_t* memory_ = nullptr;
  std::uint64_t offset_ = 0;  // of the window in the file
  std::uint64_t length_ = 0;
  std::string name_;
};

// The first bytes of a file and its length: all that a format's canRead test looks at.
struct FileStart {
  std::array<std::uint8_t, 8> head{};
  std::size_t headBytes = 0;  // 8, or fewer for a shorter file
  std::uint64_t length = 0;

  // The start of `bytes`; raises as reading them does.
  static FileStart of(const InputBytes& bytes);
  // The start of `size` bytes in memory.
  static FileStart of(const std::uint8_t* bytes, std::size_t size);
};

}  // namespace codec
