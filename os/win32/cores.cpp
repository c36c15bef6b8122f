// The cores this process may run on, on Windows: its affinity mask.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "os/cores_internal.h"

namespace os::detail {

unsigned affinityCores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return unsigned(std::popcount(std::uint64_t(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

bool canStartThreads() { return true; }

}  // namespace os::detail
