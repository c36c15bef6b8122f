// Threads on Windows: _beginthreadex (so that the C runtime's per-thread data is set up)
// with the stack's reservation set; the process's cap on its memory from its job.
#include <windows.h>

#include <process.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <system_error>

#include "os/threads.h"
#include "os/threads_internal.h"

namespace os {

struct Thread::State {
  std::function<void()> body;
  HANDLE thread = nullptr;
};

namespace {
unsigned __stdcall runThreadBody(void* state) {
  static_cast<Thread::State*>(state)->body();
  return 0;
}
}  // namespace

Thread::Thread(std::function<void()> body, std::size_t stackBytes) : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
  // Reserved, not committed: only the pages the thread touches count against a job's
  // memory limit.
  const std::uintptr_t handle =
      ::_beginthreadex(nullptr, unsigned(std::min<std::size_t>(stackBytes, UINT_MAX)), runThreadBody, state_.get(),
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) throw std::system_error(errno, std::generic_category(), "_beginthreadex");
  state_->thread = reinterpret_cast<HANDLE>(handle);
}

Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  if (state_ && state_->thread != nullptr) std::terminate();
  state_ = std::move(other.state_);
  return *this;
}

Thread::~Thread() {
  if (state_ && state_->thread != nullptr) std::terminate();
}

void Thread::join() {
  if (!state_ || state_->thread == nullptr) return;
  ::WaitForSingleObject(state_->thread, INFINITE);
  ::CloseHandle(state_->thread);
  state_->thread = nullptr;
}

std::uint64_t detail::memoryCap() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr)) {
    return 0;  // in no job
  }
  std::uint64_t cap = UINT64_MAX;
  const DWORD flags = limits.BasicLimitInformation.LimitFlags;
  if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) cap = std::min<std::uint64_t>(cap, limits.ProcessMemoryLimit);
  if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) cap = std::min<std::uint64_t>(cap, limits.JobMemoryLimit);
  return cap == UINT64_MAX ? 0 : std::max<std::uint64_t>(cap, 1);
}

}  // namespace os
