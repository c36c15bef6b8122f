// Zero-filled memory for large buffers (a picture's pixels).
//
// Where the system allows (Linux), a large block is mapped straight from it: its pages
// come zeroed (no pass of our own to clear them) and can be backed by huge pages, which
// makes first-touch page faults of a large picture several times cheaper. Smaller blocks,
// and every block elsewhere, come from calloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace os {

class ZeroedMemory {
 public:
  ZeroedMemory() = default;
  // `size` zero bytes (none for 0). Raises std::bad_alloc when the system has no memory.
  explicit ZeroedMemory(std::size_t size);
  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Release {
    std::size_t size;
    bool mapped;
    void operator()(std::uint8_t* bytes) const;
  };
  std::unique_ptr<std::uint8_t, Release> bytes_{nullptr, Release{0, false}};
  std::size_t size_ = 0;
};

}  // namespace os
