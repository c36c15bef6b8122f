// The cores this process may run on, on POSIX: its affinity mask.
#include <sched.h>

#include <algorithm>
#include <thread>

#include "os/cores_internal.h"

namespace os::detail {

unsigned affinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool canStartThreads() { return true; }

}  // namespace os::detail
