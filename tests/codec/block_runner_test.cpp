// The block runner: helpers that cannot start, a process that may start no thread, and
// calls nested inside blocks sharing the cores.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/parallel_blocks.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/threads.h"
#include "samples/pictures.h"
#include "support/temp_folder.h"

using testing_support::readBytes;
using testing_support::TempFolder;

namespace {

// Helper threads that cannot be started, for any reason: the threads there are do every
// block exactly once, and the failure to start costs nothing else.
TEST(BlockRunner, HelpersThatCannotStartLeaveTheWorkToTheThreadsThereAre) {
  struct StartFailure {
    const char* name;
    unsigned failingStart;  // the helper (1 = the first) whose start fails
    std::function<void()> fail;
  };
  const StartFailure failures[] = {
      {"no threads left, at the first helper", 1, [] { throw std::system_error(EAGAIN, std::generic_category()); }},
      {"no memory, at the second helper", 2, [] { throw std::bad_alloc(); }},
      {"anything else, at the third helper", 3, [] { throw std::runtime_error("no"); }},
  };
  for (const StartFailure& failure : failures) {
    SCOPED_TRACE(failure.name);
    std::vector<std::atomic<int>> done(200);
    unsigned starts = 0;
    codec::runBlocksStartingWith(
        std::uint32_t(done.size()), 6, [&](std::uint32_t block, codec::BlockBuffers&) { ++done[block]; },
        [&](std::function<void()> body) {
          if (++starts == failure.failingStart) failure.fail();
          return os::Thread(std::move(body), os::kHelperStackBytes);
        },
        6);
    EXPECT_EQ(starts, failure.failingStart);  // no helper is started after a failure
    for (std::size_t block = 0; block < done.size(); ++block) ASSERT_EQ(done[block].load(), 1) << block;
  }
}

#ifndef _WIN32  // resource limits and users: POSIX
// A PXG file's rows streamed into a 24-bit BMP file, as pxgconv converts one.
void convertPXGToBMP(const std::string& input, const std::string& output) {
  codec::WriteBMPPicture(codec::PXGFile(codec::InputBytes::file(input)), output);
}

// The same with the system's own limit: a process that may start no more threads still
// converts, on its one thread, byte for byte as with every core.
TEST(BlockRunner, AConversionWhereNoThreadCanStartIsDoneByTheCallingThread) {
  TempFolder folder;
  // 900 x 1400 pixels: past the size that is cut over several threads, many blocks each.
  static_assert(std::uint64_t(900) * 1400 >= codec::kParallelPixels);
  codec::WritePXGPicture(samples::photoLike(900, 1400), folder.file("in.pxg"));
  convertPXGToBMP(folder.file("in.pxg"), folder.file("threads.bmp"));
  ::chmod(folder.path().c_str(), 0777);
  const int result = testing_support::runUnprivileged([&] {
    const rlimit none{0, 0};  // this user may start no more processes or threads
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
    try {
      std::thread([] {}).join();
      return 4;  // the limit does not hold here
    } catch (const std::system_error&) {
    }
    try {
      convertPXGToBMP(folder.file("in.pxg"), folder.file("one.bmp"));
    } catch (...) {
      return 3;
    }
    return 0;
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(readBytes(folder.file("one.bmp")), readBytes(folder.file("threads.bmp")));
}
#endif

// The runner's calls share the cores: blocks that run blocks of their own (a batch's
// files, each file's rows) never have more threads at work than there are cores, and an
// inner call takes the cores an outer one leaves idle.
TEST(BlockRunner, NestedCallsShareTheCores) {
  const unsigned cores = codec::blockThreads();
  for (const std::uint32_t outerBlocks : {1u, 2u, 16u}) {
    SCOPED_TRACE(outerBlocks);
    std::atomic<unsigned> active{0}, most{0};
    std::mutex idsMutex;
    std::set<std::thread::id> innerThreads;
    codec::runBlocks(outerBlocks, cores, [&](std::uint32_t, codec::BlockBuffers&) {
      codec::runBlocks(24, 4 * cores, [&](std::uint32_t, codec::BlockBuffers&) {
        const unsigned now = ++active;
        for (unsigned seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        {
          const std::lock_guard<std::mutex> lock(idsMutex);
          innerThreads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --active;
      });
    });
    EXPECT_LE(most.load(), cores);
    if (outerBlocks == 1 && cores > 1) {
      EXPECT_GT(innerThreads.size(), 1u);  // the idle cores were used
    }
  }
}

}  // namespace
