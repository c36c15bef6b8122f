#include "codec/parallel_blocks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "os/cores.h"

namespace codec {

unsigned threadsFor(std::uint64_t pixels, std::uint32_t blocks) {
  if (pixels < kParallelPixels) return 1;
  return std::max(1u, std::min<unsigned>(os::availableCores(), blocks));
}

void runBlocks(std::uint32_t blocks, unsigned threads, const BlockWork& work) {
  detail::runBlocks(blocks, threads, work, [](std::function<void()> body) { return std::thread(std::move(body)); });
}

void detail::runBlocks(std::uint32_t blocks, unsigned threads, const BlockWork& work, const ThreadStarter& start) {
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
  std::vector<std::thread> started;
  try {
    started.reserve(threads - 1);  // so that keeping a started thread cannot fail
    for (unsigned n = 1; n < threads; ++n) started.push_back(start(worker));
  } catch (...) {
    // No more threads to be had (the system's limit, no memory): the ones started and
    // this one do the work, and all are joined below.
  }
  worker();
  for (std::thread& thread : started) thread.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace codec
