// Threads with a stack of a size the program chooses, and how many of them the process
// may start.
//
// A system's default thread stack is large (8 MiB on Linux, taken from the stack limit;
// 1 MiB reserved on Windows) and, where the process's address space or memory is capped
// (a thumbnailer's sandbox, `ulimit -v`, a Windows job), every thread's stack counts
// against the cap whether it is used or not. The block runner's helpers need little
// stack, so they start with a small one (kHelperStackBytes) and the number started is
// fitted to the cap (threadsTheMemoryAllows), so that a machine with more cores never
// needs more memory than one with fewer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace os {

// The helpers' stack. The deepest a helper was measured to go is about 20 KiB (a batch's
// PNG files decoded and encoded through libspng and zlib on helpers, with every test of
// the suite); this is twelve times that. The sanitizers' instrumented frames are several
// times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kHelperStackBytes = std::size_t(2) << 20;
#else
inline constexpr std::size_t kHelperStackBytes = std::size_t(256) << 10;
#endif

// A thread running one function to its end, with a stack of the given size. Join it
// before it is destroyed (destroying a thread not joined ends the process, as
// std::thread does).
class Thread {
 public:
  // Starts `body` on a new thread with a stack of `stackBytes` (rounded up to what the
  // system takes). Raises std::system_error when the system cannot start one.
  Thread(std::function<void()> body, std::size_t stackBytes);
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Waits for the body to return.
  void join();

  struct State;  // each system's own

 private:
  std::unique_ptr<State> state_;
};

// How many threads, each using about `bytesPerThread` of memory (its stack and what it
// allocates), the process may run at once: without a cap on its memory, any number; with
// one (RLIMIT_AS on POSIX, a job's memory limit on Windows), as many as fit in a quarter
// of it, the rest left to the pictures. At least 1.
unsigned threadsTheMemoryAllows(std::size_t bytesPerThread);

// The bytes of memory the process may use by the system's cap on it; 0 for no cap.
std::uint64_t memoryCapBytes();

}  // namespace os
