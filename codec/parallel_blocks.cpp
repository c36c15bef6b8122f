#include "codec/parallel_blocks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include "os/cores.h"

namespace codec {

namespace {

// The threads doing blocks now, across every runBlocks() call of the process.
std::atomic<unsigned> busyThreads{0};
// Whether this thread is one of them (a helper, or a caller inside runBlocks()).
thread_local bool countedAsBusy = false;

// Counts this thread as busy for its lifetime unless it is already counted.
class BusyThread {
 public:
  BusyThread() : counted_(!countedAsBusy) {
    if (!counted_) return;
    countedAsBusy = true;
    busyThreads.fetch_add(1, std::memory_order_relaxed);
  }
  ~BusyThread() {
    if (!counted_) return;
    busyThreads.fetch_sub(1, std::memory_order_relaxed);
    countedAsBusy = false;
  }
  BusyThread(const BusyThread&) = delete;
  BusyThread& operator=(const BusyThread&) = delete;

 private:
  bool counted_;
};

// Takes up to `wanted` of the idle cores for helpers; returns how many it took (each is
// given back when the helper ends, or at once when it cannot start).
unsigned reserveHelpers(unsigned wanted, unsigned cores) {
  unsigned busy = busyThreads.load(std::memory_order_relaxed);
  for (;;) {
    const unsigned idle = busy < cores ? cores - busy : 0;
    const unsigned taken = std::min(wanted, idle);
    if (taken == 0) return 0;
    if (busyThreads.compare_exchange_weak(busy, busy + taken, std::memory_order_relaxed)) return taken;
  }
}

}  // namespace

unsigned blockThreads() {
  // A thread's stack, its two scratch buffers, and as much again for the allocator's
  // bookkeeping and a row larger than a block.
  constexpr std::size_t perThread = os::kHelperStackBytes + 4 * kBlockScratchBytes;
  return std::max(1u, std::min({os::availableCores(), os::threadsTheMemoryAllows(perThread), kMostBlockThreads}));
}

unsigned threadsFor(std::uint64_t pixels, std::uint32_t blocks) {
  if (pixels < kParallelPixels) return 1;
  return std::max(1u, std::min<unsigned>(blockThreads(), blocks));
}

void runBlocks(std::uint32_t blocks, unsigned threads, const BlockWork& work) {
  runBlocksStartingWith(
      blocks, threads, work,
      [](std::function<void()> body) { return os::Thread(std::move(body), os::kHelperStackBytes); }, blockThreads());
}

void runBlocksStartingWith(std::uint32_t blocks, unsigned threads, const BlockWork& work, const ThreadStarter& start,
                           unsigned cores) {
  const BusyThread caller;
  std::atomic<std::uint32_t> nextBlock{0};
  std::atomic<bool> stop{false};
  std::mutex errorMutex;
  std::exception_ptr error;
  auto worker = [&]() noexcept {
    try {
      BlockBuffers buffers;
      for (;;) {
        const std::uint32_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
        if (block >= blocks || stop.load(std::memory_order_relaxed)) return;
        work(block, buffers);
      }
    } catch (...) {
      stop = true;
      const std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  };
  // A helper's core was reserved for it; it is counted busy while it runs and gives the
  // core back when it ends.
  auto helper = [&worker]() noexcept {
    countedAsBusy = true;
    worker();
    countedAsBusy = false;
    busyThreads.fetch_sub(1, std::memory_order_relaxed);
  };
  const unsigned wanted = std::min<unsigned>(threads > 0 ? threads - 1 : 0, blocks > 0 ? blocks - 1 : 0);
  const unsigned reserved = reserveHelpers(wanted, cores);
  std::vector<os::Thread> started;
  try {
    started.reserve(reserved);  // so that keeping a started thread cannot fail
    while (started.size() < reserved) started.push_back(start(helper));
  } catch (...) {
    // No more threads to be had (the system's limit, no memory): the ones started and
    // this one do the work, and all are joined below.
  }
  busyThreads.fetch_sub(reserved - unsigned(started.size()), std::memory_order_relaxed);
  worker();
  for (os::Thread& thread : started) thread.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace codec
