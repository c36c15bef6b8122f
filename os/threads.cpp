/*
 * Turns the system's memory cap into a thread count.
 */
#include "os/threads.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "os/threads_internal.h"

namespace os {

unsigned threadsTheMemoryAllows(std::size_t bytesPerThread) {
  const std::uint64_t cap = detail::memoryCap();
  if (cap == 0) return UINT_MAX;
  // A 1 GiB cap at 256 KiB a thread gives 1024; zero bytes count as one.
  const std::uint64_t threads = cap / 4 / std::max<std::size_t>(bytesPerThread, 1);
  return unsigned(std::clamp<std::uint64_t>(threads, 1, UINT_MAX));
}

std::uint64_t memoryCapBytes() { return detail::memoryCap(); }

}  // namespace os
