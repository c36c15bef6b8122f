// Work split into numbered blocks, done by several threads at once: the block runner.
//
// It keeps no threads between calls: each runBlocks() starts its helper threads, hands
// them the blocks and joins them before it returns. That costs tens of microseconds a
// helper (`codec_bench --benchmark_filter=RunBlocksStart`), against milliseconds of work
// for a picture large enough to be split (kParallelPixels). What all calls of the
// process share is the count of the threads at work, which keeps them within the cores
// however calls nest (below).
//
// runBlocks() hands out the blocks 0, 1, 2, ... to `threads` threads, the calling thread
// one of them: each takes the next block not yet taken, so that the threads never wait
// for each other (a codec writes each block at its own place in the file). Each thread
// has its own two scratch buffers. The first exception any block raises stops every
// thread from taking more blocks and is raised again by runBlocks() once all have ended;
// with one thread the blocks are done in order on the calling thread. When a helper
// thread cannot be started, the work goes on with the threads there are.
//
// Helpers start with a small stack (os::kHelperStackBytes), and a call has at most as
// many threads as the cores, as the process's memory cap allows
// (os::threadsTheMemoryAllows, each thread counted with its stack and its two scratch
// buffers), or kMostBlockThreads, whichever is smallest: the memory a conversion needs
// does not grow with the machine's core count past that, also where the system does not
// tell the program its cap (Wine keeps a job's memory limit to itself).
//
// All calls share the cores: a call starts helpers only for cores no other call's
// threads are using, so that a call made inside a block (a file's rows, inside a batch
// of files) adds threads only where the outer call leaves cores idle. However the calls
// nest, no more threads do blocks at once than there are cores (or callers, where more
// threads than cores call runBlocks() themselves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "os/threads.h"

#include "codec/picture.h"

namespace codec {

// Pictures of fewer pixels than this are done by the calling thread alone: starting
// threads would cost more than they save.
inline constexpr std::uint64_t kParallelPixels = std::uint64_t(1) << 18;

// The scratch memory a thread's blocks are cut to: a block's rows read and its bytes made
// are each about this size or less (a row larger than that is a block alone).
inline constexpr std::size_t kBlockScratchBytes = std::size_t(256) << 10;

// The most threads a call has, on a machine of any size: their scratch memory is then at
// most about 20 MiB.
inline constexpr unsigned kMostBlockThreads = 16;

// The threads a call may have: the cores, or fewer where the process's memory cap leaves
// room for fewer, at most kMostBlockThreads. At least 1.
unsigned blockThreads();

// The threads for a picture of `pixels` pixels cut into `blocks` blocks.
unsigned threadsFor(std::uint64_t pixels, std::uint32_t blocks);

struct BlockBuffers {
  RowBuffer input;
  RowBuffer output;
};

using BlockWork = std::function<void(std::uint32_t block, BlockBuffers& buffers)>;

void runBlocks(std::uint32_t blocks, unsigned threads, const BlockWork& work);

// Starts one helper thread running `body`.
using ThreadStarter = std::function<os::Thread(std::function<void()> body)>;
// runBlocks() as if the machine had `cores` cores, with helpers started by `start`, which
// may fail by raising anything: the helpers already started and the calling thread then
// do all the blocks. For tests of that fallback.
void runBlocksStartingWith(std::uint32_t blocks, unsigned threads, const BlockWork& work, const ThreadStarter& start,
                           unsigned cores);

}  // namespace codec
