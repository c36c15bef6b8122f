/*
 * Gets zeroed blocks from mmap or calloc by size, and records in the deleter which one to undo.
 */
#include "os/memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace os {

namespace {

// Blocks from this size on are mapped.
constexpr std::size_t kMappedSize = std::size_t(4) << 20;

}  // namespace

ZeroedMemory::ZeroedMemory(std::size_t size) {
  if (size == 0) return;
  // The limit is 4 * 1048576 = 4194304 bytes: a block of exactly that size is mapped, one byte
  // less comes from calloc.
  if (size >= kMappedSize) {
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(mapped, size, MADV_HUGEPAGE);
#endif
    // The deleter keeps the size because munmap needs the length, which free does not.
    bytes_ = {static_cast<std::uint8_t*>(mapped), Release{size, true}};
  } else {
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (bytes == nullptr) throw std::bad_alloc();
    bytes_ = {bytes, Release{size, false}};
  }
  size_ = size;
}

void ZeroedMemory::Release::operator()(std::uint8_t* bytes) const {
  if (mapped) {
    ::munmap(bytes, size);
  } else {
    std::free(bytes);
  }
}

}  // namespace os
