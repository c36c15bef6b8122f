// What every fuzz target shares: the input as a real file (in memory, without a disk),
// and a lower picture limit (65536 pixels) so that no run spends long filling a huge
// picture; the limit itself is tested elsewhere.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/picture.h"

namespace fuzzing {

class MemoryFile {
 public:
  MemoryFile() : descriptor_(::memfd_create("tavrel-fuzz", 0)) { codec::setMaxPicturePixels(std::uint64_t(1) << 16); }
  ~MemoryFile() { ::close(descriptor_); }

  // Makes the file hold exactly `data`; returns a path that opens it.
  std::string hold(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(descriptor_, 0) != 0) return {};
    for (std::size_t done = 0; done < size;) {
      const ssize_t put = ::pwrite(descriptor_, data + done, size - done, off_t(done));
      if (put <= 0) return {};
      done += std::size_t(put);
    }
    return "/proc/self/fd/" + std::to_string(descriptor_);
  }

 private:
  int descriptor_;
};

}  // namespace fuzzing
