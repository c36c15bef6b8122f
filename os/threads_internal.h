// What each system's half of os/threads.h gives the shared half.
#pragma once

#include <cstdint>

namespace os::detail {

// The bytes of memory the process may use, by the system's cap on it (RLIMIT_AS and
// RLIMIT_DATA on POSIX, a job's process or job memory limit on Windows); 0 for no cap.
std::uint64_t memoryCap();

}  // namespace os::detail
