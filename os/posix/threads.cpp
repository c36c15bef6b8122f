// Threads on POSIX: pthreads with the stack size set in their attributes; the process's
// cap on its memory from its address-space and data limits.
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "os/threads.h"
#include "os/threads_internal.h"

namespace os {

struct Thread::State {
  std::function<void()> body;
  pthread_t thread{};
  bool joinable = false;
};

namespace {
extern "C" void* runThreadBody(void* state) {
  static_cast<Thread::State*>(state)->body();
  return nullptr;
}
}  // namespace

Thread::Thread(std::function<void()> body, std::size_t stackBytes) : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_attr_init");
  }
  int error = ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
  if (error == 0) error = ::pthread_create(&state_->thread, &attributes, runThreadBody, state_.get());
  ::pthread_attr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
  state_->joinable = true;
}

Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  if (state_ && state_->joinable) std::terminate();
  state_ = std::move(other.state_);
  return *this;
}

Thread::~Thread() {
  if (state_ && state_->joinable) std::terminate();
}

void Thread::join() {
  if (!state_ || !state_->joinable) return;
  ::pthread_join(state_->thread, nullptr);
  state_->joinable = false;
}

std::uint64_t detail::memoryCap() {
  // Since Linux 4.7 the data limit counts every private writable mapping, stacks too.
  rlim_t cap = RLIM_INFINITY;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) cap = std::min(cap, limit.rlim_cur);
  }
  return cap == RLIM_INFINITY ? 0 : std::max<std::uint64_t>(cap, 1);
}

}  // namespace os
