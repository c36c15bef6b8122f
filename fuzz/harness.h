// What every fuzz target shares: the input handed to the readers as bytes in memory, and a
// lower picture limit (65536 pixels, given to each read) so that no run spends long
// filling a huge picture; the limit itself is tested elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/input_bytes.h"

namespace fuzzing {

inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 16;

inline codec::InputBytes bytesOf(const std::uint8_t* data, std::size_t size) {
  return codec::InputBytes::memory(std::span<const std::uint8_t>(data, size), "fuzz input");
}

}  // namespace fuzzing
