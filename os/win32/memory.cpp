#include "os/memory.h"

#include <cstdlib>
#include <new>

namespace os {

// calloc for every size: a block of gigabytes comes from VirtualAlloc inside it, zeroed by
// the system.
ZeroedMemory::ZeroedMemory(std::size_t size) {
  if (size == 0) return;
  auto* bytes = static_cast<std::uint8_t*>(std::calloc(size, 1));
  if (bytes == nullptr) throw std::bad_alloc();
  bytes_ = {bytes, Release{size, false}};
  size_ = size;
}

void ZeroedMemory::Release::operator()(std::uint8_t* bytes) const { std::free(bytes); }

}  // namespace os
